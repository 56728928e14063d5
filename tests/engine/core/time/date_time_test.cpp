// UTCTime, CDateTime and the calendar arithmetic, natively and from scripts.
// Local time is checked in UTC and in a zone with summer time.
#include "engine/core/text/paString.h"
#include "engine/core/time/CDateTime.h"
#include "engine/core/time/CDateTimeUtils.h"
#include "engine/core/time/UTCTime.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "tests/support/env.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

// London's rules written out, so that no zone files are needed: GMT in
// winter, BST (+1) from 01:00 UTC on the last Sunday of March to 01:00 UTC on
// the last Sunday of October.
constexpr const char* kLondon = "GMT0BST,M3.5.0/1,M10.5.0";

// TZ for one scope; the C library rereads it on both sides.
class ScopedZone {
public:
    // The environment is changed in the initializer list, so tzset in the body already sees the
    // new zone.
    explicit ScopedZone(const char* zone) : m_env("TZ", zone) { tzset(); }

private:
    // Members are destroyed in reverse order of declaration, so this one must stay declared before
    // m_env. Swapped, the last tzset would read the test's zone again and leave it in force for
    // later tests.
    struct Reread {
        ~Reread() { tzset(); }
    } m_reread; // destroyed after m_env has put TZ back
    tvtest::ScopedEnv m_env;
};

// The clock `now` reads, for one scope.
int64_t g_fileTime = 0;
class ScopedClock {
public:
    // The clock is a plain function pointer, so the lambda cannot capture the time and reads it
    // from g_fileTime instead; the plus sign forces the conversion. Only the function is put back
    // afterwards, not g_fileTime, so use one such scope at a time.
    explicit ScopedClock(int64_t fileTime) : m_previous(setUtcFileTimeClock(+[] { return g_fileTime; }))
    {
        g_fileTime = fileTime;
    }
    ~ScopedClock() { setUtcFileTimeClock(m_previous); }

private:
    paFileTimeClock m_previous;
};

std::string text(const paString& s) { return s.c_str(); }

TEST(UtcTime, NowFromTheFileTimeClock)
{
    struct Case {
        int64_t fileTime;
        int64_t seconds;
    };
    // File times count steps of 100 ns, 10000000 to the second, from 1601. Seconds are (fileTime -
    // kUnixEpochFileTime) / 10000000: one step before the epoch gives 0, and 10000001 steps before
    // it give -1.
    const Case cases[] = {
        {kUnixEpochFileTime, 0},
        {kUnixEpochFileTime - 10000000, -1},
        {kUnixEpochFileTime - 1, 0}, // signed division rounds toward zero
        {kUnixEpochFileTime - 10000001, -1},
        {kUnixEpochFileTime + 9999999, 0},
        {kUnixEpochFileTime + 13965340200000000, 1396534020},
        {0, -11644473600}, // 1601-01-01
    };
    for (const Case& c : cases) {
        ScopedClock clock(c.fileTime);
        EXPECT_EQ(UTCTime::now().seconds, c.seconds) << c.fileTime;
    }
}

TEST(UtcTime, NowReadsTheRealTimeClock)
{
    // The fine real-time clock: time() reads the coarse one, which can lag a
    // second behind just after a second turns.
    const auto realSeconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return int64_t(ts.tv_sec);
    };
    // Readings before and after bracket the call, so the test holds even when a second turns in
    // between.
    const int64_t before = realSeconds();
    const int64_t now = UTCTime::now().seconds;
    const int64_t after = realSeconds();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(UtcTime, Text)
{
    EXPECT_EQ(text(UTCTime::toString(UTCTime{0})), "0");
    EXPECT_EQ(text(UTCTime::toString(UTCTime{-1})), "-1");
    EXPECT_EQ(text(UTCTime::toString(UTCTime{INT64_MIN})), "-9223372036854775808");
    EXPECT_EQ(text(UTCTime::toString(UTCTime{1396534020})), "1396534020");
}

// One local date and time, and the UTC offset London has then.
struct LocalCase {
    int year, month, day, hour, minute, second;
    int londonOffsetHours;
    // Counted from Sunday as 0, unlike dayOfWeekMondayFirst.
    int weekDay;
    const char* shortText;
    const char* longText;
};

