/*
 * Runs a notice through slide in, hold and slide out, and draws it on each update while it is
 * active. show and hide only set the state; update advances one phase per call, and layOut places
 * the quads from the slide offset. The texts are placed from the same offset, so they travel with
 * the strip. Sizes and pieces are worked out when the setters run, so the background and its
 * dimensions must be set before them.
 */
#include "game/ui/notices/CNotificationWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paVirtualScreenText.h"

#include <algorithm>

// iconSetStyle does not write the icon's alpha, so it is made opaque once here.
CNotificationWidget::CNotificationWidget(CTextureDrawAide* aide) : m_aide(aide) { m_iconQuad.alpha = 1.0f; }

void CNotificationWidget::dispose()
{
    releaseUiTexture(m_icon);
    releaseUiTexture(m_background);
}

bool CNotificationWidget::isLoaded() const
{
    return m_background && m_background->isLoaded() && m_icon && m_icon->isLoaded();
}

void CNotificationWidget::adoptIcon(CTexture2* texture) { replaceUiTexture(m_icon, texture); }

void CNotificationWidget::adoptBackground(CTexture2* texture) { replaceUiTexture(m_background, texture); }

// The automatic size is worked out once, from the backgroundW and background of that moment. With
// backgroundW 512, left 0 and right 0.125 the icon is 64 wide.
void CNotificationWidget::iconSetStyle(float width, float height, float left, float top, float right, float bottom)
{
    if (width < 0.0f) {
        m_iconWidth = backgroundW * (right - left);
        // Before the background is loaded its height is not known: 0.
        m_iconHeight = (m_background ? float(m_background->getHeight()) : 0.0f) * (bottom - top);
    } else {
        m_iconWidth = width;
        m_iconHeight = height;
    }
    m_iconQuad.w = m_iconWidth;
    m_iconQuad.h = m_iconHeight;
    // uvRect holds a corner and a size, not two corners: left 0.25 and right 0.75 store 0.25 and
    // 0.5.
    m_iconQuad.uvRect[0] = left;
    m_iconQuad.uvRect[1] = top;
    m_iconQuad.uvRect[2] = right - left;
    m_iconQuad.uvRect[3] = bottom - top;
}

void CNotificationWidget::backgroundAdd(float width, float left, float top, float right, float bottom)
{
    CUIQuad piece;
    piece.w = width;
    // Copied now: a later change of backgroundH does not reach pieces already added.
    piece.h = backgroundH;
    piece.uvRect[0] = left;
    piece.uvRect[1] = top;
    piece.uvRect[2] = right - left;
    piece.uvRect[3] = bottom - top;
    piece.alpha = 1.0f;
    m_pieces.push_back(piece);
}

void CNotificationWidget::show(const paString& title, const paString& text1, const paString& text2,
                               float holdSeconds)
{
    m_title = title;
    m_text1 = text1;
    m_text2 = text2;
    m_holdTime = holdSeconds;
    m_active = true;
    // The offset is not reset, so a show during the hold only swaps the texts and starts the hold
    // again.
    m_slidingIn = true;
}

// With no slide in and no hold left, the next update takes the slide-out branch. The notice stays
// active until the offset is back at 0.
void CNotificationWidget::hide()
{
    m_slidingIn = false;
    m_holdTime = 0.0f;
}

void CNotificationWidget::layOut(float x, float y)
{
    // A growing offset moves the notice left from x: x 1280 and offset 400 put its left edge at
    // 880.
    const float left = x - m_slideOffset;
    m_iconQuad.x = left + iconCentreX - m_iconWidth * 0.5f;
    m_iconQuad.y = y + iconCentreY - m_iconHeight * 0.5f;
    float across = left;
    for (CUIQuad& piece : m_pieces) {
        piece.x = across;
        piece.y = y;
        across += piece.w;
    }
}

void CNotificationWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !m_active || !isLoaded())
        return;
    CWidget::update(engine, dt);
    const float x = getX(), y = getY();
    if (animRate <= 0.0f && !m_stuckLogged) {
        // The script's mistake: the notice can never finish its slide.
        paLogLine("CNotificationWidget: animRate %g does not slide the notice", double(animRate));
        m_stuckLogged = true;
    }
    // The slide steps per update while the hold counts seconds. With animWidth 100 and animRate 30
    // the offset goes 30, 60, 90, 100, and the hold starts on the update after that.
    if (m_slidingIn) {
        m_slideOffset = std::min(m_slideOffset + animRate, animWidth);
        m_slidingIn = m_slideOffset < animWidth;
        layOut(x, y);
    } else if (m_holdTime > 0.0f) {
        m_holdTime -= dt;
    } else {
        m_slideOffset = std::max(m_slideOffset - animRate, 0.0f);
        // The update that reaches 0 still draws below; the next one returns early.
        m_active = m_slideOffset > 0.0f;
        layOut(x, y);
    }
    // Drawn back to front: strip, icon, then texts.
    for (const CUIQuad& piece : m_pieces)
        m_aide->drawImageCell(m_background, m_aide->cellShader(), piece);
    m_aide->drawImageCell(m_icon, m_aide->cellShader(), m_iconQuad);
    drawTexts(engine, x, y);
}

void CNotificationWidget::drawTexts(CEngineServices* engine, float x, float y)
{
    CFontRenderer* fonts = fontRendererOf(engine);
    const float left = x - m_slideOffset;
    drawTextVirtualScreen(fonts, left + titleX, y + titleY, m_title.c_str(), titleColour,
                          m_titleFont.use("CNotificationWidget", "title font"), 1.0f, false);
    CFont* font = m_textFont.use("CNotificationWidget", "text font");
    // A second text means two fixed rows without wrapping; otherwise the first text is wrapped and
    // centred.
    if (m_text2.length() > 0) {
        drawTextVirtualScreen(fonts, left + textX, y + textRow1Y, m_text1.c_str(), textColour, font, 1.0f, false);
        drawTextVirtualScreen(fonts, left + textX, y + textRow2Y, m_text2.c_str(), textColour, font, 1.0f, false);
        return;
    }
    // Measured from the fully slid-in position, not the current one, so the line breaks do not
    // change during the slide. With x 1280, animWidth 400 and textX 100 the width is 1216 - 980 =
    // 236.
    const paString wrapped = wrapTextVirtual(fonts, m_text1, kTextRightEdge - (x - animWidth + textX), font, 1.0f);
    const float h = measureTextHeightVirtual(fonts, wrapped.c_str(), font, 1.0f);
    drawTextVirtualScreen(fonts, left + textX, y + textCentreRowY - h * 0.5f, wrapped.c_str(), textColour, font, 1.0f,
                          false);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CNotificationWidgetClassInfo;

namespace {

void notificationIconLoad(CNotificationWidget& notice, lua_State* L, CEngineServices* engine, const char* name)
{
    // The loaded texture's reference passes straight to the widget.
    notice.adoptIcon(luaLoadUiTexture(L, engine, name, "CNotificationWidget.iconLoad"));
}

void notificationBackgroundLoad(CNotificationWidget& notice, lua_State* L, CEngineServices* engine,
                                const char* name)
{
    notice.adoptBackground(luaLoadUiTexture(L, engine, name, "CNotificationWidget.backgroundLoad"));
}

} // namespace

void luaRegisterCNotificationWidget(paLuaTableScope& scope)
{
    using N = CNotificationWidget;
    // The base class and the constructor's argument type are registered before the class that
    // names them.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<N, CWidget>(scope, "CNotificationWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("iconLoad", &notificationIconLoad)
        .method("iconSetStlye", &N::iconSetStyle)
        .method("backgroundLoad", &notificationBackgroundLoad)
        .method("backgroundAdd", &N::backgroundAdd)
        .method("show", &N::show)
        .method("hide", &N::hide)
        .property("active", &N::isActive)
        .field("backgroundW", &N::backgroundW)
        .field("backgroundH", &N::backgroundH)
        .field("iconCentreX", &N::iconCentreX)
        .field("iconCentreY", &N::iconCentreY)
        .field("animWidth", &N::animWidth)
        .field("animRate", &N::animRate)
        .field("titleX", &N::titleX)
        .field("titleY", &N::titleY)
        .field("textX", &N::textX)
        .field("textRow1Y", &N::textRow1Y)
        .field("textRow2Y", &N::textRow2Y)
        .field("textCentreRowY", &N::textCentreRowY)
        .field("titleColour", &N::titleColour)
        .field("textColour", &N::textColour)
        .property("titleFont", &N::getTitleFont, &N::setTitleFont)
        .property("textFont", &N::getTextFont, &N::setTextFont);
}
