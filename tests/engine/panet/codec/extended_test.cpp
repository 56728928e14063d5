// The quantisers' integer form of the 80-bit extended arithmetic against this
// machine's long double (x86-64: the same format), operation by operation and
// through the quantisers, whose former long double code is kept here as the
// reference: any step that would now be coded differently shows.
#include "engine/panet/codec/detail/paExtended.h"
#include "engine/panet/codec/paQuantise.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

#if LDBL_MANT_DIG == 64
constexpr bool kHasX87LongDouble = true;
#else
constexpr bool kHasX87LongDouble = false;
#endif

// A small fixed-seed generator (xorshift64*): the sweeps are the same on every run.
struct ExtendedSweepRandom {
    uint64_t state;
    uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    int32_t below(int32_t n) { return int32_t(next() % uint64_t(n)); }
};

long double extendedAsLongDouble(const paExtended& x)
{
    const long double magnitude = std::ldexp((long double)x.significand, x.exponent);
    return x.negative ? -magnitude : magnitude;
}

// Bit-equal, zeros' signs included.
bool extendedSameLongDouble(long double a, long double b)
{
    return a == b && std::signbit(a) == std::signbit(b);
}

// A random significand: often with long runs of ones or zeros, where rounding
// carries and ties live.
uint64_t extendedSweepSignificand(ExtendedSweepRandom& random)
{
    uint64_t s = random.next();
    switch (random.below(4)) {
    case 0:
        s |= (uint64_t(1) << random.below(64)) - 1;
        break;
    case 1:
        s &= ~((uint64_t(1) << random.below(64)) - 1);
        break;
    default:
        break;
    }
    return s | (uint64_t(1) << 63);
}

paExtended extendedSweepValue(ExtendedSweepRandom& random, int32_t exponent)
{
    paExtended x;
    x.significand = extendedSweepSignificand(random);
    x.exponent = exponent;
    x.negative = random.below(2) == 0;
    return x;
}

// The reference is this machine's long double, which only x86-64's is.
class ExtendedArithmetic : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kHasX87LongDouble)
            GTEST_SKIP() << "the reference needs x87 long double";
    }
};

TEST_F(ExtendedArithmetic, OperationsRoundAsLongDoubleDoes)
{
    ExtendedSweepRandom random{0x9E3779B97F4A7C15ull};
    int32_t checked = 0;
    for (int32_t i = 0; i < 250000; ++i) {
        const paExtended a = extendedSweepValue(random, random.below(400) - 200);
        // Near exponents as often as far ones: cancellation and sticky bits.
        const int32_t distance = random.below(2) ? random.below(140) - 70 : random.below(400) - 200;
        paExtended b = extendedSweepValue(random, a.exponent + distance);
        if (random.below(16) == 0)
            b.significand = a.significand; // exact cancellation, ties
        const long double x = extendedAsLongDouble(a), y = extendedAsLongDouble(b);
        const struct {
            const char* name;
            paExtended got;
            long double want;
        } results[] = {
            {"+", a + b, x + y},
            {"-", a - b, x - y},
            {"*", a * b, x * y},
            {"/", a / b, x / y},
        };
        for (const auto& r : results) {
            ASSERT_TRUE(extendedSameLongDouble(extendedAsLongDouble(r.got), r.want))
                << std::hexfloat << x << " " << r.name << " " << y << ": " << extendedAsLongDouble(r.got)
                << " instead of " << r.want;
            ++checked;
        }
        ASSERT_EQ(compare(a, b), x < y ? -1 : (x > y ? 1 : 0));
    }
    EXPECT_EQ(checked, 1000000);
}

