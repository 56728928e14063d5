// The month calendar: grid numbering against an independent date library,
// moves across months, the mouse mapping (with box sizes a script left
// unset), events placed over week ends, and the drawing of one cell.
#include "game/ui/competitions/CEventCalendarWidget.h"
#include "tests/game/ui/competitions/competition_fixture.h"
#include "tests/support/ui/recording_text_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// The tests drive one calendar widget, made afresh for each of them, through month setup, moves,
// events, mouse points and drawing, and compare its cells with dates worked out separately. The
// grid is 42 cells, six rows of seven with Monday first, so a cell's number is row * 7 + column.
// Setting up a month fixes which day each cell shows and which cell is active, so it comes before
// moves and events. The Lua test makes its own widgets inside the script and uses the same
// operations through their bindings.
class EventCalendar : public competitiontest::CompetitionTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the widget and torn down after it, because the widget
        // is built on the fixture's aide().
        CompetitionTest::SetUp();
        calendar = std::make_unique<CEventCalendarWidget>(&aide());
    }
    void TearDown() override
    {
        // DisposeGivesEveryTextureBack has already disposed the widget when it gets here, so
        // dispose must stand being called twice.
        calendar->dispose();
        calendar.reset();
        CompetitionTest::TearDown();
    }
    void loadTextures()
    {
        // The references that texture() returns are not unloaded here: setTextures takes them
        // over, and dispose must give them back. The names are the ones the drawing test counts
        // by.
        calendar->setTextures(texture("box", 100, 80), texture("other", 100, 80), texture("fill", 100, 80),
                              texture("highlight", 100, 80));
    }
    std::unique_ptr<CEventCalendarWidget> calendar;
};

// The day a cell shows, by std::chrono: the Monday on or before the 1st, a
// whole week earlier when the 1st is a Monday, then one day a cell.
std::chrono::year_month_day chronoCellDate(int year, int month, int cell)
{
    using namespace std::chrono;
    const sys_days first = sys_days{std::chrono::year{year} / std::chrono::month{unsigned(month)} / 1};
    const unsigned isoDay = weekday{first}.iso_encoding(); // Monday 1 .. Sunday 7
    // January 2014 starts on a Wednesday, ISO day 3, so the grid starts two days earlier, on 30
    // December 2013.
    sys_days gridStart = first - days{isoDay - 1};
    // A month starting on a Monday still gets a row of the month before. September 2014 therefore
    // starts its grid on 25 August and has the 1st in cell 7, not cell 0.
    if (isoDay == 1)
        gridStart -= days{7};
    // Adding days to a sys_days and converting back leaves month lengths and leap years to the
    // library, so no rule of the widget's is repeated here.
    return year_month_day{gridStart + days{cell}};
}

TEST_F(EventCalendar, AgainstChrono)
{
    using namespace std::chrono;
    // The range takes in 2000, a leap year by the 400-year rule, as well as ordinary leap years
    // and common years.
    for (int year = 2000; year <= 2030; ++year)
        for (int month = 1; month <= 12; ++month) {
            calendar->setupForYearMonth(year, month, 1);
            const sys_days first = sys_days{std::chrono::year{year} / std::chrono::month{unsigned(month)} / 1};
            const int isoDay = int(weekday{first}.iso_encoding());
            // The widget counts weekdays from Monday as 0, the library from Monday as 1.
            ASSERT_EQ(calendar->getFirstWeekday(), isoDay - 1) << year << "-" << month;
            ASSERT_EQ(calendar->getFirstRow(), isoDay == 1 ? 1 : 0) << year << "-" << month;
            for (int cell = 0; cell < 42; ++cell) {
                const year_month_day expected = chronoCellDate(year, month, cell);
                int32_t step = 0;
                const int32_t day = calendar->dayOfCell(cell / 7, cell % 7, &step);
                ASSERT_EQ(day, int(unsigned(expected.day()))) << year << "-" << month << " cell " << cell;
                // Counting in months keeps the difference right across a year's end. Cell 0 of
                // January 2014 is in December 2013: (2013 - 2014) * 12 + 12 - 1 = -1.
                const int monthsApart = (int(expected.year()) - year) * 12 + int(unsigned(expected.month())) - month;
                ASSERT_EQ(step, monthsApart) << year << "-" << month << " cell " << cell;
            }
        }
}