// The short text uses a 12-hour clock without a leading zero on the hour, and midnight is 0, not
// 12: 00:05 is 0:05am, 12:05 is 12:05pm and 13:05 is 1:05pm. The long text keeps 24 hours and two
// digits.
const LocalCase kLocalCases[] = {
    {2014, 4, 3, 14, 7, 0, 1, 4, "03/04/2014 2:07pm", "THURSDAY - 2014/04/03 - 14:07:00"},
    {2014, 1, 1, 0, 5, 0, 0, 3, "01/01/2014 0:05am", "WEDNESDAY - 2014/01/01 - 00:05:00"},
    {2014, 7, 15, 12, 5, 9, 1, 2, "15/07/2014 12:05pm", "TUESDAY - 2014/07/15 - 12:05:09"},
    {2014, 7, 15, 13, 5, 0, 1, 2, "15/07/2014 1:05pm", "TUESDAY - 2014/07/15 - 13:05:00"},
    {2014, 12, 31, 23, 59, 59, 0, 3, "31/12/2014 11:59pm", "WEDNESDAY - 2014/12/31 - 23:59:59"},
    {2016, 2, 29, 11, 0, 0, 0, 1, "29/02/2016 11:00am", "MONDAY - 2016/02/29 - 11:00:00"},
    // Either side of the change to summer time (01:00 UTC, 30 March 2014).
    {2014, 3, 30, 0, 59, 59, 0, 0, "30/03/2014 0:59am", "SUNDAY - 2014/03/30 - 00:59:59"},
    {2014, 3, 30, 2, 0, 0, 1, 0, "30/03/2014 2:00am", "SUNDAY - 2014/03/30 - 02:00:00"},
    // And back (01:00 UTC, 26 October 2014): 01:30 BST, then 01:30 GMT.
    {2014, 10, 26, 1, 30, 0, 1, 0, "26/10/2014 1:30am", "SUNDAY - 2014/10/26 - 01:30:00"},
    {2014, 10, 26, 1, 30, 0, 0, 0, "26/10/2014 1:30am", "SUNDAY - 2014/10/26 - 01:30:00"},
    {1970, 1, 1, 0, 0, 0, 0, 4, "01/01/1970 0:00am", "THURSDAY - 1970/01/01 - 00:00:00"},
    {1969, 12, 31, 23, 59, 59, 0, 3, "31/12/1969 11:59pm", "WEDNESDAY - 1969/12/31 - 23:59:59"},
};

int64_t utcOf(const LocalCase& c, int offsetHours)
{
    tm fields{};
    fields.tm_year = c.year - 1900;
    fields.tm_mon = c.month - 1;
    fields.tm_mday = c.day;
    fields.tm_hour = c.hour;
    fields.tm_min = c.minute;
    fields.tm_sec = c.second;
    // timegm takes the fields as UTC, so the zone's lead is subtracted: 14:07 in London's summer
    // is 13:07 UTC. The two rows for 01:30 on 26 October thus become different instants, 00:30 and
    // 01:30 UTC, that show the same local time.
    return int64_t(timegm(&fields)) - offsetHours * 3600;
}

void checkLocalCases(bool london)
{
    for (const LocalCase& c : kLocalCases) {
        // In UTC the offset is 0, so the same wall-clock fields and texts serve as expectations
        // for both zones.
        const UTCTime time{utcOf(c, london ? c.londonOffsetHours : 0)};
        const CDateTime local(time);
        EXPECT_EQ(local.year, c.year) << c.longText;
        EXPECT_EQ(local.month, c.month) << c.longText;
        EXPECT_EQ(local.day, c.day) << c.longText;
        EXPECT_EQ(local.hour, c.hour) << c.longText;
        EXPECT_EQ(local.minute, c.minute) << c.longText;
        EXPECT_EQ(local.second, c.second) << c.longText;
        // UTCTime holds whole seconds, so there is no fraction to carry over.
        EXPECT_EQ(local.milliseconds, 0);
        EXPECT_EQ(local.dayOfWeek, c.weekDay) << c.longText;
        char longText[64];
        local.writeText(longText, sizeof longText);
        EXPECT_STREQ(longText, c.longText);
        // Takes the UTC time and converts it to local time itself, so it is checked in the current
        // zone too.
        EXPECT_EQ(text(formatDateTimeShort(time)), c.shortText);
    }
}

