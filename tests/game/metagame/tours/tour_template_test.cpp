// Tour templates: placing, moving and deleting events without ever letting
// two hold one day, the day queries, and the clubs a tour involves.
#include "game/metagame/tours/CTourTemplate.h"
#include "tests/game/metagame/tours/tour_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using tourtest::roundDays;
using tourtest::series;
using tourtest::warmUp;

// Each round takes the first run of free days at or after the end of the round before it. With a
// warm-up on days 3 and 4, days 0 to 4 are not clear for five days, so round 1 starts on day 5 and
// the others follow on 10 and 15. The two short tours mark the boundary: round 3 starting on day
// 10 fits a tour of 11 days, though it runs on to day 14, and fails on one of 10 days.
TEST(TourTemplate, CompetitionRoundsTakeTheFirstFreeBlocks)
{
    struct Case {
        const char* what;
        std::vector<CWarmUpEvent> warmUps;
        int startDay, tourLength;
        bool added;
        std::vector<int> days;
    };
    const Case cases[] = {
        {"empty template", {}, 0, 40, true, {0, 5, 10}},
        {"a warm-up on days 3-4", {warmUp(3, 2)}, 0, 40, true, {5, 10, 15}},
        {"only the start must lie in the tour", {}, 0, 11, true, {0, 5, 10}},
        {"no room for the third round", {}, 0, 10, false, {0, 5}},
        {"a late start", {warmUp(0, 3)}, 2, 40, true, {3, 8, 13}},
    };
    for (const Case& c : cases) {
        CTourTemplate t;
        for (const CWarmUpEvent& w : c.warmUps)
            ASSERT_TRUE(t.tryToAddWarmUpEvent(w)) << c.what;
        // The call writes the days into the event it is given, so each case starts from a new
        // series. After a refusal the event still holds the rounds that did fit, here days 0 and
        // 5.
        CCompetitionEvent e = series(3, 5);
        EXPECT_EQ(t.tryToAddCompetitionOnStartDay(e, c.startDay, c.tourLength), c.added) << c.what;
        EXPECT_EQ(roundDays(e), c.days) << c.what << ": the event passed in keeps the days placed";
        // A refused competition must not be half entered: the passed event has changed, but the
        // template's list stays empty.
        EXPECT_EQ(t.getCompetitionEventCount(), c.added ? 1 : 0) << c.what;
    }
}

// Starts from one warm-up on days 3 and 4 and tests both of its edges, then fills the list until
// its limit of five refuses a day that is free.
TEST(TourTemplate, WarmUpsRefuseTakenDays)
{
    CTourTemplate t;
    ASSERT_TRUE(t.tryToAddWarmUpEvent(warmUp(3, 2)));
    // Day 4 is the second day of the first match, so comparing start days alone would miss this
    // clash.
    EXPECT_FALSE(t.tryToAddWarmUpEvent(warmUp(4, 1)));
    // Starts clear on day 1 but lasts to day 3, so the whole length of the new match has to be
    // tested.
    EXPECT_FALSE(t.tryToAddWarmUpEvent(warmUp(1, 3)));
    // Touching is not overlapping: days 5 and 6 follow straight on from day 4, and days 1 and 2 in
    // the next call end just before day 3.
    EXPECT_TRUE(t.tryToAddWarmUpEvent(warmUp(5, 2)));
    EXPECT_TRUE(t.tryToAddWarmUpEvent(warmUp(1, 2)));
    EXPECT_TRUE(t.tryToAddWarmUpEvent(warmUp(20, 1)));
    EXPECT_TRUE(t.tryToAddWarmUpEvent(warmUp(30, 1)));
    EXPECT_EQ(t.getWarmUpEventCount(), 5);
    // Day 40 is clear of the five matches held, so this refusal can come from nothing but the
    // count.
    EXPECT_FALSE(t.tryToAddWarmUpEvent(warmUp(40, 1))) << "a full list refuses";
    EXPECT_EQ(t.getWarmUpEventCount(), 5);
}