TEST_F(EventCalendar, MonthStartsAndActiveCells)
{
    calendar->setupForYearMonth(2014, 9, 1); // a Monday
    EXPECT_EQ(calendar->getFirstRow(), 1);
    int32_t step = 0;
    EXPECT_EQ(calendar->dayOfCell(0, 0, &step), 25);
    EXPECT_EQ(step, -1);
    EXPECT_EQ(calendar->dayOfCell(1, 0, &step), 1) << "the 1st is in cell 7";
    EXPECT_EQ(step, 0);
    // The active cell follows the day passed to setupForYearMonth: the 1st is in cell 7, which is
    // row 1, column 0.
    EXPECT_EQ(calendar->activeRow, 1);
    EXPECT_EQ(calendar->activeCol, 0);

    calendar->setupForYearMonth(2014, 1, 1); // a Wednesday
    EXPECT_EQ(calendar->dayOfCell(0, 0, &step), 30);
    EXPECT_EQ(calendar->dayOfCell(0, 1, &step), 31);
    EXPECT_EQ(calendar->activeRow, 0);
    EXPECT_EQ(calendar->activeCol, 2);
    // The count starts from 0 on the 1st, so the 13th gives 12.
    EXPECT_EQ(calendar->getDaysFromStartOfMonth(), 0);
}

TEST_F(EventCalendar, MovesWithinAndAcrossMonths)
{
    // A move that stays in the month sets changed and leaves step and otherDay at 0. One that
    // would leave it reports the direction in step and the day it would reach in otherDay. In both
    // cases row and col are the active cell afterwards, which is still the starting cell when the
    // move leaves the month.
    struct Case {
        int year, month, day, dCol, dRow;
        bool changed;
        int step, otherDay, row, col;
    };
    const Case cases[] = {
        {2014, 1, 1, -1, 0, false, -1, 31, 0, 2},  // off the front of January: 31 December
        {2014, 1, 5, 1, 0, true, 0, 0, 1, 0},      // Sunday to the next row's Monday
        {2014, 1, 6, -1, 0, true, 0, 0, 0, 6},     // Monday back to the row above's Sunday
        {2014, 1, 31, 1, 0, false, 1, 1, 4, 4},    // past the end: 1 February
        {2014, 1, 28, 0, 1, false, 1, 4, 4, 1},    // a week on from the 28th: 4 February
        {2014, 9, 3, 0, -1, false, -1, 27, 1, 2},  // September 2014 starts on a Monday
        {2014, 1, 15, 0, 1, true, 0, 0, 3, 2},
    };
    for (const Case& c : cases) {
        // Each case sets the month up again, so that its move starts from its own day and not from
        // where the last case ended.
        calendar->setupForYearMonth(c.year, c.month, c.day);
        const CEventCalendarWidget::Move move = calendar->moveHighlight(c.dCol, c.dRow);
        EXPECT_EQ(move.changed, c.changed) << c.month << "/" << c.day;
        EXPECT_EQ(move.monthStep, c.step) << c.month << "/" << c.day;
        EXPECT_EQ(move.otherDay, c.otherDay) << c.month << "/" << c.day;
        EXPECT_EQ(calendar->activeRow, c.row) << c.month << "/" << c.day;
        EXPECT_EQ(calendar->activeCol, c.col) << c.month << "/" << c.day;
    }
}

