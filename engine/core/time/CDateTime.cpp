/*
 * Breaks a UTC time into local calendar fields and offers them to Lua scripts as a value class.
 * The constructor converts through UTCTime::toLocalSystemTime; the day count and the text are then
 * derived from the stored fields alone.
 */
#include "engine/core/time/CDateTime.h"

#include "engine/core/time/UTCTime.h"
#include "engine/luabind/paLuaBind.h"

#include <cstdio>

namespace {
constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr const char* kDayNames[7] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};
} // namespace

CDateTime::CDateTime(UTCTime time) : CDateTime(UTCTime::toLocalSystemTime(time)) {}

int32_t CDateTime::getDayOfYear() const
{
    int32_t days = day;
    // Sums the full months before this one; the bound of 12 keeps the index inside the table. For
    // 3 March 2024: 3 + 31 + 28 = 62, and the leap day below makes 63.
    for (int32_t m = 1; m < month && m <= 12; ++m)
        days += kMonthDays[m - 1];
    if (month > 2 && year % 4 == 0)
        ++days;
    return days;
}

int32_t CDateTime::writeText(char* out, int32_t capacity) const
{
    const char* name = dayOfWeek < 7 ? kDayNames[dayOfWeek] : "";
    // snprintf returns the length of the full text even when capacity cut it, so the result can
    // exceed what was stored.
    return int32_t(snprintf(out, size_t(capacity), "%s - %04d/%02d/%02d - %02d:%02d:%02d", name, year, month, day,
                            hour, minute, second));
}

// ---------------------------------------------------------------- Lua class "CDateTime"

paLuaClassInfo g_CDateTimeClassInfo;

namespace {
// The fields are plain data, so these functions give the binding something to call.
int32_t getYear(const CDateTime& d) { return d.year; }
int32_t getMonth(const CDateTime& d) { return d.month; }
int32_t getDay(const CDateTime& d) { return d.day; }
int32_t getHour(const CDateTime& d) { return d.hour; }
int32_t getMinute(const CDateTime& d) { return d.minute; }
int32_t getSecond(const CDateTime& d) { return d.second; }
int32_t getWeekDay(const CDateTime& d) { return d.dayOfWeek; }
int32_t text(char* out, int32_t capacity, const CDateTime& d) { return d.writeText(out, capacity); }
} // namespace

void luaRegisterCDateTime(paLuaTableScope& scope)
{
    luaBeginValueClass<CDateTime>(scope, "CDateTime", 1, luaConstructValue<CDateTime, UTCTime>)
        .method("getYear", &getYear)
        .method("getMonth", &getMonth)
        .method("getDay", &getDay)
        .method("getHour", &getHour)
        .method("getMinute", &getMinute)
        .method("getSecond", &getSecond)
        .method("getWeekDay", &getWeekDay)
        .method("getDayOfYear", &CDateTime::getDayOfYear)
        .method("getWeekOfYear", &CDateTime::getWeekOfYear)
        .toString<63>(&text);
}
