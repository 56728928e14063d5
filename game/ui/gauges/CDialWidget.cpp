/*
 * Draws a half-turn dial from one atlas: a mirrored face, an optional target zone, a text plate
 * and a needle. The load calls prepare quads whose middle serves as the pivot, and the setters
 * store plain values on the dial's own scale. Update converts those values to degrees and draws
 * the turning pieces about the middle of the face's bottom edge. Setting a target zone and showing
 * it are separate steps, so a zone can be laid out while hidden.
 */
#include "game/ui/gauges/CDialWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "game/ui/cards/paCardDrawing.h"
#include "game/ui/gauges/paGaugeDrawing.h"

namespace {

// Value to degrees: half a turn per unit.
constexpr float kDialDegreesPerValue = 180.0f;
// The needle and the notches point up at value 0.
constexpr float kDialUpright = 90.0f;

// Twice as tall as loaded, its texture rectangle lifted by half: the image
// turns about its bottom edge, drawn centred.
CUIQuad dialTurningPiece(float w, float h, float left, float top, float right, float bottom)
{
    CUIQuad piece = makeAtlasPiece(w, 2.0f * h, left, top, right, bottom);
    // Only the top edge moves, which makes the rectangle 0.5 taller. That matches the doubled
    // height when the loaded rectangle spans 0.5: from 0.5 to 1 it becomes 0 to 1 and the image
    // keeps its scale.
    piece.uvRect[1] = top - 0.5f;
    return piece;
}

} // namespace

CDialWidget::CDialWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CDialWidget::dispose() { releaseUiTexture(m_atlas); }

bool CDialWidget::isLoaded() const { return gaugeAtlasLoaded(m_atlas); }

void CDialWidget::setAtlas(CTexture2* texture) { replaceUiTexture(m_atlas, texture); }

void CDialWidget::loadBackground(float w, float h, float left, float top, float right, float bottom)
{
    m_background = makeAtlasPiece(w, h, left, top, right, bottom);
    // The loaded image is the face's left half; left and right swapped give the right half.
    m_backgroundMirrored = makeAtlasPiece(w, h, right, top, left, bottom);
}

void CDialWidget::loadTextBackground(float w, float h, float left, float top, float right, float bottom)
{
    m_textBackground = makeAtlasPiece(w, h, left, top, right, bottom);
}

void CDialWidget::loadNeedle(float w, float h, float left, float top, float right, float bottom)
{
    m_needleQuad = dialTurningPiece(w, h, left, top, right, bottom);
}

void CDialWidget::loadTargetNeedle(float w, float h, float left, float top, float right, float bottom)
{
    // Width and texture span double together, so the image keeps its scale: left 0, right 0.25 and
    // w 50 give a quad 100 wide that reads 0 to 0.5. Doubling left as well keeps the image at the
    // quad's left edge only when left is 0.
    m_targetNeedle = makeAtlasPiece(2.0f * w, h, 2.0f * left, top, 2.0f * right, bottom);
    m_targetNeedleFlipped = makeAtlasPiece(2.0f * w, h, 2.0f * left, bottom, 2.0f * right, top);
}

void CDialWidget::loadTargetNotch(float w, float h, float left, float top, float right, float bottom)
{
    const CUIQuad piece = dialTurningPiece(w, h, left, top, right, bottom);
    // Only the quads change here, while setTargetZone changes only angles and visibility, so the
    // two can be called in either order.
    for (Notch& notch : m_notches)
        notch.quad = piece;
}

// A zone from 0.4 to 0.49 gets notches at 0.425, 0.45 and 0.475; the next, at 0.5, is past the end
// and stays hidden with the rest. The 32 notches reach 0.8 beyond the start, so a wider zone has
// none in its last part.
void CDialWidget::setTargetZone(float start, float end)
{
    m_targetZoneStart = start;
    m_targetZoneEnd = end;
    // Accumulated step by step in floats, as the notches have always sat.
    float a = start;
    for (Notch& notch : m_notches) {
        a += kNotchStep;
        notch.visible = end > a;
        if (notch.visible)
            notch.angle = a;
    }
}

