// The fixed bracket: stages by field size, where winners go, which matches
// feed a match, and where boxes are drawn.
#include "engine/core/text/paString.h"
#include "game/metagame/competitions/paKnockoutBracket.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins the knockout functions to tables of expected answers for 2, 4, 8 and 16 clubs. The round
// count made from the number of clubs is the key to the rest: with a round index it gives the
// stage, 0 for the round of 16 up to 3 for the final, and with a match it gives where the winner
// goes. Advancing repeats that step, and the feeding matches are its inverse, which the tests
// check by going back and forth. Calls that find no answer must leave their outputs as they were.
TEST(KnockoutBracket, RoundCountsStagesAndNames)
{
    EXPECT_EQ(getKnockoutRoundCount(2), 1);
    EXPECT_EQ(getKnockoutRoundCount(4), 2);
    EXPECT_EQ(getKnockoutRoundCount(8), 3);
    EXPECT_EQ(getKnockoutRoundCount(16), 4);
    // A power of two is not enough: 32 clubs are refused, because four rounds is the longest
    // bracket.
    for (int clubs : {0, 1, 3, 6, 12, 32})
        EXPECT_EQ(getKnockoutRoundCount(clubs), -1) << clubs;

    // Rows: round counts 1 to 4 and one invalid; columns: round index 0 to 4 and -1.
    const int indices[] = {0, 1, 2, 3, 4, -1};
    // For a round that exists the stage is index + 4 - round count, so round 0 of a three-round
    // knockout is 0 + 4 - 3 = 1, the quarter-finals. Other indexes, -1 included, answer the final
    // for one and two rounds but -1 for three and four.
    const int expected[5][6] = {
        {3, 3, 3, 3, 3, 3},
        {2, 3, 3, 3, 3, 3},
        {1, 2, 3, -1, -1, -1},
        {0, 1, 2, 3, -1, -1},
        {-1, -1, -1, -1, -1, -1},
    };
    const int counts[] = {1, 2, 3, 4, -1};
    for (int c = 0; c < 5; ++c)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(getKnockoutStage(counts[c], indices[i]), expected[c][i]) << counts[c] << " " << indices[i];

    const char* names16[] = {"RoundOf16", "QuarterFinals", "SemiFinals", "Final"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(getKnockoutStageName(4, i).c_str(), names16[i]);
    EXPECT_STREQ(getKnockoutStageName(2, 0).c_str(), "SemiFinals");
    EXPECT_STREQ(getKnockoutStageName(2, 1).c_str(), "Final");
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(getKnockoutStageName(1, i).c_str(), "Final");
    // The -1 of an unsupported field size is passed on unchecked, so the stage and name functions
    // must accept it and answer -1 and an empty text.
    const int twelve = getKnockoutRoundCount(12);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(getKnockoutStage(twelve, i), -1);
        EXPECT_EQ(getKnockoutStageName(twelve, i).length(), 0);
    }
}

TEST(KnockoutBracket, WinnersFollowTheBracket)
{
    struct Case {
        int roundCount, round, match;
        bool moves;
        int next;
        bool home;
    };
    // Winners of even matches play at home in the next round and winners of odd ones away. The
    // pairing is crossed: matches 0 and 7 of the round of 16 meet in quarter-final 0, matches 6
    // and 1 in quarter-final 1.
    const Case cases[] = {
        {4, 0, 0, true, 0, true},  {4, 0, 7, true, 0, false}, {4, 0, 6, true, 1, true},
        {4, 0, 1, true, 1, false}, {4, 0, 2, true, 2, true},  {4, 0, 5, true, 2, false},
        {4, 0, 4, true, 3, true},  {4, 0, 3, true, 3, false}, {4, 1, 0, true, 0, true},
        {4, 1, 3, true, 0, false}, {4, 1, 2, true, 1, true},  {4, 1, 1, true, 1, false},
        {4, 2, 0, true, 0, true},  {4, 2, 1, true, 0, false}, {3, 0, 3, true, 0, false},
        {4, 3, 0, false, 0, false}, // the final
        {1, 0, 0, false, 0, false}, // a one-round knockout is its final
        {3, 3, 0, false, 0, false}, // no stage
        {4, 0, 8, false, 0, false}, // outside the round of 16
        {4, 1, -1, false, 0, false},
    };
    for (const Case& c : cases) {
        // Values that no valid answer has for the match, so that a refused call which still writes
        // is noticed.
        int next = 99;
        bool home = true;
        EXPECT_EQ(getNextKnockoutMatch(c.roundCount, c.round, c.match, &next, &home), c.moves)
            << c.roundCount << " " << c.round << " " << c.match;
        if (c.moves) {
            EXPECT_EQ(next, c.next) << c.match;
            EXPECT_EQ(home, c.home) << c.match;
        } else {
            EXPECT_EQ(next, 99) << "outputs untouched";
            EXPECT_TRUE(home);
        }
    }
}

