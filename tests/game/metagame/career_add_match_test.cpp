// A match added to career statistics: innings batted, fifties, not-outs,
// ducks and the top score (a not-out n is -n), and the best bowling.
#include "game/metagame/players/CPlayerCareerStats.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

CCareerInningsFigures batted(uint16_t runs, bool out)
{
    CCareerInningsFigures f;
    f.hasStatistics = true;
    f.runsScored = runs;
    f.timeAtCrease = 1;
    f.hasDismissal = out;
    f.dismissalMethod = out ? 2 : 0; // bowled
    return f;
}

struct InningsRow {
    uint16_t runs;
    bool out;
    int16_t topScore;
    uint16_t innings;
    uint8_t fifties, notOuts, ducks;
};

TEST(CareerAddMatch, BattingFiguresMatchAfterMatch)
{
    const InningsRow rows[] = {
        {57, false, -57, 1, 1, 1, 0}, // 57 not out
        {57, true, -57, 2, 2, 1, 0},  // a later 57 out is not larger
        {58, true, 58, 3, 3, 1, 0},
        {0, false, 58, 4, 3, 2, 1},   // 0 not out: a duck and a not out
    };
    CPlayerCareerStats stats;
    for (const InningsRow& row : rows) {
        const CCareerInningsFigures match[4] = {batted(row.runs, row.out), {}, {}, {}};
        stats.addMatch(match);
        EXPECT_EQ(stats.topScore, row.topScore) << row.runs;
        EXPECT_EQ(stats.inningsBattedIn, row.innings);
        EXPECT_EQ(stats.fifties, row.fifties);
        EXPECT_EQ(stats.notOuts, row.notOuts);
        EXPECT_EQ(stats.ducks, row.ducks);
    }
    EXPECT_EQ(stats.matchesPlayed, 4);
}

TEST(CareerAddMatch, DidNotBatAndBestBowling)
{
    CCareerInningsFigures first;
    first.hasStatistics = true; // no time at the crease, no dismissal: did not bat
    first.wicketsTaken = 5;
    first.runsConceded = 40;
    CCareerInningsFigures second = first;
    second.wicketsTaken = 5;
    second.runsConceded = 30;
    const CCareerInningsFigures match[4] = {first, {}, second, {}};
    CPlayerCareerStats stats;
    stats.addMatch(match);
    EXPECT_EQ(stats.inningsBattedIn, 0);
    EXPECT_EQ(stats.fiveWicketInnings, 2);
    EXPECT_EQ(stats.tenWicketMatches, 1);
    EXPECT_EQ(stats.bestBowlingInningsWicketsTaken, 5);
    EXPECT_EQ(stats.bestBowlingInningsRunsConceded, 30);
    EXPECT_EQ(stats.bestBowlingMatchWicketsTaken, 10);
    EXPECT_EQ(stats.bestBowlingMatchRunsConceded, 70);
}

TEST(CareerStats, BestBowlingOfAnInnings)
{
    const struct {
        uint16_t wickets, runs;
        uint8_t bestWickets;
        uint16_t bestRuns;
    } rows[] = {
        {0, 20, 0, 0},  // an untouched block keeps (0, 0)
        {3, 45, 3, 45}, //
        {3, 40, 3, 40}, // as many wickets, fewer runs
        {3, 50, 3, 40}, //
        {4, 90, 4, 90}, // more wickets
    };
    CPlayerCareerStats stats;
    for (const auto& row : rows) {
        CCareerInningsFigures f;
        f.hasStatistics = true;
        f.wicketsTaken = row.wickets;
        f.runsConceded = row.runs;
        const CCareerInningsFigures match[4] = {f, {}, {}, {}};
        stats.addMatch(match);
        EXPECT_EQ(stats.bestBowlingInningsWicketsTaken, row.bestWickets) << row.wickets << "/" << row.runs;
        EXPECT_EQ(stats.bestBowlingInningsRunsConceded, row.bestRuns) << row.wickets << "/" << row.runs;
    }
}

