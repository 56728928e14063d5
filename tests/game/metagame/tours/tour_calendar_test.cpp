// A tour on the event calendar: the template's events clipped to the days
// shown, and a tour's outcomes (played, won, the opponent or a bye).
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/tours/CTour.h"
#include "tests/game/metagame/tours/tour_fixture.h"
#include "tests/game/ui/competitions/competition_fixture.h"
#include "tests/support/metagame/competition_results.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using tourtest::series;
using tourtest::warmUp;

// Draws a tour template and a running tour onto an event calendar and checks which cells fill and
// what they say. The fixture builds the widget and four named clubs, and tourTemplate makes the
// plan the tests share. Each test hands that plan, or a CTour holding it, to addEventsToCalendar
// with a first day, an end day and a first cell. Tour day d then lands in cell d - first day +
// first cell, which is where the expected cell numbers come from. A CTour needs its template set
// and its competitions begun before results are added or fixtures read.
class TourCalendar : public competitiontest::CompetitionTest {
protected:
    // The base fixture is set up first, because the widget is built on aide() and its text on the
    // fonts.
    void SetUp() override
    {
        CompetitionTest::SetUp();
        calendar = std::make_unique<CEventCalendarWidget>(&aide());
        calendar->setupForYearMonth(2014, 1, 1);
        calendar->eventTextContentFont.reset(fonts->test10);
        // A width far beyond these short texts keeps them from wrapping, so a cell's lines can be
        // compared whole.
        calendar->eventTextContentWrapWidth = 1000.0f;
        // Ids 0 to 3 cover every club the template names: host 1, touring club 2, warm-up opponent
        // 3 and additional opponent 0.
        for (int32_t id = 0; id < 4; ++id) {
            CClub* club = clubs.addClub(id);
            snprintf(club->name, sizeof club->name, "Club %d", int(id));
        }
    }
    void TearDown() override
    {
        // The widget goes before the base fixture, the reverse of SetUp, as it was given a pointer
        // to that fixture's aide.
        calendar->dispose();
        calendar.reset();
        CompetitionTest::TearDown();
    }
    // A warm-up against club 3 on days 0-1 and a series of three five-day
    // matches from day 3, host 1 and touring club 2.
    CTourTemplate tourTemplate(uint8_t kind = CompSeries, int clubs = 2)
    {
        CTourTemplate t;
        t.hostId = 1;
        t.touringId = 2;
        CWarmUpEvent w = warmUp(0, 2, 3);
        w.matchType.setName("Friendly");
        EXPECT_TRUE(t.tryToAddWarmUpEvent(w));
        CCompetitionEvent e = series(3, 5, clubs);
        e.competitionTemplate.compType = kind;
        e.competitionTemplate.hasFinals = false;
        e.competitionTemplate.matchType = tvtest::twentyOverMatchType();
        // Set again because the assignment above replaces the whole match type, and with it the
        // five days that series() had put there.
        e.competitionTemplate.matchType.daysPerMatch = 5;
        e.additionalOpponentId = 0;
        // The rounds follow one another on days 3, 8 and 13 and end on day 17. Day 2 stays free
        // between the warm-up and round 1.
        EXPECT_TRUE(t.tryToAddCompetitionOnStartDay(e, 3, 60));
        return t;
    }
    // Walks the cells in index order, so the result is ascending and compares directly with a
    // written-out list.
    std::vector<int> cellsWithEvents() const
    {
        std::vector<int> cells;
        for (int i = 0; i < CEventCalendarWidget::kCells; ++i)
            if (calendar->cell(i).hasEvent)
                cells.push_back(i);
        return cells;
    }
    std::unique_ptr<CEventCalendarWidget> calendar;
    CClubManager clubs{10};
};

