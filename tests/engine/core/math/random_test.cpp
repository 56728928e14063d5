// Random and CNormalRandom: sequences fixed by the seed, the ranges, the seed
// round trip through a float, and what scripts see (scripts/random.lua).
#include "engine/core/math/random/paRandom.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaTable.h"
#include "tests/engine/core/math/script_file.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Seeds whose first step lands on the ends of the 31-bit range.
constexpr int32_t kSeedToMax = -1139343669; // steps to 2147483647
constexpr int32_t kSeedToZero = 559108117;  // steps to 0

TEST(Random, SameSeedSameSequence)
{
    // Worked out by hand from the 64-bit formula, independently of the code.
    struct Case {
        int32_t seed;
        int32_t states[4];
    };
    const Case cases[] = {
        {0, {1037688915, 139659065, 800097109, 633581712}},
        {1, {285163551, 1187514864, 1804325919, 969968368}},
        {-1, {1790214280, 486761549, 2133120374, 1998398531}}, // sign-extended before the product
        {12345, {1126322325, 994616736, 350076827, 191481123}},
        {2147483647, {179601544, 1694721101, 690279798, 798827587}},
        {INT32_MIN, {500818003, 542312249, 1034978133, 1128509584}},
        {kSeedToMax, {2147483647, 179601544, 1694721101, 690279798}},
    };
    for (const Case& c : cases) {
        Random r(c.seed);
        for (int32_t expected : c.states)
            EXPECT_EQ(r.nextInt31(), expected) << c.seed;
        // The sequence depends on the state alone: a copy goes on the same way.
        Random copy = r;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(copy.nextInt31(), r.nextInt31());
    }
}

TEST(Random, EndsOfTheUnitRange)
{
    Random top(kSeedToMax);
    EXPECT_EQ(top.nextFloat01(), 1.0);
    Random bottom(kSeedToZero);
    EXPECT_EQ(bottom.nextFloat01(), 0.0);
    EXPECT_TRUE(Random(kSeedToMax).nextBool());
    EXPECT_FALSE(Random(kSeedToZero).nextBool());
    EXPECT_EQ(Random(kSeedToMax).nextFloatInRange(-2.0f, 3.0f), 3.0f);
    EXPECT_EQ(Random(kSeedToZero).nextFloatInRange(-2.0f, 3.0f), -2.0f);
}

TEST(Random, DrawsStayInTheirRanges)
{
    Random r(99);
    bool sawTop = false, sawBottom = false, sawTrue = false, sawFalse = false;
    for (int i = 0; i < 20000; ++i) {
        const double unit = r.nextFloat01();
        ASSERT_TRUE(unit >= 0.0 && unit <= 1.0) << unit;
        const int32_t die = r.nextIntBelow(6);
        ASSERT_TRUE(die >= 0 && die < 6) << die;
        sawTop |= die == 5;
        sawBottom |= die == 0;
        const float ranged = r.nextFloatInRange(10.0f, 12.0f);
        ASSERT_TRUE(ranged >= 10.0f && ranged <= 12.0f) << ranged;
        const bool coin = r.nextBool();
        sawTrue |= coin;
        sawFalse |= !coin;
        ASSERT_EQ(r.nextIntBelow(1), 0);
        const int32_t seed = nextAsSeed(r);
        ASSERT_TRUE(seed >= 0 && seed < (1 << 23)) << seed;
    }
    EXPECT_TRUE(sawTop && sawBottom && sawTrue && sawFalse);
}

TEST(Random, SeedRoundTripsThroughAFloat)
{
    Random r(7);
    for (int i = 0; i < 5000; ++i) {
        const int32_t seed = nextAsSeed(r);
        ASSERT_EQ(seedFromFloat(float(seed) / 8388608.0f), seed);
    }
    const struct {
        float x;
        int32_t seed;
    } cases[] = {{0.0f, 0}, {0.5f, 4194304}, {-0.5f, -4194304}, {1.0f, 8388608}, {1e-7f, 0}, {-1e-7f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(seedFromFloat(c.x), c.seed) << c.x; // truncated toward zero
}

TEST(NormalRandom, DeviationZeroGivesTheMean)
{
    const CNormalRandom normal(3.25f, 0.0f);
    // The seeds at the ends make 1 - u2 zero (raised to the smallest step) and one.
    for (int32_t seed : {kSeedToMax, kSeedToZero, 0, 1, 12345}) {
        Random r(seed);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(normal.next(r), 3.25f) << seed;
    }
}

TEST(NormalRandom, DrawsTwiceAndFollowsTheNormalShape)
{
    Random r(5), twin(5);
    const CNormalRandom normal(2.0f, 0.5f);
    (void)normal.next(r);
    twin.nextInt31();
    twin.nextInt31();
    EXPECT_EQ(r.state, twin.state);

    double sum = 0, squares = 0;
    int withinOne = 0;
    constexpr int kDraws = 40000;
    for (int i = 0; i < kDraws; ++i) {
        const double v = normal.next(r);
        ASSERT_TRUE(std::isfinite(v));
        sum += v;
        squares += v * v;
        withinOne += std::fabs(v - 2.0) <= 0.5;
    }
    const double mean = sum / kDraws;
    const double variance = squares / kDraws - mean * mean;
    EXPECT_NEAR(mean, 2.0, 0.02);
    EXPECT_NEAR(variance, 0.25, 0.02);
    EXPECT_NEAR(double(withinOne) / kDraws, 0.6827, 0.02); // one deviation either side
}

TEST(RandomScripting, WhatScriptsSee)
{
    tvtest::LuaState L(luaRegisterTime, luaRegisterRandom);
    EXPECT_EQ(tvtest::runMathScript(L, "random.lua"), "");
}

} // namespace
