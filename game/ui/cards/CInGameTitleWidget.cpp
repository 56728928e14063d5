/*
 * Draws a banner whose layout hangs on the summed width of its background pieces. The script loads
 * the atlas, adds background and badge pieces, sets up the dots and fills in the texts. Each
 * update then paints background, badge, dots and texts in that order, working out every position
 * afresh, so changed texts or flags take effect at the next draw.
 */
#include "game/ui/cards/CInGameTitleWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/ui/cards/paCardDrawing.h"

#include <cmath>
#include <cstdio>

CInGameTitleWidget::CInGameTitleWidget(CTextureDrawAide* aide) : m_aide(aide) {}

void CInGameTitleWidget::dispose() { releaseUiTexture(m_atlas); }

bool CInGameTitleWidget::isLoaded() const { return m_atlas && m_atlas->isLoaded(); }

void CInGameTitleWidget::setAtlas(CTexture2* texture) { replaceUiTexture(m_atlas, texture); }

// Each call widens the banner, which moves the badge, the dots and the texts measured from its
// right end or centre.
void CInGameTitleWidget::backgroundAdd(float w, float h, float uMin, float vMin, float uMax, float vMax)
{
    *m_background.pushBack() = makeAtlasPiece(w, h, uMin, vMin, uMax, vMax);
}

void CInGameTitleWidget::numberAdd(float w, float h, float uMin, float vMin, float uMax, float vMax)
{
    *m_numberPieces.pushBack() = makeAtlasPiece(w, h, uMin, vMin, uMax, vMax);
}

// Keeps only the height and texture rectangle for long: update replaces the width, position and
// alpha at each draw.
void CInGameTitleWidget::setupDots(float dotsY, float w, float h, float uMin, float vMin, float uMax, float vMax)
{
    m_dotsY = dotsY;
    // makeAtlasPiece gives a whole new quad, so the alpha is carried across by hand.
    const float alpha = m_dots.alpha;
    m_dots = makeAtlasPiece(w, h, uMin, vMin, uMax, vMax);
    m_dots.alpha = alpha;
}

// Relies on update having checked that the atlas is loaded.
void CInGameTitleWidget::drawBadge(CFontRenderer* fonts, float x, float y, float width, float fade)
{
    // Its layout reads the first three pieces' widths: with fewer there is no badge.
    if (!m_numberShown || m_numberPieces.getCount() < kBadgePieces)
        return;
    const float w0 = m_numberPieces[0].w, w1 = m_numberPieces[1].w, w2 = m_numberPieces[2].w;
    // The first three pieces end 8 short of the banner's right end. For a banner 400 wide at x 0
    // and pieces of 10, 20 and 10, x0 is 352 and the number is centred on the middle piece at 372.
    // This holds with rightAlign too, as the badge is not mirrored.
    const float x0 = x + width - (w0 + w1 + w2) - 8.0f;
    drawAtlasPieces(m_aide, m_atlas, m_numberPieces, x0, y + 7.0f, fade, false);
    char text[16];
    snprintf(text, sizeof text, "%d", int(m_number));
    drawTextCentredOn(fonts, x0 + w0 + w1 / 2.0f, y + titleTextY, text, colourWithAlpha(numberColour, fade),
                      numberFont.use("CInGameTitleWidget", "numberFont"));
}

