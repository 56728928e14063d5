/*
 * Keeps a six-week, Monday-first month grid, draws it and binds it to Lua. setupForYearMonth fixes
 * where day 1 falls (m_firstRow and m_firstWeekday), and the drawing, the highlight moves and the
 * tour-day figures work from that same pair, so they have to agree on the cell numbering. Events
 * sit in m_cells by grid position, not by date: a new month is set up first, then the old events
 * are cleared, the new ones added, and the leftover icons released. update draws the title, the
 * day names and then each cell. The Lua helpers at the end turn script arguments into calls on the
 * widget and push a varying number of results.
 */
#include "game/ui/competitions/CEventCalendarWidget.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/CEngineServices.h"
#include "engine/core/time/CDateTimeUtils.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/paUiTextures.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"

#include <cmath>

namespace {

// Keys for Localise, indexed with month - 1.
constexpr const char* kCalendarMonthKeys[12] = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
// In column order, Monday at 0, the same numbering dayOfWeekMondayFirst gives, so a column number
// indexes it directly.
constexpr const char* kCalendarDayKeys[7] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

} // namespace

CEventCalendarWidget::CEventCalendarWidget(CTextureDrawAide* aide) : m_aide(aide) {}

// Releases every icon whatever hasEvent says. It also runs after a dispose, so it relies on
// releaseUiTexture leaving a null pointer behind; otherwise a reference would go back twice.
CEventCalendarWidget::~CEventCalendarWidget()
{
    // What a script dropped without dispose still goes back.
    for (CalendarCell& cell : m_cells)
        releaseUiTexture(cell.eventIcon);
    releaseUiTexture(m_utilTexture);
    releaseUiTexture(m_boxTexture);
    releaseUiTexture(m_otherMonthTexture);
    releaseUiTexture(m_fillTexture);
    releaseUiTexture(m_highlightTexture);
}

void CEventCalendarWidget::dispose()
{
    releaseUiTexture(m_utilTexture);
    releaseUiTexture(m_boxTexture);
    releaseUiTexture(m_otherMonthTexture);
    releaseUiTexture(m_fillTexture);
    releaseUiTexture(m_highlightTexture);
    // The flags have to be cleared first: releaseUnusedEventIcons passes over cells that still
    // have an event, and their icons would stay held.
    clearEvents();
    releaseUnusedEventIcons();
}

bool CEventCalendarWidget::isLoaded() const
{
    // The util texture is left out because the drawing does not use it. update reads the box
    // texture's size and draws with all four of these, so a null or unfinished one holds back the
    // whole widget.
    return m_boxTexture && m_boxTexture->isLoaded() && m_otherMonthTexture && m_otherMonthTexture->isLoaded() &&
           m_fillTexture && m_fillTexture->isLoaded() && m_highlightTexture && m_highlightTexture->isLoaded();
}

void CEventCalendarWidget::setUtilTexture(CTexture2* texture) { holdUiTexture(m_utilTexture, texture); }

void CEventCalendarWidget::setTextures(CTexture2* box, CTexture2* otherMonth, CTexture2* fill, CTexture2* highlight)
{
    // replaceUiTexture takes over the reference passed in, unlike holdUiTexture in setUtilTexture,
    // which adds one of its own.
    replaceUiTexture(m_boxTexture, box);
    replaceUiTexture(m_otherMonthTexture, otherMonth);
    replaceUiTexture(m_fillTexture, fill);
    replaceUiTexture(m_highlightTexture, highlight);
}

int32_t CEventCalendarWidget::monthLength() const { return CDateTimeUtils::getDaysInMonth(m_year, m_month); }

int32_t CEventCalendarWidget::previousMonthLength() const
{
    // January looks back to December of the year before.
    return m_month == 1 ? CDateTimeUtils::getDaysInMonth(m_year - 1, 12)
                        : CDateTimeUtils::getDaysInMonth(m_year, m_month - 1);
}