TEST_F(EventCalendar, TourDaysShown)
{
    // The three values are the first tour day on the grid, the day after the last one, and the
    // cell of the first. Tour day 0 is the 1st of the month passed in. January 2014 has it in cell
    // 2, which leaves 42 - 2 = 40 days to show.
    calendar->setupForYearMonth(2014, 1, 1);
    EXPECT_EQ(calendar->getTourDaysShown(2014, 1), std::make_tuple(0, 40, 2));
    calendar->setupForYearMonth(2014, 9, 1);
    EXPECT_EQ(calendar->getTourDaysShown(2014, 9), std::make_tuple(0, 35, 7));
    // The tour still starts in January. 1 February is tour day 31 and sits in cell 5, so cell 0 is
    // tour day 26 and the whole grid is in use.
    calendar->setupForYearMonth(2014, 2, 1); // 31 days after 1 January; February starts on a Saturday
    EXPECT_EQ(calendar->getTourDaysShown(2014, 1), std::make_tuple(31 - 5, 31 - 5 + 42, 0));
}

TEST_F(EventCalendar, EventsSpanWeeksAndStopAtTheLastRow)
{
    calendar->setupForYearMonth(2014, 1, 1);
    calendar->eventTextContentFont.reset(fonts->test10);
    calendar->eventTextContentWrapWidth = 1000.0f;
    made("icon", 32, 32);
    // Cell 6 is the Sunday of row 0, so the three days run on into cells 7 and 8 of the next row.
    // Later days carry a "Day n" line in place of the event's own texts.
    calendar->addEvent(fonts->renderer(), &engine->textures(), 6, 3, 3, true, false, paString::fromCString("Test"),
                       paString::fromCString("v Lions"), paString::fromCString("Home"), "icon");
    EXPECT_EQ(refsOf("icon"), 1) << "only the first day holds the icon";
    const int cells[] = {6, 7, 8};
    for (int i = 0; i < 3; ++i) {
        const CalendarCell& cell = calendar->cell(cells[i]);
        EXPECT_TRUE(cell.hasEvent);
        EXPECT_TRUE(cell.played);
        EXPECT_FALSE(cell.won);
        EXPECT_EQ(cell.eventIcon != nullptr, i == 0);
    }
    EXPECT_STREQ(calendar->cell(6).contentLine1.c_str(), "v Lions");
    EXPECT_STREQ(calendar->cell(7).contentLine2.c_str(), "Day 2");
    EXPECT_STREQ(calendar->cell(8).contentLine2.c_str(), "Day 3");
    EXPECT_EQ(calendar->cell(7).title.length(), 0);
    EXPECT_FALSE(calendar->cell(9).hasEvent);

    // Five days from cell 40 would end at cell 44, but the grid stops at 41. Only two of them are
    // placed, and the rest must not be written past the last cell.
    calendar->addEvent(fonts->renderer(), &engine->textures(), 40, 5, 5, false, false, paString(), paString(),
                       paString(), "icon");
    EXPECT_TRUE(calendar->cell(40).hasEvent);
    EXPECT_TRUE(calendar->cell(41).hasEvent);
    EXPECT_STREQ(calendar->cell(41).contentLine2.c_str(), "Day 2");

    // Cells 6 and 40 were both given this icon, so the count reaches 0 only when neither still
    // holds it.
    calendar->clearEvents();
    calendar->releaseUnusedEventIcons();
    EXPECT_EQ(refsOf("icon"), 0) << "cleared cells give their icons back";
}

TEST_F(EventCalendar, ContentLinesAreCutToTheWrapWidth)
{
    calendar->setupForYearMonth(2014, 1, 1);
    calendar->eventTextContentFont.reset(fonts->test10);
    calendar->eventTextContentWrapWidth = 60.0f;
    // Only the line too wide for 60 is shortened and ends in dots; the other stays whole. No
    // texture is made under the name "none", and the text lines are filled in all the same.
    calendar->addEvent(fonts->renderer(), &engine->textures(), 0, 1, 1, false, false, paString(),
                       paString::fromCString("Lions v Tigers"), paString::fromCString("Short"), "none");
    EXPECT_STREQ(calendar->cell(0).contentLine1.c_str(), "Lions...");
    EXPECT_STREQ(calendar->cell(0).contentLine2.c_str(), "Short");
}