// The result says whether the event really changed its day, so a move clamped back to where it
// stands counts as a failure, just like a blocked one.
TEST(TourTemplate, MovingWarmUps)
{
    CTourTemplate t;
    ASSERT_TRUE(t.tryToAddWarmUpEvent(warmUp(0, 2)));
    ASSERT_TRUE(t.tryToAddWarmUpEvent(warmUp(3, 2)));
    ASSERT_TRUE(t.tryToAddWarmUpEvent(warmUp(5, 1)));
    // This refers to the entry in the template's own list, so the day read after each move is the
    // stored one.
    CWarmUpEvent& first = *t.getWarmUpEventByIndex(0);
    // Days 3 to 5 are taken: without searching on the move fails.
    EXPECT_FALSE(t.tryToMoveWarmUpEventBy(first, 3, 30, false));
    EXPECT_EQ(first.daysFromStartOfTour, 0);
    EXPECT_TRUE(t.tryToMoveWarmUpEventBy(first, 3, 30, true));
    // The target is day 3. Days 3 to 5 are held by the other two matches, so the first two free
    // days in a row are 6 and 7.
    EXPECT_EQ(first.daysFromStartOfTour, 6) << "the first free block on";
    // Clamped to the tour's end: 28 is the last start of a two-day match.
    EXPECT_TRUE(t.tryToMoveWarmUpEventBy(first, 100, 30, false));
    // 6 + 100 is cut to 30 - 2 = 28, so that the second day of the match is still day 29, the
    // tour's last.
    EXPECT_EQ(first.daysFromStartOfTour, 28);
    EXPECT_FALSE(t.tryToMoveWarmUpEventBy(first, 5, 30, false)) << "clamped back to the day it holds";
    EXPECT_EQ(first.daysFromStartOfTour, 28);
    // Backwards: -30 clamps to 0, which is free again.
    EXPECT_TRUE(t.tryToMoveWarmUpEventBy(first, -30, 30, false));
    // 28 - 30 gives -2, which is raised to 0. Days 0 and 1 have been free since the first
    // successful move.
    EXPECT_EQ(first.daysFromStartOfTour, 0);
    // A move onto itself by one day overlaps only its own days.
    EXPECT_TRUE(t.tryToMoveWarmUpEventBy(first, 1, 30, false));
    // The match goes from days 0 and 1 to days 1 and 2. Day 1 was its own, so a moving event has
    // to be left out of the test for taken days.
    EXPECT_EQ(first.daysFromStartOfTour, 1);
}

// Rounds are addressed by index, and the index is not tied to date order until the days are
// sorted. The steps put the rounds out of order, sort them, and check that the ground indices do
// not travel with the days.
TEST(TourTemplate, MovingRoundsPastEachOtherAndSorting)
{
    CTourTemplate t;
    CCompetitionEvent e = series(3, 5);
    ASSERT_TRUE(t.tryToAddCompetitionOnStartDay(e, 0, 60));
    // The later moves work on the event the template holds, so it is fetched from there once it
    // has been added.
    CCompetitionEvent& held = *t.getCompetitionEventByIndex(0);
    // The ground comes first and the round second. Three different values make it visible if
    // sorting were to carry a ground along with its day.
    held.setGroundIndex(7, 0);
    held.setGroundIndex(8, 1);
    held.setGroundIndex(9, 2);
    // Round 1 (days 0-4) jumps past rounds 2 and 3; its own days do not block it.
    EXPECT_TRUE(t.tryToMoveCompetitionEventBy(held, 0, 3, 60, true));
    // Round 1 aims at day 3, but days 3 to 7 run into round 2 on day 5. Searching on, the first
    // five free days in a row start at 15, after round 3 ends on day 14.
    EXPECT_EQ(roundDays(held), (std::vector<int>{15, 5, 10}));
    EXPECT_TRUE(t.tryToMoveCompetitionEventBy(held, 1, -5, 60, false));
    // Index 1 is still the round on day 5, and 5 - 5 = 0 is free because round 1 has left it.
    EXPECT_EQ(roundDays(held), (std::vector<int>{15, 0, 10}));
    // After sorting, an index means a different date: index 0 was day 15 and is now day 0. An
    // index kept from before the sort would address another round.
    held.sortStartDays();
    EXPECT_EQ(roundDays(held), (std::vector<int>{0, 10, 15}));
    EXPECT_EQ(held.getGroundIndex(0), 7) << "grounds keep their places";
    EXPECT_EQ(held.getGroundIndex(1), 8);
    EXPECT_EQ(held.getGroundIndex(2), 9);
    // Another round of the same competition still blocks a move.
    EXPECT_FALSE(t.tryToMoveCompetitionEventBy(held, 0, 8, 60, false));
    // 0 + 8 asks for days 8 to 12, which meet the round on day 10. Without searching on, the
    // refused move leaves the days as they were.
    EXPECT_EQ(roundDays(held), (std::vector<int>{0, 10, 15}));
}