TEST_F(ExtendedArithmetic, ConversionsMatchLongDouble)
{
    ExtendedSweepRandom random{0xD1B54A32D192ED03ull};
    // Every float's exponent and sign with random fractions, both ways.
    for (uint32_t high = 0; high < 0x1FF; ++high) {
        if ((high & 0xFF) == 0xFF)
            continue; // infinities and NaNs are never converted
        for (int32_t i = 0; i < 256; ++i) {
            const uint32_t bits = (high << 23) | uint32_t(random.next() & 0x7FFFFF);
            float f;
            memcpy(&f, &bits, 4);
            const paExtended x = paExtended::fromFloat(f);
            ASSERT_TRUE(extendedSameLongDouble(extendedAsLongDouble(x), (long double)f)) << std::hexfloat << f;
            uint32_t back;
            const float g = x.toFloat();
            memcpy(&back, &g, 4);
            ASSERT_EQ(back, bits);
        }
    }
    // 80-bit values to floats: the whole float range and past both ends,
    // where halves, subnormals and overflow decide.
    for (int32_t i = 0; i < 400000; ++i) {
        const paExtended x = extendedSweepValue(random, random.below(300) - 63 - 170);
        const float got = x.toFloat(), want = float(extendedAsLongDouble(x));
        ASSERT_EQ(memcmp(&got, &want, 4), 0) << std::hexfloat << extendedAsLongDouble(x) << ": " << got
                                             << " instead of " << want;
    }
    for (uint64_t v : {uint64_t(0), uint64_t(1), uint64_t(3), uint64_t(1) << 63, UINT64_MAX, UINT64_MAX - 1}) {
        uint64_t back = 7;
        ASSERT_TRUE(paExtended::fromUInt64(v).truncToUInt64(&back));
        EXPECT_EQ(back, v);
    }
    for (int32_t i = 0; i < 100000; ++i) {
        paExtended x = extendedSweepValue(random, random.below(70) - 130);
        x.negative = false;
        uint64_t got = 0;
        ASSERT_TRUE(x.truncToUInt64(&got));
        ASSERT_EQ(got, uint64_t(extendedAsLongDouble(x)));
    }
    uint64_t unused = 0;
    EXPECT_FALSE((paExtended::fromUInt64(UINT64_MAX) * paExtended::fromUInt64(2)).truncToUInt64(&unused));
    EXPECT_FALSE(paExtended::fromFloat(-1.0f).truncToUInt64(&unused));
}

// ---- the quantisers' former long double form, the reference

uint64_t formerStepCount(float min, float max, float resolution)
{
    const long double steps = ((long double)max - (long double)min) / (long double)resolution;
    if (!(steps >= 1.0L) || std::isinf(steps))
        return 0;
    if (steps >= 18446744073709551615.0L)
        return UINT64_MAX;
    return uint64_t(steps);
}

float formerDequantize(uint64_t step, const range1D& range)
{
    const uint64_t steps = formerStepCount(range.min, range.max, range.resolution);
    if (steps == 0)
        return range.min;
    const long double min = range.min;
    return float(min + ((long double)range.max - min) * ((long double)step / (long double)steps));
}

uint64_t formerQuantize(float value, const range1D& range)
{
    float v = value;
    if (std::isnan(v) || v < range.min)
        v = range.min;
    if (v > range.max)
        v = range.max;
    const uint64_t steps = formerStepCount(range.min, range.max, range.resolution);
    if (steps == 0)
        return 0;
    const long double min = range.min;
    const long double span = (long double)range.max - min;
    const long double half = (((long double)steps * 2.0L * ((long double)v - min)) / span + 1.0L) * 0.5L;
    uint64_t s = uint64_t(half);
    if (s > steps)
        s = steps;
    if (range.roundUp && v > formerDequantize(s, range) && s < steps)
        ++s;
    return s;
}