TEST_F(EventCalendar, MouseMapping)
{
    calendar->setX(100);
    calendar->setY(50);
    calendar->setupForYearMonth(2014, 1, 15); // row 2, column 2
    struct Case {
        float x, y;
        bool over;
        int row, col;
    };
    // With 70 by 50 boxes the grid covers x from 100 up to 590 and y from 50 up to 350, with the
    // left and top edges inside and the right and bottom edges outside. The point 99.5 must be
    // refused before rounding, since -0.5 / 70 cut to an integer would pass as column 0. 1e30 does
    // not fit an int32_t, so the range has to be tested while the value is still a float.
    const Case cases[] = {
        {100.0f, 50.0f, true, 0, 0},   {99.5f, 60.0f, false, 0, 0}, {169.5f, 110.0f, true, 1, 0},
        {170.0f, 110.0f, true, 1, 1},  {589.5f, 349.5f, true, 5, 6}, {590.0f, 200.0f, false, 0, 0},
        {200.0f, 350.0f, false, 0, 0}, {1e30f, 1e30f, false, 0, 0},
    };
    calendar->boxWidth = 70.0f;
    calendar->boxHeight = 50.0f;
    for (const Case& c : cases) {
        int32_t row = -1, col = -1;
        EXPECT_EQ(calendar->cellUnderPoint(c.x, c.y, &row, &col), c.over) << c.x << "," << c.y;
        if (c.over) {
            EXPECT_EQ(row, c.row) << c.x << "," << c.y;
            EXPECT_EQ(col, c.col) << c.x << "," << c.y;
        }
    }
    int32_t row = 0, col = 0;
    // A zero size would mean dividing by zero, and a negative one would turn the grid round, so
    // neither may report a cell.
    const float unset[][2] = {{0.0f, 50.0f}, {70.0f, 0.0f}, {-70.0f, 50.0f}};
    for (const auto& size : unset) {
        calendar->boxWidth = size[0];
        calendar->boxHeight = size[1];
        EXPECT_FALSE(calendar->cellUnderPoint(150.0f, 100.0f, &row, &col)) << "box sizes not set: nothing is under";
    }
}

