/*
 * Draws a ranking table with a rank, a name and value columns, and lets scripts add, remove and
 * scroll its rows. Two layouts share the code: the online board has five value columns, the others
 * a single one filling the right half, and valueCellX and valueCellWidth hide the difference. The
 * update method paints bands, tints and headers and then hands the rows to updateRows, while
 * render draws one row. Rows are watched, not owned, so the Lua functions keep each listed row's
 * value in a table tied to the widget. Changes to the list refresh the scroll bar's range.
 */
#include "game/ui/online/CLeaderboardMenuWidget.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/online/CLeaderboardRow.h"
#include "game/ui/cards/paCardDrawing.h"

#include <algorithm>

namespace {

// String table keys in the order of the value columns. In render, property i of a row lands in
// column i, so this order must match the order of the row's properties.
constexpr const char* kOnlineHeaders[CLeaderboardMenuWidget::kOnlineColumns] = {"Pts", "Wins", "Draws", "Wickets",
                                                                                 "Runs"};

} // namespace

CLeaderboardMenuWidget::CLeaderboardMenuWidget(CTextureDrawAide* aide, int32_t displayCount)
    : CMenuWidget(displayCount), m_aide(aide)
{
}

CLeaderboardMenuWidget::~CLeaderboardMenuWidget() = default;

void CLeaderboardMenuWidget::dispose()
{
    releaseUiTexture(m_utilTexture);
    releaseUiTexture(m_highlightTexture);
}

// The update method draws nothing until this holds, so a highlight texture is required even when
// no row is highlighted.
bool CLeaderboardMenuWidget::isLoaded() const { return m_highlightTexture && m_highlightTexture->isLoaded(); }

void CLeaderboardMenuWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

// Takes over the caller's reference, where setUtilTexture adds one of the widget's own.
void CLeaderboardMenuWidget::setHighlightTexture(CTexture2* texture)
{
    replaceUiTexture(m_highlightTexture, texture);
}

// Has to follow each change to the number of rows, or the scroll bar would go on describing the
// old list. A menu without a scroll bar is allowed.
void CLeaderboardMenuWidget::updateScrollBarRange()
{
    if (CScrollBarWidget* bar = scrollBar())
        bar->setRange(itemCount(), getDisplayCount());
}

void CLeaderboardMenuWidget::addItem(CLeaderboardRow* row)
{
    // Each watcher has its own allocation, so growing or erasing in the vector moves only pointers
    // and the watchers keep their addresses.
    m_rows.push_back(std::make_unique<paLuaWatched<CLeaderboardRow>>(row));
    updateScrollBarRange();
}

CLeaderboardRow* CLeaderboardMenuWidget::getItem(int32_t index) const
{
    // Null has two meanings here: an index outside the list, or a row whose object has gone while
    // its place in the list remains. Callers must test the result even for a valid index.
    return index >= 0 && index < itemCount() ? m_rows[size_t(index)]->get() : nullptr;
}

void CLeaderboardMenuWidget::removeItem(int32_t index)
{
    // A bad index from C++ is a programming error and stops the program. Script calls are checked
    // in checkedRow first and get a Lua error instead.
    if (index < 0 || index >= itemCount())
        paFatal("CLeaderboardMenuWidget::removeItem: row %d outside 0 to %d", index, itemCount() - 1);
    m_rows.erase(m_rows.begin() + index);
    updateScrollBarRange();
    // Removing a row can leave the selection past the end. With 5 rows and the last one active at
    // index 4, a removal leaves 4 rows, so the selection steps back by one. An emptied list is
    // skipped, as there is no row to select.
    if (itemCount() > 0 && getActiveItemIndex() >= itemCount())
        moveSelection(itemCount(), -1, true);
}

void CLeaderboardMenuWidget::clearItems()
{
    m_rows.clear();
    updateScrollBarRange();
}

