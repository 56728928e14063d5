// The statistics rows: what they add from career blocks, innings and
// matches, the derived figures, the filters' test (and their Lua class),
// and the orders the tables sort by.
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/statistics/CBattingStatisticFilters.h"
#include "game/metagame/statistics/CBattingStatisticRow.h"
#include "game/metagame/statistics/CBowlingStatisticFilters.h"
#include "game/metagame/statistics/CBowlingStatisticRow.h"
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/players/CPlayerCareerStats.h"
#include "game/metagame/statistics/paStatisticsOrder.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// Builds batting and bowling rows from careers, innings and matches, then checks the totals, the
// filters and the sort orders. An add call raises the counts, keeps the better of the best figures
// and leaves the derived rates up to date, so they can be read straight after adding. High scores
// carry their not-out state in the sign. Filters compare a finished row with minimum limits, and
// the sort tests order rows through battingRowBefore and bowlingRowBefore, where ties are settled
// by the player each row points to.
TEST(StatisticRows, BattingFromCareerBlocks)
{
    CPlayerCareerStats first;
    first.matchesPlayed = 3;
    first.inningsBattedIn = 5;
    first.notOuts = 1;
    first.runsScored = 200;
    first.ballsFaced = 400;
    first.hundreds = 1;
    first.fifties = 1;
    first.runsFours = 20;
    first.runsSixes = 2;
    first.catches = 4;
    first.stumpings = 1;
    first.topScore = -120; // 120 not out
    CPlayerCareerStats second = first;
    second.topScore = 120; // as many: the not-out score stays

    CBattingStatisticRow row;
    row.addCareerStats(first);
    row.addCareerStats(second);
    EXPECT_EQ(row.matches, 6);
    EXPECT_EQ(row.innings, 10);
    EXPECT_EQ(row.notOuts, 2);
    EXPECT_EQ(row.runs, 400);
    EXPECT_EQ(row.balls, 800);
    EXPECT_EQ(row.hundreds, 2);
    EXPECT_EQ(row.fifties, 2);
    EXPECT_EQ(row.fours, 40);
    EXPECT_EQ(row.sixes, 4);
    EXPECT_EQ(row.catches, 8);
    EXPECT_EQ(row.stumpings, 2);
    EXPECT_EQ(row.highScore, -120) << "a score of equal magnitude does not replace the high score";
    // 400 runs over 10 innings less 2 not outs give 50, and 400 runs off 800 balls give 50 per
    // hundred balls.
    EXPECT_FLOAT_EQ(row.average, 50.0f);
    EXPECT_FLOAT_EQ(row.strikeRate, 50.0f);

    second.topScore = 121;
    row.addCareerStats(second);
    EXPECT_EQ(row.highScore, 121);
}

TEST(StatisticRows, BattingInningsAndDerivedFigures)
{
    CBattingStatisticRow row;
    row.addInnings(57, 60, true, 6, 1);
    row.addInnings(57, 70, false, 5, 0);
    EXPECT_EQ(row.highScore, -57) << "57 out does not beat 57 not out";
    EXPECT_EQ(row.matches, 0) << "the builder counts matches";
    EXPECT_EQ(row.fifties, 2);
    row.addInnings(58, 40, false, 0, 0);
    EXPECT_EQ(row.highScore, 58);
    row.addInnings(100, 90, true, 0, 0);
    EXPECT_EQ(row.highScore, -100);
    EXPECT_EQ(row.hundreds, 1);
    EXPECT_EQ(row.fifties, 3) << "a hundred is not a fifty too";
    EXPECT_EQ(row.innings, 4);
    EXPECT_EQ(row.notOuts, 2);
    EXPECT_EQ(row.runs, 272);
    EXPECT_EQ(row.balls, 260);
    EXPECT_EQ(row.fours, 11);
    EXPECT_EQ(row.sixes, 1);
    // Runs are 57 + 57 + 58 + 100 = 272, and 4 innings less 2 not outs leave 2 dismissals, so 272
    // / 2 = 136.
    EXPECT_FLOAT_EQ(row.average, 136.0f);

    CBattingStatisticRow noRuns;
    noRuns.addInnings(0, 12, false, 0, 0);
    EXPECT_EQ(noRuns.average, 0.0f);
    EXPECT_EQ(noRuns.strikeRate, 0.0f);

    // No dismissals would mean a division by zero, so the average falls back to the runs, 30 + 14
    // = 44. The strike rate still divides by balls: 44 * 100 / 40 = 110.
    CBattingStatisticRow neverOut;
    neverOut.addInnings(30, 20, true, 0, 0);
    neverOut.addInnings(14, 20, true, 0, 0);
    EXPECT_FLOAT_EQ(neverOut.average, 44.0f) << "every innings not out: the runs";
    EXPECT_FLOAT_EQ(neverOut.strikeRate, 110.0f);
}