TEST_F(EventCalendar, LuaInterface)
{
    // The classes have to be registered before a script can construct one.
    openCompetitionLua();
    // The number of returned values is part of the interface. A move within the month returns one
    // value, and one that leaves it returns three; a mouse call lacking a coordinate returns none.
    // The point (110, 160) is 10 across and 110 down, so column 0 and row 2, which is cell 14 and
    // the 13th. A wheel value of -2 comes back as -1, while 0.5 adds no third value. The event
    // offset is counted from the active cell: two columns to the right gives 2, and the active
    // cell itself gives no offset.
    EXPECT_EQ(run(R"(
        c = CEventCalendarWidget(aide)
        c.x = 100 c.y = 50 c.boxWidth = 70 c.boxHeight = 50
        c:setupForYearMonth(2014, 1, 1)
        local changed, step, day = c:moveHighlight(-1, 0)
        assert(changed == false and step == -1 and day == 31, tostring(day))
        assert(select('#', c:moveHighlight(1, 0)) == 1)
        assert(c.activeCol == 3)
        assert(select('#', c:moveDayInMonthToUnderMouse(150, nil)) == 0)
        assert(select('#', c:moveDayInMonthToUnderMouse(150)) == 0)
        -- Row 2, column 0: the 13th.
        local clicked, moved, wheel = c:moveDayInMonthToUnderMouse(110, 160, nil, true, -2)
        assert(clicked == true and moved == true and wheel == -1)
        assert(c.activeRow == 2 and c.activeCol == 0)
        assert(select('#', c:moveDayInMonthToUnderMouse(110, 160, nil, false, 0.5)) == 2)
        -- Row 0, column 0 is 30 December: not moved.
        clicked, moved = c:moveDayInMonthToUnderMouse(110, 60, nil, 1)
        assert(clicked == true and moved == false and c.activeRow == 2)
        assert(c:moveDayInMonthToUnderMouse(10, 60) == false)
        local flag, offset = c:moveEventUnderMouse(250, 160, nil, true)
        assert(flag == true and offset == 2)
        flag, offset = c:moveEventUnderMouse(10, 10, nil, true, 3)
        assert(flag == false and offset == 31)
        assert(select('#', c:moveEventUnderMouse(110, 160, nil, true)) == 1)
        assert(c:getDaysFromStartOfMonth() == 12)
        local first, last, cell = c:getTourDaysShown(2014, 1)
        assert(first == 0 and last == 40 and cell == 2)
    )"),
              "");
    // 0 and 13 lie just outside the range on either side. The error text is searched, not compared
    // whole, so anything around the message does not matter.
    for (const char* month : {"0", "13", "-1"}) {
        const std::string error = run(std::string("CEventCalendarWidget(aide):setupForYearMonth(2014, ") + month +
                                      ", 1)");
        EXPECT_NE(error.find("a month from 1 to 12"), std::string::npos) << error;
    }
    // Script values that would take the cell arithmetic past 32 bits.
    const struct {
        const char* call;
        const char* error;
    } refused[] = {
        {"c:setupForYearMonth(2014, 1, 2147483647)", "a day from 1 to 31"},
        {"c:moveHighlight(-2147483648, 0)", "a move of at most 42 cells"},
        {"c:moveHighlight(0, 2147483647)", "a move of at most 42 cells"},
        {"c.activeRow = 2147483647", "a row from 0 to 5"},
        {"c.activeCol = -2147483648", "a column from 0 to 6"},
    };
    for (const auto& r : refused) {
        // Each call gets a new local calendar, so a refused value cannot affect the next one.
        const std::string error = run(std::string("local c = CEventCalendarWidget(aide) ") + r.call);
        EXPECT_NE(error.find(r.error), std::string::npos) << r.call << ": " << error;
    }
}

