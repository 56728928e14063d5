/*
 * Draws a box, an animated check mark and a text label as one widget, and answers whether a point
 * hits them. Scripts load both textures and the font, write the layout fields directly, and call
 * setChecked; update then reads those fields afresh and draws. The base update runs ahead of the
 * drawing because it settles the position and the fader value used for all three parts.
 * m_checkQuad is shared: setChecked starts the animation on it, and update places it, advances it
 * and draws it.
 */
#include "engine/ui/widgets/CCheckboxWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

CCheckboxWidget::CCheckboxWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CCheckboxWidget::dispose()
{
    releaseUiTexture(m_boxTexture);
    releaseUiTexture(m_checkTexture);
}

bool CCheckboxWidget::isLoaded() const
{
    // The null tests come first, so a widget without textures simply counts as not loaded. The
    // label waits for both textures too, since update draws nothing until this is true.
    return m_boxTexture && m_boxTexture->isLoaded() && m_checkTexture && m_checkTexture->isLoaded();
}

void CCheckboxWidget::setTextures(CTexture2* box, CTexture2* check)
{
    replaceUiTexture(m_boxTexture, box);
    replaceUiTexture(m_checkTexture, check);
}

// The null test matters for getMouseStatus, which can be called before any texture is set; update
// gets here after isLoaded has passed.
float CCheckboxWidget::boxHeight() const { return m_boxTexture ? float(m_boxTexture->getHeight()) : 0.0f; }

void CCheckboxWidget::setChecked(bool checked, bool animate)
{
    m_checked = checked;
    // Unchecking leaves the animation and its quad as they are; update skips both while m_checked
    // is false.
    if (!checked)
        return;
    // checkFrames and checkAnimDelay are handed over here and not in update, so they must be set
    // before the call. Frames count from 0: with checkFrames 8, the mark shown without animation
    // is frame 7.
    if (animate)
        m_checkAnimation.play(1, checkFrames, checkAnimDelay, false, m_checkQuad);
    else
        m_checkAnimation.show(1, checkFrames, checkFrames - 1, m_checkQuad);
}

void CCheckboxWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    // Read after the base update, which advances the fader; read earlier it would lag a frame
    // behind.
    const float opacity = m_fader.value;
    CUIShader* shader = m_aide->cellShader();
    m_boxQuad.x = getX() + boxX;
    m_boxQuad.y = getY() + boxY;
    m_boxQuad.w = float(m_boxTexture->getWidth());
    m_boxQuad.h = boxHeight();
    copyColour(boxColour, m_boxQuad.white);
    m_boxQuad.alpha = opacity;
    m_aide->drawImageCell(m_boxTexture, shader, m_boxQuad);
    if (m_checked) {
        m_checkQuad.x = getX() + checkX;
        m_checkQuad.y = getY() + checkY;
        m_checkQuad.w = checkFrameSize;
        // The mark takes the box texture's height, not its own, while its width comes from
        // checkFrameSize because its texture holds the whole strip.
        m_checkQuad.h = boxHeight();
        copyColour(checkColour, m_checkQuad.white);
        m_checkQuad.alpha = opacity;
        m_checkAnimation.update(dt, m_checkQuad);
        m_aide->drawImageCell(m_checkTexture, shader, m_checkQuad);
    }
    CFontRenderer* fonts = fontRendererOf(engine);
    drawTextVirtualScreen(fonts, getX() + textX, getY() + textY, text.c_str(), colourWithAlpha(textColour, opacity),
                          m_font.use("CCheckboxWidget", "font"), 1.0f, false);
}

CCheckboxWidget::MouseStatus CCheckboxWidget::getMouseStatus(float px, float py, bool pressed) const
{
    const float top = getY() + boxY, left = getX() + boxX;
    // For a widget at (100, 50) with boxX and boxY 0, a box 24 high, textX 30 and textW 80, the
    // hit area runs from x 100 to 210 and from y 50 to 74.
    const bool over = py >= top && py <= top + boxHeight() && px >= left && px <= left + textX + textW;
    return {over, over && pressed};
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CCheckboxWidgetClassInfo;

namespace {

void checkboxLoadTextures(CCheckboxWidget& box, lua_State* L, CEngineServices* engine, const char* boxName,
                          const char* checkName)
{
    // Both loads finish before setTextures runs, so the old pair stays in place until the new one
    // is at hand.
    CTexture2* boxTexture = luaLoadUiTexture(L, engine, boxName, "CCheckboxWidget.loadTextures");
    box.setTextures(boxTexture, luaLoadUiTexture(L, engine, checkName, "CCheckboxWidget.loadTextures"));
}

void checkboxSetFonts(CCheckboxWidget& box, lua_State* L, CEngineServices* engine, const char* name)
{
    CFontRenderer* fonts = luaUiFontRenderer(L, engine, "CCheckboxWidget.setFonts");
    box.setFont(fonts->getFontByName(name));
}

// Nothing at all (not nil) when the third argument is nil or
// missing, else over and clicked.
paLuaResults<bool, 2> checkboxGetMouseStatus(const CCheckboxWidget& box, lua_State* L, float x, float y,
                                             paLuaAny flag, paLuaOptional<bool> pressed)
{
    paLuaResults<bool, 2> out;
    // The flag is tested for presence, not truth: false still gives both results. A missing fourth
    // argument counts as not pressed.
    if (lua_isnoneornil(L, flag.index))
        return out;
    const CCheckboxWidget::MouseStatus status = box.getMouseStatus(x, y, pressed.present && pressed.value);
    out.add(status.over);
    out.add(status.clicked);
    return out;
}

} // namespace

void luaRegisterCCheckboxWidget(paLuaTableScope& scope)
{
    using C = CCheckboxWidget;
    // The base class and the constructor's argument type are registered ahead of the class that
    // refers to them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<C, CWidget>(scope, "CCheckboxWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadTextures", &checkboxLoadTextures)
        .method("setFonts", &checkboxSetFonts)
        .method("setChecked", &C::setChecked)
        .method("getMouseStatus", &checkboxGetMouseStatus)
        .field("boxColour", &C::boxColour)
        .field("boxX", &C::boxX)
        .field("boxY", &C::boxY)
        .field("checkColour", &C::checkColour)
        .field("checkX", &C::checkX)
        .field("checkY", &C::checkY)
        .field("checkFrames", &C::checkFrames)
        .field("checkFrameSize", &C::checkFrameSize)
        .field("checkAnimDelay", &C::checkAnimDelay)
        .field("textColour", &C::textColour)
        .field("text", &C::text)
        .field("textX", &C::textX)
        .field("textY", &C::textY)
        .field("textW", &C::textW);
}