TEST(StatisticRows, BowlingMatchAndCareerBlocks)
{
    CBowlingStatisticRow row;
    // One match is given as two innings, each with balls, runs and wickets. Five wickets in both
    // count as two five-wicket innings and, with 10 in all, one ten-wicket match. The best innings
    // is 5 for 18 and not 5 for 20, as fewer runs win a tie.
    row.addMatch(30, 20, 5, 24, 18, 5);
    EXPECT_EQ(row.matches, 1);
    EXPECT_EQ(row.balls, 54);
    EXPECT_EQ(row.runs, 38);
    EXPECT_EQ(row.wickets, 10);
    EXPECT_EQ(row.fiveWicketInnings, 2);
    EXPECT_EQ(row.tenWicketMatches, 1);
    EXPECT_EQ(row.bestInningsWickets, 5);
    EXPECT_EQ(row.bestInningsRuns, 18);
    EXPECT_EQ(row.bestMatchWickets, 10);
    EXPECT_EQ(row.bestMatchRuns, 38);
    EXPECT_FLOAT_EQ(row.average, 3.8f);
    EXPECT_FLOAT_EQ(row.strikeRate, 5.4f);
    EXPECT_FLOAT_EQ(row.economy, 38.0f / 9.0f);

    // 4 for 12 costs less per wicket than 5 for 18, 3 runs against 3.6, yet wickets are compared
    // first.
    row.addMatch(60, 12, 4, 0, 0, 0);
    EXPECT_EQ(row.bestInningsWickets, 5) << "fewer wickets do not beat the best";
    EXPECT_EQ(row.tenWicketMatches, 1);

    // A career block brings its own best figures, compared by the same rule as a match. The totals
    // run over all three calls: 54 + 60 + 120 = 234 balls and 38 + 12 + 60 = 110 runs, so the
    // average is 110 / 20 wickets = 5.5.
    CPlayerCareerStats block;
    block.matchesPlayed = 2;
    block.ballsBowled = 120;
    block.runsConceded = 60;
    block.wicketsTaken = 6;
    block.fiveWicketInnings = 1;
    block.tenWicketMatches = 0;
    block.bestBowlingInningsWicketsTaken = 5;
    block.bestBowlingInningsRunsConceded = 17;
    block.bestBowlingMatchWicketsTaken = 10;
    block.bestBowlingMatchRunsConceded = 40;
    row.addCareerStats(block);
    EXPECT_EQ(row.matches, 4);
    EXPECT_EQ(row.balls, 234);
    EXPECT_EQ(row.runs, 110);
    EXPECT_EQ(row.wickets, 20);
    EXPECT_EQ(row.fiveWicketInnings, 3);
    EXPECT_EQ(row.bestInningsRuns, 17) << "as many wickets for fewer runs";
    EXPECT_EQ(row.bestMatchRuns, 38) << "as many wickets for more runs";
    EXPECT_FLOAT_EQ(row.average, 5.5f);
}

paString statisticText(const char* text) { return paString::fromCString(text); }