void CLeaderboardMenuWidget::scrollUntilUserIdSelected(const UserId& id)
{
    const int32_t n = itemCount();
    int32_t found = -1;
    // Rows whose object has gone are passed over, and the first row with a matching user wins.
    for (int32_t i = 0; i < n && found < 0; ++i)
        if (const CLeaderboardRow* row = getItem(i); row && row->userId == id)
            found = i;
    // An unknown user sends the list back to the top with the first row highlighted.
    if (found < 0) {
        setActiveItem(0, 0);
        return;
    }
    const int32_t d = getDisplayCount();
    int32_t start = getStartIndex();
    // Jumps to the page that holds the row, unless the row is already visible. With 25 rows and 10
    // shown, row 13 gives start 10. Row 23 would give 20, but the end of the list holds it to 15,
    // so the highlight falls on row 8. The max keeps a list shorter than the display at 0.
    if (start < 0 || found < start || found > start + d - 1)
        start = std::max(0, std::min(n - d, found - found % d));
    setActiveItem(start, found - start);
}

float CLeaderboardMenuWidget::valueCellWidth() const { return m_online ? valueColumnWidth : w * 0.5f; }

// Left edge of value column i. Online, the columns follow the rank and name columns. Otherwise
// column 0 starts at the middle of the widget and is half its width.
float CLeaderboardMenuWidget::valueCellX(float x, int32_t i) const
{
    if (m_online)
        return x + rankColumnWidth + nameColumnWidth + float(i) * valueColumnWidth;
    return x + w * 0.5f + float(i) * (w * 0.5f);
}

void CLeaderboardMenuWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded())
        return;
    CWidget::update(engine, dt);
    const float fade = m_fader.value;
    const float x = getX(), y = getY(), rh = rowHeight;
    const float d = float(getDisplayCount());
    drawCardBand(m_aide, m_utilTexture, m_titleRowQuad, x, y, w, rh, titleRowColour, fade);
    drawCardBand(m_aide, m_utilTexture, m_windowQuad, x, y + rh, w, d * rh, windowColour, fade);
    // The tint runs through the title row as well as the list, hence one row more than the display
    // count.
    const float tintH = (d + 1.0f) * rh;
    drawCardBand(m_aide, m_utilTexture, m_columnTintQuad, x, y, rankColumnWidth, tintH, columnTintColour, fade);
    if (m_online) {
        // Together with the rank column above, this tints every other column: rank, then the
        // first, third and fifth values, leaving the name and the two values between them plain.
        for (int32_t cell : {0, 2, 4})
            drawCardBand(m_aide, m_utilTexture, m_columnTintQuad, valueCellX(x, cell), y, valueColumnWidth, tintH,
                         columnTintColour, fade);
    } else {
        drawCardBand(m_aide, m_utilTexture, m_columnTintQuad, valueCellX(x, 0), y, w * 0.5f, tintH,
                     columnTintColour, fade);
    }

    CFontRenderer* fonts = fontRendererOf(engine);
    CFont* font = textNormalFont.use("CLeaderboardMenuWidget.update", "textNormalFont");
    const vec4 colour = colourWithAlpha(textNormalColour, fade);
    // Headers use the same text offset within the title row as render uses within a list row, so
    // both sit alike in their rows.
    const float textTop = y + textY;
    drawTextCentredOn(fonts, x + rankColumnWidth * 0.5f, textTop, Localise("Rank"), colour, font);
    drawTextCentredOn(fonts, x + rankColumnWidth + nameColumnWidth * 0.5f, textTop, Localise("Gamertag"), colour,
                      font);
    if (m_online) {
        for (int32_t cell = 0; cell < kOnlineColumns; ++cell)
            drawTextCentredOn(fonts, valueCellX(x, cell) + valueColumnWidth * 0.5f, textTop,
                              Localise(kOnlineHeaders[cell]), colour, font);
    } else {
        // Three quarters across is the centre of the right half, where the single value column
        // lies. The career flag changes only this header, not the layout.
        drawTextCentredOn(fonts, x + w * 0.75f, textTop, Localise(m_career ? "CareerScoreLeaderboard" : "exp"),
                          colour, font);
    }

    // Rows are drawn even while the working flag is set. The flag only holds back the message for
    // an empty list.
    if (itemCount() > 0) {
        updateRows(engine, dt, x, y + rh);
        return;
    }
    if (m_working)
        return;
    // Centres the message over the value columns on the first list row. Online, with a width of
    // 1000, rank 100 and name 300, the area is 600 wide and its centre is x + 700. The other
    // boards give x + 750.
    const float valueArea = m_online ? w - rankColumnWidth - nameColumnWidth : w * 0.5f;
    drawTextCentredOn(fonts, x + w - valueArea * 0.5f, textTop + rh, Localise("NoLeaderboardData"), colour, font);
}