// Leaves m_cells untouched, so events of the month shown before stay in the same grid positions
// until clearEvents and addEvent refill them.
void CEventCalendarWidget::setupForYearMonth(int32_t year, int32_t month, int32_t day)
{
    // The month is used as an array index just below, and previousMonthLength counts on it being 1
    // to 12.
    if (month < 1 || month > 12)
        paFatal("CEventCalendarWidget::setupForYearMonth: month %d is not 1 to 12", month);
    m_year = year;
    m_month = month;
    // The title is localised here once and kept, so a change of language shows only after the next
    // setup, while the day names are looked up on each update.
    m_monthTitle.format("%s, %d", Localise(kCalendarMonthKeys[month - 1]), year);
    m_firstWeekday = dayOfWeekMondayFirst(year, month, 1);
    // A month that starts on a Monday is pushed down one row, so the grid always opens with at
    // least one day of the previous month. Day 1 is then in cell 7. Even so a 31-day month fits:
    // it ends at cell 37 of 0 to 41, whether it starts on a Sunday in row 0 or on a Monday in row
    // 1.
    m_firstRow = m_firstWeekday == 0 ? 1 : 0;
    // For a month that starts on Friday (weekday 4), day 15 gives (4 + 14) / 7 = row 2, and its
    // own weekday gives column 4.
    activeRow = m_firstRow + (m_firstWeekday + day - 1) / 7;
    activeCol = dayOfWeekMondayFirst(year, month, day);
}

int32_t CEventCalendarWidget::dayOfCell(int32_t row, int32_t column, int32_t* monthStep) const
{
    const int32_t previous = previousMonthLength();
    // Happens only when m_firstRow is 1, so row 0 is the whole last week of the previous month:
    // column 6 is its last day, and column 0 the day six before that.
    if (row < m_firstRow) {
        *monthStep = -1;
        return previous + column - 6;
    }
    if (row == m_firstRow && column < m_firstWeekday) {
        *monthStep = -1;
        // The cell just left of day 1 is the previous month's last day. With day 1 in column 4 and
        // a previous month of 30 days, column 3 gives 30 + 3 - 4 + 1 = 30 and column 0 gives 27.
        return previous + column - m_firstWeekday + 1;
    }
    // The day number counted on from day 1, running past the month's end. With day 1 in row 0,
    // column 4, row 5, column 0 gives 35 + 0 - 4 + 1 = 32, which in a 31-day month is day 1 of the
    // next.
    const int32_t n = (row - m_firstRow) * 7 + column - m_firstWeekday + 1;
    const int32_t length = monthLength();
    *monthStep = n > length ? 1 : 0;
    return n > length ? n - length : n;
}

// Moves the highlight only onto a day of the shown month. For a cell outside it, activeRow and
// activeCol stay as they are and the result names the month step and the day there. Unlike
// dayOfCell, it also takes rows just off the grid, since moveHighlight can pass row -1.
CEventCalendarWidget::Move CEventCalendarWidget::tryMoveHighlight(int32_t row, int32_t column)
{
    Move move;
    const int32_t previous = previousMonthLength();
    const int32_t n = (row - m_firstRow) * 7 + column - m_firstWeekday + 1;
    if (row < m_firstRow) {
        move.monthStep = -1;
        // Covers two cases. With m_firstRow 1, m_firstWeekday is 0 and this matches dayOfCell.
        // With m_firstRow 0, the row is -1, a move up from the top row: from column 5, when day 1
        // is in column 4 and the previous month has 30 days, it gives 30 + 5 - 4 - 6 = 25, a week
        // before day 2.
        move.otherDay = previous + column - m_firstWeekday - 6;
    } else if (row == m_firstRow && column < m_firstWeekday) {
        move.monthStep = -1;
        move.otherDay = previous + column - m_firstWeekday + 1;
    } else if (row > m_firstRow && n > monthLength()) {
        move.monthStep = 1;
        move.otherDay = n - monthLength();
    } else {
        // Compared before the assignment, so choosing the day that is already active reports no
        // change.
        move.changed = row != activeRow || column != activeCol;
        // Reached only when n is a day of the month, and each of those has a cell in the grid, so
        // activeRow stays within 0 to 5 here.
        activeRow = row;
        activeCol = column;
    }
    return move;
}