TEST(StatisticFilters, BattingTest)
{
    CBattingStatisticRow base;
    base.clubName = statisticText("Northern Districts");
    // Fresh filters ask for at least one match, so without this the row would fail whatever the
    // other limits say.
    base.matches = 1;
    CBattingStatisticFilters fresh;
    EXPECT_TRUE(base.passesFilters(fresh)) << "a single match of 0 runs is listed";

    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything. Each
        // one edits its own copy of the row and fresh filters, so no case affects the next.
        void (*change)(CBattingStatisticRow&, CBattingStatisticFilters&);
        bool passes;
    };
    const Case cases[] = {
        {"no matches", [](CBattingStatisticRow& r, CBattingStatisticFilters&) { r.matches = 0; }, false},
        {"club part", [](CBattingStatisticRow&, CBattingStatisticFilters& f) { f.clubName = statisticText("ern Dis"); },
         true},
        {"club part in another case",
         [](CBattingStatisticRow&, CBattingStatisticFilters& f) { f.clubName = statisticText("northern"); }, false},
        {"no club name on the row",
         [](CBattingStatisticRow& r, CBattingStatisticFilters& f) {
             r.clubName = paString();
             f.clubName = statisticText("N");
         },
         false},
        {"100 not out against 100",
         [](CBattingStatisticRow& r, CBattingStatisticFilters& f) {
             // Compared with its sign, -100 would fall short of 100; the filter compares the runs,
             // 100 against 100.
             r.highScore = -100;
             f.minHighscore = 100;
         },
         true},
        {"100 not out against -100",
         [](CBattingStatisticRow& r, CBattingStatisticFilters& f) {
             r.highScore = -100;
             f.minHighscore = -100;
         },
         true},
        {"99 against 100",
         [](CBattingStatisticRow& r, CBattingStatisticFilters& f) {
             // Here a signed comparison would let 99 pass a limit of -100. The limit counts as 100
             // too, so 99 is refused.
             r.highScore = 99;
             f.minHighscore = -100;
         },
         false},
        {"runs short", [](CBattingStatisticRow&, CBattingStatisticFilters& f) { f.minRuns = 1; }, false},
        {"average equal",
         [](CBattingStatisticRow& r, CBattingStatisticFilters& f) {
             // The limit is inclusive: an average equal to the minimum passes.
             r.average = 25.5f;
             f.minAverage = 25.5f;
         },
         true},
        {"average short",
         [](CBattingStatisticRow& r, CBattingStatisticFilters& f) {
             r.average = 25.5f;
             f.minAverage = 26.0f;
         },
         false},
        {"hundreds short", [](CBattingStatisticRow&, CBattingStatisticFilters& f) { f.minHundreds = 1; }, false},
        {"fifties short", [](CBattingStatisticRow&, CBattingStatisticFilters& f) { f.minFifties = 1; }, false},
        {"strike rate short",
         [](CBattingStatisticRow& r, CBattingStatisticFilters& f) {
             r.strikeRate = 80.0f;
             f.minStrikeRate = 80.5f;
         },
         false},
        {"negative limits",
         [](CBattingStatisticRow& r, CBattingStatisticFilters& f) {
             // Zero matches pass once the limit is -1, so the refusal in the first case comes from
             // the default limit of 1 and not from a separate rule for empty rows.
             r.matches = 0;
             f.minMatches = -1;
             f.minRuns = -5;
         },
         true},
    };
    for (const Case& c : cases) {
        CBattingStatisticRow row = base;
        CBattingStatisticFilters filters;
        c.change(row, filters);
        EXPECT_EQ(row.passesFilters(filters), c.passes) << c.what;
    }
}