void CLeaderboardMenuWidget::render(CEngineServices* engine, float, float x, float y, int32_t itemIndex, int32_t row,
                                    bool highlighted, float)
{
    const float rowY = y + float(row) * rowHeight;
    const CLeaderboardRow* entry = getItem(itemIndex);
    // A row whose object has gone leaves its line blank, and the rows below do not move up.
    if (!entry)
        return;
    const float fade = m_fader.value;
    if (highlighted)
        drawTextureBar(m_aide, m_highlightTexture, m_highlightQuad, x, rowY + highlightRowY, w, fade);
    const char* const owner = "CLeaderboardMenuWidget.update";
    CFont* font = highlighted ? textHighlightFont.use(owner, "textHighlightFont")
                              : textNormalFont.use(owner, "textNormalFont");
    // The highlight colour wins over the user's own row colour, so the user's row loses its
    // special colour while selected.
    const vec4& base = highlighted                  ? textHighlightColour
                       : entry->userId == m_userId ? userRowTextColour
                                                   : textNormalColour;
    const vec4 colour = colourWithAlpha(base, fade);
    CFontRenderer* fonts = fontRendererOf(engine);
    const float textTop = rowY + textY;

    // Sized for the rank, the longest number here: a 64-bit value needs at most 20 characters and
    // a terminator. The same buffer then serves the 32-bit values.
    char number[32];
    int64ToString(entry->rank, number, sizeof number, 10);
    drawTextCentredOn(fonts, x + rankColumnWidth * 0.5f, textTop, number, colour, font);
    drawTextVirtualScreen(fonts, x + rankColumnWidth + nameXOffset, textTop, entry->name.c_str(), colour, font, 1.0f,
                          false);
    const float cellW = valueCellWidth();
    // The row decides how many values are drawn, and each goes into the column of its own index.
    for (int32_t i = 0; i < entry->getPropertyCount(); ++i) {
        // Values show at 32 bits: an 8-byte property shows its low half.
        const int32_t shown = int32_t(uint32_t(uint64_t(entry->getValue(i))));
        // For example, a stored 4294967301, which is 2 to the power 32 plus 5, shows as 5.
        intToString(shown, number, sizeof number, 10);
        drawTextCentredOn(fonts, valueCellX(x, i) + cellW * 0.5f, textTop, number, colour, font);
    }
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CLeaderboardMenuWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLeaderboardMenuWidget, g_CLeaderboardMenuWidgetRegistration);

