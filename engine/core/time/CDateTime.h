#pragma once
// A timestamp broken down into local calendar fields, always local time.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class paString;
struct UTCTime;

struct CDateTime {
    uint16_t year = 0;
    uint16_t month = 0;     // 1 to 12
    uint16_t dayOfWeek = 0; // 0 = Sunday to 6 = Saturday
    uint16_t day = 0;       // 1 to 31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;

    CDateTime() = default;
    explicit CDateTime(UTCTime time);

    // 1 for January 1. Leap years here are the years divisible by 4, unlike
    // the rest of the calendar code; scripts rely on it.
    int32_t getDayOfYear() const;
    // getDayOfYear / 7: 0 for January 1 to 6.
    int32_t getWeekOfYear() const { return getDayOfYear() / 7; }
    // "SUNDAY - 2014/04/03 - 14:07:00".
    int32_t writeText(char* out, int32_t capacity) const;
};

PA_LUA_VALUE_CLASS(CDateTime, g_CDateTimeClassInfo);
// Binds "CDateTime", constructed from a UTCTime.
void luaRegisterCDateTime(paLuaTableScope& scope);