// The tour used here has a warm-up on days 0 and 1, nothing on day 2, and five-day rounds from
// days 3, 8 and 13. That gives each query a start day, an inside day and a gap to tell apart.
TEST(TourTemplate, DayQueries)
{
    CTourTemplate t;
    EXPECT_EQ(t.getNextEventStartDay(0), CTourTemplate::NO_MORE_EVENTS);
    ASSERT_TRUE(t.tryToAddWarmUpEvent(warmUp(0, 2)));
    CCompetitionEvent e = series(3, 5);
    ASSERT_TRUE(t.tryToAddCompetitionOnStartDay(e, 3, 60));
    // The day asked about counts too: an event starting on day 0 is found from day 0.
    EXPECT_EQ(t.getNextEventStartDay(0), 0);
    // Day 1 lies inside the warm-up, whose start has passed, so the next start is round 1 on day
    // 3.
    EXPECT_EQ(t.getNextEventStartDay(1), 3);
    EXPECT_EQ(t.getNextEventStartDay(9), 13);
    // Round 3 is still being played on day 14, but it began on day 13 and nothing starts after it.
    EXPECT_EQ(t.getNextEventStartDay(14), CTourTemplate::NO_MORE_EVENTS);

    // The queries leave an index alone when it does not apply, so the three are set back to -1
    // before each call. Otherwise a value from the last query would look like an answer.
    int32_t w = -1, c = -1, r = -1;
    EXPECT_TRUE(t.getEventOnDay(1, &w, &c, &r));
    EXPECT_EQ(w, 0) << "the second day of the two-day warm-up";
    w = c = r = -1;
    EXPECT_TRUE(t.getEventOnDay(9, &w, &c, &r));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(r, 1) << "inside round 2";
    w = c = r = -1;
    // Day 2 is the gap between the warm-up's last day and round 1.
    EXPECT_FALSE(t.getEventOnDay(2, &w, &c, &r));

    w = c = r = -1;
    // The result is the length of the event starting that day, 5 for a round of the series, with
    // 255 standing for no start.
    EXPECT_EQ(t.getEventStartingOnDay(8, &w, &c, &r), 5);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(r, 1);
    w = c = r = -1;
    EXPECT_EQ(t.getEventStartingOnDay(9, &w, &c, &r), 255) << "inside, not starting";
    EXPECT_EQ(c, -1);
}

// A warm-up is identified by its start day and a competition by the days of its rounds, so the
// event passed in need not be the entry held in the list.
TEST(TourTemplate, DeletingByIdentity)
{
    CTourTemplate t;
    ASSERT_TRUE(t.tryToAddWarmUpEvent(warmUp(0, 1, 4)));
    ASSERT_TRUE(t.tryToAddWarmUpEvent(warmUp(2, 1, 5)));
    ASSERT_TRUE(t.tryToAddWarmUpEvent(warmUp(4, 1, 6)));
    EXPECT_TRUE(t.deleteWarmUpEvent(warmUp(2, 3, 99))) << "the same start day is the same event";
    ASSERT_EQ(t.getWarmUpEventCount(), 2);
    // Removing the middle entry closes the gap: the match against 6 moves from index 2 to index 1,
    // so indices and pointers taken before a delete no longer fit.
    EXPECT_EQ(t.getWarmUpEventByIndex(1)->opponentId, 6);
    EXPECT_FALSE(t.deleteWarmUpEvent(warmUp(9, 1)));
    CCompetitionEvent a = series(2, 3), b = series(2, 3);
    ASSERT_TRUE(t.tryToAddCompetitionOnStartDay(a, 10, 60));
    ASSERT_TRUE(t.tryToAddCompetitionOnStartDay(b, 20, 60));
    // Both series have the same shape. What tells them apart is the days the add wrote into them:
    // 10 and 13 for the first, 20 and 23 for the second.
    EXPECT_TRUE(t.deleteCompetitionEvent(a));
    ASSERT_EQ(t.getCompetitionEventCount(), 1);
    EXPECT_EQ(roundDays(*t.getCompetitionEventByIndex(0)), (std::vector<int>{20, 23}));
    EXPECT_FALSE(t.isDayTaken(10, nullptr, nullptr, -1));
}

