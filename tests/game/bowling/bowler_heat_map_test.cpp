#include "game/bowling/paBowlerHeatMapJob.h"
#include "engine/core/ids/CIdPool.h"
#include "game/fielding/coverage/CHeatMap.h"
#include "tests/game/bowling/heat_map_inputs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using bowltest::HeatMapInputs;

TEST(BowlerHeatMap, EveryGridSpaceGetsItsCoverage)
{
    HeatMapInputs inputs;
    inputs.runSerial();
    int32_t positive = 0;
    for (const CGridSpace& space : inputs.out.gridSpaces) {
        EXPECT_EQ(space.heatDetermined, 1);
        positive += space.heatValue > 0;
    }
    EXPECT_EQ(positive, 36);
    // The weights grow with g; the even grid spaces share shot 1's window.
    EXPECT_LT(inputs.out.gridSpaces[0].heatValue, inputs.out.gridSpaces[34].heatValue);
}

TEST(BowlerHeatMap, ALeftHanderSeesTheMirroredField)
{
    HeatMapInputs right;
    right.runSerial();
    HeatMapInputs left;
    left.mirrorSideOneFromSideZero();
    left.rules.set("fieldingSide", CRuleValue::number(1));
    left.setStrikerRightHanded(false);
    left.runSerial();
    // The line heat clips each cell's square: a mirrored ray's crossings
    // round differently in their last bits, and a truncated sum may move by
    // one (times the grid space's weight: grid space 15 gets 20465 for
    // 20470 here).
    for (int32_t g = 0; g < 36; ++g) {
        const int32_t expected = right.out.gridSpaces[g].heatValue;
        EXPECT_NEAR(left.out.gridSpaces[g].heatValue, expected, expected / 1000 + 1) << g;
        EXPECT_EQ(left.out.gridSpaces[g].heatDetermined, 1);
    }
    // The mirrored field itself is not the same for a right-hander.
    HeatMapInputs rightOnMirror;
    rightOnMirror.mirrorSideOneFromSideZero();
    rightOnMirror.rules.set("fieldingSide", CRuleValue::number(1));
    rightOnMirror.runSerial();
    EXPECT_NE(memcmp(rightOnMirror.out.gridSpaces, right.out.gridSpaces, sizeof(right.out.gridSpaces)), 0);
}

TEST(BowlerHeatMap, DeterminedHeatsAreCopiedWithoutReadingTheRules)
{
    HeatMapInputs inputs;
    for (int32_t g = 0; g < 36; ++g) {
        inputs.previous.gridSpaces[g].heatValue = 1000 + g;
        inputs.previous.gridSpaces[g].heatDetermined = 1;
    }
    inputs.rules.reset(); // no striker, bowler or side: a read would write nothing
    inputs.runSerial();
    for (int32_t g = 0; g < 36; ++g) {
        EXPECT_EQ(inputs.out.gridSpaces[g].heatValue, 1000 + g);
        EXPECT_EQ(inputs.out.gridSpaces[g].heatDetermined, 1);
    }
}

TEST(BowlerHeatMap, MissingPlayersOrSideWriteNothing)
{
    struct Case {
        const char* why;
        void (*change)(HeatMapInputs&);
    };
    const Case cases[] = {
        {"no bowler", [](HeatMapInputs& in) { in.rules.set("bowlerId", CRuleValue::nil()); }},
        {"no striker", [](HeatMapInputs& in) { in.rules.set("strikerId", CRuleValue::number(-1)); }},
        {"no fielding side", [](HeatMapInputs& in) { in.rules.set("fieldingSide", CRuleValue::nil()); }},
        {"bowler not in the pool", [](HeatMapInputs& in) { in.rules.set("bowlerId", CRuleValue::number(9)); }},
    };
    for (const Case& c : cases) {
        HeatMapInputs inputs;
        c.change(inputs);
        inputs.out.gridSpaces[5].heatValue = 77; // left over from before
        inputs.runSerial();
        for (int32_t g = 0; g < 36; ++g)
            EXPECT_EQ(inputs.out.gridSpaces[g].heatDetermined, 0) << c.why << " g " << g;
        EXPECT_EQ(inputs.out.gridSpaces[5].heatValue, 77) << c.why;
    }
}