TEST(CareerStats, AddStatsAddsCountsAndKeepsBests)
{
    CPlayerCareerStats mine;
    mine.matchesPlayed = 3;
    mine.runsScored = 100;
    mine.stumpings = 2;
    mine.runOuts = 1;
    mine.tenWicketMatches = 1;
    mine.topScore = 80;
    mine.bestBowlingInningsWicketsTaken = 4;
    mine.bestBowlingInningsRunsConceded = 30;
    mine.bestBowlingMatchWicketsTaken = 6;
    mine.bestBowlingMatchRunsConceded = 70;
    CPlayerCareerStats other;
    other.matchesPlayed = 2;
    other.runsScored = 50;
    other.stumpings = 1;
    other.runOuts = 4;
    other.tenWicketMatches = 2;
    other.topScore = -80;
    other.bestBowlingInningsWicketsTaken = 4;
    other.bestBowlingInningsRunsConceded = 25;
    other.bestBowlingMatchWicketsTaken = 5;
    other.bestBowlingMatchRunsConceded = 10;
    mine.addStats(other);
    EXPECT_EQ(mine.matchesPlayed, 5);
    EXPECT_EQ(mine.runsScored, 150);
    EXPECT_EQ(mine.stumpings, 3);
    EXPECT_EQ(mine.runOuts, 5);
    EXPECT_EQ(mine.tenWicketMatches, 3);
    EXPECT_EQ(mine.topScore, -80) << "equal magnitudes: the other's sign";
    EXPECT_EQ(mine.bestBowlingInningsRunsConceded, 25) << "as many wickets for fewer runs";
    EXPECT_EQ(mine.bestBowlingMatchWicketsTaken, 6) << "fewer wickets never replace";
    EXPECT_EQ(mine.bestBowlingMatchRunsConceded, 70);
    CPlayerCareerStats lower;
    lower.topScore = 79;
    mine.addStats(lower);
    EXPECT_EQ(mine.topScore, -80);
}

TEST(CareerStats, SettersClampToTheFieldWidth)
{
    CPlayerCareerStats stats;
    stats.setClamped<&CPlayerCareerStats::hundreds>(300);
    EXPECT_EQ(stats.hundreds, 255);
    stats.setClamped<&CPlayerCareerStats::runsScored>(uint32_t(-1));
    EXPECT_EQ(stats.runsScored, 65535);
    stats.setClamped<&CPlayerCareerStats::runsScored>(65534);
    EXPECT_EQ(stats.runsScored, 65534);
    stats.setClamped<&CPlayerCareerStats::topScore>(uint32_t(-57));
    EXPECT_EQ(stats.topScore, -57);
    stats.setClamped<&CPlayerCareerStats::topScore>(0x12345u);
    EXPECT_EQ(stats.topScore, 0x2345) << "the low 16 bits, no limit";
    stats.clear();
    EXPECT_EQ(stats, CPlayerCareerStats());
}

TEST(CareerStats, KeyedFormWithOlderNames)
{
    CPlayerCareerStats stats;
    stats.topScore = -123;
    stats.runsConceded = 400;
    stats.fiveWicketInnings = 7;
    paKeyedBlob layout;
    CPlayerCareerStats::addKeyedLayout(&layout, "cs_0_");
    CDataBuffer buffer(int32_t(layout.getDataSize()));
    stats.writeKeyed("cs_0_", layout, &buffer, 0);
    CPlayerCareerStats back;
    ASSERT_TRUE(back.readKeyed("cs_0_", layout, &buffer, 0));
    EXPECT_EQ(back, stats);

    // An older record: the misspelt runs-conceded names win, and a missing
    // one of them reads 0.
    paKeyedBlob old;
    old.addField("p_runsConceded", 2);
    old.addField("p_runsConceeded", 2);
    old.addField("p_bestBowlingInningsRunsConceeded", 2);
    old.addField("p_bestBowlingMatchRunsConceded", 2);
    CDataBuffer oldBuffer(int32_t(old.getDataSize()));
    const uint8_t ten[2] = {0, 10}, twenty[2] = {0, 20}, thirty[2] = {0, 30};
    old.writeField(&oldBuffer, 0, "p_runsConceded", ten, 2);
    old.writeField(&oldBuffer, 0, "p_runsConceeded", twenty, 2);
    old.writeField(&oldBuffer, 0, "p_bestBowlingInningsRunsConceeded", thirty, 2);
    old.writeField(&oldBuffer, 0, "p_bestBowlingMatchRunsConceded", ten, 2);
    CPlayerCareerStats read;
    ASSERT_TRUE(read.readKeyed("p_", old, &oldBuffer, 0));
    EXPECT_EQ(read.runsConceded, 20);
    EXPECT_EQ(read.bestBowlingInningsRunsConceded, 30);
    EXPECT_EQ(read.bestBowlingMatchRunsConceded, 0);
}

TEST(CareerStats, Lua)
{
    tvtest::LuaState L(
        [](paLuaTableScope& scope) { luaRunClassRegistration(scope, g_CPlayerCareerStatsRegistration); });
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local C = native.CPlayerCareerStats
        local s = C()
        local keys = 0
        for k, v in pairs(s.asTable) do
            keys = keys + 1
            assert(v == 0, k)
        end
        assert(keys == 26, "26 fields, found " .. keys)
        s.hundreds = 300
        assert(s.hundreds == 255)
        s.runsScored = -1
        assert(s.runsScored == 65535)
        s.topScore = -57
        assert(s.topScore == -57 and s.asTable.topScore == -57)
        local c = s:clone()
        assert(c == s)
        c:addStats(s)
        assert(c.runsScored == 65534 and c ~= s, "plain additions wrap")
        s:set(c)
        assert(s == c)
    )lua"),
              "");
}

} // namespace

