#include "engine/core/math/random/paRand15.h"
#include "engine/core/math/scalar/paHalf.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

struct HalfCase {
    float value;
    uint16_t half;
};

// Rounding at the edges: ties to even, the subnormal range, overflow.
TEST(Half, FloatToHalfRoundsToNearestEven)
{
    const HalfCase cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {65504.0f, 0x7bff},
        {65519.99f, 0x7bff},
        {65520.0f, 0x7c00}, // the tie above the largest half goes to infinity
        {1.0f + 1.0f / 2048.0f, 0x3c00},        // tie: stays even
        {1.0f + 3.0f / 2048.0f, 0x3c02},        // tie: rounds up to even
        {1.0f + 1.0f / 2048.0f + 1e-7f, 0x3c01}, // past the tie
        {std::ldexp(1.0f, -24), 0x0001},        // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000},        // tie with zero: even zero
        {std::ldexp(1.5f, -25), 0x0001},
        {std::ldexp(3.0f, -25), 0x0002},        // tie between 1 and 2: even
        {std::ldexp(1.0f, -14), 0x0400},        // smallest normal
        {std::ldexp(1023.5f, -24), 0x0400},     // subnormal tie carries into the normals
        {INFINITY, 0x7c00},
        {-INFINITY, 0xfc00},
        {510.0f, 0x5ff8},
        {511.0f, 0x5ffc},
    };
    for (const HalfCase& c : cases)
        EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(NAN))));
}

TEST(Half, EveryHalfRoundTrips)
{
    for (uint32_t h = 0; h < 0x10000u; ++h) {
        const float f = halfToFloat(uint16_t(h));
        if (std::isnan(f)) {
            EXPECT_EQ((h >> 10) & 0x1fu, 0x1fu);
            EXPECT_NE(h & 0x3ffu, 0u);
            EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(f))));
            continue;
        }
        ASSERT_EQ(floatToHalf(f), h) << std::hex << h;
    }
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(halfToFloat(0x7bff), 65504.0f);
}

TEST(Rand15, ValuesStayInTheRuntimeRangeAndRepeatPerSeed)
{
    paRand15 a(7), b(7), c(8);
    bool differs = false;
    int32_t highest = 0;
    for (int i = 0; i < 100000; ++i) {
        const int32_t x = a.next();
        ASSERT_GE(x, 0);
        ASSERT_LE(x, paRand15::kMax);
        highest = std::max(highest, x);
        ASSERT_EQ(x, b.next());
        differs |= x != c.next();
    }
    EXPECT_TRUE(differs);
    EXPECT_GT(highest, 32000);
    a.seed(7);
    paRand15 fresh(7);
    EXPECT_EQ(a.next(), fresh.next());
}

} // namespace