void CInGameTitleWidget::drawTexts(CFontRenderer* fonts, float x, float y, float width, float fade)
{
    const vec4 colour = colourWithAlpha(titleColour, fade);
    const float ty = y + titleTextY;
    CFont* title = titleFont.use("CInGameTitleWidget", "titleFont");
    CFont* middle = middleTitleFont.use("CInGameTitleWidget", "middleTitleFont");
    CFont* right = rightTitleFont.use("CInGameTitleWidget", "rightTitleFont");
    const bool hasMiddle = middleTitleText.c_str()[0] != '\0';
    if (!doubleSided) {
        // The title may use the width less its inset and 10 more, or half of that when a middle
        // text shares the line: with width 400 and titleTextX 20, 370 or 185.
        float available = width - titleTextX - 10.0f;
        if (hasMiddle)
            available /= 2.0f;
        const paString cut = trimTextVirtual(fonts, titleText, available, title, 1.0f);
        // Measured after trimming, because both the right-aligned start and the middle text's
        // place depend on the width really drawn.
        const float cutWidth = measureTextWidthVirtual(fonts, cut.c_str(), title, 1.0f);
        const float tx = rightAlign ? x + width - titleTextX - cutWidth : x + titleTextX;
        drawTextVirtualScreen(fonts, tx, ty, cut.c_str(), colour, title, 1.0f, false);
        if (hasMiddle)
            drawTextVirtualScreen(fonts, tx + cutWidth + 15.0f, ty, middleTitleText.c_str(), colour, middle, 1.0f,
                                  false);
        drawTextEndingAt(fonts, x + width - 18.0f, ty, rightTitleText.c_str(), colour, right);
        return;
    }
    // The doubleSided layout centres the middle text and sets the other two outwards from it.
    const float cx = x + width / 2.0f;
    const float middleWidth = measureTextWidthVirtual(fonts, middleTitleText.c_str(), middle, 1.0f);
    drawTextVirtualScreen(fonts, cx - middleWidth / 2.0f, ty, middleTitleText.c_str(), colour, middle, 1.0f, false);
    // Measured from the centre, half a middle width is taken by the text itself, which leaves one
    // full middle width clear on either side.
    const float gap = 1.5f * middleWidth;
    // Each side gets the same room. With x 0, width 400, titleTextX 20 and a middle text 40 wide,
    // the gap is 60 and 120 is left: the left title ends at 140 and starts no earlier than 20, the
    // right one starts at 260 and ends by 380.
    const float available = (cx - x) - titleTextX - gap;
    const paString leftCut = trimTextVirtual(fonts, titleText, available, title, 1.0f);
    drawTextEndingAt(fonts, cx - gap, ty, leftCut.c_str(), colour, title);
    const paString rightCut = trimTextVirtual(fonts, rightTitleText, available, right, 1.0f);
    drawTextVirtualScreen(fonts, cx + gap, ty, rightCut.c_str(), colour, right, 1.0f, false);
}

void CInGameTitleWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    const float fade = m_fader.value;
    const float x = getX(), y = getY();
    // Stays the same with rightAlign, which changes how the pieces are laid and not how wide they
    // are.
    const float width = atlasPiecesWidth(m_background);
    CFontRenderer* fonts = fontRendererOf(engine);

    drawAtlasPieces(m_aide, m_atlas, m_background, x, y, fade, rightAlign);
    drawBadge(fonts, x, y, width, fade);

    const float margin = doubleSided ? 2.0f * titleTextX : titleTextX + 4.0f;
    // Rounded down to whole steps of 7 so that the row does not end in part of a dot. For width
    // 400 and titleTextX 20, one-sided gives 376, cut to 371; doubleSided gives 360, cut to 357.
    m_dots.w = std::floor((width - margin) / kDotStep) * kDotStep;
    // The larger inset lies on the title's side, so with rightAlign the row starts 4 in from the
    // left and leaves titleTextX free at the right.
    m_dots.x = rightAlign ? x + 4.0f : x + titleTextX;
    m_dots.y = y + m_dotsY;
    m_dots.alpha = fade;
    m_aide->drawTiledCell(m_atlas, m_dots);

    drawTexts(fonts, x, y, width, fade);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CInGameTitleWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInGameTitleWidget, g_CInGameTitleWidgetRegistration);

namespace {

// setAtlas takes over the reference the load returns, and gives back the atlas held before.
void titleLoadAtlas(CInGameTitleWidget& title, lua_State* L, CEngineServices* engine, const char* name)
{
    title.setAtlas(luaLoadUiTexture(L, engine, name, "CInGameTitleWidget.loadAtlas"));
}

} // namespace

void luaRegisterCInGameTitleWidget(paLuaTableScope& scope)
{
    using W = CInGameTitleWidget;
    // CFont is registered as well, since the four font properties below deal in it.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<W, CWidget>(scope, "CInGameTitleWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("loadAtlas", &titleLoadAtlas)
        .method("backgroundAdd", &W::backgroundAdd)
        .method("numberAdd", &W::numberAdd)
        .method("setupDots", &W::setupDots)
        .method("showNumber", &W::showNumber)
        .method("hideNumber", &W::hideNumber)
        .field("titleTextX", &W::titleTextX)
        .field("titleTextY", &W::titleTextY)
        .field("titleText", &W::titleText)
        .field("middleTitleText", &W::middleTitleText)
        .field("rightTitleText", &W::rightTitleText)
        .property("titleFont", &luaWidgetFontOf<W, &W::titleFont>, &luaSetWidgetFont<W, &W::titleFont>)
        .property("middleTitleFont", &luaWidgetFontOf<W, &W::middleTitleFont>, &luaSetWidgetFont<W, &W::middleTitleFont>)
        .property("rightTitleFont", &luaWidgetFontOf<W, &W::rightTitleFont>, &luaSetWidgetFont<W, &W::rightTitleFont>)
        .property("numberFont", &luaWidgetFontOf<W, &W::numberFont>, &luaSetWidgetFont<W, &W::numberFont>)
        .field("titleColour", &W::titleColour)
        .field("numberColour", &W::numberColour)
        .field("doubleSided", &W::doubleSided)
        .field("rightAlign", &W::rightAlign);
}