namespace {

using LeaderboardRows = paLuaRange<1, CMenuWidget::kMaxDisplayCount, "a display count from 1 to 1024">;
// The widget's userdata slot whose table keeps the listed rows' values alive.
constexpr int kKeptRowsSlot = 1;

CLeaderboardMenuWidget* makeLeaderboardMenu(CTextureDrawAide* aide, LeaderboardRows rows)
{
    // The range type admits only 1 to 1024, so the cast cannot overflow. A display count of at
    // least 1 also matters to scrollUntilUserIdSelected, which divides by it.
    return new CLeaderboardMenuWidget(aide, int32_t(rows.value));
}

void leaderboardLoadTextures(CLeaderboardMenuWidget& menu, lua_State* L, CEngineServices* engine,
                             const char* highlight)
{
    menu.setHighlightTexture(luaLoadUiTexture(L, engine, highlight, "CLeaderboardMenuWidget.loadTextures"));
}

// The kept table, keyed by the row's address (a light userdata), made on first use.
void pushKeptRows(lua_State* L)
{
    // Leaves exactly one value, the table, on the stack on either path, and callers pop it. Stack
    // index 1 must be the widget.
    luaPushKept(L, 1, kKeptRowsSlot);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    luaKeepWith(L, 1, kKeptRowsSlot, lua_gettop(L));
}

void leaderboardAddItem(CLeaderboardMenuWidget& menu, lua_State* L, CLeaderboardRow* row)
{
    menu.addItem(row);
    pushKeptRows(L);
    lua_pushlightuserdata(L, row);
    // Stack index 2 is the row argument itself. Storing that value under the row's address stops
    // Lua from collecting it while the menu merely watches it. Adding the same row twice writes
    // the same key, so one entry serves both.
    lua_pushvalue(L, 2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

int32_t checkedRow(CLeaderboardMenuWidget& menu, lua_State* L, paLuaInteger index, const char* method)
{
    // Script indices start at 1. luaL_error does not return, so what comes back is always a valid
    // 0-based index.
    if (index.value < 1 || index.value > menu.itemCount())
        luaL_error(L, "CLeaderboardMenuWidget.%s: row %d is outside 1 to %d", method, int(index.value),
                   int(menu.itemCount()));
    return int32_t(index.value) - 1;
}

CLeaderboardRow* leaderboardGetItem(CLeaderboardMenuWidget& menu, lua_State* L, paLuaInteger index)
{
    return menu.getItem(checkedRow(menu, L, index, "getItem"));
}

void leaderboardRemoveItem(CLeaderboardMenuWidget& menu, lua_State* L, paLuaInteger index)
{
    const int32_t at = checkedRow(menu, L, index, "removeItem");
    // Fetched before the removal, because afterwards the same index names the next row or none.
    CLeaderboardRow* row = menu.getItem(at);
    menu.removeItem(at);
    // A row listed twice shares one entry in the kept table. Dropping it with the first removal
    // would let Lua collect a row that is still shown.
    for (int32_t i = 0; i < menu.itemCount(); ++i)
        if (menu.getItem(i) == row)
            return; // listed again further on: still kept
    pushKeptRows(L);
    lua_pushlightuserdata(L, row);
    // Storing nil deletes the key, which ends the widget's hold on the row.
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void leaderboardClearItems(CLeaderboardMenuWidget& menu, lua_State* L)
{
    menu.clearItems();
    // Drops the whole table at once, and pushKeptRows makes a new one at the next addItem.
    luaKeepWith(L, 1, kKeptRowsSlot, 0);
}

} // namespace

void luaRegisterCLeaderboardMenuWidget(paLuaTableScope& scope)
{
    using A = CLeaderboardMenuWidget;
    // The base class, the aide the factory takes and the row class addItem takes are registered
    // before the class that refers to them.
    luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CLeaderboardRowRegistration);
    // The four list methods use the functions above so that the kept table changes along with the
    // list. Note that the script name scrollPageBy is bound to scrollPage.
    luaBeginClass<A, CMenuWidget>(scope, "CLeaderboardMenuWidget")
        .handleFactory<&makeLeaderboardMenu>()
        .method("setUtilTexture", &A::setUtilTexture)
        .method("loadTextures", &leaderboardLoadTextures)
        .method("addItem", &leaderboardAddItem)
        .method("getItem", &leaderboardGetItem)
        .method("removeItem", &leaderboardRemoveItem)
        .method("clearItems", &leaderboardClearItems)
        .method("scrollEnsureValid", &A::scrollEnsureValid)
        .method("scrollUntilUserIdSelected", &A::scrollUntilUserIdSelected)
        .method("scrollBy", &A::scrollBy)
        .method("scrollPageBy", &A::scrollPage)
        .method("showXPBoard", &A::showXPBoard)
        .method("showOnlineBoard", &A::showOnlineBoard)
        .method("showCareerBoard", &A::showCareerBoard)
        .method("setWorking", &A::setWorking)
        .method("setUserId", &A::setUserId)
        .field("highlightRowY", &A::highlightRowY)
        .field("textY", &A::textY)
        .field("nameXOffset", &A::nameXOffset)
        .field("rankColumnWidth", &A::rankColumnWidth)
        .field("nameColumnWidth", &A::nameColumnWidth)
        .field("valueColumnWidth", &A::valueColumnWidth)
        .property("textNormalFont", &luaWidgetFontOf<A, &A::textNormalFont>,
                  &luaSetWidgetFont<A, &A::textNormalFont>)
        .property("textHighlightFont", &luaWidgetFontOf<A, &A::textHighlightFont>,
                  &luaSetWidgetFont<A, &A::textHighlightFont>)
        .field("textNormalColour", &A::textNormalColour)
        .field("textHighlightColour", &A::textHighlightColour)
        .field("userRowTextColour", &A::userRowTextColour)
        .field("titleRowColour", &A::titleRowColour)
        .field("windowColour", &A::windowColour)
        .field("columnTintColour", &A::columnTintColour);
}
