// CDuckworthLewis: the resource table's shape, the worked examples of
// revised targets, interruptions, and pars that are whole numbers.
#include "game/rules/format/detail/CDuckworthLewis.h"
#include "game/rules/scorecard/CInnings.h"

#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

TEST(DuckworthLewisTable, NeverGainsWithWicketsNorLosesWithOvers)
{
    for (int32_t u = 0; u <= CDuckworthLewis::kMaxOversLeft; ++u) {
        for (int32_t w = 0; w <= CDuckworthLewis::kMaxWicketsLost; ++w) {
            const int32_t r = CDuckworthLewis::resourceTenths(u, w);
            if (w < CDuckworthLewis::kMaxWicketsLost) {
                EXPECT_GE(r, CDuckworthLewis::resourceTenths(u, w + 1)) << u << " overs, " << w << " wickets";
            }
            if (u < CDuckworthLewis::kMaxOversLeft) {
                EXPECT_LE(r, CDuckworthLewis::resourceTenths(u + 1, w)) << u << " overs, " << w << " wickets";
            }
            EXPECT_EQ(r == 0, u == 0) << u << " overs, " << w << " wickets";
        }
    }
}

TEST(DuckworthLewisTable, PublishedCells)
{
    struct Cell {
        int32_t oversLeft, wicketsLost, tenths;
    };
    const Cell cells[] = {
        {50, 0, 1000}, {50, 1, 934}, {50, 2, 851}, {50, 3, 749}, {50, 4, 627}, {50, 5, 490}, {50, 6, 349},
        {50, 7, 220},  {50, 8, 119}, {50, 9, 47},  {20, 0, 566}, {25, 0, 665}, {10, 0, 321}, {1, 9, 25},
        {30, 2, 673},  {20, 2, 524}, {40, 0, 893}, {38, 7, 219}, {16, 8, 118}, {6, 9, 46},   {2, 3, 70},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(CDuckworthLewis::resourceTenths(c.oversLeft, c.wicketsLost), c.tenths)
            << c.oversLeft << " overs left, " << c.wicketsLost << " wickets lost";
}

TEST(DuckworthLewis, NewRecordDefaults)
{
    CDuckworthLewis dl;
    EXPECT_EQ(dl.team1, 1);
    EXPECT_EQ(dl.team2, 2);
    EXPECT_EQ(dl.G50, 235);
    EXPECT_EQ(dl.getN(), 50);
    EXPECT_EQ(dl.S, 0);
    EXPECT_EQ(dl.getR1(), 100.0f);
    EXPECT_EQ(dl.getR2(), 100.0f);
    EXPECT_EQ(dl.getT(), 0);
    EXPECT_FALSE(dl.isSuspended());
}

TEST(DuckworthLewis, SetNGivesBothSidesTheFullResources)
{
    CDuckworthLewis dl;
    EXPECT_TRUE(dl.setN(20));
    EXPECT_EQ(dl.getN(), 20);
    EXPECT_EQ(dl.getR1Tenths(), 566);
    EXPECT_EQ(dl.getR2Tenths(), 566);
    EXPECT_FLOAT_EQ(dl.getR1(), 56.6f);
    EXPECT_FALSE(dl.setN(51));
    EXPECT_FALSE(dl.setN(-1));
    EXPECT_EQ(dl.getN(), 20);
}

TEST(DuckworthLewis, InterruptionTakesTheResourcesLost)
{
    CDuckworthLewis dl;
    // Second side stopped with 30 overs left, 2 down (67.3), restarted with 20 left (52.4).
    EXPECT_TRUE(dl.suspendPlay(dl.team2, 30, 2));
    EXPECT_TRUE(dl.isSuspended());
    EXPECT_TRUE(dl.resumePlay(dl.team2, 20, 2));
    EXPECT_FALSE(dl.isSuspended());
    EXPECT_EQ(dl.getR2Tenths(), 1000 - 149);
    EXPECT_EQ(dl.getR1Tenths(), 1000);
    // The first side's interruption comes off R1.
    EXPECT_TRUE(dl.suspendPlay(dl.team1, 10, 0));
    EXPECT_TRUE(dl.resumePlay(dl.team1, 5, 0));
    EXPECT_EQ(dl.getR1Tenths(), 1000 - (321 - 172));
    // Outside the table nothing changes.
    EXPECT_FALSE(dl.suspendPlay(dl.team2, 51, 0));
    EXPECT_FALSE(dl.resumePlay(dl.team2, 20, 10));
    EXPECT_FALSE(dl.isSuspended());
    EXPECT_EQ(dl.getR2Tenths(), 851);
}

TEST(DuckworthLewis, WorkedExamples)
{
    // The resources are brought to R1 and R2 through interruptions: for each
    // loss the first pair of table cells that differ by it.
    struct Pair {
        int32_t u1, w1, u2, w2;
    };
    auto findLoss = [](int32_t tenths, Pair* pair) {
        for (int32_t u1 = 0; u1 <= 50; ++u1)
            for (int32_t w1 = 0; w1 <= 9; ++w1)
                for (int32_t u2 = 0; u2 <= 50; ++u2)
                    for (int32_t w2 = 0; w2 <= 9; ++w2)
                        if (CDuckworthLewis::resourceTenths(u1, w1) - CDuckworthLewis::resourceTenths(u2, w2) ==
                            tenths) {
                            *pair = Pair{u1, w1, u2, w2};
                            return true;
                        }
        return false;
    };
    struct Example {
        int32_t r1LossTenths, r2LossTenths, g50, s, target;
    };
    const Example examples[] = {
        {0, 200, 235, 250, 201},  // R1 100, R2 80
        {100, 0, 235, 250, 274},  // R1 90, R2 100: 250 + 235 x 0.1 + 1 = 274.5, truncated
        {0, 0, 235, 250, 251},    // equal resources
        {107, 154, 235, 57, 55},  // R1 89.3, R2 84.6: the par 54 is whole
        {0, 10, 1000, 9, 9},      // R1 100, R2 99: 9 x 0.99 = 8.91, truncated to 8, +1
        {10, 0, 1000, 9, 20},     // R1 99, R2 100: 9 + 1000 x 0.01 = 19 whole, +1
    };
    for (const Example& e : examples) {
        CDuckworthLewis dl;
        Pair pair{};
        if (e.r1LossTenths) {
            ASSERT_TRUE(findLoss(e.r1LossTenths, &pair)) << e.r1LossTenths;
            dl.suspendPlay(dl.team1, pair.u1, pair.w1);
            dl.resumePlay(dl.team1, pair.u2, pair.w2);
        }
        if (e.r2LossTenths) {
            ASSERT_TRUE(findLoss(e.r2LossTenths, &pair)) << e.r2LossTenths;
            dl.suspendPlay(dl.team2, pair.u1, pair.w1);
            dl.resumePlay(dl.team2, pair.u2, pair.w2);
        }
        ASSERT_EQ(dl.getR1Tenths(), 1000 - e.r1LossTenths);
        ASSERT_EQ(dl.getR2Tenths(), 1000 - e.r2LossTenths);
        dl.G50 = e.g50;
        dl.S = e.s;
        EXPECT_EQ(dl.reviseTargetScore(), e.target) << "S " << e.s << " R1 " << dl.getR1() << " R2 " << dl.getR2();
    }
}

TEST(DuckworthLewis, ResumeWithoutSuspensionGivesResourcesBack)
{
    CDuckworthLewis dl;
    ASSERT_TRUE(dl.setN(20));
    ASSERT_TRUE(dl.resumePlay(dl.team2, 5, 0)); // lost = R(0, 0) - R(5, 0) = -17.2
    EXPECT_EQ(dl.getR2Tenths(), 566 + 172);
}

TEST(DuckworthLewis, FirstSideWithoutResourcesSetsNoPar)
{
    CDuckworthLewis dl;
    ASSERT_TRUE(dl.setN(0)); // both sides 0
    dl.S = 120;
    EXPECT_EQ(dl.reviseTargetScore(), 121); // equal
    // The first side's resources driven below the second's and below zero.
    ASSERT_TRUE(dl.resumePlay(dl.team2, 0, 0)); // nothing lost
    ASSERT_TRUE(dl.suspendPlay(dl.team2, 1, 0));
    ASSERT_TRUE(dl.resumePlay(dl.team2, 0, 0)); // R2 -3.6
    EXPECT_EQ(dl.getR2Tenths(), -36);
    EXPECT_EQ(dl.reviseTargetScore(), 1);
}

// The par recorded as the first innings' total makes T a win and T - 1 a tie.
TEST(DuckworthLewis, ParInTheFirstInningsDecidesBothBoundaries)
{
    CDuckworthLewis dl;
    ASSERT_TRUE(dl.suspendPlay(dl.team2, 30, 2));
    ASSERT_TRUE(dl.resumePlay(dl.team2, 20, 2)); // R2 85.1
    dl.S = 240;
    const int32_t target = dl.reviseTargetScore(); // 240 x 0.851 = 204.24 -> 205
    EXPECT_EQ(target, 205);

    CInnings first;
    first.battingSide = 1;
    first.runsEarnedByRunning = 180;
    first.runsEarnedFromFours = 60;
    ASSERT_EQ(first.getTotalRuns(), 240);
    first.setNewTargetDuckworthLewis(uint16_t(target - 1));
    EXPECT_EQ(first.getTotalRuns(), target - 1);
    EXPECT_TRUE(first.hasAdjustedTarget());

    for (int32_t chase : {target, target - 1, target - 2}) {
        CInnings second;
        second.battingSide = 2;
        second.runsEarnedByRunning = uint16_t(chase);
        const int32_t margin = int32_t(second.getTotalRuns()) - first.getTotalRuns();
        if (chase == target)
            EXPECT_GT(margin, 0) << "reaching the target wins";
        else if (chase == target - 1)
            EXPECT_EQ(margin, 0) << "ending on the par ties";
        else
            EXPECT_LT(margin, 0) << "below the par loses";
    }
}

TEST(DuckworthLewisScript, ScriptsReviseATarget)
{
    tvtest::LuaState L(luaRegisterCDuckworthLewis);
    EXPECT_EQ(tvtest::runLua(L, R"(
        local dl = native.CDuckworthLewis()
        assert(dl.team1 == 1 and dl.team2 == 2 and dl.G50 == 235 and dl.N == 50 and dl.T == 0)
        assert(dl.R1 == 100 and dl.R2 == 100)
        dl:setN(50)
        dl:suspendPlay(dl.team2, 30, 2)
        dl:resumePlay(dl.team2, 20, 2)
        assert(math.abs(dl.R2 - 85.1) < 1e-4, dl.R2)
        dl.S = 250
        dl:reviseTargetScore()
        assert(dl.T == 213, dl.T) -- 250 x 0.851 = 212.75
    )"),
              "");
    struct Case {
        const char* call;
        const char* error;
    };
    const Case errors[] = {
        {"dl:setN(51)", "setN: 51 overs left and 0 wickets lost are outside the resource table"},
        {"dl:suspendPlay(2, -1, 0)", "suspendPlay: -1 overs left"},
        {"dl:resumePlay(2, 20, 10)", "resumePlay: 20 overs left and 10 wickets lost"},
        {"dl.T = 5", ""}, // read-only: the bridge's own error
        {"dl.N = 5", ""},
    };
    for (const Case& c : errors) {
        const std::string got = tvtest::runLua(L, std::string("local dl = native.CDuckworthLewis() ") + c.call);
        EXPECT_NE(got, "") << c.call;
        EXPECT_NE(got.find(c.error), std::string::npos) << c.call << ": " << got;
    }
}

} // namespace