// A sideways step off the edge goes on in the neighbouring week: from column 6 a dCol of 1 gives k
// = 7, so column 0 one row down; from column 0 a dCol of -1 gives column 6 one row up. dRow is
// added afterwards, and tryMoveHighlight decides whether the target is still in the month.
CEventCalendarWidget::Move CEventCalendarWidget::moveHighlight(int32_t dCol, int32_t dRow)
{
    int32_t row = activeRow, column = activeCol;
    if (dCol != 0) {
        const int32_t k = activeCol + dCol;
        if (k < 0) {
            column = 6;
            row -= 1;
        } else if (k >= 7) {
            column = 0;
            row += 1;
        } else {
            column = k;
        }
    }
    return tryMoveHighlight(row + dRow, column);
}

bool CEventCalendarWidget::cellUnderPoint(float px, float py, int32_t* row, int32_t* column) const
{
    // A box size a script has not set (or set to nothing) would divide by zero.
    if (!(boxWidth > 0.0f) || !(boxHeight > 0.0f) || !std::isfinite(boxWidth) || !std::isfinite(boxHeight))
        return false;
    const float left = getX(), top = getY();
    // Written as negated comparisons so that a NaN coordinate is refused too. A cell owns its left
    // and top edge, and its right and bottom edge belong to the next one.
    if (!(px >= left) || !(py >= top))
        return false;
    // Compared as floats first, so a far point never reaches the conversion.
    const float r = std::floor((py - top) / boxHeight), c = std::floor((px - left) / boxWidth);
    // This also turns away an infinite quotient. row and column are written only when the point is
    // on the grid.
    if (!(r < float(kRows)) || !(c < float(kColumns)))
        return false;
    *row = int32_t(r);
    *column = int32_t(c);
    return true;
}

int32_t CEventCalendarWidget::getDaysFromStartOfMonth() const
{
    // 0 for the 1st of the month. With day 1 in row 0, column 4, an active cell at row 2, column 4
    // gives 14, the 15th.
    return (activeRow - m_firstRow) * 7 + activeCol - m_firstWeekday;
}

std::tuple<int32_t, int32_t, int32_t> CEventCalendarWidget::getTourDaysShown(int32_t tourYear, int32_t tourMonth) const
{
    // In the tour's own first month the cells before the 1st have no tour day, so the range starts
    // at tour day 0 and the third value is the cell of the 1st.
    if (tourYear == m_year && tourMonth == m_month) {
        int32_t a = dayOfWeekMondayFirst(tourYear, tourMonth, 1);
        // A Monday start sits one row down, in cell 7, as setupForYearMonth lays it out. The range
        // is then 0 to 35, starting at cell 7.
        if (a == 0)
            a = 7;
        return {0, kCells - a, a};
    }
    const int32_t d = CDateTimeUtils::getDifferenceInDays(m_year, m_month, tourYear, tourMonth);
    // Steps back from the shown month's first day to the one in cell 0, taking d as the days from
    // the start of the tour's month to that of the shown month. With d = 31 and day 1 in row 0,
    // column 4, this is 27, and the range is 27 to 69 from cell 0.
    const int32_t s = d - m_firstRow * 7 - m_firstWeekday;
    return {s, s + kCells, 0};
}

// Only drops the flags; the icons keep their references until addEvent replaces them or
// releaseUnusedEventIcons runs. An icon needed again for the new month can thus stay held
// throughout. drawCell goes by the icon pointer and not by hasEvent, so the release has to follow
// before the next update or the old icons still show.
void CEventCalendarWidget::clearEvents()
{
    for (CalendarCell& cell : m_cells)
        cell.hasEvent = false;
}

