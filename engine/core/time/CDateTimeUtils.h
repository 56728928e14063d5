#pragma once
// The calendar arithmetic of the competition and career calendars
// (Gregorian leap years). Months are 1 to 12.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <tuple>

namespace CDateTimeUtils {
// -1 for a month outside 1 to 12.
int32_t getDaysInMonth(int32_t year, int32_t month);
// (y1 - y2) x 12 + m1 - m2.
int32_t getDifferenceInMonths(int32_t y1, int32_t m1, int32_t y2, int32_t m2);
// Days from the first of (y2, m2) to the first of (y1, m1); 0 when (y1, m1)
// is not later.
int32_t getDifferenceInDays(int32_t y1, int32_t m1, int32_t y2, int32_t m2);
// The date `days` days after the first of (year, month): year, month, day. A
// negative count gives a day of 0 or less in the same month. A month outside
// 1 to 12 is a fatal stop.
std::tuple<int32_t, int32_t, int32_t> addDaysToYearMonth(int32_t year, int32_t month, int32_t days);
} // namespace CDateTimeUtils

// The day of the week with 0 = Monday to 6 = Sunday.
int32_t dayOfWeekMondayFirst(int32_t year, int32_t month, int32_t day);

extern int32_t g_CDateTimeUtilsRegistration;
// Binds the namespace table "CDateTimeUtils".
void luaRegisterCDateTimeUtils(paLuaTableScope& scope);
