#pragma once
// Wall-clock timestamps: whole seconds of Unix time (signed), as saves and
// online records store them. Elapsed game time is `Time` instead.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class paString;
struct CDateTime;

struct UTCTime {
    int64_t seconds = 0;

    // The real-time clock, from its 100-nanosecond file time.
    static UTCTime now();
    // Broken down into local calendar fields (TZ and its summer-time rules).
    static CDateTime toLocalSystemTime(UTCTime time);
    // "%lld" of the seconds.
    static paString toString(UTCTime time);
};

// 100-nanosecond intervals since 1601-01-01 UTC.
using paFileTimeClock = int64_t (*)();
constexpr int64_t kUnixEpochFileTime = 116444736000000000;
// Replaces the clock that `now` reads (null: the system's) and returns the
// previous one, so that tests decide what time it is.
paFileTimeClock setUtcFileTimeClock(paFileTimeClock clock);

// The local time as "dd/mm/yyyy h:mmam": a 12-hour clock on which midnight
// reads 0 and noon 12.
paString formatDateTimeShort(UTCTime time);

PA_LUA_VALUE_CLASS(UTCTime, g_UTCTimeClassInfo);
// Binds "UTCTime" (no script constructor).
void luaRegisterUTCTime(paLuaTableScope& scope);
