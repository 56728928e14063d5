/*
 * Draws a row of atlas pieces and one right-aligned label over it. The script loads the atlas,
 * adds the pieces in order and sets the label's fields; update then draws from whatever is held at
 * that moment, so label changes show at the next draw.
 */
#include "game/ui/cards/CInGameBottomLabelWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "game/ui/cards/paCardDrawing.h"

CInGameBottomLabelWidget::CInGameBottomLabelWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CInGameBottomLabelWidget::dispose() { releaseUiTexture(m_atlas); }

// The null test comes first because there is no atlas before the first load.
bool CInGameBottomLabelWidget::isLoaded() const { return m_atlas && m_atlas->isLoaded(); }

void CInGameBottomLabelWidget::setAtlas(CTexture2* texture) { replaceUiTexture(m_atlas, texture); }

// Pieces are only ever appended: a second round of calls lengthens the strip instead of replacing
// it, and loading another atlas keeps the pieces already added.
void CInGameBottomLabelWidget::backgroundAdd(float w, float h, float uMin, float vMin, float uMax, float vMax)
{
    *m_background.pushBack() = makeAtlasPiece(w, h, uMin, vMin, uMax, vMax);
}

void CInGameBottomLabelWidget::update(CEngineServices* engine, float dt)
{
    // The base update is skipped too while the atlas is loading, so whatever it advances waits
    // until the strip can be seen.
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    const float fade = m_fader.value;
    drawAtlasPieces(m_aide, m_atlas, m_background, getX(), getY(), fade, false);
    CFont* font = labelFont.use("CInGameBottomLabelWidget", "labelFont");
    // labelRightX fixes the end of the text, so a longer label grows leftwards. With the widget at
    // x 100 and labelRightX 300, a label 80 wide covers 320 to 400.
    drawTextEndingAt(fontRendererOf(engine), getX() + labelRightX, getY() + labelY, label.c_str(),
                     colourWithAlpha(labelColour, fade), font);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CInGameBottomLabelWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInGameBottomLabelWidget, g_CInGameBottomLabelWidgetRegistration);

namespace {

// The loaded texture's reference passes straight to setAtlas, so nothing is released here.
void bottomLabelLoadAtlas(CInGameBottomLabelWidget& label, lua_State* L, CEngineServices* engine, const char* name)
{
    label.setAtlas(luaLoadUiTexture(L, engine, name, "CInGameBottomLabelWidget.loadAtlas"));
}

} // namespace

void luaRegisterCInGameBottomLabelWidget(paLuaTableScope& scope)
{
    using W = CInGameBottomLabelWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<W, CWidget>(scope, "CInGameBottomLabelWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadAtlas", &bottomLabelLoadAtlas)
        .method("backgroundAdd", &W::backgroundAdd)
        .field("labelRightX", &W::labelRightX)
        .field("labelY", &W::labelY)
        .field("label", &W::label)
        .property("labelFont", &luaWidgetFontOf<W, &W::labelFont>, &luaSetWidgetFont<W, &W::labelFont>)
        .field("labelColour", &W::labelColour);
}