void CDialWidget::update(CEngineServices* engine, float dt)
{
    if (gaugeSkipsUpdate(*this))
        return;
    CWidget::update(engine, dt);
    beginScissor(engine);
    const float x = getX(), y = getY(), a = m_fader.value;
    const float faceH = m_background.h;
    // The left half ends at x and its mirror starts there, so the two meet on the widget's centre
    // line.
    drawGaugePiece(m_aide, m_atlas, m_background, x - m_background.w, y - m_background.h / 2.0f, a);
    drawGaugePiece(m_aide, m_atlas, m_backgroundMirrored, x, y - m_backgroundMirrored.h / 2.0f, a);
    if (m_targetZoneShown) {
        for (const Notch& notch : m_notches) {
            if (!notch.visible)
                continue;
            CUIQuad quad = notch.quad;
            // The notches and the needle are upright images and the target needles lie flat, hence
            // the extra quarter turn here and none for the target needles. A notch at 0.5 turns by
            // 180 degrees.
            quad.rotation = notch.angle * kDialDegreesPerValue + kDialUpright;
            drawGaugePiece(m_aide, m_atlas, quad, x - quad.w / 2.0f, y - faceH / 2.0f, a);
        }
        CUIQuad start = m_targetNeedle;
        start.rotation = m_targetZoneStart * kDialDegreesPerValue;
        // The quad's middle lands on the face's bottom edge, the pivot of the zone's ends.
        drawGaugePiece(m_aide, m_atlas, start, x - start.w / 2.0f, y + faceH / 2.0f - start.h / 2.0f, a);
        CUIQuad end = m_targetNeedleFlipped;
        end.rotation = m_targetZoneEnd * kDialDegreesPerValue;
        drawGaugePiece(m_aide, m_atlas, end, x - end.w / 2.0f, y + faceH / 2.0f - end.h / 2.0f, a);
    }
    CUIQuad plate = m_textBackground;
    // The copy takes the fixed size in place of the loaded one and covers x - 45 to x + 46.
    plate.w = kPlateW;
    plate.h = kPlateH;
    drawGaugePiece(m_aide, m_atlas, plate, x - 45.0f, y + 1.0f, a);
    CUIQuad needle = m_needleQuad;
    needle.rotation = m_needle * kDialDegreesPerValue + kDialUpright;
    // The quad's top is set level with the face's top, so its middle meets the pivot when the
    // needle was loaded as tall as the face: with both 64 high, the quad is 128 high and its
    // middle is at y + 32.
    drawGaugePiece(m_aide, m_atlas, needle, x - needle.w / 2.0f, y - faceH / 2.0f, a);
    endScissor(engine);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CDialWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDialWidget, g_CDialWidgetRegistration);

namespace {

void dialLoadAtlas(CDialWidget& dial, lua_State* L, CEngineServices* engine, const char* name)
{
    dial.setAtlas(luaLoadUiTexture(L, engine, name, "CDialWidget.loadAtlas"));
}

} // namespace

void luaRegisterCDialWidget(paLuaTableScope& scope)
{
    using W = CDialWidget;
    // CWidget and the draw aide come first because the class below names them as its base and
    // constructor argument.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<W, CWidget>(scope, "CDialWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadAtlas", &dialLoadAtlas)
        .method("loadBackground", &W::loadBackground)
        .method("loadTextBackground", &W::loadTextBackground)
        .method("loadNeedle", &W::loadNeedle)
        .method("loadTargetNeedle", &W::loadTargetNeedle)
        .method("loadTargetNotch", &W::loadTargetNotch)
        .method("setNeedle", &W::setNeedle)
        .method("setTargetZone", &W::setTargetZone)
        .method("showTargetZone", &W::showTargetZone)
        .method("hideTargetZone", &W::hideTargetZone);
}
