/*
 * Draws a scrolling table of the sessions a search found and lets scripts fill, scroll and query
 * it. The widget only watches a results object that scripts own, so itemCount and getItem read
 * through it on every call and treat a vanished object as an empty list. The update method draws
 * the frame, stripes and headers and hands the rows to updateRows, while render draws one row from
 * a session's settings. The Lua functions at the end pair setting and clearing the results with a
 * kept slot on the widget's userdata. The update method draws nothing until a highlight texture is
 * set and loaded.
 */
#include "game/ui/online/CCustomMatchResultsMenuWidget.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/online/CSessionSearchResults.h"
#include "game/rules/format/CMatchType.h"
#include "game/ui/cards/paCardDrawing.h"

#include <algorithm>
#include <cstring>

// The render method copies sizeof(CMatchType) bytes out of the matching info, so a size that
// drifted apart would read past the field or leave part of it behind. This stops the build
// instead.
static_assert(sizeof(CMatchType) == CSessionMatchingInfo::kMatchTypeBytes,
              "the matching info carries a match type record as its bytes");

namespace {

// String table keys, localised when drawn. Their order must match the order in which render fills
// the value columns: icon with mark, weather, then the four numbers.
constexpr const char* kHeaders[] = {"LIMITED", "RAIN", "WICKETS", "INNS", "OVERS", "DAYS"};

// The value comes from the session's own data, so anything outside 0 to 2 is possible and shows
// the plain word "ERROR", which skips the string table.
const char* weatherText(int32_t weather)
{
    switch (weather) {
    case 0: return Localise("Fine");
    case 1: return Localise("None");
    case 2: return Localise("Chance");
    default: return "ERROR";
    }
}

} // namespace

CCustomMatchResultsMenuWidget::CCustomMatchResultsMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide)
{
}

CCustomMatchResultsMenuWidget::~CCustomMatchResultsMenuWidget() = default;

void CCustomMatchResultsMenuWidget::dispose()
{
    releaseUiTexture(m_utilTexture);
    releaseUiTexture(m_highlightTexture);
    releaseUiTexture(m_iconTexture);
    releaseUiTexture(m_markTexture);
}

// Only the highlight texture decides this. The icon and mark textures may be absent, and render
// tests for each before drawing it.
bool CCustomMatchResultsMenuWidget::isLoaded() const
{
    return m_highlightTexture && m_highlightTexture->isLoaded();
}

// Asks the watched object each time rather than caching a count, so the list drops to 0 rows as
// soon as a script disposes the results.
int32_t CCustomMatchResultsMenuWidget::itemCount() const
{
    const CSessionSearchResults* results = m_results.get();
    return results ? results->numResults() : 0;
}

void CCustomMatchResultsMenuWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

// Ownership of the three references passes to the widget here, unlike setUtilTexture, which adds a
// reference of its own. A caller must not release them afterwards.
void CCustomMatchResultsMenuWidget::setTextures(CTexture2* highlight, CTexture2* icon, CTexture2* mark)
{
    replaceUiTexture(m_highlightTexture, highlight);
    replaceUiTexture(m_iconTexture, icon);
    replaceUiTexture(m_markTexture, mark);
}

void CCustomMatchResultsMenuWidget::setResults(CSessionSearchResults* results) { m_results.reset(results); }

const CSessionSearchResult* CCustomMatchResultsMenuWidget::getItem(int32_t index) const
{
    const CSessionSearchResults* results = m_results.get();
    return results ? results->getResult(index) : nullptr;
}

// Only the C++ side is cleared here. A script's call arrives through resultsClear, which also
// drops the Lua value kept for the widget.
void CCustomMatchResultsMenuWidget::clearItems()
{
    m_results.reset(nullptr);
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(0, getDisplayCount());
}

