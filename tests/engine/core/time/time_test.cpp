#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "platform/sys/clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(Time, LerpTruncatesTheOffsetTowardZero)
{
    struct Case { double t; int64_t a, b, expected; };
    const Case cases[] = {
        {0.25, 0, 2000000, 500000},
        {0.3333, 0, 2000000, 666600},
        {0.5, 2000000, 0, 1000000},
        {1.0, -7, 7, 7},
        // Spans beyond the 32-bit range keep their offset (one hour here).
        {0.5, 0, 3600000000LL, 1800000000LL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Time::lerp(c.t, Time{c.a}, Time{c.b}).microseconds, c.expected) << c.t << " " << c.b;
}

// Scripts reach both conversions with any number.
TEST(Time, NonFiniteAndOutOfRangeSecondsSaturate)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double seconds; int64_t expected; };
    const Case cases[] = {{nan, 0}, {inf, INT64_MAX}, {-inf, INT64_MIN}, {1e300, INT64_MAX}, {-1e30, INT64_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(Time::fromSeconds(c.seconds).microseconds, c.expected) << c.seconds;
    EXPECT_EQ(Time::lerp(nan, Time{5}, Time{9}).microseconds, 5);
    EXPECT_EQ(Time::lerp(inf, Time{0}, Time{9}).microseconds, INT64_MAX);
}

TEST(Time, FormatsSecondsWithSixDecimals)
{
    struct Case { int64_t us; const char* text; };
    const Case cases[] = {
        {1500000, "1.500000"}, {-1500000, "-1.500000"}, {-2000000, "-2.000000"},
        {-500000, "-0.500000"}, {0, "0.000000"}, {7, "0.000007"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(formatTimeMicroseconds(Time{c.us}).c_str(), c.text);
}

TEST(Time, ConversionsFollowTheirBitRules)
{
    EXPECT_NEAR(Time::toSeconds(Time{1500000}), 1.5, 1e-8); // single-precision high part
    EXPECT_NEAR(Time::toSeconds(Time{3600000000LL}), 3600.0, 1e-4);
    EXPECT_EQ(Time::toMicroseconds(Time{(int64_t(1) << 32) + 5}), 5);
    EXPECT_EQ(Time::toMicroseconds(Time{int64_t(1) << 31}), INT32_MIN);
    EXPECT_EQ(Time::fromSeconds(0.1).microseconds, 100000);
    EXPECT_EQ(Time::fromMicroseconds(-3).microseconds, -3);
    EXPECT_TRUE(Time{Time::kLargeNegativeTime} < Time{0});
    EXPECT_EQ(Time::max(Time{-1}, Time{Time::kMaxTime}).microseconds, Time::kMaxTime);
}

int64_t g_fakeCounter = 0;
int64_t fakeCounter() { return g_fakeCounter; }

TEST(Time, CounterConversions)
{
    ASSERT_TRUE(paInitTimerFrequency());
    EXPECT_DOUBLE_EQ(countsToMilliseconds(getPerformanceFrequency()), 1000.0);
    plat::setPerfCounter(fakeCounter);
    g_fakeCounter = 25 * plat::kPerfFrequency + 1234567; // 25.1234567 s
    EXPECT_EQ(currentTimeMicroseconds().microseconds, 25123456);
    // Large counters do not overflow the microsecond product.
    g_fakeCounter = INT64_C(3000000000000000000);
    EXPECT_EQ(currentTimeMicroseconds().microseconds, INT64_C(300000000000000000));
    plat::setPerfCounter(nullptr);
}

} // namespace
