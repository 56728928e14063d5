/*
 * Turns performance-counter readings into microsecond times and converts, blends and prints those
 * times. The counter conversions share g_frequency, which starts at the platform constant and is
 * replaced by paInitTimerFrequency; a false result there means 0, which they cannot divide by.
 */
#include "engine/core/paTime.h"

#include "engine/core/paString.h"
#include "platform/sys/clock.h"

#include <cinttypes>
#include <cstdio>

namespace {
uint64_t g_frequency = uint64_t(plat::kPerfFrequency);
}

double Time::toSeconds(Time t)
{
    // Split so the microseconds of large times survive the single-precision step.
    const float high = float(t.microseconds >> 20) / 0.95367431640625f;
    // The shift rounds down and the mask is never negative, so negative times add up too: -1 gives
    // -1.048576 + 1.048575.
    const double low = double(uint64_t(t.microseconds) & 0xFFFFFu) / 1000000.0;
    return double(high) + low;
}

Time Time::fromSeconds(double seconds)
{
    return Time{int64_t(double(float(seconds)) * 1000000.0)};
}

Time Time::lerp(double t, Time a, Time b)
{
    // The product is formed in single precision, as the interpolation always was.
    const int64_t offset = int64_t(float(b.microseconds - a.microseconds) * float(t));
    return Time{a.microseconds + offset};
}

uint64_t readPerformanceCounter()
{
    return uint64_t(plat::perfCounter());
}

uint64_t getPerformanceFrequency()
{
    return uint64_t(plat::perfFrequency());
}

bool paInitTimerFrequency()
{
    g_frequency = getPerformanceFrequency();
    return g_frequency != 0;
}

double countsToMilliseconds(uint64_t counts)
{
    return double(counts * 1000000u / g_frequency) * 0.001;
}

Time currentTimeMicroseconds()
{
    const uint64_t counter = readPerformanceCounter();
    const uint64_t f = g_frequency;
    // Whole seconds are scaled apart from the remainder so a large counter does not overflow:
    // 25000000 at 10000000 per second gives 500000 + 2000000.
    return Time{int64_t((counter % f) * 1000000u / f + (counter / f) * 1000000u)};
}

void formatTimeMicroseconds(Time time, char* out, int32_t size)
{
    int64_t q = time.microseconds / 1000000;
    int64_t r = time.microseconds - q * 1000000;
    const char* sign = "";
    // The sign is printed separately because -500000 has q = 0, which alone would lose the minus.
    if (r < 0 || q < 0) {
        sign = "-";
        q = -q;
        r = -r;
    }
    snprintf(out, size_t(size), "%s%" PRId64 ".%06" PRId64, sign, q, r);
}

paString formatTimeMicroseconds(Time time)
{
    char text[48];
    formatTimeMicroseconds(time, text, sizeof text);
    return paString::fromCString(text);
}