TEST_F(EventCalendar, DrawsTheGridWithTheHighlightFading)
{
    loadTextures();
    made("icon", 32, 24);
    calendar->setX(100);
    calendar->setY(50);
    // Boxes of 100 by 80 from (100, 50) put cell 3, the highlighted 2 January, at x 400 and y 50.
    // The positions checked below are built from that corner.
    calendar->boxWidth = 100.0f;
    calendar->boxHeight = 80.0f;
    calendar->dayNumberX = 90.0f;
    calendar->eventTextX = 40.0f;
    calendar->eventTextNoIconX = 5.0f;
    calendar->eventTextContentY = 30.0f;
    calendar->eventTextContentRowHeight = 20.0f;
    calendar->eventTextContentWrapWidth = 500.0f;
    calendar->fillColourActiveMonth = vec4(0.1f, 0.1f, 0.1f, 1.0f);
    calendar->fillColourFullNotPlayed = vec4(0.2f, 0.2f, 0.2f, 1.0f);
    calendar->fillColourHighlighted = vec4(0.5f, 0.5f, 0.0f, 1.0f);
    calendar->dayNumberColourNormal = vec4(1, 1, 1, 1);
    calendar->dayNumberColourHighlighted = vec4(1, 0, 0, 1);
    calendar->dayNumberFont.reset(fonts->test10);
    calendar->eventTextContentFont.reset(fonts->test10);
    calendar->setupForYearMonth(2014, 1, 2); // row 0, column 3
    // The event covers cells 3 and 4, so one update shows both a first day with an icon and a
    // second day without one.
    calendar->addEvent(fonts->renderer(), &engine->textures(), 3, 2, 2, false, false, paString(),
                       paString::fromCString("Lions"), paString(), "icon");
    calendar->fadeIn(0);
    // The sink is not passed to anything, so it has to exist before update for the texts to be
    // recorded.
    tvtest::ui::RecordingTextSink texts;
    calendar->update(services(), 0.1f);
    // Per cell a box, then the other-month cover or the fill; the highlighted
    // cell adds its highlight, the first event day its icon.
    size_t boxes = 0, others = 0, fills = 0, highlights = 0, icons = 0;
    for (const auto& draw : aide().draws()) {
        boxes += draw.texture == "box";
        others += draw.texture == "other";
        fills += draw.texture == "fill";
        highlights += draw.texture == "highlight";
        icons += draw.texture == "icon";
    }
    EXPECT_EQ(boxes, 42u);
    // The 11 other cells are 30 and 31 December at the front and 1 to 9 February at the end.
    EXPECT_EQ(others, 42u - 31u);
    EXPECT_EQ(fills, 31u);
    EXPECT_EQ(highlights, 1u);
    EXPECT_EQ(icons, 1u);
    for (const auto& draw : aide().draws())
        if (draw.texture == "highlight") {
            EXPECT_EQ(draw.quad.x, 100.0f + 300.0f);
            EXPECT_FLOAT_EQ(draw.quad.alpha, 0.5f) << "half way through the 0.2 s fade";
            // This is the red of fillColourHighlighted. The fade shows in alpha and does not scale
            // the colour.
            EXPECT_EQ(draw.quad.white[0], 0.5f);
        }
    std::vector<std::string> numbers;
    for (const auto& text : texts.texts())
        if (text.text == "2") {
            // Every "2" that was drawn is checked, so a number drawn for 2 February, in column 6,
            // would fail on its position.
            EXPECT_EQ(text.colour.x, 1.0f);
            EXPECT_EQ(text.colour.y, 0.0f) << "the highlighted day in its own colour";
            // The number is right-aligned: its edge is at 490 and the digit is 10 wide, so it
            // starts at 480.
            EXPECT_EQ(text.x, 100.0f + 300.0f + 90.0f - 10.0f) << "right edge at dayNumberX";
        } else if (text.text == "Lions") {
            EXPECT_EQ(text.x, 100.0f + 300.0f + 40.0f);
            EXPECT_EQ(text.y, 50.0f + 30.0f);
        } else if (text.text == "Day 2") {
            EXPECT_EQ(text.x, 100.0f + 400.0f + 5.0f) << "no icon: the other text offset";
            // "Day 2" is the second content line, one row height below the first.
            EXPECT_EQ(text.y, 50.0f + 30.0f + 20.0f);
        }
    calendar->setEnabled(false);
    // The draws of the enabled update are still recorded, so they are cleared before checking that
    // a disabled calendar adds none.
    aide().clear();
    calendar->update(services(), 0.1f);
    EXPECT_TRUE(aide().draws().empty());
}

TEST_F(EventCalendar, DisposeGivesEveryTextureBack)
{
    loadTextures();
    made("icon", 32, 24);
    CTexture2* util = texture("util", 4, 4);
    calendar->setUtilTexture(util);
    // Unlike setTextures, setUtilTexture takes a reference of its own, so the caller's is returned
    // here and a count of 1 remains.
    util->unload();
    calendar->setupForYearMonth(2014, 1, 1);
    // No renderer is passed: the texts are empty and the event lasts one day, so there is nothing
    // to measure.
    calendar->addEvent(nullptr, &engine->textures(), 10, 1, 1, false, false, paString(), paString(), paString(),
                       "icon");
    EXPECT_EQ(refsOf("icon"), 1);
    EXPECT_EQ(refsOf("util"), 1);
    // The event is still in its cell, so dispose has to release the icon without clearEvents being
    // called first.
    calendar->dispose();
    for (const char* name : {"box", "other", "fill", "highlight", "icon", "util"})
        EXPECT_EQ(refsOf(name), 0) << name;
}

} // namespace
