#include "engine/core/time/paTime.h"

#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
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
    const double low = double(uint64_t(t.microseconds) & 0xFFFFFu) / 1000000.0;
    return double(high) + low;
}

// Scripts pass any number: NaN is no time, and what lies past the range
// saturates rather than converting out of range.
static int64_t saturatingMicroseconds(double microseconds)
{
    if (microseconds != microseconds)
        return 0;
    if (microseconds >= 9223372036854775807.0)
        return INT64_MAX;
    if (microseconds <= -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(microseconds);
}

Time Time::fromSeconds(double seconds)
{
    return Time{saturatingMicroseconds(double(float(seconds)) * 1000000.0)};
}

bool Time::fromSecondsChecked(double seconds, Time* out)
{
    const double microseconds = seconds * 1000000.0;
    // NaN fails both comparisons.
    if (!(microseconds >= -double(kMaxCheckedMicroseconds) && microseconds <= double(kMaxCheckedMicroseconds)))
        return false;
    out->microseconds = int64_t(microseconds);
    return true;
}

Time Time::lerp(double t, Time a, Time b)
{
    // The product is formed in single precision, as the interpolation always was.
    const int64_t offset = saturatingMicroseconds(float(int64_t(uint64_t(b.microseconds) - uint64_t(a.microseconds))) * float(t));
    return Time{int64_t(uint64_t(a.microseconds) + uint64_t(offset))};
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
    return Time{int64_t((counter % f) * 1000000u / f + (counter / f) * 1000000u)};
}

void formatTimeMicroseconds(Time time, char* out, int32_t size)
{
    int64_t q = time.microseconds / 1000000;
    int64_t r = time.microseconds - q * 1000000;
    const char* sign = "";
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

// ---------------------------------------------------------------- Lua class "Time"

paLuaClassInfo g_TimeClassInfo;

namespace {
// A number of seconds as microseconds: times 1,000,000, truncated toward zero.
int64_t secondsToMicroseconds(double seconds) { return truncateToInt64(seconds * 1000000.0); }

Time largeNegativeTime() { return Time{Time::kLargeNegativeTime}; }
Time maxTime() { return Time{Time::kMaxTime}; }

// The unsigned 32.32 fixed-point form: high word v truncated toward zero,
// low word the low 32 bits of v x 2^32 truncated toward zero.
uint64_t fixed32(double v)
{
    const uint64_t high = uint32_t(uint64_t(truncateToInt64(v)));
    const uint64_t low = uint32_t(uint64_t(truncateToInt64(v * 4294967296.0)));
    return (high << 32) | low;
}

// Bits 32 to 95 of the unsigned product a x b.
uint64_t mulHigh(uint64_t a, uint64_t b) { return uint64_t((unsigned __int128)a * b >> 32); }

// The two parts of the offset between now and target (see paTime.h).
std::tuple<Time, Time> calculateTimeOffset(Time now, Time target, Time base, Time floor, double f,
                                           paLuaOptional<float> limit)
{
    const uint64_t F = fixed32(1.0 - f);
    const uint64_t G = fixed32(f);
    const uint64_t x = uint64_t(now.microseconds) - uint64_t(target.microseconds);
    uint64_t second = uint64_t(base.microseconds) + mulHigh(x, F);
    uint64_t first = uint64_t(now.microseconds) - second;
    if (limit.present) {
        const uint64_t m = uint64_t(secondsToMicroseconds(double(limit.value)));
        const uint64_t cap = mulHigh(m, G);
        if (first - uint64_t(floor.microseconds) > cap) {
            first = uint64_t(floor.microseconds) + cap;
            second = uint64_t(now.microseconds) - first;
        }
    }
    return {Time{int64_t(first)}, Time{int64_t(second)}};
}

// A number may come first: whichever operand is not a number is the Time,
// and a number beside it is seconds.
Time timeAdd(lua_State* L, paLuaAny a, paLuaAny b)
{
    const bool numberFirst = lua_type(L, a.index) == LUA_TNUMBER;
    const int time = numberFirst ? b.index : a.index;
    const int other = numberFirst ? a.index : b.index;
    const Time t = luaCheckArgument<Time>(L, time);
    const int64_t offset = lua_type(L, other) == LUA_TNUMBER ? secondsToMicroseconds(lua_tonumber(L, other))
                                                             : luaCheckArgument<Time>(L, other).microseconds;
    return Time::add(t, Time{offset});
}

// Time - seconds is a Time; Time - Time is the seconds between them.
paLuaPushed timeSub(lua_State* L, Time t, paLuaAny other)
{
    if (lua_type(L, other.index) == LUA_TNUMBER)
        return paLuaPushed{luaPushValue(L, Time::subtract(t, Time{secondsToMicroseconds(lua_tonumber(L, other.index))}))};
    lua_pushnumber(L, Time::toSeconds(Time::subtract(t, luaCheckArgument<Time>(L, other.index))));
    return paLuaPushed{1};
}

} // namespace

void luaRegisterTime(paLuaTableScope& scope)
{
    luaBeginValueClass<Time>(scope, "Time")
        .function("CurrentTime", &currentTimeMicroseconds)
        .function("FromSeconds", &Time::fromSeconds)
        .function("FromMicroseconds", &Time::fromMicroseconds)
        .function("LargeNegativeTime", &largeNegativeTime)
        .function("MaxTime", &maxTime)
        .function("ToSeconds", &Time::toSeconds)
        .function("ToMicroseconds", &Time::toMicroseconds)
        .function("add", &Time::add)
        .function("subtract", &Time::subtract)
        .function("lerp", &Time::lerp)
        .function("max", &Time::max)
        .function("min", &Time::min)
        .function("CalculateTimeOffset", &calculateTimeOffset)
        .function("__add", &timeAdd)
        .function("__sub", &timeSub)
        .function("__unm", +[](Time t) { return Time::subtract(Time{0}, t); })
        .comparisons()
        .text(static_cast<paString (*)(Time)>(&formatTimeMicroseconds));
}