void CEventCalendarWidget::releaseUnusedEventIcons()
{
    for (CalendarCell& cell : m_cells)
        if (!cell.hasEvent)
            releaseUiTexture(cell.eventIcon);
}

void CEventCalendarWidget::addEvent(CFontRenderer* fonts, paTextureManager* textures, int32_t startCell,
                                    int32_t dayCount, int32_t totalDays, bool played, bool won, const paString& title,
                                    const paString& line1, const paString& line2, const char* iconPath)
{
    if (startCell < 0)
        paFatal("CEventCalendarWidget::addEvent: start cell %d is before the grid", startCell);
    int32_t k = startCell, r = 0;
    for (int32_t e = 0; e < dayCount; ++e) {
        // Turns a running cell number into row and column, for the start cell as well as on
        // passing Sunday. A start cell of 12 with three days gives row 1, column 5, then column 6,
        // then k = 7, which becomes row 2, column 0.
        if (k > 6) {
            r += k / 7;
            k %= 7;
        }
        if (r > kRows - 1)
            break;
        // One event per cell: a later call that reaches the same cell overwrites the earlier one.
        CalendarCell& cell = m_cells[r * kColumns + k];
        cell.hasEvent = true;
        cell.played = played;
        cell.won = won;
        if (e == 0) {
            // Without a texture manager the icon is null, and drawCell then places the text at
            // eventTextNoIconX.
            replaceUiTexture(cell.eventIcon, textures ? textures->load(iconPath) : nullptr);
            cell.title = title;
            CFont* font = eventTextContentFont.use("CEventCalendarWidget.addEvent", "eventTextContentFont");
            // The lines are cut once, with the font and wrap width of this moment, so both have to
            // be set before events are added; a later change does not cut them again.
            cell.contentLine1 = trimTextVirtual(fonts, line1, eventTextContentWrapWidth, font, 1.0f);
            cell.contentLine2 = trimTextVirtual(fonts, line2, eventTextContentWrapWidth, font, 1.0f);
        } else {
            // The cell may still hold an icon, title or line from what it showed before, so each
            // is emptied.
            releaseUiTexture(cell.eventIcon);
            cell.title = paString();
            cell.contentLine1 = paString();
            paFixedString260 text;
            // The cells count as the last dayCount days of the fixture, which matters when it
            // began before the grid. With 3 of 5 days placed, the second cell (e = 1) reads 1 + 5
            // - 3 + 1 = day 4 and the third day 5. With all days placed, the second cell is day 2.
            text.format("%s %d", Localise("Day"), e + totalDays - dayCount + 1);
            cell.contentLine2 = paString::fromCString(text.c_str());
        }
        k += 1;
    }
}

void CEventCalendarWidget::update(CEngineServices* engine, float dt)
{
    if (!isEnabled() || !isLoaded() || !m_aide)
        return;
    CWidget::update(engine, dt);
    CFontRenderer* fonts = fontRendererOf(engine);
    const float x = getX(), y = getY(), a = m_fader.value;

    paFixedString260 text;
    CFont* monthFont = monthNameFont.use("CEventCalendarWidget.update", "monthNameFont");
    const float titleWidth = measureTextWidthVirtual(fonts, m_monthTitle.c_str(), monthFont, 1.0f);
    // Centred over the seven columns, whose middle is 3.5 box widths from the left.
    drawTextVirtualScreen(fonts, x + 3.5f * boxWidth - titleWidth * 0.5f, y + monthNameY, m_monthTitle.c_str(),
                          colourWithAlpha(monthNameColour, a), monthFont, 1.0f, false);
    CFont* namesFont = dayNameFont.use("CEventCalendarWidget.update", "dayNameFont");
    for (int32_t g = 0; g < kColumns; ++g) {
        const char* name = Localise(kCalendarDayKeys[g]);
        const float width = measureTextWidthVirtual(fonts, name, namesFont, 1.0f);
        drawTextVirtualScreen(fonts, x + float(g) * boxWidth + boxWidth * 0.5f - width * 0.5f, y + dayNameY, name,
                              colourWithAlpha(dayNameColour, a), namesFont, 1.0f, false);
    }

    // The quad takes the box texture's own size, while boxWidth and boxHeight only set the spacing
    // of the cells. The other-month, fill and highlight textures are drawn with this same quad, so
    // they are stretched to the box's size.
    m_boxQuad.w = float(m_boxTexture->getWidth());
    m_boxQuad.h = float(m_boxTexture->getHeight());
    for (int32_t row = 0; row < kRows; ++row)
        for (int32_t column = 0; column < kColumns; ++column)
            drawCell(engine, fonts, row, column, dt);
}

