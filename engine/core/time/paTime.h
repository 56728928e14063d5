#pragma once
// Time as a signed 64-bit count of microseconds, and the clock helpers that
// turn the performance counter into it.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class paString;

struct Time {
    int64_t microseconds = 0;

    static constexpr int64_t kMaxTime = INT64_MAX;
    static constexpr int64_t kLargeNegativeTime = -(int64_t(1) << 62);

    static double toSeconds(Time t);
    static Time fromSeconds(double seconds);
    // The most a checked conversion gives: 2^62 microseconds either way.
    static constexpr int64_t kMaxCheckedMicroseconds = int64_t(1) << 62;
    // seconds x 1,000,000 truncated toward zero, in double precision; false
    // (out untouched) for a number that is not finite or lies beyond
    // kMaxCheckedMicroseconds. Seconds that scripts give pass through it.
    static bool fromSecondsChecked(double seconds, Time* out);
    static Time fromMicroseconds(int32_t n) { return Time{n}; }
    static int32_t toMicroseconds(Time t) { return int32_t(uint32_t(uint64_t(t.microseconds))); }
    static Time add(Time a, Time b) { return Time{int64_t(uint64_t(a.microseconds) + uint64_t(b.microseconds))}; }
    static Time subtract(Time a, Time b) { return Time{int64_t(uint64_t(a.microseconds) - uint64_t(b.microseconds))}; }
    static Time max(Time a, Time b) { return a.microseconds >= b.microseconds ? a : b; }
    static Time min(Time a, Time b) { return a.microseconds <= b.microseconds ? a : b; }
    // a + (b - a) * t, the offset truncated toward zero. The offset is kept in
    // 64 bits so spans beyond about 35 minutes interpolate correctly.
    static Time lerp(double t, Time a, Time b);

    bool operator==(const Time& o) const { return microseconds == o.microseconds; }
    bool operator<(const Time& o) const { return microseconds < o.microseconds; }
    bool operator<=(const Time& o) const { return microseconds <= o.microseconds; }
};

uint64_t readPerformanceCounter();
uint64_t getPerformanceFrequency();
// Caches the counter frequency for the conversions below.
bool paInitTimerFrequency();
// counts x 1,000,000 / frequency (unsigned 64-bit), in milliseconds.
double countsToMilliseconds(uint64_t counts);
// The performance counter in microseconds (origin: the system's, not the program's).
Time currentTimeMicroseconds();
// "%s%lld.%06lld": sign, whole seconds and microseconds of the absolute value.
paString formatTimeMicroseconds(Time time);
// The same text into a caller buffer (48 bytes hold any time).
void formatTimeMicroseconds(Time time, char* out, int32_t size);

PA_LUA_VALUE_CLASS(Time, g_TimeClassInfo);

// Binds "Time": its constructors, conversions, arithmetic and comparisons.
void luaRegisterTime(paLuaTableScope& scope);