void CCustomMatchResultsMenuWidget::scrollUntilUserIdSelected(const UserId& id)
{
    const int32_t n = itemCount();
    int32_t found = -1;
    // The loop ends at the first match, so when one user hosts several sessions the topmost is
    // chosen.
    for (int32_t i = 0; i < n && found < 0; ++i)
        if (getItem(i)->hostId == id)
            found = i;
    if (found < 0) {
        setActiveItem(0, -1);
        return;
    }
    const int32_t d = getDisplayCount();
    int32_t start = getStartIndex();
    // A result already on screen leaves the scroll position alone and only the highlight moves.
    if (start < 0 || found < start || found > start + d - 1) {
        // Keeps the highlight on its screen row (the first without one).
        const int32_t highlight = std::max(getHighlightIndex(), 0);
        // The inner min stops the last page from running past the end, and the outer max covers
        // lists shorter than the display. With 20 results, 6 shown and the highlight on row 2,
        // result 12 gives start 10 and stays on row 2. Result 19 would want start 17, is held to
        // 14 and lands on row 5.
        start = std::max(0, std::min(n - d, found - highlight));
    }
    // The second argument is the row within the visible window, not an index into the results.
    setActiveItem(start, found - start);
}

void CCustomMatchResultsMenuWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    const float fade = m_fader.value;
    const float x = getX(), y = getY(), rh = rowHeight;
    drawCardBand(m_aide, m_utilTexture, m_titleRowQuad, x, y, w, rh, titleRowColour, fade);
    drawCardBand(m_aide, m_utilTexture, m_windowQuad, x, y + rh, w, float(getDisplayCount()) * rh, windowColour,
                 fade);
    if (searching)
        return;

    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* font = textNormalFont.use("CCustomMatchResultsMenuWidget.update", "textNormalFont");
    const vec4 colour = colourWithAlpha(textNormalColour, fade);
    // Headers start where the name column ends and step by one value column, as render does for
    // its cells. With x 100, name offset 10, name column 300 and value columns of 80, the first
    // header is centred on 450 and the next on 530. Change both places together.
    float cx = x + nameXOffset + nameColumnWidth;
    for (const char* header : kHeaders) {
        drawTextCentredOn(fonts, cx + valueColumnWidth * 0.5f, y + textY, Localise(header), colour, font);
        cx += valueColumnWidth;
    }
    // Tints list rows 0, 2, 4 and so on up to 10, counted below the title row. They are drawn
    // before updateRows so that the row text and highlight come out on top.
    for (int32_t k = 0; k < kStripes; ++k)
        drawCardBand(m_aide, m_utilTexture, m_stripeQuad, x, y + rh + float(2 * k) * rh, w, rh, rowTintColour, fade);
    if (itemCount() == 0)
        drawTextVirtualScreen(fonts, x + nameXOffset, y + textY + rh, Localise("NoResults"), colour, font, 1.0f,
                              false);
    // The origin passed on is the top of the first list row, one row height below the widget's own
    // y, because the title row takes the first line.
    updateRows(engine, dt, x, y + rh);
}

void CCustomMatchResultsMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex,
                                           int32_t row, bool highlighted, float)
{
    // Here y is the top of the list, so row 0 sits right under the title row. With a list top of
    // 130 and rows of 30, row 2 starts at 190.
    const float rowY = y + float(row) * rowHeight;
    const CSessionSearchResult* result = getItem(itemIndex);
    if (!result)
        return;
    const float fade = m_fader.value;
    if (highlighted)
        drawTextureBar(m_aide, m_highlightTexture, m_highlightQuad, x, rowY + highlightRowY, w, fade);
    const char* const owner = "CCustomMatchResultsMenuWidget.update";
    CFont* font = highlighted ? textHighlightFont.use(owner, "textHighlightFont")
                              : textNormalFont.use(owner, "textNormalFont");
    const vec4 colour = colourWithAlpha(highlighted ? textHighlightColour : textNormalColour, fade);
    CFontRenderer* fonts = fontRendererOf(engine);
    const float textTop = rowY + textY;

    // The host's field need not hold a terminator.
    char name[sizeof result->settings.name + 1] = {};
    // The buffer is one byte longer than the field and zeroed, and the length is capped at the
    // field's size. A name that fills the whole field therefore still ends in a terminator.
    memcpy(name, result->settings.name, fixedTextLength(result->settings.name, int32_t(sizeof result->settings.name)));
    drawTextVirtualScreen(fonts, x + nameXOffset, textTop, name, colour, font, 1.0f, false);

    CMatchType matchType;
    // The record arrives as raw bytes, so it is copied into a real object instead of being read
    // through a cast pointer, which could break alignment and aliasing rules.
    memcpy(static_cast<void*>(&matchType), result->settings.matchingInfo.matchType, sizeof matchType);
    float cx = x + nameXOffset + nameColumnWidth;
    const float half = valueColumnWidth * 0.5f;
    if (m_iconTexture) {
        m_iconQuad.w = float(m_iconTexture->getWidth());
        m_iconQuad.h = float(m_iconTexture->getHeight());
        // Centres the icon in its column at the texture's own width: a 64 wide icon in an 80 wide
        // column starting at 410 is placed at 418. Its top is the top of the row, with no vertical
        // centring.
        m_iconQuad.x = cx + half - m_iconQuad.w * 0.5f;
        m_iconQuad.y = rowY;
        m_iconQuad.alpha = fade;
        const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        std::copy(whole, whole + 4, m_iconQuad.uvRect);
        m_aide->drawImageCell(m_iconTexture, m_aide->cellShader(), m_iconQuad);
        bool limited = false;
        // One innings with a non-zero closure in either field is enough to mark the whole match as
        // limited.
        for (const CMatchTypeInnings& innings : matchType.innings)
            limited = limited || innings.compulsoryClosureOversA != 0 || innings.compulsoryClosureOversB != 0;
        if (limited && m_markTexture) {
            // The mark reuses the icon's rectangle and fade, and only the texture area changes, to
            // the last quarter across. It therefore needs the icon texture too, and must come
            // after the icon to lie over it.
            const float rightQuarter[4] = {0.75f, 0.0f, 0.25f, 1.0f};
            std::copy(rightQuarter, rightQuarter + 4, m_iconQuad.uvRect);
            m_aide->drawImageCell(m_markTexture, m_aide->cellShader(), m_iconQuad);
        }
    }
    cx += valueColumnWidth;
    drawTextCentredOn(fonts, cx + half, textTop, weatherText(result->settings.matchingInfo.weatherType), colour, font);
    cx += valueColumnWidth;
    // The longest 32-bit value, -2147483648, takes 11 characters and a terminator, so 16 bytes are
    // enough.
    char number[16];
    // These four values fill the columns under WICKETS, INNS, OVERS and DAYS, in that order.
    for (int32_t value : {int32_t(matchType.wicketsPerInnings), int32_t(matchType.inningsPerSide),
                          int32_t(matchType.oversPerDay), int32_t(matchType.daysPerMatch)}) {
        intToString(value, number, sizeof number, 10);
        drawTextCentredOn(fonts, cx + half, textTop, number, colour, font);
        cx += valueColumnWidth;
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CCustomMatchResultsMenuWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCustomMatchResultsMenuWidget, g_CCustomMatchResultsMenuWidgetRegistration);

namespace {

using ResultRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;
// The widget's userdata slot that keeps the results' value alive.
constexpr int kKeptResultsSlot = 1;

CCustomMatchResultsMenuWidget* makeResultsMenu(CTextureDrawAide* aide, ResultRows rows)
{
    return new CCustomMatchResultsMenuWidget(aide, int32_t(rows.value));
}

void resultsLoadTextures(CCustomMatchResultsMenuWidget& menu, lua_State* L, CEngineServices* engine,
                         const char* highlight, const char* icon, const char* mark)
{
    const char* const method = "CCustomMatchResultsMenuWidget.loadTextures";
    // Loading into locals fixes the order as highlight, icon, mark. As arguments of a single call,
    // C++ would leave the order open.
    CTexture2* highlightTexture = luaLoadUiTexture(L, engine, highlight, method);
    CTexture2* iconTexture = luaLoadUiTexture(L, engine, icon, method);
    menu.setTextures(highlightTexture, iconTexture, luaLoadUiTexture(L, engine, mark, method));
}

void resultsSet(CCustomMatchResultsMenuWidget& menu, lua_State* L, CSessionSearchResults* results)
{
    menu.setResults(results);
    // Stack index 1 is the widget and 2 the results argument. Because the widget merely watches
    // the results, this slot is what stops Lua from collecting them while they are shown. Null
    // results pass 0, which empties the slot.
    luaKeepWith(L, 1, kKeptResultsSlot, results ? 2 : 0);
}

void resultsClear(CCustomMatchResultsMenuWidget& menu, lua_State* L)
{
    menu.clearItems();
    luaKeepWith(L, 1, kKeptResultsSlot, 0);
}

// 1-based; nil without results.
const CSessionSearchResult* resultsGetItem(CCustomMatchResultsMenuWidget& menu, lua_State* L, paLuaInteger index)
{
    if (!menu.getResults())
        return nullptr;
    // Without this check an index outside the list would reach getItem unnoticed. luaL_error does
    // not return, so the subtraction below only sees 1 to itemCount and yields 0 to itemCount - 1.
    if (index.value < 1 || index.value > menu.itemCount())
        luaL_error(L, "CCustomMatchResultsMenuWidget.getItem: result %d is outside 1 to %d", int(index.value),
                   int(menu.itemCount()));
    return menu.getItem(int32_t(index.value) - 1);
}

} // namespace

void luaRegisterCCustomMatchResultsMenuWidget(paLuaTableScope& scope)
{
    using A = CCustomMatchResultsMenuWidget;
    // The base class, the aide the factory takes and the results class setResults takes are
    // registered before this class that refers to them.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CSessionSearchResultsRegistration);
    // setResults, clearItems, getItem and loadTextures go through the functions above because they
    // need the Lua state. Binding the first two straight to the members would leave the kept slot
    // out of step with the widget.
    luaBeginClass<A, CMenuWidget>(scope, "CCustomMatchResultsMenuWidget")
        .handleFactory<&makeResultsMenu>()
        .method("setUtilTexture", &A::setUtilTexture)
        .method("loadTextures", &resultsLoadTextures)
        .method("setResults", &resultsSet)
        .method("getItem", &resultsGetItem)
        .method("clearItems", &resultsClear)
        .method("scrollEnsureValid", &A::scrollEnsureValid)
        .method("scrollUntilUserIdSelected", &A::scrollUntilUserIdSelected)
        .method("scrollBy", &A::scrollBy)
        .method("scrollPageBy", &A::scrollPage)
        .field("highlightRowY", &A::highlightRowY)
        .field("textY", &A::textY)
        .field("nameXOffset", &A::nameXOffset)
        .field("nameColumnWidth", &A::nameColumnWidth)
        .field("valueColumnWidth", &A::valueColumnWidth)
        .property("textNormalFont", &luaWidgetFontOf<A, &A::textNormalFont>,
                  &luaSetWidgetFont<A, &A::textNormalFont>)
        .property("textHighlightFont", &luaWidgetFontOf<A, &A::textHighlightFont>,
                  &luaSetWidgetFont<A, &A::textHighlightFont>)
        .field("textNormalColour", &A::textNormalColour)
        .field("textHighlightColour", &A::textHighlightColour)
        .field("titleRowColour", &A::titleRowColour)
        .field("windowColour", &A::windowColour)
        .field("rowTintColour", &A::rowTintColour)
        .field("searching", &A::searching)
        .property("h", &A::getHeight);
}