void CEventCalendarWidget::drawCell(CEngineServices*, CFontRenderer* fonts, int32_t row, int32_t column, float dt)
{
    const char* const owner = "CEventCalendarWidget.update";
    CUIShader* shader = m_aide->cellShader();
    const float a = m_fader.value;
    const float cellX = getX() + float(column) * boxWidth, cellY = getY() + float(row) * boxHeight;
    CalendarCell& cell = m_cells[row * kColumns + column];
    const bool highlighted = row == activeRow && column == activeCol;
    m_boxQuad.x = cellX;
    m_boxQuad.y = cellY;
    m_boxQuad.alpha = a;
    // m_boxQuad is shared by all cells, and the one before may have left its fill or highlight
    // colour and a faded alpha in it, so both are set again before the box is drawn.
    copyColour(vec4{1.0f, 1.0f, 1.0f, 1.0f}, m_boxQuad.white);
    m_aide->drawImageCell(m_boxTexture, shader, m_boxQuad);
    // Asked for on each update, so the fade follows activeRow and activeCol however they were
    // changed: the old cell fades out while the new one fades in.
    if (highlighted)
        cell.highlightFader.fadeIn(kHighlightFade);
    else
        cell.highlightFader.fadeOut(kHighlightFade);

    int32_t monthStep = 0;
    const int32_t day = dayOfCell(row, column, &monthStep);
    // Days of the neighbouring months get only the box and this texture: no number, no event.
    // Returning here also means their highlight fade does not advance.
    if (monthStep != 0) {
        m_aide->drawImageCell(m_otherMonthTexture, shader, m_boxQuad);
        return;
    }
    // won counts only once the event has been played; an unplayed one takes the not-played colour
    // whatever won says.
    const vec4& fill = !cell.hasEvent ? fillColourActiveMonth
                       : !cell.played ? fillColourFullNotPlayed
                       : cell.won     ? fillColourFullPlayedWon
                                      : fillColourFullPlayedDidNotWin;
    copyColour(fill, m_boxQuad.white);
    m_aide->drawImageCell(m_fillTexture, shader, m_boxQuad);
    const float fade = cell.highlightFader.update(dt);
    // Goes by the fade and not by highlighted, so a cell the highlight has just left is still
    // drawn while it fades out.
    if (fade > 0.0f) {
        copyColour(fillColourHighlighted, m_boxQuad.white);
        m_boxQuad.alpha = a * fade;
        m_aide->drawImageCell(m_highlightTexture, shader, m_boxQuad);
    }

    paFixedString260 number;
    number.appendInt(day);
    CFont* numberFont = dayNumberFont.use(owner, "dayNumberFont");
    const float numberWidth = measureTextWidthVirtual(fonts, number.c_str(), numberFont, 1.0f);
    drawTextVirtualScreen(fonts, cellX + dayNumberX - numberWidth, cellY + dayNumberY, number.c_str(),
                          colourWithAlpha(highlighted ? dayNumberColourHighlighted : dayNumberColourNormal, a),
                          numberFont, 1.0f, false);

    // The text position depends on the icon being held, not on its having loaded, so the text does
    // not jump sideways when loading finishes.
    const bool hasIcon = cell.eventIcon != nullptr;
    if (hasIcon && cell.eventIcon->isLoaded()) {
        m_iconQuad.x = cellX + eventIconX;
        m_iconQuad.y = cellY + eventIconY;
        m_iconQuad.w = float(cell.eventIcon->getWidth());
        m_iconQuad.h = float(cell.eventIcon->getHeight());
        m_iconQuad.alpha = a;
        m_aide->drawImageCell(cell.eventIcon, shader, m_iconQuad);
    }
    if (!cell.hasEvent)
        return;
    const vec4 colour = colourWithAlpha(highlighted ? eventTextColourHighlighted : eventTextColourNormal, a);
    const float textX = cellX + (hasIcon ? eventTextX : eventTextNoIconX);
    if (cell.title.length() != 0)
        drawTextVirtualScreen(fonts, textX, cellY + eventTextSubTitleY, cell.title.c_str(), colour,
                              eventTextSubTitleFont.use(owner, "eventTextSubTitleFont"), 1.0f, false);
    CFont* contentFont = eventTextContentFont.use(owner, "eventTextContentFont");
    if (cell.contentLine1.length() != 0)
        drawTextVirtualScreen(fonts, textX, cellY + eventTextContentY, cell.contentLine1.c_str(), colour, contentFont,
                              1.0f, false);
    if (cell.contentLine2.length() != 0)
        drawTextVirtualScreen(fonts, textX, cellY + eventTextContentY + eventTextContentRowHeight,
                              cell.contentLine2.c_str(), colour, contentFont, 1.0f, false);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CEventCalendarWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCEventCalendarWidget, g_CEventCalendarWidgetRegistration);

