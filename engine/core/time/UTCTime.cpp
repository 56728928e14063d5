#include "engine/core/time/UTCTime.h"

#include "engine/core/text/paString.h"
#include "engine/core/time/CDateTime.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace {

int64_t systemFileTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return kUnixEpochFileTime + int64_t(now.tv_sec) * 10000000 + int64_t(now.tv_nsec) / 100;
}

paFileTimeClock s_clock = systemFileTime;

// What the calendar code can break down: 1601 to 30827, as file times allow.
constexpr int64_t kEarliestSeconds = -11644473600;
constexpr int64_t kLatestSeconds = 910670515199;

} // namespace

paFileTimeClock setUtcFileTimeClock(paFileTimeClock clock)
{
    const paFileTimeClock previous = s_clock;
    s_clock = clock ? clock : systemFileTime;
    return previous;
}

UTCTime UTCTime::now()
{
    // Signed division: the fraction of a second before 1970 rounds toward zero.
    const int64_t sinceEpoch = int64_t(uint64_t(s_clock()) - uint64_t(kUnixEpochFileTime));
    return UTCTime{sinceEpoch / 10000000};
}

CDateTime UTCTime::toLocalSystemTime(UTCTime time)
{
    CDateTime result;
    if (time.seconds < kEarliestSeconds || time.seconds > kLatestSeconds)
        return result;
    const time_t seconds = time_t(time.seconds);
    tm local{};
    if (!localtime_r(&seconds, &local))
        return result;
    const int year = local.tm_year + 1900;
    if (year < 1601 || year > 30827) // the zone's offset took it outside
        return result;
    result.year = uint16_t(year);
    result.month = uint16_t(local.tm_mon + 1);
    result.dayOfWeek = uint16_t(local.tm_wday);
    result.day = uint16_t(local.tm_mday);
    result.hour = uint16_t(local.tm_hour);
    result.minute = uint16_t(local.tm_min);
    result.second = uint16_t(local.tm_sec > 59 ? 59 : local.tm_sec);
    return result;
}

paString UTCTime::toString(UTCTime time)
{
    char text[32];
    snprintf(text, sizeof text, "%" PRId64, time.seconds);
    return paString::fromCString(text);
}

paString formatDateTimeShort(UTCTime time)
{
    const CDateTime local = UTCTime::toLocalSystemTime(time);
    const int hour = local.hour < 13 ? local.hour : local.hour - 12;
    char text[48];
    snprintf(text, sizeof text, "%02d/%02d/%04d %d:%02d%s", local.day, local.month, local.year, hour, local.minute,
             local.hour < 12 ? "am" : "pm");
    return paString::fromCString(text);
}

// ---------------------------------------------------------------- Lua class "UTCTime"

paLuaClassInfo g_UTCTimeClassInfo;

namespace {
UTCTime fromLargeInt(int64_t value) { return UTCTime{value}; }
int64_t toLargeInt(UTCTime time) { return time.seconds; }

// The right operand minus the left, in microseconds: scripts written against
// this order depend on it.
Time rightMinusLeft(UTCTime a, UTCTime b)
{
    return Time{int64_t((uint64_t(b.seconds) - uint64_t(a.seconds)) * 1000000u)};
}

bool earlier(UTCTime a, UTCTime b) { return a.seconds < b.seconds; }

int32_t localText(char* out, int32_t capacity, const UTCTime& time)
{
    return UTCTime::toLocalSystemTime(time).writeText(out, capacity);
}
} // namespace

void luaRegisterUTCTime(paLuaTableScope& scope)
{
    luaBeginValueClass<UTCTime>(scope, "UTCTime", 0, nullptr, false)
        .function("now", &UTCTime::now)
        .function("FromLargeInt", &fromLargeInt)
        .function("toLargeInt", &toLargeInt)
        .function("__sub", &rightMinusLeft)
        .function("__lt", &earlier)
        .toString(&UTCTime::toString)
        .toWatch<63>(&localText);
}