TEST(BowlerHeatMap, EachJobWritesOnlyItsOwnGridSpace)
{
    HeatMapInputs inputs;
    std::vector<CJobBuffer> in = inputs.inputs();
    CJobBuffer out = inputs.output();
    const CBowlingKnowledge before = inputs.out;
    bowlerHeatMapKernel(7, in.data(), 6, &out, 1);
    for (int32_t g = 0; g < 36; ++g)
        if (g != 7)
            EXPECT_EQ(memcmp(&inputs.out.gridSpaces[g], &before.gridSpaces[g], sizeof(CGridSpace)), 0) << g;
    EXPECT_EQ(inputs.out.gridSpaces[7].heatDetermined, 1);
    EXPECT_EQ(memcmp(&inputs.out.battingGridWidthSections, &before.battingGridWidthSections, 48), 0);
}

TEST(BowlerHeatMap, NoShotWindowGivesZero)
{
    HeatMapInputs inputs;
    for (int32_t g = 0; g < 36; ++g)
        inputs.shots->timing[0][g].idealStart = inputs.shots->timing[1][g].idealStart = -1;
    inputs.runSerial();
    for (const CGridSpace& space : inputs.out.gridSpaces)
        EXPECT_EQ(space.heatValue, 0);
}

TEST(BowlerHeatMapDeathTest, AWrongSizedBufferStopsTheProgram)
{
    struct Case {
        int32_t input;
        int32_t delta;
        const char* message;
    };
    const Case cases[] = {
        {0, -1, "the boundary configuration has 79 bytes"},
        {3, 16, "the rule entity has"},
        {4, -4, "the grid shot directions has"},
        {5, 16, "the previous knowledge has"},
    };
    for (const Case& c : cases) {
        HeatMapInputs inputs;
        std::vector<CJobBuffer> in = inputs.inputs();
        in[size_t(c.input)].size += c.delta;
        CJobBuffer out = inputs.output();
        EXPECT_DEATH(bowlerHeatMapKernel(0, in.data(), 6, &out, 1), c.message) << c.input;
    }
    // Too short for the headers the kernel reads.
    HeatMapInputs inputs;
    std::vector<CJobBuffer> in = inputs.inputs();
    CJobBuffer out = inputs.output();
    in[1].size = 100;
    EXPECT_DEATH(bowlerHeatMapKernel(0, in.data(), 6, &out, 1), "the identity pool is not a pool \\(100 bytes\\)");
    in = inputs.inputs();
    in[2].size = 8;
    EXPECT_DEATH(bowlerHeatMapKernel(0, in.data(), 6, &out, 1), "the influence maps are not a side pair \\(8 bytes\\)");
}

// What a pool's or a pair's header says can change after a script's push
// was checked, so the kernel writes nothing for it; the push check names it.
TEST(BowlerHeatMap, AHeaderThatDoesNotFitItsBufferWritesNothing)
{
    struct Case {
        int32_t input;
        int32_t delta;
        const char* message;
    };
    const Case cases[] = {
        {1, 16, "where its fetch size is"},
        {2, -16, "the influence pair has"},
        {2, 0, "influence map 2 does not fill"},
        {1, 0, "the identity pool holds 9-byte records, not"},
    };
    for (const Case& c : cases) {
        HeatMapInputs inputs;
        std::vector<CJobBuffer> in = inputs.inputs();
        in[size_t(c.input)].size += c.delta;
        if (c.delta == 0 && c.input == 2)
            inputs.map(1)->width = 16; // the second map's header claims other dimensions
        if (c.delta == 0 && c.input == 1)
            static_cast<CIdPool*>(in[1].data)->elementSize = 9;
        CJobBuffer out = inputs.output();
        paJobFault fault;
        EXPECT_FALSE(checkBowlerHeatMapBuffers(in.data(), 6, &out, 1, &fault)) << c.input;
        EXPECT_NE(strstr(fault.text, c.message), nullptr) << fault.text;
        const CBowlingKnowledge before = inputs.out;
        for (int32_t g = 0; g < CBowlingKnowledge::kGridSpaces; ++g)
            bowlerHeatMapKernel(g, in.data(), 6, &out, 1);
        EXPECT_EQ(memcmp(&inputs.out, &before, sizeof before), 0) << c.message;
    }
    HeatMapInputs sound;
    std::vector<CJobBuffer> in = sound.inputs();
    CJobBuffer out = sound.output();
    paJobFault fault;
    EXPECT_TRUE(checkBowlerHeatMapBuffers(in.data(), 6, &out, 1, &fault)) << fault.text;
}

} // namespace