TEST(StatisticFilters, BowlingTest)
{
    CBowlingStatisticRow row;
    CBowlingStatisticFilters filters;
    EXPECT_FALSE(row.passesFilters(filters)) << "no ball bowled";
    row.addMatch(6, 10, 0, 0, 0, 0);
    EXPECT_TRUE(row.passesFilters(filters));
    row.clubName = statisticText("Kent");
    filters.clubName = statisticText("Ken");
    EXPECT_TRUE(row.passesFilters(filters));
    filters.clubName = statisticText("KENT");
    EXPECT_FALSE(row.passesFilters(filters));
    filters.clubName = paString();
    filters.minWickets = 1;
    EXPECT_FALSE(row.passesFilters(filters));
    // Adds two five-wicket innings and one ten-wicket match, so min5WI = 2 and min10WM = 1 are met
    // exactly. minWickets = 1 still applies and is met by the 10 wickets.
    row.addMatch(30, 20, 5, 24, 18, 5);
    filters.min5WI = 2;
    filters.min10WM = 1;
    EXPECT_TRUE(row.passesFilters(filters));
    filters.min10WM = 2;
    EXPECT_FALSE(row.passesFilters(filters));
}

TEST(StatisticFilters, Lua)
{
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CBattingStatisticFiltersRegistration);
        luaRunClassRegistration(scope, g_CBowlingStatisticFiltersRegistration);
    });
    // Within a filter the numbers set are all different, so a binding that reads or writes the
    // wrong member is caught. The fractions 1.5 and 80.25 have exact binary forms, which lets them
    // be compared with ==. The last assert calls set through pcall, as the wrong filter class has
    // to raise an error there.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local a = native.CBattingStatisticFilters()
        assert(a.clubName == "" and a.minMatches == 1 and a.minRuns == 0 and a.minAverage == 0)
        a.clubName = "Kent"
        a.minMatches, a.minRuns, a.minHighscore, a.minHundreds, a.minFifties = 2, 3, -4, 5, 6
        a.minAverage, a.minStrikeRate = 1.5, 80.25
        local b = native.CBattingStatisticFilters()
        b:set(a)
        assert(b.clubName == "Kent" and b.minMatches == 2 and b.minRuns == 3 and b.minHighscore == -4)
        assert(b.minHundreds == 5 and b.minFifties == 6 and b.minAverage == 1.5 and b.minStrikeRate == 80.25)
        a.clubName = "Surrey"
        assert(b.clubName == "Kent", "set copies")

        local c = native.CBowlingStatisticFilters()
        assert(c.clubName == "" and c.minBalls == 1 and c.minWickets == 0 and c.min5WI == 0 and c.min10WM == 0)
        c.clubName, c.minBalls, c.minWickets, c.min5WI, c.min10WM = "Essex", 7, 8, 9, 10
        local d = native.CBowlingStatisticFilters()
        d:set(c)
        assert(d.clubName == "Essex" and d.minBalls == 7 and d.minWickets == 8 and d.min5WI == 9 and d.min10WM == 10)
        assert(not pcall(d.set, d, a), "a batting filter is not a bowling one")
    )lua"),
              "");
}

// Owns the players that the rows point to, so it has to outlive any use of those pointers. A deque
// keeps its elements in place when emplace_back adds one; a vector could move them and leave
// earlier rows with dangling pointers.
struct StatisticRowPlayers {
    std::deque<CPlayer> players;

    CPlayer* make(int32_t id, const char* first, const char* surname)
    {
        CPlayer& p = players.emplace_back();
        p.id = id;
        // At most size - 1 characters are copied and the last byte is left alone, so a name that
        // fills the array relies on that byte already being zero.
        strncpy(p.identity.firstname, first, sizeof p.identity.firstname - 1);
        strncpy(p.identity.surname, surname, sizeof p.identity.surname - 1);
        return &p;
    }
};

