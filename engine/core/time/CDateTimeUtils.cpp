/*
 * Does calendar arithmetic on years, months and days in the Gregorian calendar and offers part of
 * it to Lua. Day differences and weekdays go through one day number counted from 1970-01-01, while
 * adding days walks month by month. Intermediate values are 64-bit, and results that may not fit
 * are wrapped to 32 bits at the end.
 */
#include "engine/core/time/CDateTimeUtils.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"

namespace {

bool isGregorianLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t wrapToInt32(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }

// Rounds down where C++ division rounds towards zero, so month index -1 falls in year -1 and not
// in year 0.
int64_t floorDivide(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Days from 1970-01-01 to the first of the month numbered year x 12 + month - 1.
int64_t daysToMonthStart(int64_t monthIndex)
{
    int64_t year = floorDivide(monthIndex, 12);
    const int64_t month = monthIndex - year * 12 + 1;
    // Years are counted from March here, which puts the leap day at the very end; January and
    // February belong to the year before.
    year -= month <= 2;
    const int64_t era = floorDivide(year, 400);
    const int64_t yearOfEra = year - era * 400;
    // Days from 1 March to the start of the month: April gives (153 + 2) / 5 = 31 and May (306 +
    // 2) / 5 = 61.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // The constant is the day count from 1 March of year 0 to 1970-01-01. January 1970 has era 4
    // and day 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

constexpr int32_t kDaysIn400Years = 146097;

} // namespace

int32_t CDateTimeUtils::getDaysInMonth(int32_t year, int32_t month)
{
    constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return -1;
    return month == 2 && isGregorianLeap(year) ? 29 : kDays[month - 1];
}

int32_t CDateTimeUtils::getDifferenceInMonths(int32_t y1, int32_t m1, int32_t y2, int32_t m2)
{
    return wrapToInt32((int64_t(y1) - y2) * 12 + m1 - m2);
}

int32_t CDateTimeUtils::getDifferenceInDays(int32_t y1, int32_t m1, int32_t y2, int32_t m2)
{
    const int64_t months = (int64_t(y1) - y2) * 12 + m1 - m2;
    if (months <= 0)
        return 0;
    // The lengths of the months before (y1, m1), as many as lie between.
    const int64_t end = int64_t(y1) * 12 + m1 - 1;
    // Here end - months is the index of (y2, m2). From January to March 2024 this gives 31 + 29 =
    // 60.
    return wrapToInt32(daysToMonthStart(end) - daysToMonthStart(end - months));
}

std::tuple<int32_t, int32_t, int32_t> CDateTimeUtils::addDaysToYearMonth(int32_t year, int32_t month, int32_t days)
{
    int64_t y = year;
    int32_t m = month;
    if (m < 1 || m > 12)
        paFatal("addDaysToYearMonth: month %d is outside 1 to 12", int(month));
    // Four hundred years hold the same number of days from any month on.
    if (days > kDaysIn400Years) {
        // Removing whole cycles first bounds the walk below to 4800 months.
        const int32_t cycles = days / kDaysIn400Years;
        days -= cycles * kDaysIn400Years;
        y += int64_t(cycles) * 400;
    }
    while (days > 0) {
        // The remainder plus 2000 lies between 1601 and 2399, so the narrowing cast cannot lose
        // anything.
        const int32_t length = getDaysInMonth(int32_t(y % 400) + 2000, m); // leap years repeat every 400
        if (days < length)
            break;
        days -= length;
        if (++m > 12) {
            m = 1;
            ++y;
        }
    }
    // The remaining days are an offset from the first of the month: January 2024 plus 31 days
    // gives 1 February.
    return {wrapToInt32(y), m, days + 1};
}

int32_t dayOfWeekMondayFirst(int32_t year, int32_t month, int32_t day)
{
    // 1970-01-01 was a Thursday (3 counting from Monday).
    const int64_t days = daysToMonthStart(int64_t(year) * 12 + month - 1) + day - 1;
    // Adding 7 corrects the negative remainder of earlier dates: 1969-12-28 has day number -4,
    // giving -1 and then 6, a Sunday.
    return int32_t(((days + 3) % 7 + 7) % 7);
}

// ---------------------------------------------------------------- Lua table "CDateTimeUtils"

PA_LUA_REGISTRATION(luaRegisterCDateTimeUtils, g_CDateTimeUtilsRegistration);

namespace {
// A month outside 1 to 12 would never leave the month-by-month walk.
std::tuple<int32_t, int32_t, int32_t> addDaysChecked(lua_State* L, int32_t year, int32_t month, int32_t days)
{
    // Raises a Lua error for the script before the fatal stop in addDaysToYearMonth can be
    // reached.
    if (month < 1 || month > 12)
        luaL_error(L, "addDaysToYearMonth: month %d is outside 1 to 12", int(month));
    return CDateTimeUtils::addDaysToYearMonth(year, month, days);
}
} // namespace

void luaRegisterCDateTimeUtils(paLuaTableScope& scope)
{
    paLuaTableScope table = scope.openSubTable("CDateTimeUtils");
    luaAddFunction(table, "getDaysInMonth", &CDateTimeUtils::getDaysInMonth);
    luaAddFunction(table, "getDifferenceInMonths", &CDateTimeUtils::getDifferenceInMonths);
    luaAddFunction(table, "getDifferenceInDays", &CDateTimeUtils::getDifferenceInDays);
    luaAddFunction(table, "addDaysToYearMonth", &addDaysChecked);
}
