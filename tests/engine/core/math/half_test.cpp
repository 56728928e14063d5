/*
 * Checks the conversion between float and 16-bit half in both directions, and a seeded random
 * generator. One table pins single values at the edges of the format, fixed bit patterns pin the
 * way back, and a loop over all 65536 halves joins the two directions. The generator is checked by
 * running instances with equal and different seeds side by side.
 */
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

// Truncation toward zero at the edges: the subnormal range, the largest
// half, overflow and NaN.
TEST(Half, FloatToHalfTruncates)
{
    // Halves just above 1.0 are 1/1024 apart, so 1 + 3/2048 lies one and a half steps up. Cutting
    // off the rest gives 0x3c01, where rounding to even would give 0x3c02.
    const HalfCase cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {65504.0f, 0x7bff},
        {65519.99f, 0x7bff},
        {65520.0f, 0x7bff}, // truncated, where rounding would give infinity
        {65535.99f, 0x7bff},
        {65536.0f, 0x7c00},
        {-65536.0f, 0xfc00},
        {1.0e30f, 0x7c00},
        {1.0f + 1.0f / 2048.0f, 0x3c00},
        {1.0f + 3.0f / 2048.0f, 0x3c01},
        {1.0f + 1.0f / 2048.0f + 1e-7f, 0x3c00},
        {-(1.0f + 3.0f / 2048.0f), 0xbc01},
        {std::ldexp(1.0f, -24), 0x0001},        // smallest subnormal
        {std::ldexp(1.9f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},        // below it: zero
        {std::ldexp(1.5f, -25), 0x0000},
        {-std::ldexp(1.0f, -26), 0x8000},
        {std::ldexp(3.0f, -25), 0x0001},
        {std::ldexp(1.0f, -23), 0x0002},
        {std::ldexp(1.0f, -15), 0x0200},        // largest exponent of the subnormals
        {std::ldexp(1.0f, -14), 0x0400},        // smallest normal
        {std::ldexp(1023.5f, -24), 0x03ff},     // stays subnormal
        {INFINITY, 0x7c00},
        {-INFINITY, 0xfc00},
        {NAN, 0x7c01},
        {-NAN, 0xfc01},
        {510.0f, 0x5ff8},
        {511.0f, 0x5ffc},
    };
    for (const HalfCase& c : cases)
        EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
}

TEST(Half, HalfToFloatKeepsZerosInfinitiesAndMakesNaNs)
{
    // The bits are compared because 0.0f == -0.0f holds, so a lost sign would pass a float
    // comparison.
    EXPECT_EQ(std::bit_cast<uint32_t>(halfToFloat(0x0000)), 0x00000000u);
    EXPECT_EQ(std::bit_cast<uint32_t>(halfToFloat(0x8000)), 0x80000000u);
    EXPECT_EQ(halfToFloat(0x7c00), INFINITY);
    EXPECT_EQ(halfToFloat(0xfc00), -INFINITY);
    for (uint16_t h : {uint16_t(0x7e00), uint16_t(0x7c01), uint16_t(0xffff)}) {
        const float f = halfToFloat(h);
        EXPECT_TRUE(std::isnan(f)) << std::hex << h;
        EXPECT_EQ(std::bit_cast<uint32_t>(f) & 0x7fffffu, 1u) << std::hex << h;
    }
    EXPECT_EQ(halfToFloat(0x3c00), 1.0f);
    EXPECT_EQ(halfToFloat(0x0200), std::ldexp(1.0f, -15));
}

TEST(Half, EveryHalfRoundTrips)
{
    // A 16-bit counter would wrap to 0 and never reach the bound.
    for (uint32_t h = 0; h < 0x10000u; ++h) {
        const float f = halfToFloat(uint16_t(h));
        if (std::isnan(f)) {
            EXPECT_EQ((h >> 10) & 0x1fu, 0x1fu);
            EXPECT_NE(h & 0x3ffu, 0u);
            // NaN payloads are not kept, so the result is not compared with h; it only has to stay
            // a NaN and not turn into infinity.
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
        // The |= does not short-circuit, so c advances on each pass and stays in step with a and
        // b.
        differs |= x != c.next();
    }
    EXPECT_TRUE(differs);
    EXPECT_GT(highest, 32000);
    // Reseeding after 100000 draws has to bring back the first value of a new generator with that
    // seed.
    a.seed(7);
    paRand15 fresh(7);
    EXPECT_EQ(a.next(), fresh.next());
}

} // namespace