TEST(StatisticRows, BowlingRatesSortLowestFirstWithNoFigureLast)
{
    StatisticRowPlayers people;
    std::vector<CBowlingStatisticRow> rows(3);
    // This row gets no match, so its rates are 0. A plain ascending sort would put it first, but a
    // rate of 0 means no figure and goes last.
    rows[0].player = people.make(1, "A", "Zero");
    rows[1].player = people.make(2, "B", "Thirty");
    rows[1].addMatch(60, 60, 2, 0, 0, 0);
    rows[2].player = people.make(3, "C", "Twelve");
    rows[2].addMatch(60, 50, 4, 0, 0, 0);
    ASSERT_FLOAT_EQ(rows[1].average, 30.0f);
    ASSERT_FLOAT_EQ(rows[2].average, 12.5f);
    // Thirty has average 30, economy 6 and strike rate 30; Twelve has 12.5, 5 and 15. The expected
    // order is thus the same for all three columns.
    for (int32_t column : {int32_t(BowlingAverage), int32_t(BowlingEconomy), int32_t(BowlingStrikeRate)}) {
        std::vector<CBowlingStatisticRow> sorted = rows;
        std::sort(sorted.begin(), sorted.end(),
                  [column](const CBowlingStatisticRow& a, const CBowlingStatisticRow& b) {
                      return bowlingRowBefore(a, b, column);
                  });
        EXPECT_STREQ(sorted[0].player->identity.surname, "Twelve") << column;
        EXPECT_STREQ(sorted[1].player->identity.surname, "Thirty") << column;
        EXPECT_STREQ(sorted[2].player->identity.surname, "Zero") << column;
    }
}

TEST(StatisticRows, TiesFallToSurnameFirstNameThenId)
{
    StatisticRowPlayers people;
    std::vector<CBattingStatisticRow> rows(4);
    rows[0].player = people.make(9, "Amy", "Lee");
    rows[1].player = people.make(4, "Amy", "Lee");
    rows[2].player = people.make(1, "Zoe", "Kaur");
    rows[3].player = people.make(2, "Bea", "Lee");
    // Equal runs leave the order to the tie rules: Kaur before Lee, then Amy before Bea, then id 4
    // before 9. With distinct ids no two rows tie completely, so std::sort, which is not stable,
    // can give one order only.
    for (CBattingStatisticRow& row : rows)
        row.runs = 40;
    // Compared with its sign, -70 would sort below the 69 of the next line.
    rows[3].highScore = -70;
    rows[2].highScore = 69;
    std::vector<CBattingStatisticRow> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), [](const CBattingStatisticRow& a, const CBattingStatisticRow& b) {
        return battingRowBefore(a, b, BattingRuns);
    });
    const int32_t byRuns[] = {1, 4, 9, 2};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(sorted[i].player->id, byRuns[i]) << i;
    std::sort(sorted.begin(), sorted.end(), [](const CBattingStatisticRow& a, const CBattingStatisticRow& b) {
        return battingRowBefore(a, b, BattingHighScore);
    });
    EXPECT_EQ(sorted[0].player->id, 2) << "70 not out counts by its runs";
    EXPECT_EQ(sorted[1].player->id, 1);
}

TEST(StatisticRows, BestFiguresSortByWicketsThenFewerRuns)
{
    StatisticRowPlayers people;
    std::vector<CBowlingStatisticRow> rows(3);
    rows[0].player = people.make(1, "A", "A");
    rows[0].addMatch(30, 40, 5, 0, 0, 0);
    rows[1].player = people.make(2, "B", "B");
    rows[1].addMatch(30, 25, 5, 0, 0, 0);
    rows[2].player = people.make(3, "C", "C");
    // 4 for 10 has the fewest runs but also the fewest wickets, so it comes last; runs decide only
    // between 5 for 40 and 5 for 25.
    rows[2].addMatch(30, 10, 4, 0, 0, 0);
    std::sort(rows.begin(), rows.end(), [](const CBowlingStatisticRow& a, const CBowlingStatisticRow& b) {
        return bowlingRowBefore(a, b, BowlingBestInnings);
    });
    EXPECT_EQ(rows[0].player->id, 2);
    EXPECT_EQ(rows[1].player->id, 1);
    EXPECT_EQ(rows[2].player->id, 3);
}

} // namespace
