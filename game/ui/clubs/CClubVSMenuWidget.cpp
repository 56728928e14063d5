/*
 * Keeps copies of the fixtures and draws them one visible slot at a time, in layers: plate,
 * highlight, icons and names, match information, then the result. Textures, fonts, colours and
 * positions come from scripts and are read afresh on every render, so a change shows at the next
 * draw. The menu's fade goes into every plate and text. Textures and icons that are missing or
 * still loading are skipped while the texts are drawn regardless, so a row can appear before its
 * pictures do.
 */
#include "game/ui/clubs/CClubVSMenuWidget.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

namespace {

const char* const kClubVsMenuName = "CClubVSMenuWidget";
// What a side without a club shows.
const char* const kClubVsUnknownClub = "TBD";

} // namespace

CClubVSMenuWidget::CClubVSMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide)
{
}

// Inside a destructor the call resolves to this class's own dispose. It also runs after an
// explicit dispose, so it relies on releaseUiTexture accepting a slot that was already given back.
CClubVSMenuWidget::~CClubVSMenuWidget() { dispose(); }

void CClubVSMenuWidget::dispose()
{
    releaseUiTexture(m_rowTexture);
    releaseUiTexture(m_highlightTexture);
    releaseUiTexture(m_emptyRowTexture);
    // The items stay in the list with their texts; only the icons go. Each item's destructor later
    // releases the same slots again.
    for (CClubVSMenuItem& stored : m_items)
        stored.releaseIcons();
}

// The pointer tests come first, so this is false until textures are adopted. Item icons are not
// counted; render checks each one for itself.
bool CClubVSMenuWidget::isLoaded() const
{
    return m_rowTexture && m_rowTexture->isLoaded() && m_highlightTexture && m_highlightTexture->isLoaded() &&
           m_emptyRowTexture && m_emptyRowTexture->isLoaded();
}

void CClubVSMenuWidget::adoptTextures(CTexture2* row, CTexture2* highlight, CTexture2* emptyRow)
{
    replaceUiTexture(m_rowTexture, row);
    replaceUiTexture(m_highlightTexture, highlight);
    replaceUiTexture(m_emptyRowTexture, emptyRow);
}

void CClubVSMenuWidget::setFonts(CFont* name, CFont* matchInfo, CFont* matchResult)
{
    m_nameFont.reset(name);
    m_matchInfoFont.reset(matchInfo);
    m_matchResultFont.reset(matchResult);
}

void CClubVSMenuWidget::clearItems()
{
    // Each pop destroys one stored copy, whose destructor gives back its two icon references.
    while (!m_items.empty())
        m_items.pop_back();
}

void CClubVSMenuWidget::addItem(const CClubVSMenuItem& item)
{
    // The item type declares a copy constructor and no move constructor, so when the vector grows
    // it copies every item, taking new icon references before the old copies release theirs.
    // References obtained from item() do not survive that growth.
    m_items.push_back(item);
    // The range follows each added item, and a menu without a scroll bar skips it.
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(itemCount(), getDisplayCount());
}

// Writes just the position, size and alpha; the quad's other fields keep what they had. That lets
// one icon quad serve both sides of a row.
void CClubVSMenuWidget::drawPlate(CUIQuad& quad, CTexture2* texture, float x, float y, float w, float h, float alpha)
{
    // Before loadTextures there is nothing to draw with.
    if (!texture)
        return;
    quad.x = x;
    quad.y = y;
    quad.w = w;
    quad.h = h;
    quad.alpha = alpha;
    m_aide->drawImageCell(texture, m_aide->cellShader(), quad);
}

void CClubVSMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row,
                               bool highlighted, float highlightAlpha)
{
    // Rows stack down from y: with y 100 and rowHeight 40, row 3 starts at 220.
    const float rowY = y + float(row) * rowHeight;
    const float fade = m_fader.value;
    // The empty-row plate takes its size from the row texture too, so filled and empty slots
    // match. Without a row texture the size is zero.
    const float plateW = m_rowTexture ? float(m_rowTexture->getWidth()) : 0.0f;
    const float plateH = m_rowTexture ? float(m_rowTexture->getHeight()) : 0.0f;
    // With 3 fixtures, index 3 is the first empty slot. Returning here also keeps the lookup below
    // inside the vector.
    if (itemIndex < 0 || itemIndex >= itemCount()) {
        drawPlate(m_emptyRowQuad, m_emptyRowTexture, x, rowY, plateW, plateH, fade);
        return;
    }
    const CClubVSMenuItem& item = m_items[size_t(itemIndex)];
    drawPlate(m_rowQuad, m_rowTexture, x, rowY, plateW, plateH, fade);
    // Goes by highlightAlpha and not by highlighted, so the band can show at part strength: a menu
    // fade of 0.5 and a highlight of 0.5 draw it at 0.25. The texture is tested here because its
    // width and height are read before drawPlate makes its own null check.
    if (highlightAlpha > 0.0f && m_highlightTexture)
        drawPlate(m_highlightQuad, m_highlightTexture, x, rowY + highlightedRowYAdjust,
                  float(m_highlightTexture->getWidth()), float(m_highlightTexture->getHeight()), fade * highlightAlpha);
    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* nameFont = m_nameFont.use(kClubVsMenuName, "name font");
    // The text colour switches at once with the highlighted flag, while the band above follows
    // highlightAlpha.
    const vec4 nameColour = colourWithAlpha(highlighted ? nameLadderHighlightColour : nameLadderNormalColour, fade);
    if (CTexture2* icon = item.homeIcon(); icon && icon->isLoaded())
        drawPlate(m_iconQuad, icon, x + iconHomeX, rowY + iconY, float(icon->getWidth()), float(icon->getHeight()),
                  fade);
    const char* home = item.homeName.length() == 0 ? kClubVsUnknownClub : item.homeName.c_str();
    // Right-aligned by measuring first: with homeNameRightX 300 and a name 120 wide, the text
    // starts at x + 180. The measuring and drawing calls must use the same font and scale, or the
    // edge drifts.
    drawTextVirtualScreen(fonts, x + homeNameRightX - measureTextWidthVirtual(fonts, home, nameFont, 1.0f),
                          rowY + nameLadderY, home, nameColour, nameFont, 1.0f, false);
    if (CTexture2* icon = item.awayIcon(); icon && icon->isLoaded())
        drawPlate(m_iconQuad, icon, x + iconAwayX, rowY + iconY, float(icon->getWidth()), float(icon->getHeight()),
                  fade);
    const char* away = item.awayName.length() == 0 ? kClubVsUnknownClub : item.awayName.c_str();
    drawTextVirtualScreen(fonts, x + awayNameLeftX, rowY + nameLadderY, away, nameColour, nameFont, 1.0f, false);
    CFont* infoFont = m_matchInfoFont.use(kClubVsMenuName, "match info font");
    // Centred on the inherited w: with w 600 and a text 100 wide, it starts at x + 250.
    drawTextVirtualScreen(fonts, x + w / 2.0f - measureTextWidthVirtual(fonts, item.matchInfo.c_str(), infoFont, 1.0f) / 2.0f,
                          rowY + matchInfoY, item.matchInfo.c_str(),
                          colourWithAlpha(highlighted ? matchInfoHighlightColour : matchInfoNormalColour, fade),
                          infoFont, 1.0f, false);
    if (!item.resultSet)
        return;
    CFont* resultFont = m_matchResultFont.use(kClubVsMenuName, "match result font");
    const vec4 resultColour = colourWithAlpha(highlighted ? matchResultHighlightColour : matchResultNormalColour, fade);
    const float resultY = rowY + matchResultY;
    // The tie flag is read only when draw is set, so a tied match needs both. The stored result
    // text is not shown for either; a localised word takes its place.
    if (item.summary.draw) {
        const char* text = Localise(item.summary.tie ? "MatchTied" : "MatchDrawn");
        drawTextVirtualScreen(fonts, x + w / 2.0f - measureTextWidthVirtual(fonts, text, resultFont, 1.0f) / 2.0f,
                              resultY, text, resultColour, resultFont, 1.0f, false);
    } else if (item.summary.homeWon) {
        drawTextVirtualScreen(fonts, x + matchResultHomeLeftX, resultY, item.resultText.c_str(), resultColour,
                              resultFont, 1.0f, false);
    } else {
        // Reached by every result that is neither a draw nor a home win. The text ends at the
        // right edge: 500 with a width of 180 starts it at x + 320.
        const float width = measureTextWidthVirtual(fonts, item.resultText.c_str(), resultFont, 1.0f);
        drawTextVirtualScreen(fonts, x + matchResultAwayRightX - width, resultY, item.resultText.c_str(), resultColour,
                              resultFont, 1.0f, false);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CClubVSMenuWidgetClassInfo;

namespace {

using ClubVsMenuRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;

// The range type limits the count to 1 to 1024, so narrowing it to int32_t loses nothing.
CClubVSMenuWidget* makeClubVsMenu(CTextureDrawAide* aide, ClubVsMenuRows rows)
{
    return new CClubVSMenuWidget(aide, int32_t(rows.value));
}

void clubVsMenuLoadTextures(CClubVSMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* row,
                            const char* highlight, const char* emptyRow)
{
    const char* method = "CClubVSMenuWidget.loadTextures";
    CTexture2* plate = luaLoadUiTexture(L, engine, row, method);
    CTexture2* band = luaLoadUiTexture(L, engine, highlight, method);
    // The last load is an argument of the call, so all three have returned before any held texture
    // is replaced.
    menu.adoptTextures(plate, band, luaLoadUiTexture(L, engine, emptyRow, method));
}

void clubVsMenuSetFonts(CClubVSMenuWidget& menu, lua_State* L, CEngineServices* engine, const char* name,
                        const char* matchInfo, const char* matchResult)
{
    CFontRenderer* fonts = luaUiFontRenderer(L, engine, "CClubVSMenuWidget.setFonts");
    menu.setFonts(fonts->getFontByName(name), fonts->getFontByName(matchInfo), fonts->getFontByName(matchResult));
}

// 1-based; 0 clears the highlight.
void clubVsMenuScrollTo(CClubVSMenuWidget& menu, lua_State* L, paLuaInteger index)
{
    // With 5 items, 1 to 5 become 0 to 4 and 0 becomes -1, while 6 raises a Lua error.
    // luaL_argerror does not return, so the scroll below sees only values in range. Argument 2 is
    // the index, as the menu itself is argument 1.
    if (index.value < 0 || index.value > menu.itemCount())
        luaL_argerror(L, 2, lua_pushfstring(L, "the item %f is outside 0 (none) to %d", double(index.value),
                                            menu.itemCount()));
    menu.scrollToHighlightItemIndex(int32_t(index.value - 1));
}

} // namespace

void luaRegisterCClubVSMenuWidget(paLuaTableScope& scope)
{
    using M = CClubVSMenuWidget;
    // The base class is registered first because the class below names it as its parent.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaBeginClass<M, CMenuWidget>(scope, "CClubVSMenuWidget")
        .handleFactory<&makeClubVsMenu>()
        .method("loadTextures", &clubVsMenuLoadTextures)
        .method("setFonts", &clubVsMenuSetFonts)
        .method("clearItems", &M::clearItems)
        .method("addItem", &M::addItem)
        .method("scrollBy", &M::scrollBy)
        .method("scrollToHighlightItemIndex", &clubVsMenuScrollTo)
        .field("highlightedRowHeight", &M::highlightedRowHeight)
        .field("highlightedRowYAdjust", &M::highlightedRowYAdjust)
        .field("nameLadderY", &M::nameLadderY)
        .field("homeNameRightX", &M::homeNameRightX)
        .field("homeLadderLeftX", &M::homeLadderLeftX)
        .field("awayNameLeftX", &M::awayNameLeftX)
        .field("awayLadderLeftX", &M::awayLadderLeftX)
        .field("matchInfoY", &M::matchInfoY)
        .field("matchResultHomeLeftX", &M::matchResultHomeLeftX)
        .field("matchResultAwayRightX", &M::matchResultAwayRightX)
        .field("matchResultY", &M::matchResultY)
        .field("iconY", &M::iconY)
        .field("iconHomeX", &M::iconHomeX)
        .field("iconAwayX", &M::iconAwayX)
        .field("nameLadderHighlightColour", &M::nameLadderHighlightColour)
        .field("nameLadderNormalColour", &M::nameLadderNormalColour)
        .field("matchInfoHighlightColour", &M::matchInfoHighlightColour)
        .field("matchInfoNormalColour", &M::matchInfoNormalColour)
        .field("matchResultHighlightColour", &M::matchResultHighlightColour)
        .field("matchResultNormalColour", &M::matchResultNormalColour)
        .property("nameLadderFont", &M::getNameFont);
}
