/*
 * Draws a horizontal bar with a ball marker on it, all cut from one atlas texture. Scripts load
 * the atlas and the rectangles of the pieces, then set the width and the ball's position; those
 * calls only store values. The per-frame update places the pieces round the widget's position,
 * working on copies where it has to stretch or tint one.
 */
#include "game/ui/gauges/CBowlingLineWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "game/ui/cards/paCardDrawing.h"
#include "game/ui/gauges/paGaugeDrawing.h"

#include <cmath>

CBowlingLineWidget::CBowlingLineWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CBowlingLineWidget::dispose() { releaseUiTexture(m_atlas); }

bool CBowlingLineWidget::isLoaded() const { return gaugeAtlasLoaded(m_atlas); }

void CBowlingLineWidget::setAtlas(CTexture2* texture) { replaceUiTexture(m_atlas, texture); }

void CBowlingLineWidget::loadLine(float w, float h, float left, float top, float right, float bottom)
{
    m_line = makeAtlasPiece(w, h, left, top, right, bottom);
}

void CBowlingLineWidget::loadLineEnd(float w, float h, float left, float top, float right, float bottom)
{
    m_lineEnd = makeAtlasPiece(w, h, left, top, right, bottom);
    // The image as loaded is the right cap. Swapping left and right mirrors it, so a rectangle
    // from 0.25 to 0.5 is read from 0.5 to 0.25 for the left cap.
    m_lineEndMirrored = makeAtlasPiece(w, h, right, top, left, bottom);
}

void CBowlingLineWidget::loadBall(float w, float h, float left, float top, float right, float bottom)
{
    m_ball = makeAtlasPiece(w, h, left, top, right, bottom);
}

void CBowlingLineWidget::update(CEngineServices* engine, float dt)
{
    // Leaving here skips the base update too, and comes before beginScissor so that begin and end
    // stay paired.
    if (gaugeSkipsUpdate(*this))
        return;
    CWidget::update(engine, dt);
    beginScissor(engine);
    const float x = getX(), y = getY(), half = m_width / 2.0f, a = m_fader.value;
    const float capW = m_lineEnd.w;
    // The middle runs from one cap's centre to the other's.
    CUIQuad middle = m_line;
    // With a width of 128 and caps 16 wide the middle is 112 long, from x - 56 to x + 56, and each
    // cap is centred 64 from x.
    middle.w = m_width - capW;
    drawGaugePiece(m_aide, m_atlas, middle, x - half + capW / 2.0f, y - middle.h / 2.0f, a);
    drawGaugePiece(m_aide, m_atlas, m_lineEnd, x + half - capW / 2.0f, y - m_lineEnd.h / 2.0f, a);
    drawGaugePiece(m_aide, m_atlas, m_lineEndMirrored, x - half - capW / 2.0f, y - m_lineEndMirrored.h / 2.0f, a);
    // Tinting a copy keeps m_ball as loaded, so the red goes again when the ball moves back
    // inwards.
    CUIQuad ball = m_ball;
    const float reach = std::fabs(m_ballPos);
    if (reach > kTintStart) {
        // At a reach of 0.925 t is about 0.5, which halves green and blue; at 1 both are down to
        // about zero.
        const float t = (reach - kTintStart) * kTintRate;
        ball.white[0] = 1.0f;
        ball.white[1] = 1.0f - t;
        ball.white[2] = 1.0f - t;
        ball.white[3] = 1.0f;
    }
    drawGaugePiece(m_aide, m_atlas, ball, x - ball.w / 2.0f + m_ballPos * half, y - ball.h / 2.0f, a);
    endScissor(engine);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CBowlingLineWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBowlingLineWidget, g_CBowlingLineWidgetRegistration);

namespace {

void bowlingLineLoadAtlas(CBowlingLineWidget& line, lua_State* L, CEngineServices* engine, const char* name)
{
    line.setAtlas(luaLoadUiTexture(L, engine, name, "CBowlingLineWidget.loadAtlas"));
}

} // namespace

void luaRegisterCBowlingLineWidget(paLuaTableScope& scope)
{
    using W = CBowlingLineWidget;
    // The base class and the constructor's argument type are registered before the class that
    // refers to them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<W, CWidget>(scope, "CBowlingLineWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadAtlas", &bowlingLineLoadAtlas)
        .method("loadLine", &W::loadLine)
        .method("loadLineEnd", &W::loadLineEnd)
        .method("loadBall", &W::loadBall)
        .method("setBallPos", &W::setBallPos)
        .method("setWidth", &W::setWidth);
}
