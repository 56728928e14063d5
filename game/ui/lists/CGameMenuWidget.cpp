/*
 * Draws a framed menu: a header image, a block of text rows, and a footer carrying a wrapped
 * description. update does nothing until all four textures are loaded; it then moves the menu by
 * its enter or exit slide, draws the frame and description, and leaves the rows to updateRows and
 * render. The drawing code relies on that check and does not test the textures again. Scripts set
 * up the menu through the Lua functions at the end.
 */
#include "game/ui/lists/CGameMenuWidget.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/paMenuSelection.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paVirtualScreenText.h"

#include <algorithm>

CGameMenuWidget::CGameMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide)
{
}

void CGameMenuWidget::dispose()
{
    releaseUiTexture(m_row);
    releaseUiTexture(m_highlightedRow);
    releaseUiTexture(m_footer);
    releaseUiTexture(m_header);
}

// The header comes through adoptHeader and the other three through adoptTextures, so both must
// have been called, and the textures have finished loading, before the menu can draw.
bool CGameMenuWidget::isLoaded() const
{
    return m_row && m_row->isLoaded() && m_highlightedRow && m_highlightedRow->isLoaded() && m_footer &&
           m_footer->isLoaded() && m_header && m_header->isLoaded();
}

// Takes over the caller's reference to each texture, and dispose gives them back. The header is
// replaced separately, so either set can change without reloading the other.
void CGameMenuWidget::adoptTextures(CTexture2* row, CTexture2* highlightedRow, CTexture2* footer)
{
    replaceUiTexture(m_row, row);
    replaceUiTexture(m_highlightedRow, highlightedRow);
    replaceUiTexture(m_footer, footer);
}

void CGameMenuWidget::adoptHeader(CTexture2* header) { replaceUiTexture(m_header, header); }

void CGameMenuWidget::setFonts(CFont* normal, CFont* highlight, CFont* description)
{
    m_normalFont.reset(normal);
    m_highlightFont.reset(highlight);
    m_descriptionFont.reset(description);
}

void CGameMenuWidget::setDescription(CEngineServices* engine, const paString& text)
{
    // The text is wrapped once, with the font and width in force now, and the result is stored. A
    // later change to descriptionWrapWidth or the description font does not wrap it again, so set
    // both before calling this.
    m_description = wrapTextVirtual(fontRendererOf(engine), text, descriptionWrapWidth,
                                    m_descriptionFont.use("CGameMenuWidget", "description font"), 1.0f);
}

void CGameMenuWidget::fancyExit(float duration)
{
    // Two separate fades start here: m_fancy takes the given duration and drives the slide in
    // update, while the menu's own fade always takes kExitFade.
    m_fancy.fadeOut(duration);
    fadeOut(kExitFade);
}

int32_t CGameMenuWidget::getItemUnderMouse(float px, float py) const
{
    // Limits the test to rows that hold an item: 3 items in a menu of 8 rows give 3 rows, and the
    // empty space below them is not matched.
    const int32_t rows = std::min(getDisplayCount(), itemCount());
    // The top must match the one update passes to updateRows, or the pointer would pick a
    // different row from the one drawn under it.
    return rowAtPoint(px, py, getX(), getY() + kListTop, w, rowHeight, rows);
}

// Draws at the texture's own size and at full alpha, whatever the menu's fade. The texture must
// not be null; the loaded check in update covers the calls made from there and from the rows it
// draws.
void CGameMenuWidget::drawImage(CTexture2* texture, float x, float y)
{
    CUIQuad quad;
    quad.x = x;
    quad.y = y;
    quad.w = float(texture->getWidth());
    quad.h = float(texture->getHeight());
    quad.alpha = 1.0f;
    m_aide->drawImageCell(texture, m_aide->cellShader(), quad);
}

void CGameMenuWidget::update(CEngineServices* engine, float dt)
{
    // Returning here skips the base update and the slide as well, so an enter or exit stands still
    // while the menu is disabled or its textures are still loading.
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    // Moved before x and y are read, so the header, footer, description and rows all use the same
    // position within a frame.
    shiftPosition(0.0f, animatePositionBy * m_fancy.update(dt));
    const float x = getX(), y = getY();
    drawImage(m_header, x + kHeaderLeft, y);
    // Below the last visible row, however many items there are.
    const float footerY = y + kListTop + float(getDisplayCount()) * rowHeight;
    drawImage(m_footer, x, footerY);
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* descriptionFont = m_descriptionFont.use("CGameMenuWidget", "description font");
    const float dx = x + descriptionGapFromEdge, dy = footerY + descriptionGapFromTop;
    // The shadow is the same text at an offset and goes first, so the real text covers it where
    // they overlap.
    drawTextVirtualScreen(fonts, dx + kShadowOffset, dy + kShadowOffset, m_description.c_str(),
                          descriptionShadowColour, descriptionFont, 1.0f, false);
    drawTextVirtualScreen(fonts, dx, dy, m_description.c_str(), descriptionColour, descriptionFont, 1.0f, false);
    // The rows start kListTop below the menu's origin, leaving room for the header, and are drawn
    // after the frame, so they lie over it where they overlap.
    updateRows(engine, dt, x, y + kListTop);
}

void CGameMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row,
                             bool highlighted, float highlightAlpha)
{
    // Stops a row without an item from reading outside m_items; such a row gets no plate either.
    if (itemIndex < 0 || itemIndex >= itemCount())
        return;
    const float rowY = y + float(row) * rowHeight;
    // Only the highlighted plate has an offset, so its art can be larger than the plain one and
    // still sit around the row.
    if (highlighted)
        drawImage(m_highlightedRow, x + highlightTextureOffsetX, rowY + highlightTextureOffsetY);
    else
        drawImage(m_row, x, rowY);
    // A row losing the highlight keeps a falling alpha, so its text slides back.
    CFont* textFont = highlighted ? m_highlightFont.use("CGameMenuWidget", "highlight font")
                                  : m_normalFont.use("CGameMenuWidget", "normal font");
    // The inset applies both across and down. Font and colour switch at once with the highlight
    // while the bump follows its alpha: a bump of 12 at alpha 0.25 moves the text by 3.
    drawTextVirtualScreen(fontRendererOf(engine), x + kTextInset + textHighlightBumpX * highlightAlpha,
                          rowY + kTextInset, m_items[size_t(itemIndex)].c_str(),
                          highlighted ? highlightColour : normalColour, textFont, 1.0f, false);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CGameMenuWidgetClassInfo;

namespace {

using GameMenuRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

CGameMenuWidget* makeGameMenu(CTextureDrawAide* aide, GameMenuRows rows)
{
    // The range type has already limited the count to 1 to 1024, so the cast keeps its value.
    return new CGameMenuWidget(aide, int32_t(rows.value));
}

// An unknown name is no font (the default one).
void gameMenuSetFonts(CGameMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* normal,
                      const char* highlight, const char* description)
{
    CFontRenderer* fonts = luaUiFontRenderer(L, engine, "CGameMenuWidget.setFonts");
    // The three names are looked up separately, so one unknown name leaves the other two fonts in
    // use.
    menu.setFonts(fonts->getFontByName(normal), fonts->getFontByName(highlight), fonts->getFontByName(description));
}

void gameMenuLoadTextures(CGameMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* row,
                          const char* highlightedRow, const char* footer)
{
    const char* method = "CGameMenuWidget.loadTextures";
    CTexture2* plate = luaLoadUiTexture(L, engine, row, method);
    CTexture2* highlightedPlate = luaLoadUiTexture(L, engine, highlightedRow, method);
    // The three loads finish before adoptTextures gives back the old textures, so the menu is not
    // left with a half-replaced set.
    menu.adoptTextures(plate, highlightedPlate, luaLoadUiTexture(L, engine, footer, method));
}

void gameMenuLoadHeader(CGameMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* header)
{
    menu.adoptHeader(luaLoadUiTexture(L, engine, header, "CGameMenuWidget.loadHeader"));
}

} // namespace

void luaRegisterCGameMenuWidget(paLuaTableScope& scope)
{
    using G = CGameMenuWidget;
    // The parent class and the draw aide are registered first, because the class below names one
    // as its base and takes the other in its factory.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<G, CMenuWidget>(scope, "CGameMenuWidget")
        .handleFactory<&makeGameMenu>()
        .method("addItem", &G::addItem)
        .method("setFonts", &gameMenuSetFonts)
        .method("loadTextures", &gameMenuLoadTextures)
        .method("loadHeader", &gameMenuLoadHeader)
        .method("setDescription", &G::setDescription)
        .method("scrollBy", &G::scrollBy)
        .method("fancyEnter", &G::fancyEnter)
        .method("fancyExit", &G::fancyExit)
        .field("animatePositionBy", &G::animatePositionBy)
        .field("textHighlightBumpX", &G::textHighlightBumpX)
        .field("highlightTextureOffsetX", &G::highlightTextureOffsetX)
        .field("highlightTextureOffsetY", &G::highlightTextureOffsetY)
        .field("descriptionGapFromEdge", &G::descriptionGapFromEdge)
        .field("descriptionGapFromTop", &G::descriptionGapFromTop)
        .field("descriptionWrapWidth", &G::descriptionWrapWidth)
        .field("normalColour", &G::normalColour)
        .field("highlightColour", &G::highlightColour)
        .field("descriptionColour", &G::descriptionColour)
        .field("descriptionShadowColour", &G::descriptionShadowColour);
}