TEST_F(TourCalendar, TemplateEventsClippedToTheDaysShown)
{
    const CTourTemplate t = tourTemplate();
    t.addEventsToCalendar(fonts->renderer(), &engine->textures(), clubs, *calendar, 0, 42, 2);
    // With day 0 in cell 2, the warm-up's days 0 and 1 fill cells 2 and 3, and the free day 2
    // leaves cell 4 empty.
    std::vector<int> expected = {2, 3};
    // The fifteen match days 3 to 17 fill cells 5 to 19.
    for (int c = 5; c < 20; ++c)
        expected.push_back(c);
    EXPECT_EQ(cellsWithEvents(), expected);
    EXPECT_STREQ(calendar->cell(2).title.c_str(), "WarmUp");
    EXPECT_STREQ(calendar->cell(2).contentLine1.c_str(), "Friendly");
    EXPECT_STREQ(calendar->cell(2).contentLine2.c_str(), "Club 3");
    // On a later day of a match the second line counts the day instead of naming the opponent.
    EXPECT_STREQ(calendar->cell(3).contentLine2.c_str(), "Day 2");
    // Cell 10 is day 8, the first day of round 2.
    EXPECT_STREQ(calendar->cell(10).title.c_str(), "Comp");
    EXPECT_STREQ(calendar->cell(10).contentLine1.c_str(), "Twenty 2");
    EXPECT_STREQ(calendar->cell(10).contentLine2.c_str(), "Club 1") << "the template names the host";
    EXPECT_FALSE(calendar->cell(10).played);

    // Days 6 to 11 shown from cell 0: the end of round 1 and round 2.
    t.addEventsToCalendar(fonts->renderer(), &engine->textures(), clubs, *calendar, 6, 12, 0);
    EXPECT_EQ(cellsWithEvents(), (std::vector<int>{0, 1, 2, 3, 4, 5})) << "earlier entries are cleared";
    EXPECT_STREQ(calendar->cell(0).title.c_str(), "Comp") << "a clipped start shows the entry's first cell";
    // Day 8 is now in cell 2 (8 - 6 + 0), so round 2 starts there.
    EXPECT_STREQ(calendar->cell(2).contentLine1.c_str(), "Twenty 2");
}

TEST_F(TourCalendar, TourOutcomes)
{
    CTour tour;
    tour.setTemplate(tourTemplate());
    tour.beginCompetitions();
    // The first argument is a day of the tour: 0 is the warm-up, 3 and 8 are the first days of
    // rounds 1 and 2. Round 3 on day 13 gets no result.
    ASSERT_TRUE(tour.addMatchResult(0, tvtest::awayWin()));
    ASSERT_TRUE(tour.addMatchResult(3, tvtest::homeWin()));
    ASSERT_TRUE(tour.addMatchResult(8, tvtest::awayWin()));
    // First day and first cell are both 0, so below a cell's number is also its tour day.
    tour.addEventsToCalendar(fonts->renderer(), &engine->textures(), clubs, *calendar, 0, 42, 0);
    const CalendarCell& warm = calendar->cell(0);
    EXPECT_TRUE(warm.played);
    EXPECT_TRUE(warm.won) << "the touring side is away in a warm-up";
    EXPECT_TRUE(calendar->cell(3).played);
    EXPECT_FALSE(calendar->cell(3).won) << "the host won round 1";
    EXPECT_STREQ(calendar->cell(3).contentLine2.c_str(), "Club 1") << "the opponent";
    EXPECT_TRUE(calendar->cell(8).played);
    // The won flag takes the touring club's side: the away win of round 2 sets it, the home win of
    // round 1 did not.
    EXPECT_TRUE(calendar->cell(8).won);
    EXPECT_FALSE(calendar->cell(13).played);
}

TEST_F(TourCalendar, ARoundWithoutTheTouringClubIsABye)
{
    CTour tour;
    tour.setTemplate(tourTemplate(CompLeague, 3));
    // The fixtures read further down exist from here on; the calendar needs them too, to tell a
    // match from a bye.
    tour.beginCompetitions();
    tour.addEventsToCalendar(fonts->renderer(), &engine->textures(), clubs, *calendar, 0, 42, 0);
    const CCompetition& league = tour.getCompetitionSlot(0);
    int byes = 0;
    for (int r = 0; r < 3; ++r) {
        // Rounds start on days 3, 8 and 13, and the calendar is drawn with day 0 in cell 0.
        const CalendarCell& cell = calendar->cell(3 + 5 * r);
        int32_t position = 0;
        // The expected text is taken from the drawn fixtures, not from a fixed round, so the test
        // holds whichever round the touring club sits out.
        const CMatch* match = league.getRound(r).nextNonByeMatch(&position);
        const bool touringPlays = match && (match->homeId == 2 || match->awayId == 2);
        if (!touringPlays) {
            ++byes;
            EXPECT_STREQ(cell.contentLine2.c_str(), "Bye") << r;
        } else {
            EXPECT_STRNE(cell.contentLine2.c_str(), "Bye") << r;
        }
        EXPECT_FALSE(cell.played) << r;
    }
    EXPECT_EQ(byes, 1) << "three clubs: the touring club sits out one round";
}

} // namespace