float extendedSweepFloat(ExtendedSweepRandom& random)
{
    const uint32_t bits = uint32_t(random.next());
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Grids as the game declares them (a few metres to a few kilometres, at
// millimetres to metres), and others from random bits.
range1D extendedSweepRange(ExtendedSweepRandom& random)
{
    static const float kSpans[] = {1.0f, 2.0f, 3.5f, 10.0f, 100.0f, 250.0f, 500.0f, 1000.0f, 6.2831853f, 3.1415927f};
    static const float kResolutions[] = {0.001f, 0.01f, 0.1f, 0.5f, 0.25f, 0.05f, 0.0001f, 0.2f, 1.0f, 0.3f};
    range1D range{};
    if (random.below(3) != 0) {
        const float span = kSpans[random.below(10)] * float(1 + random.below(4));
        const float centre = random.below(2) ? 0.0f : span * (float(random.below(200)) / 100.0f - 1.0f);
        range.min = centre - span;
        range.max = centre + span;
        range.resolution = kResolutions[random.below(10)] * float(1 + random.below(3));
    } else {
        range.min = std::ldexp(float(random.below(2000)) - 1000.0f, random.below(40) - 20);
        range.max = range.min + std::ldexp(float(1 + random.below(1 << 20)), random.below(40) - 30);
        range.resolution = std::ldexp(1.0f + float(random.below(1 << 23)) / float(1 << 23), random.below(40) - 30);
    }
    range.roundUp = random.below(2) == 0;
    return range;
}

TEST_F(ExtendedArithmetic, StepCountsAreTheFormerLongDoubleOnes)
{
    ExtendedSweepRandom random{0x94D049BB133111EBull};
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, FLT_MIN, FLT_TRUE_MIN, FLT_MAX, -FLT_MAX,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 0.1f, 3.0e-39f, 1.0e30f};
    for (float a : specials)
        for (float b : specials)
            for (float c : specials)
                ASSERT_EQ(quantiseStepCount(a, b, c), formerStepCount(a, b, c)) << a << " " << b << " " << c;
    for (int32_t i = 0; i < 200000; ++i) {
        const range1D r = extendedSweepRange(random);
        ASSERT_EQ(quantiseStepCount(r.min, r.max, r.resolution), formerStepCount(r.min, r.max, r.resolution))
            << std::hexfloat << r.min << " " << r.max << " " << r.resolution;
        const float a = extendedSweepFloat(random), b = extendedSweepFloat(random), c = extendedSweepFloat(random);
        ASSERT_EQ(quantiseStepCount(a, b, c), formerStepCount(a, b, c))
            << std::hexfloat << a << " " << b << " " << c;
    }
}

TEST_F(ExtendedArithmetic, StepsAndValuesAreTheFormerLongDoubleOnes)
{
    ExtendedSweepRandom random{0xBF58476D1CE4E5B9ull};
    int64_t compared = 0;
    for (int32_t g = 0; g < 1200; ++g) {
        const range1D r = extendedSweepRange(random);
        const uint64_t steps = formerStepCount(r.min, r.max, r.resolution);
        for (int32_t i = 0; i < 150; ++i) {
            // Steps on the grid, their floats and each float's neighbours.
            const uint64_t step = steps == 0 ? 0 : (i < 4 ? uint64_t(i) * steps / 3 : random.next() % (steps + 1));
            const float value = formerDequantize(step, r);
            const float got = dequantizeFromRange(step, r);
            ASSERT_EQ(memcmp(&got, &value, 4), 0) << std::hexfloat << step << " of " << r.min << ".." << r.max;
            const float probes[] = {value, std::nextafter(value, -INFINITY), std::nextafter(value, INFINITY),
                                    r.min + (r.max - r.min) * float(random.next() % 10001) / 10000.0f,
                                    extendedSweepFloat(random)};
            for (float v : probes) {
                ASSERT_EQ(quantizeToRange(v, r), formerQuantize(v, r))
                    << std::hexfloat << v << " in " << r.min << ".." << r.max << " at " << r.resolution
                    << (r.roundUp ? " rounding up" : "");
                ++compared;
            }
        }
        const uint64_t past = steps + 1 + random.next() % 1000; // a peer's step beyond the grid
        const float got = dequantizeFromRange(past, r), want = formerDequantize(past, r);
        ASSERT_EQ(memcmp(&got, &want, 4), 0);
    }
    EXPECT_EQ(compared, 1200 * 150 * 5);
}

// Around every step of a few declared grids, 32 floats either side of the
// step's float, where the rounding decides: by hand (a minute or so).
TEST_F(ExtendedArithmetic, DISABLED_EveryStepOfDeclaredGridsQuantisesAsBefore)
{
    const range1D grids[] = {
        {-250.0f, 250.0f, 0.1f, false}, {-250.0f, 250.0f, 0.01f, true}, {0.0f, 10.0f, 0.5f, true},
        {-3.1415927f, 3.1415927f, 0.001f, false}, {-100.0f, 100.0f, 0.001f, true},
    };
    for (const range1D& r : grids) {
        const uint64_t steps = quantiseStepCount(r.min, r.max, r.resolution);
        for (uint64_t step = 0; step <= steps; ++step) {
            const float at = dequantizeFromRange(step, r);
            ASSERT_EQ(at, formerDequantize(step, r));
            float v = at;
            for (int32_t i = 0; i < 32; ++i)
                v = std::nextafter(v, -INFINITY);
            for (int32_t i = 0; i <= 64; ++i, v = std::nextafter(v, INFINITY))
                ASSERT_EQ(quantizeToRange(v, r), formerQuantize(v, r)) << std::hexfloat << v;
        }
    }
}

} // namespace
