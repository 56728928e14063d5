// Tours: results filed day by day, the whitewash test, and the tour's
// keyed record with its little-endian time.
#include "game/metagame/tours/CTour.h"
#include "tests/game/metagame/tours/tour_fixture.h"
#include "tests/support/metagame/competition_results.h"
#include "tests/support/utc_clock.h"

#include <gtest/gtest.h>

namespace {

using tourtest::series;
using tourtest::warmUp;
using tvtest::awayWin;
using tvtest::homeWin;

// The third club is both the warm-up opponent and the additional opponent of the competition,
// where it takes part when the competition is made for three clubs.
constexpr uint8_t kHost = 1, kTouring = 2, kThird = 3;

// A warm-up on day 0 for two days and a series from day 3 of five-day
// matches, clubs entered.
CTour twoEventTour(int seriesRounds = 3, int clubs = 2, uint8_t kind = CompSeries)
{
    CTourTemplate t;
    t.hostId = kHost;
    t.touringId = kTouring;
    // The checks in this helper are EXPECT because ASSERT returns without a value, which a
    // function returning a tour does not allow.
    EXPECT_TRUE(t.tryToAddWarmUpEvent(warmUp(0, 2, kThird)));
    CCompetitionEvent e = series(seriesRounds, 5, clubs);
    // The whole match type is replaced first and its length set afterwards; the other way round,
    // the five days would be overwritten. With five-day matches the rounds start on days 3, 8, 13
    // and so on.
    e.competitionTemplate.matchType = tvtest::twentyOverMatchType();
    e.competitionTemplate.matchType.daysPerMatch = 5;
    e.additionalOpponentId = kThird;
    e.competitionTemplate.compType = kind;
    e.competitionTemplate.hasFinals = false;
    // The event has to be complete before this call, because the template then goes into the tour
    // and its competitions are begun from it.
    EXPECT_TRUE(t.tryToAddCompetitionOnStartDay(e, 3, 200));
    CTour tour;
    tour.setTemplate(t);
    tour.beginCompetitions();
    return tour;
}

// Filing a result moves the tour on to the end of that event, and the next incomplete event is the
// first one starting from there.
TEST(Tour, NextEventMovesThroughTheTour)
{
    tvtest::FixedUtcClock clock(1000);
    CTour tour = twoEventTour();
    EXPECT_EQ(tour.getDaysIntoTourOfNextIncompleteEvent(), 0);
    clock.set(2000);
    ASSERT_TRUE(tour.addMatchResult(0, awayWin()));
    // A two-day match from day 0 completes the tour up to day 0 + 2 = 2. Nothing starts on day 2,
    // so the next event is the round on day 3.
    EXPECT_EQ(tour.getCompletedUpToDay(), 2);
    EXPECT_EQ(tour.getLastChangeTime().seconds, 2000);
    EXPECT_EQ(tour.getDaysIntoTourOfNextIncompleteEvent(), 3);
    // The start days of the three rounds: 3, then 5 days on each time.
    for (int day : {3, 8, 13})
        ASSERT_TRUE(tour.addMatchResult(day, awayWin())) << day;
    EXPECT_EQ(tour.getDaysIntoTourOfNextIncompleteEvent(), CTourTemplate::NO_MORE_EVENTS);
    const CCompetition& series = *tour.getCompetition(*tour.getTemplate().getCompetitionEventByIndex(0));
    EXPECT_TRUE(series.isComplete());
    EXPECT_TRUE(tour.getWarmUpResult(warmUp(0, 9))->innings[0].isSet) << "found by start day";
}

// A refused result must leave no trace, neither in the completed day nor in the time of the last
// change.
TEST(Tour, ADayOnWhichNothingStartsIsRefused)
{
    tvtest::FixedUtcClock clock(1000);
    CTour tour = twoEventTour();
    ASSERT_TRUE(tour.addMatchResult(0, homeWin()));
    // The clock is moved before the refused call, so a time stamped too early would show as 5000
    // instead of 1000.
    clock.set(5000);
    EXPECT_FALSE(tour.addMatchResult(4, homeWin())) << "inside a round, not its start";
    EXPECT_EQ(tour.getCompletedUpToDay(), 2) << "the tour does not move back";
    EXPECT_EQ(tour.getLastChangeTime().seconds, 1000);
}

// With three clubs one of them sits out each round, so the match to be played need not be the
// first entry of the round.
TEST(Tour, AResultGoesToTheRoundsFirstRealMatch)
{
    // A league of three: every round has a bye.
    CTour tour = twoEventTour(1, 3, CompLeague);
    // This refers to the competition inside the tour, so the result filed below can be seen
    // through it.
    const CCompetition& three = *tour.getCompetition(*tour.getTemplate().getCompetitionEventByIndex(0));
    ASSERT_EQ(three.getRealClubCount(), 3);
    int32_t position = 0;
    // The position is noted before the result is filed, so that the check afterwards looks at the
    // same entry.
    const CMatch* match = three.getRound(0).nextNonByeMatch(&position);
    ASSERT_NE(match, nullptr);
    ASSERT_TRUE(tour.addMatchResult(3, homeWin()));
    EXPECT_TRUE(three.getRound(0).matches[position].resultSet);
    // The other entries, the bye among them, must stay without a result.
    for (int i = 0; i < three.getRound(0).matchCount; ++i)
        if (i != position)
            EXPECT_FALSE(three.getRound(0).matches[i].resultSet) << i;
}

// The whitewash needs three things together: a series of five matches, all of them won by the
// touring side, and the series complete. Each negative case takes one of these away.
TEST(Tour, WhitewashOnlyOnceTheSeriesIsComplete)
{
    struct Case {
        const char* what;
        std::vector<bool> awayWins; // false: a draw
        bool whitewash;
    };
    const CMatchResult draw = tvtest::resultOf({150, 10, 120}, {150, 10, 120});
    const Case cases[] = {
        {"four wins and a draw", {true, true, true, false, true}, false},
        {"five away wins", {true, true, true, true, true}, true},
        {"four of five played", {true, true, true, true}, false},
    };
    for (const Case& c : cases) {
        CTour tour = twoEventTour(5);
        // Result i goes to the start day of round i: 3, 8, 13, 18 and 23.
        for (size_t i = 0; i < c.awayWins.size(); ++i)
            ASSERT_TRUE(tour.addMatchResult(3 + 5 * int(i), c.awayWins[i] ? awayWin() : draw)) << c.what;
        EXPECT_EQ(tour.getHasTouringTeamWonAllMatchesInA5MatchSeries(), c.whitewash) << c.what;
    }
    // Five away wins with the first round played last: the series moves its
    // current round on one at a time, so it is not complete yet.
    CTour late = twoEventTour(5);
    CTourTemplate& t = late.getTemplate();
    // Round 1 goes from day 3 towards 103 and is cut to 40 - 5 = 35, the last start of a five-day
    // match in a tour of 40 days. The rounds in index order are then on days 35, 8, 13, 18 and 23.
    ASSERT_TRUE(t.tryToMoveCompetitionEventBy(*t.getCompetitionEventByIndex(0), 0, 100, 40, false));
    for (int day : {8, 13, 18, 23, 35})
        ASSERT_TRUE(late.addMatchResult(day, awayWin())) << day;
    const CCompetition& series = late.getCompetitionSlot(0);
    int32_t home = 0, away = 0;
    series.countSeriesWins(&home, &away);
    // The five wins are counted although the series is not complete, so counting wins alone would
    // report a whitewash here.
    ASSERT_EQ(away, 5);
    ASSERT_FALSE(series.isComplete());
    EXPECT_FALSE(late.getHasTouringTeamWonAllMatchesInA5MatchSeries());

    // This series is won throughout and played in order, which leaves its length as the reason for
    // the refusal.
    CTour three = twoEventTour(3);
    for (int day : {3, 8, 13})
        three.addMatchResult(day, awayWin());
    EXPECT_FALSE(three.getHasTouringTeamWonAllMatchesInA5MatchSeries()) << "a three-match series";
}

// Checks the stored bytes themselves as well as the round trip, since a writer and reader sharing
// the same wrong byte order would still agree with each other.
TEST(Tour, KeyedRecordKeepsTheTimeLittleEndian)
{
    constexpr int64_t kTime = 0x00000004A1B2C3D4; // distinct bytes, still a clock the file time holds
    tvtest::FixedUtcClock clock(kTime);
    CTour written = twoEventTour();
    ASSERT_TRUE(written.addMatchResult(0, awayWin()));
    ASSERT_TRUE(written.addMatchResult(3, homeWin()));
    const std::vector<uint8_t> bytes = tvtest::saveKeyedRecord(written);

    paKeyedBlob stored;
    CDataBuffer buffer(int32_t(bytes.size()));
    buffer.writeAt(0, bytes.data(), int32_t(bytes.size()));
    // The field is found through the header stored in the record, so the test does not depend on
    // where the time happens to lie among the other fields.
    const int32_t header = stored.readHeader(&buffer, 0);
    const uint8_t* time = buffer.data + header + stored.findField("lastChangeTime")->offset;
    // The lowest byte comes first: D4 C3 B2 A1 04 00 00 00. Bytes 3 and 4 sit on either side of
    // the 32-bit middle, so swapped halves would show as well.
    EXPECT_EQ(time[0], 0xD4);
    EXPECT_EQ(time[3], 0xA1);
    EXPECT_EQ(time[4], 0x04);
    EXPECT_EQ(time[7], 0x00);

    CTour read;
    ASSERT_TRUE(tvtest::loadKeyedRecord(bytes, &read));
    EXPECT_EQ(read.getLastChangeTime().seconds, kTime);
    // The last result filed was for the round on day 3, and 3 + 5 = 8. The next round starts on
    // that same day, so both values are 8.
    EXPECT_EQ(read.getCompletedUpToDay(), 8);
    EXPECT_EQ(read.getDaysIntoTourOfNextIncompleteEvent(), 8);
    EXPECT_EQ(read.getTemplate().hostId, kHost);
    const CCompetition& series = *read.getCompetition(*read.getTemplate().getCompetitionEventByIndex(0));
    EXPECT_TRUE(series.getRound(0).matches[0].resultSet);
    // Round 2 was never filed. A reader that marked rounds as played without looking at the record
    // would fail here.
    EXPECT_FALSE(series.getRound(1).matches[0].resultSet);
    EXPECT_TRUE(read.getWarmUpResultSlot(0).innings[1].isSet);
}

} // namespace