// Collects club ids from the template's host and touring side, the warm-up opponents and the third
// club of a competition that has three.
TEST(TourTemplate, ClubsOfTheTour)
{
    CTourTemplate t;
    t.hostId = 1;
    t.touringId = 2;
    ASSERT_TRUE(t.tryToAddWarmUpEvent(warmUp(0, 1, 3)));
    ASSERT_TRUE(t.tryToAddWarmUpEvent(warmUp(2, 1)));
    CCompetitionEvent two = series(1, 1), three = series(1, 1, 3);
    two.additionalOpponentId = 4;
    three.additionalOpponentId = 5;
    ASSERT_TRUE(t.tryToAddCompetitionOnStartDay(two, 5, 60));
    ASSERT_TRUE(t.tryToAddCompetitionOnStartDay(three, 7, 60));
    // One flag for each value a byte can hold, so that id 255 still falls inside the array.
    bool set[256] = {};
    t.addClubIdsToSet(set);
    std::vector<int> ids;
    for (int id = 0; id < 256; ++id)
        if (set[id])
            ids.push_back(id);
    // Id 255 turns up although no club here was given it, so code that walks the set has to be
    // ready for that value.
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 5, 255})) << "a two-club competition's third club does not count";
    EXPECT_TRUE(t.getIsClubPartOfTour(5));
    EXPECT_FALSE(t.getIsClubPartOfTour(4));
}

// Random add, move and delete sequences on a 60-day tour: no day is ever
// held by two events.
TEST(TourTemplate, NoDayTakenTwice)
{
    constexpr int kTourLength = 60;
    // The seeds are fixed, and the failure message gives seed and step, so a failing sequence can
    // be run again.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        CTourTemplate t;
        for (int step = 0; step < 60; ++step) {
            switch (pick(0, 5)) {
            // The start may be day 59 and the length five, which takes a match to day 63, past the
            // end of the tour. Results are ignored in this loop because a refusal is a proper
            // outcome; what counts is the state left behind.
            case 0: t.tryToAddWarmUpEvent(warmUp(pick(0, kTourLength - 1), pick(1, 5))); break;
            case 1: {
                CCompetitionEvent e = series(pick(1, 5), pick(1, 5));
                t.tryToAddCompetitionOnStartDay(e, pick(0, kTourLength - 1), kTourLength);
                break;
            }
            case 2:
                // Besides having nothing to move, an empty list would ask for a number from 0 to
                // -1, and the distribution requires its lower bound not to exceed its upper one.
                if (t.getWarmUpEventCount() > 0)
                    t.tryToMoveWarmUpEventBy(*t.getWarmUpEventByIndex(pick(0, t.getWarmUpEventCount() - 1)),
                                             pick(-20, 20), kTourLength, pick(0, 1) == 1);
                break;
            case 3:
                if (t.getCompetitionEventCount() > 0) {
                    CCompetitionEvent& e = *t.getCompetitionEventByIndex(pick(0, t.getCompetitionEventCount() - 1));
                    // The round is picked from the event's own count, since the series added above
                    // have between one and five rounds.
                    t.tryToMoveCompetitionEventBy(e, pick(0, e.daysFromStartOfTour.count - 1), pick(-20, 20),
                                                  kTourLength, pick(0, 1) == 1);
                }
                break;
            case 4:
                if (t.getWarmUpEventCount() > 0)
                    t.deleteWarmUpEvent(*t.getWarmUpEventByIndex(pick(0, t.getWarmUpEventCount() - 1)));
                break;
            default:
                if (t.getCompetitionEventCount() > 0)
                    t.deleteCompetitionEvent(
                        *t.getCompetitionEventByIndex(pick(0, t.getCompetitionEventCount() - 1)));
                break;
            }
            // Counts the events holding each day and checks after each step, so the assertion
            // stops at the step that first broke the rule. The distance from the beginning to the
            // largest count is the day at fault.
            const std::vector<int> holders = tourtest::dayHolders(t);
            const auto most = std::max_element(holders.begin(), holders.end());
            ASSERT_LE(*most, 1) << "seed " << seed << " step " << step << ": day " << (most - holders.begin());
        }
    }
}

} // namespace
