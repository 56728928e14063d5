/*
 * Draws a page's title bar as a row of textured pieces laid left to right, then the title text.
 * update works out the fill width from what the fixed pieces leave of totalWidth, and drawPiece
 * places each piece, using the shared quad's x as a running cursor. Nothing is drawn until all
 * five textures have loaded, even though a style uses just one of the two end pieces. The rest
 * offers the widget and its style enum to Lua.
 */
#include "game/ui/chrome/CPageTitleWidget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

CPageTitleWidget::CPageTitleWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CPageTitleWidget::dispose()
{
    releaseUiTexture(m_fill);
    releaseUiTexture(m_cap);
    releaseUiTexture(m_titleStrip);
    releaseUiTexture(m_rightEdgeEnd);
    releaseUiTexture(m_middleEnd);
}

bool CPageTitleWidget::isLoaded() const
{
    // update reads sizes from these textures with no null checks of its own, so a texture added to
    // the layout must be added here as well.
    for (CTexture2* texture : {m_fill, m_cap, m_titleStrip, m_rightEdgeEnd, m_middleEnd})
        if (!texture || !texture->isLoaded())
            return false;
    return true;
}

void CPageTitleWidget::setTextures(CTexture2* fill, CTexture2* cap, CTexture2* titleStrip, CTexture2* rightEdgeEnd,
                                   CTexture2* middleEnd)
{
    replaceUiTexture(m_fill, fill);
    replaceUiTexture(m_cap, cap);
    replaceUiTexture(m_titleStrip, titleStrip);
    replaceUiTexture(m_rightEdgeEnd, rightEdgeEnd);
    replaceUiTexture(m_middleEnd, middleEnd);
}

void CPageTitleWidget::drawPiece(CTexture2* texture, float width, float height)
{
    m_pieceQuad.w = width;
    m_pieceQuad.h = height;
    m_aide->drawImageCell(texture, m_aide->cellShader(), m_pieceQuad);
    m_pieceQuad.x += width;
}

void CPageTitleWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    // Runs before m_fader.value is read, so the pieces and the text use this call's fade; it does
    // not run while textures are loading.
    CWidget::update(engine, dt);
    const float fade = m_fader.value;
    const float x = getX(), y = getY();
    m_pieceQuad.alpha = fade;
    m_pieceQuad.x = x;
    m_pieceQuad.y = y;
    if (style != RightEdgeOfArea && style != Middle)
        return;
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* font = m_textFont.use("CPageTitleWidget.update", "text font");
    const float capW = float(m_cap->getWidth());
    const float fillH = float(m_fill->getHeight());
    const float capH = float(m_cap->getHeight());
    CTexture2* end = style == RightEdgeOfArea ? m_rightEdgeEnd : m_middleEnd;
    const float endW = float(end->getWidth());
    // With 800 in total, a cap of 20, an end of 30 and a title of 250, rest is 500: one fill of
    // 500 for the right-edge style, or 250 on each side for Middle.
    const float rest = totalWidth - capW - endW - titleWidth;
    const float fill = style == RightEdgeOfArea ? rest : rest * 0.5f;
    drawPiece(m_fill, fill, fillH);
    drawPiece(m_cap, capW, capH);
    drawPiece(m_titleStrip, rightImagePadding + titleWidth, capH);
    drawPiece(end, endW, capH);
    float textX = x + fill + capW;
    if (style == Middle) {
        // The cursor now stands just past the end piece, so the second fill closes the bar on the
        // right. The title is then centred on the whole bar: 120 wide in 800 starts at x + 340.
        drawPiece(m_fill, fill, fillH);
        textX = x + totalWidth * 0.5f - measureTextWidthVirtual(fonts, pageTitle.c_str(), font, 1.0f) * 0.5f;
    }
    drawTextVirtualScreen(fonts, textX, y + textY, pageTitle.c_str(), colourWithAlpha(textColour, fade), font, 1.0f,
                          false);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_PageTitleStyleClassInfo;
PA_LUA_REGISTRATION(luaRegisterPageTitleStyle, g_PageTitleStyleRegistration);

void luaRegisterPageTitleStyle(paLuaTableScope& scope)
{
    // Names stand in the order of the enumerators' values 0 and 1; a further style needs a name
    // here, a higher count and its own case in update.
    static const char* const kNames[] = {"RightEdgeOfArea", "Middle"};
    luaAddEnum(scope.state(), &g_PageTitleStyleClassInfo, "PageTitleStyle", kNames, 2);
}

paLuaClassInfo g_CPageTitleWidgetClassInfo;

namespace {

void pageTitleLoadTextures(CPageTitleWidget& title, lua_State* L, CEngineServices* engine, const char* fill,
                           const char* cap, const char* titleStrip, const char* rightEdgeEnd, const char* middleEnd)
{
    const char* const method = "CPageTitleWidget.loadTextures";
    CTexture2* fillTexture = luaLoadUiTexture(L, engine, fill, method);
    title.setTextures(fillTexture, luaLoadUiTexture(L, engine, cap, method),
                      luaLoadUiTexture(L, engine, titleStrip, method),
                      luaLoadUiTexture(L, engine, rightEdgeEnd, method),
                      luaLoadUiTexture(L, engine, middleEnd, method));
}

} // namespace

void luaRegisterCPageTitleWidget(paLuaTableScope& scope)
{
    using P = CPageTitleWidget;
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    // The style enum is registered before the class that exposes a field of that type.
    luaRunClassRegistration(scope, g_PageTitleStyleRegistration);
    luaBeginClass<P, CWidget>(scope, "CPageTitleWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadTextures", &pageTitleLoadTextures)
        .field("pageTitle", &P::pageTitle)
        .field("titleWidth", &P::titleWidth)
        .field("totalWidth", &P::totalWidth)
        .field("rightImagePadding", &P::rightImagePadding)
        .field("textY", &P::textY)
        .property("textFont", &P::getTextFont, &P::setTextFont)
        .field("textColour", &P::textColour)
        .enumField<PageTitleStyle, &P::style>("style");
}
