/*
 * Draws a panel that announces one award, redrawn in full on each update. Scripts fill the public
 * fields and hand over textures through the Lua functions at the end, and update then reads that
 * state. It paints back to front: background, icon frame, icon, then three lines of text, all
 * under the widget's fade. Nothing appears until the frame and the icon have both loaded, while
 * the background is optional. The widget holds references to its textures, so dispose has to run
 * to give them back.
 */
#include "game/ui/awards/CAwardsUnlockWidget.h"

#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/draw/CUIQuad.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

CAwardsUnlockWidget::CAwardsUnlockWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CAwardsUnlockWidget::dispose()
{
    releaseUiTexture(m_utilTexture);
    releaseUiTexture(m_iconFrameTexture);
    releaseUiTexture(m_iconTexture);
    // update tests this pointer, so clearing it keeps a disposed widget blank even if a script
    // loads new textures into it afterwards.
    m_aide = nullptr;
}

bool CAwardsUnlockWidget::isLoaded() const
{
    // The util texture is left out on purpose of the test: update can draw the panel without its
    // background, but not without these two.
    return m_iconFrameTexture && m_iconFrameTexture->isLoaded() && m_iconTexture && m_iconTexture->isLoaded();
}

void CAwardsUnlockWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

void CAwardsUnlockWidget::setIconFrame(CTexture2* texture) { replaceUiTexture(m_iconFrameTexture, texture); }

void CAwardsUnlockWidget::setIcon(CTexture2* texture) { replaceUiTexture(m_iconTexture, texture); }

void CAwardsUnlockWidget::update(CEngineServices* engine, float dt)
{
    if (!isLoaded() || !isEnabled() || !m_aide)
        return;
    // The base update comes before m_fader is read, so the alpha used below belongs to this frame.
    CWidget::update(engine, dt);
    const float x = getX(), y = getY(), a = m_fader.value;
    CUIShader* shader = m_aide->cellShader();
    CUIQuad quad;
    quad.alpha = a;
    // No background until a script hands the util texture over.
    if (m_utilTexture) {
        quad.x = x;
        quad.y = y;
        quad.w = w;
        quad.h = h;
        copyColour(bgColour, quad.white);
        m_aide->drawImageCell(m_utilTexture, shader, quad);
    }
    // The same quad serves all three draws, so the tint must go back to white here, or the frame
    // and icon would be coloured by bgColour.
    copyColour(vec4{1.0f, 1.0f, 1.0f, 1.0f}, quad.white);
    quad.x = x;
    quad.y = y;
    // The width is h, not w: the frame is a square as tall as the panel.
    quad.w = h;
    quad.h = h;
    m_aide->drawImageCell(m_iconFrameTexture, shader, quad);
    const float iconW = float(m_iconTexture->getWidth()), iconH = float(m_iconTexture->getHeight());
    // The icon keeps its texture's own size and is centred in the square. With x 10, h 100 and an
    // icon 64 wide it starts at 10 + 50 - 32 = 28, leaving 18 on each side; an icon larger than h
    // sticks out of the frame.
    quad.x = x + h * 0.5f - iconW * 0.5f;
    quad.y = y + h * 0.5f - iconH * 0.5f;
    quad.w = iconW;
    quad.h = iconH;
    m_aide->drawImageCell(m_iconTexture, shader, quad);

    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* font = m_font.use("CAwardsUnlockWidget.update", "font");
    const vec4 colour = colourWithAlpha(textColour, a);
    // Text starts 10 units past the square: x 10 and h 100 give 120.
    const float textX = x + h + 10.0f;
    paFixedString260 line;
    line.assign("X");
    line.appendInt(unlockCount);
    drawTextVirtualScreen(fonts, textX, y + h * 0.25f, line.c_str(), colour, font, 1.0f, false);
    drawTextVirtualScreen(fonts, textX, y + h * 0.5f, awardName.c_str(), colour, font, 1.0f, false);
    // The buffer still holds the count, such as "X3", and must be emptied before the experience,
    // such as "250XP", is built in it.
    line.clear();
    line.appendInt(xp);
    line.append("XP");
    drawTextVirtualScreen(fonts, textX, y + h * 0.75f, line.c_str(), colour, font, 1.0f, false);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CAwardsUnlockWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAwardsUnlockWidget, g_CAwardsUnlockWidgetRegistration);

namespace {

void awardsUnlockLoadIconFrame(CAwardsUnlockWidget& widget, lua_State* L, CEngineServices* engine, const char* name)
{
    widget.setIconFrame(luaLoadUiTexture(L, engine, name, "CAwardsUnlockWidget.loadIconFrameTexture"));
}

void awardsUnlockLoadIcon(CAwardsUnlockWidget& widget, lua_State* L, CEngineServices* engine, const char* name)
{
    widget.setIcon(luaLoadUiTexture(L, engine, name, "CAwardsUnlockWidget.loadIcon"));
}

} // namespace

void luaRegisterCAwardsUnlockWidget(paLuaTableScope& scope)
{
    using U = CAwardsUnlockWidget;
    // The base class and the types the bindings take are registered before the class that refers
    // to them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<U, CWidget>(scope, "CAwardsUnlockWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setUtilTexture", &U::setUtilTexture)
        .method("loadIconFrameTexture", &awardsUnlockLoadIconFrame)
        .method("loadIcon", &awardsUnlockLoadIcon)
        .field("unlockCount", &U::unlockCount)
        .field("xp", &U::xp)
        .field("awardName", &U::awardName)
        .field("w", &U::w)
        .field("h", &U::h)
        .property("font", &U::getFont, &U::setFont)
        .field("bgColour", &U::bgColour)
        .field("textColour", &U::textColour);
}