namespace {

using CalendarWidget = CEventCalendarWidget;
using CalendarMonth = paLuaRange<1, 12, "a month from 1 to 12">;
// A script's day, move and highlight stay within the six-week grid, so the
// cell arithmetic never leaves 32 bits.
using CalendarDay = paLuaRange<1, 31, "a day from 1 to 31">;
using CalendarMove = paLuaRange<-42, 42, "a move of at most 42 cells">;
using CalendarRow = paLuaRange<0, 5, "a row from 0 to 5">;
using CalendarColumn = paLuaRange<0, 6, "a column from 0 to 6">;

void calendarLoadTextures(CalendarWidget& widget, lua_State* L, CEngineServices* engine, const char* box, const char* otherMonth,
                          const char* fill, const char* highlight)
{
    const char* const method = "CEventCalendarWidget.loadTextures";
    CTexture2* boxTexture = luaLoadUiTexture(L, engine, box, method);
    CTexture2* otherTexture = luaLoadUiTexture(L, engine, otherMonth, method);
    CTexture2* fillTexture = luaLoadUiTexture(L, engine, fill, method);
    // The old textures are let go only in setTextures, after all four new ones have been
    // requested. The widget takes over the references, so nothing is released here.
    widget.setTextures(boxTexture, otherTexture, fillTexture, luaLoadUiTexture(L, engine, highlight, method));
}

void calendarSetup(CalendarWidget& widget, int32_t year, CalendarMonth month, CalendarDay day)
{
    widget.setupForYearMonth(year, int32_t(month.value), int32_t(day.value));
}

int32_t calendarActiveRow(const CalendarWidget& widget) { return widget.activeRow; }
// Writes the row directly, without the month test and neighbouring day that tryMoveHighlight works
// out.
void calendarSetActiveRow(CalendarWidget& widget, CalendarRow row) { widget.activeRow = int32_t(row.value); }
int32_t calendarActiveCol(const CalendarWidget& widget) { return widget.activeCol; }
void calendarSetActiveCol(CalendarWidget& widget, CalendarColumn column) { widget.activeCol = int32_t(column.value); }

// Pushes one value for a move within the month and three for one that leaves it: for example
// false, -1, 30 for the 30th of the previous month. The return value is the number pushed, which
// Lua needs.
int calendarPushMove(lua_State* L, const CalendarWidget::Move& move)
{
    lua_pushboolean(L, move.changed);
    if (move.monthStep == 0)
        return 1;
    lua_pushinteger(L, move.monthStep);
    lua_pushinteger(L, move.otherDay);
    return 3;
}

paLuaPushed calendarMoveHighlight(CalendarWidget& widget, lua_State* L, CalendarMove dCol, CalendarMove dRow)
{
    return {calendarPushMove(L, widget.moveHighlight(int32_t(dCol.value), int32_t(dRow.value)))};
}

// The mouse's arguments as the input code hands them: y nil or absent means
// no mouse; the wheel counts only as a whole number.
struct CalendarMouse {
    bool present = false;
    float x = 0.0f, y = 0.0f;
    bool clicked = false;
    int32_t wheel = 0;
};

CalendarMouse calendarReadMouse(lua_State* L, paLuaAny x, paLuaAny y, paLuaAny clicked, paLuaAny wheel)
{
    CalendarMouse mouse;
    // y alone decides whether there is a mouse. Once it is given, an x or y that is not a number
    // raises a Lua error.
    if (lua_isnoneornil(L, y.index))
        return mouse;
    mouse.present = true;
    mouse.x = float(luaL_checknumber(L, x.index));
    mouse.y = float(luaL_checknumber(L, y.index));
    mouse.clicked = lua_toboolean(L, clicked.index) != 0;
    // Only the direction is kept: 3 becomes 1 and -2 becomes -1, while 0.5 and a numeric string
    // count as no movement.
    if (lua_type(L, wheel.index) == LUA_TNUMBER) {
        const lua_Number n = lua_tonumber(L, wheel.index);
        if (n == std::floor(n) && n != 0.0)
            mouse.wheel = n < 0.0 ? -1 : 1;
    }
    return mouse;
}

// The highlight follows the pointer without a click; clicked is only passed back. Over a day of a
// neighbouring month the highlight stays and changed is false, with the month step not reported.
// Off the grid the single result is false, and the wheel is not reported either.
paLuaPushed calendarDayUnderMouse(CalendarWidget& widget, lua_State* L, paLuaAny x, paLuaAny y, paLuaAny, paLuaAny clicked,
                                  paLuaAny wheel)
{
    const CalendarMouse mouse = calendarReadMouse(L, x, y, clicked, wheel);
    if (!mouse.present)
        return {0};
    int32_t row = 0, column = 0;
    if (!widget.cellUnderPoint(mouse.x, mouse.y, &row, &column)) {
        lua_pushboolean(L, false);
        return {1};
    }
    lua_pushboolean(L, mouse.clicked);
    lua_pushboolean(L, widget.tryMoveHighlight(row, column).changed);
    if (mouse.wheel == 0)
        return {2};
    lua_pushinteger(L, mouse.wheel);
    return {3};
}

// Does not move the highlight; it tells the script how many days away the pointed cell is. No
// mouse gives no results, and an offset of 0 gives just the flag.
paLuaPushed calendarEventUnderMouse(CalendarWidget& widget, lua_State* L, paLuaAny x, paLuaAny y, paLuaAny, paLuaAny clicked,
                                    paLuaAny wheel)
{
    const CalendarMouse mouse = calendarReadMouse(L, x, y, clicked, wheel);
    if (!mouse.present)
        return {0};
    int32_t row = 0, column = 0, offset = 0;
    bool flag = false;
    if (widget.cellUnderPoint(mouse.x, mouse.y, &row, &column)) {
        // The distance in days from the active cell: with row 2, column 3 active, pointing at row
        // 3, column 1 gives 1 + 7 - 3 = 5.
        offset = column + (row - widget.activeRow) * 7 - widget.activeCol;
        flag = mouse.clicked;
    }
    // The wheel replaces the offset under the pointer and works off the grid too. It steps by the
    // length of the shown month, so 30 or -30 in April, while flag still needs a click on a cell.
    if (mouse.wheel != 0) {
        const int32_t length = CDateTimeUtils::getDaysInMonth(widget.getYear(), widget.getMonth());
        offset = mouse.wheel > 0 ? length : -length;
    }
    lua_pushboolean(L, flag);
    if (offset == 0)
        return {1};
    lua_pushinteger(L, offset);
    return {2};
}

} // namespace