TEST(DateTime, LocalTimeInUtc)
{
    ScopedZone zone("UTC");
    checkLocalCases(false);
}

TEST(DateTime, LocalTimeWithSummerTime)
{
    ScopedZone zone(kLondon);
    checkLocalCases(true);
}

TEST(DateTime, OutsideTheCalendarIsAllZero)
{
    ScopedZone zone("UTC");
    // The last two values lie one second outside the accepted range, whose first and last seconds
    // are checked after the loop. The formatter still prints a text for such times, built from the
    // zero fields.
    for (int64_t seconds : {INT64_MAX, INT64_MIN, int64_t(-11644473601), int64_t(910670515200)}) {
        const CDateTime local{UTCTime{seconds}};
        EXPECT_EQ(local.year, 0) << seconds;
        EXPECT_EQ(local.month, 0) << seconds;
        EXPECT_EQ(local.getDayOfYear(), 0) << seconds;
        EXPECT_EQ(text(formatDateTimeShort(UTCTime{seconds})), "00/00/0000 0:00am");
    }
    EXPECT_EQ(CDateTime{UTCTime{-11644473600}}.year, 1601);
    EXPECT_EQ(CDateTime{UTCTime{910670515199}}.year, 30827);
}

TEST(DateTime, DayAndWeekOfYear)
{
    struct Case {
        int year, month, day;
        int dayOfYear;
        int weekOfYear;
    };
    // The day of the year starts at 1, and the week is that number divided by 7, rounded down,
    // whatever the weekday: day 6 is in week 0, day 7 in week 1, and day 365 in week 52.
    const Case cases[] = {
        {2014, 1, 1, 1, 0},    {2014, 1, 6, 6, 0},     {2014, 1, 7, 7, 1},     {2014, 2, 28, 59, 8},
        {2014, 3, 1, 60, 8},   {2016, 3, 1, 61, 8},    {2016, 2, 29, 60, 8},   {2014, 12, 31, 365, 52},
        {2016, 12, 31, 366, 52},
        // Leap years here are the years divisible by 4, centuries too.
        {1900, 3, 1, 61, 8},   {2100, 12, 31, 366, 52}, {2000, 3, 1, 61, 8},
    };
    for (const Case& c : cases) {
        // Filling the fields by hand keeps the time zone out of this check.
        CDateTime d;
        d.year = uint16_t(c.year);
        d.month = uint16_t(c.month);
        d.day = uint16_t(c.day);
        EXPECT_EQ(d.getDayOfYear(), c.dayOfYear) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(d.getWeekOfYear(), c.weekOfYear) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(DateTimeUtils, DaysInMonth)
{
    struct Case {
        int year, month, days;
    };
    // Here centuries follow the Gregorian rule, unlike in getDayOfYear: February has 28 days in
    // 1900 and 2100 but 29 in 2000 and 2400. A month outside 1 to 12 gives -1.
    const Case cases[] = {
        {2000, 2, 29}, {1900, 2, 28}, {2016, 2, 29}, {2014, 2, 28}, {2014, 13, -1}, {2014, 0, -1},
        {2014, -1, -1}, {2014, 1, 31}, {2014, 4, 30}, {2014, 12, 31}, {2100, 2, 28}, {2400, 2, 29},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDateTimeUtils::getDaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

TEST(DateTimeUtils, Differences)
{
    struct Case {
        int y1, m1, y2, m2;
        int months, days;
    };
    // The first pair is the later month. Days run from the first of one month to the first of the
    // other: January to March 2014 is 31 + 28 = 59. When the first pair is the earlier one, months
    // go negative but days are 0.
    const Case cases[] = {
        {2014, 3, 2014, 1, 2, 59},   {2014, 1, 2013, 12, 1, 31}, {2014, 1, 2014, 3, -2, 0},
        {2014, 5, 2014, 5, 0, 0},    {2016, 3, 2016, 2, 1, 29},  {2016, 3, 2016, 1, 2, 60},
        {2014, 12, 2014, 1, 11, 334}, {1900, 3, 1900, 2, 1, 28}, {2015, 1, 2014, 1, 12, 365},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDateTimeUtils::getDifferenceInMonths(c.y1, c.m1, c.y2, c.m2), c.months) << c.y1 << "-" << c.m1;
        EXPECT_EQ(CDateTimeUtils::getDifferenceInDays(c.y1, c.m1, c.y2, c.m2), c.days) << c.y1 << "-" << c.m1;
    }
}

TEST(DateTimeUtils, AddDaysToYearMonth)
{
    struct Case {
        int year, month, days;
        int toYear, toMonth, toDay;
    };
    // Counting starts at the first of the month, so 0 days gives day 1. A negative count does not
    // step back into earlier months: -5 gives day 1 - 5 = -4 with year and month unchanged. 146097
    // is the number of days in 400 Gregorian years, so adding it to January 2000 gives January
    // 2400; 59 more reach 29 February. In the last row, the 306 days left after two such cycles
    // run from March to the end of December.
    const Case cases[] = {
        {2014, 12, 31, 2015, 1, 1}, {2014, 2, 27, 2014, 2, 28}, {2014, 2, 28, 2014, 3, 1},
        {2016, 2, 28, 2016, 2, 29}, {2014, 1, 0, 2014, 1, 1},   {2014, 1, -5, 2014, 1, -4},
        {2014, 1, 365, 2015, 1, 1}, {2016, 1, 365, 2016, 12, 31}, {2014, 3, 30, 2014, 3, 31},
        {2000, 1, 146097, 2400, 1, 1}, {2000, 1, 146097 + 59, 2400, 2, 29},
        {2001, 3, 2 * 146097 + 306, 2802, 1, 1},
    };
    for (const Case& c : cases) {
        const auto [year, month, day] = CDateTimeUtils::addDaysToYearMonth(c.year, c.month, c.days);
        EXPECT_EQ(year, c.toYear) << c.year << "-" << c.month << " + " << c.days;
        EXPECT_EQ(month, c.toMonth) << c.year << "-" << c.month << " + " << c.days;
        EXPECT_EQ(day, c.toDay) << c.year << "-" << c.month << " + " << c.days;
    }
    // The largest count finishes at once and lands where counting would.
    const auto [year, month, day] = CDateTimeUtils::addDaysToYearMonth(2014, 1, INT32_MAX);
    // Converts the result back into a day count. The sum is made in 64 bits because adding the day
    // before subtracting 1 reaches INT32_MAX + 1.
    EXPECT_EQ(int64_t(CDateTimeUtils::getDifferenceInDays(year, month, 2014, 1)) + day - 1, INT32_MAX);
}

TEST(DateTimeUtils, DayOfWeekMondayFirst)
{
    // A Wednesday: 2 when Monday is 0, whereas CDateTime calls the same day 3.
    EXPECT_EQ(dayOfWeekMondayFirst(2014, 1, 1), 2);
    EXPECT_EQ(dayOfWeekMondayFirst(2001, 1, 1), 0);
    EXPECT_EQ(dayOfWeekMondayFirst(1970, 1, 1), 3);
    // Day by day over the whole range from a known Monday, 1601-01-01.
    int32_t expected = 0;
    for (int32_t year = 1601; year <= 2399; ++year)
        for (int32_t month = 1; month <= 12; ++month)
            for (int32_t day = 1; day <= CDateTimeUtils::getDaysInMonth(year, month); ++day) {
                // Stops at the first mismatch, since a slip would otherwise be repeated for the
                // rest of nearly 292000 days. Month lengths come from getDaysInMonth, so an error
                // there fails here as well.
                ASSERT_EQ(dayOfWeekMondayFirst(year, month, day), expected) << year << "-" << month << "-" << day;
                // Carried across month and year ends, so no date is worked out on its own.
                expected = (expected + 1) % 7;
            }
}

TEST(DateTimeScripting, Script)
{
    // Zone and clock are fixed before the script runs, so what it reads as now does not depend on
    // the machine. At that instant London is on summer time and its clocks show 15:07.
    ScopedZone zone(kLondon);
    ScopedClock clock(kUnixEpochFileTime + 13965340200000000); // 2014-04-03 14:07:00 UTC
    tvtest::LuaState L(luaRegisterLargeInt, luaRegisterTime, luaRegisterUTCTime, luaRegisterCDateTime,
                       luaRegisterCDateTimeUtils);
    // The shared checks are loaded into the state before the script, and the test ends here if
    // that fails.
    ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    EXPECT_EQ(tvtest::loadLuaSupport(L, "../../engine/core/time/scripts/dates.lua"), "");
}

} // namespace
