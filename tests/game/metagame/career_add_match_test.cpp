// A match added to career statistics: innings batted, fifties, not-outs,
// ducks and the top score (a not-out n is -n), and the best bowling.
#include "game/metagame/players/CPlayerCareerStats.h"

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

} // namespace