void luaRegisterCEventCalendarWidget(paLuaTableScope& scope)
{
    using E = CEventCalendarWidget;
    // The base class and the classes the constructor, methods and font properties refer to are
    // registered before this one.
    luaRunClassRegistration(scope, g_CWidgetRegistration);
    luaRunClassRegistration(scope, g_CTextureDrawAideRegistration);
    luaRunClassRegistration(scope, g_CTexture2Registration);
    luaRunClassRegistration(scope, g_CFontRegistration);
    luaBeginClass<E, CWidget>(scope, "CEventCalendarWidget")
        .handleConstructor<CTextureDrawAide*>()
        .method("setUtilTexture", &E::setUtilTexture)
        .method("loadTextures", &calendarLoadTextures)
        .method("setupForYearMonth", &calendarSetup)
        .method("moveHighlight", &calendarMoveHighlight)
        .method("moveDayInMonthToUnderMouse", &calendarDayUnderMouse)
        .method("moveEventUnderMouse", &calendarEventUnderMouse)
        .method("getDaysFromStartOfMonth", &E::getDaysFromStartOfMonth)
        .method("getTourDaysShown", &E::getTourDaysShown)
        .field("boxWidth", &E::boxWidth)
        .field("boxHeight", &E::boxHeight)
        .field("fillColourActiveMonth", &E::fillColourActiveMonth)
        .field("fillColourFullPlayedWon", &E::fillColourFullPlayedWon)
        .field("fillColourFullPlayedDidNotWin", &E::fillColourFullPlayedDidNotWin)
        .field("fillColourFullNotPlayed", &E::fillColourFullNotPlayed)
        .field("fillColourHighlighted", &E::fillColourHighlighted)
        .property("monthNameFont", &luaWidgetFontOf<E, &E::monthNameFont>, &luaSetWidgetFont<E, &E::monthNameFont>)
        .field("monthNameColour", &E::monthNameColour)
        .field("monthNameY", &E::monthNameY)
        .property("dayNameFont", &luaWidgetFontOf<E, &E::dayNameFont>, &luaSetWidgetFont<E, &E::dayNameFont>)
        .field("dayNameColour", &E::dayNameColour)
        .field("dayNameY", &E::dayNameY)
        .property("dayNumberFont", &luaWidgetFontOf<E, &E::dayNumberFont>, &luaSetWidgetFont<E, &E::dayNumberFont>)
        .field("dayNumberColourNormal", &E::dayNumberColourNormal)
        .field("dayNumberColourHighlighted", &E::dayNumberColourHighlighted)
        .field("dayNumberX", &E::dayNumberX)
        .field("dayNumberY", &E::dayNumberY)
        .field("eventIconX", &E::eventIconX)
        .field("eventIconY", &E::eventIconY)
        .field("eventTextColourNormal", &E::eventTextColourNormal)
        .field("eventTextColourHighlighted", &E::eventTextColourHighlighted)
        .field("eventTextX", &E::eventTextX)
        .field("eventTextNoIconX", &E::eventTextNoIconX)
        .property("eventTextSubTitleFont", &luaWidgetFontOf<E, &E::eventTextSubTitleFont>,
                  &luaSetWidgetFont<E, &E::eventTextSubTitleFont>)
        .field("eventTextSubTitleY", &E::eventTextSubTitleY)
        .property("eventTextContentFont", &luaWidgetFontOf<E, &E::eventTextContentFont>,
                  &luaSetWidgetFont<E, &E::eventTextContentFont>)
        .field("eventTextContentY", &E::eventTextContentY)
        .field("eventTextContentRowHeight", &E::eventTextContentRowHeight)
        .field("eventTextContentWrapWidth", &E::eventTextContentWrapWidth)
        .property("activeRow", &calendarActiveRow, &calendarSetActiveRow)
        .property("activeCol", &calendarActiveCol, &calendarSetActiveCol);
}
