/*
 * Draws a panel as three stacked bands of one texture, each tinted with its own colour. update
 * splits the height and passes each band to drawBand, which fills a quad from the widget's
 * position, width and current fade. The texture comes from the script through setUtilTexture, and
 * nothing is drawn before it has loaded.
 */
#include "game/ui/chrome/CQuickMatchWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"

CQuickMatchWidget::CQuickMatchWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CQuickMatchWidget::dispose() { releaseUiTexture(m_utilTexture); }

bool CQuickMatchWidget::isLoaded() const { return m_utilTexture && m_utilTexture->isLoaded(); }

void CQuickMatchWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

void CQuickMatchWidget::drawBand(CUIQuad& quad, float y, float band, const vec4& colour)
{
    quad.x = getX();
    quad.y = y;
    quad.w = w;
    quad.h = band;
    // The tint goes into the quad's colour while its alpha comes from the widget's fader, so the
    // three bands fade together.
    copyColour(colour, quad.white);
    quad.alpha = m_fader.value;
    m_aide->drawImageCell(m_utilTexture, m_aide->cellShader(), quad);
}

void CQuickMatchWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    // A height of 90 gives bands of 30 at y, y + 30 and y + 60.
    const float band = h * 0.33333334f;
    const float y = getY();
    drawBand(m_topQuad, y, band, topColour);
    drawBand(m_middleQuad, y + band, band, middleColour);
    drawBand(m_bottomQuad, y + 2.0f * band, band, bottomColour);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CQuickMatchWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCQuickMatchWidget, g_CQuickMatchWidgetRegistration);

void luaRegisterCQuickMatchWidget(paLuaTableScope& scope)
{
    using Q = CQuickMatchWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    // setUtilTexture takes a CTexture2 from the script, so that class is registered too.
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaBeginClass<Q, CWidget>(scope, "CQuickMatchWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setUtilTexture", &Q::setUtilTexture)
        .field("w", &Q::w)
        .field("h", &Q::h)
        .field("topColour", &Q::topColour)
        .field("middleColour", &Q::middleColour)
        .field("bottomColour", &Q::bottomColour);
}