TEST(KnockoutBracket, AdvanceFollowsAWinnerSeveralRounds)
{
    bool home = false;
    EXPECT_EQ(advanceKnockoutMatch(4, 3, 5, &home), 0);
    EXPECT_FALSE(home); // quarter-final 2 away, semi-final 1 home, the final away
    // Two steps from match 5 of the round of 16: quarter-final 2, then semi-final 1 as the home
    // side.
    EXPECT_EQ(advanceKnockoutMatch(4, 2, 5, &home), 1);
    EXPECT_TRUE(home);
    EXPECT_EQ(advanceKnockoutMatch(4, 0, 5, &home), 5);
    EXPECT_TRUE(home);
    // Steps past the final change nothing.
    EXPECT_EQ(advanceKnockoutMatch(2, 4, 1, &home), 0);
    EXPECT_FALSE(home);
}

TEST(KnockoutBracket, FeedersMirrorTheBracket)
{
    struct Case {
        int roundCount, round, match;
        bool found;
        int home, away;
    };
    // Round 0 has no feeders, and the other refusals name a fifth quarter-final, a second final
    // and an invalid round count.
    const Case cases[] = {
        {4, 1, 0, true, 0, 7}, {4, 1, 1, true, 6, 1}, {4, 1, 2, true, 2, 5}, {4, 1, 3, true, 4, 3},
        {4, 2, 0, true, 0, 3}, {4, 2, 1, true, 2, 1}, {4, 3, 0, true, 0, 1}, {2, 1, 0, true, 0, 1},
        {4, 0, 3, false, 0, 0}, {4, 1, 4, false, 0, 0}, {4, 3, 1, false, 0, 0}, {-1, 1, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        int home = -5, away = -5;
        EXPECT_EQ(getFeedingKnockoutMatches(c.roundCount, c.round, c.match, &home, &away), c.found) << c.match;
        if (c.found) {
            EXPECT_EQ(home, c.home);
            EXPECT_EQ(away, c.away);
            // Each feeder's winner goes to this match, in the slot it names.
            int next = -1;
            bool slot = false;
            // The round before is c.round - 1. For quarter-final 1 the feeders are 6 and 1, and
            // sending their winners on must lead back to match 1, first at home and then away.
            ASSERT_TRUE(getNextKnockoutMatch(c.roundCount, c.round - 1, home, &next, &slot));
            EXPECT_EQ(next, c.match);
            EXPECT_TRUE(slot);
            ASSERT_TRUE(getNextKnockoutMatch(c.roundCount, c.round - 1, away, &next, &slot));
            EXPECT_EQ(next, c.match);
            EXPECT_FALSE(slot);
        }
    }
}

TEST(KnockoutBracket, BoxPositions)
{
    struct Case {
        int stage, match;
        float x, y;
        bool right, second;
    };
    // The columns mirror about the final's x of 490: 10 and 970, 170 and 810, 330 and 650 each add
    // up to 980. Matches that feed one another stay on one side, so 0 and 7 stand on the left with
    // quarter-final 0. A match number past the stage's last falls back to a box of that stage, as
    // 9 does to the place of match 3.
    const Case cases[] = {
        {0, 0, 10, 8, false, false},   {0, 2, 970, 8, true, true},   {0, 4, 10, 218, false, false},
        {0, 6, 970, 218, true, true},  {0, 7, 10, 96, false, false}, {0, 5, 970, 96, true, true},
        {0, 3, 10, 306, false, false}, {0, 1, 970, 306, true, true}, {0, 9, 10, 306, false, false},
        {1, 0, 170, 30, false, false}, {1, 2, 810, 30, true, true},  {1, 3, 170, 238, false, false},
        {1, 1, 810, 238, true, true},  {1, 7, 170, 238, false, false}, {2, 0, 330, 74, false, false},
        {2, 1, 650, 74, true, true},   {3, 0, 490, 117, false, true}, {3, 5, 490, 117, false, true},
    };
    for (const Case& c : cases) {
        float x = -1, y = -1;
        // Both flags start as the opposite of the answer, so leaving one unwritten fails the case.
        bool right = !c.right, second = !c.second;
        getKnockoutBracketPosition(&x, &y, &right, &second, c.stage, c.match);
        EXPECT_EQ(x, c.x) << c.stage << " " << c.match;
        EXPECT_EQ(y, c.y) << c.stage << " " << c.match;
        EXPECT_EQ(right, c.right) << c.stage << " " << c.match;
        EXPECT_EQ(second, c.second) << c.stage << " " << c.match;
    }
    // There is no stage 4, so the four outputs must keep these starting values.
    float x = -1, y = -1;
    bool right = true, second = false;
    getKnockoutBracketPosition(&x, &y, &right, &second, 4, 0);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_TRUE(right);
    EXPECT_FALSE(second);
}

} // namespace
