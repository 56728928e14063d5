-- UTCTime, CDateTime and CDateTimeUtils as scripts see them. The harness sets
-- the clock to 2014-04-03 14:07:00 UTC and TZ to London's rules (BST, +1).
local U, D, Utils = native.UTCTime, native.CDateTime, native.CDateTimeUtils
local L = native.LargeInt
local function at(seconds) return U.FromLargeInt(L() + seconds) end

local now = U.now()
assert(tostring(now) == "1396534020", tostring(now))
assert(L.toNumber(U.toLargeInt(now)) == 1396534020)
assert(tostring(at(-1)) == "-1")

-- __sub is the right operand minus the left: 160 - 100 is -60 seconds
local d = at(160) - at(100)
assert(getmetatable(d) == native.Time)
assert(native.Time.ToMicroseconds(d) == -60000000, tostring(d))
assert(native.Time.ToMicroseconds(at(100) - at(160)) == 60000000)
assert(at(100) < at(160) and not (at(160) < at(100)) and at(-1) < at(0))

-- local time, summer time in April
local local_ = D(now)
assert(local_:getYear() == 2014 and local_:getMonth() == 4 and local_:getDay() == 3)
assert(local_:getHour() == 15 and local_:getMinute() == 7 and local_:getSecond() == 0)
assert(local_:getWeekDay() == 4)
assert(tostring(local_) == "THURSDAY - 2014/04/03 - 15:07:00", tostring(local_))
assert(U.__towatch(now) == "THURSDAY - 2014/04/03 - 15:07:00")
local winter = D(at(1388534400)) -- 2014-01-01 00:00 UTC, GMT
assert(winter:getHour() == 0 and winter:getDayOfYear() == 1 and winter:getWeekOfYear() == 0)
assert(D(at(1388534400 + 6 * 86400)):getWeekOfYear() == 1) -- January 7
assert(D(at(1393632000)):getDayOfYear() == 60) -- 2014-03-01
assert(D(at(1456790400)):getDayOfYear() == 61) -- 2016-03-01

-- the calendar arithmetic
assert(Utils.getDaysInMonth(2000, 2) == 29 and Utils.getDaysInMonth(1900, 2) == 28)
assert(Utils.getDaysInMonth(2016, 2) == 29 and Utils.getDaysInMonth(2014, 13) == -1)
assert(Utils.getDifferenceInMonths(2014, 3, 2013, 11) == 4)
assert(Utils.getDifferenceInDays(2014, 3, 2014, 1) == 59)
assert(Utils.getDifferenceInDays(2014, 1, 2013, 12) == 31)
assert(Utils.getDifferenceInDays(2014, 1, 2014, 3) == 0)
local y, m, day = Utils.addDaysToYearMonth(2014, 12, 31)
assert(y == 2015 and m == 1 and day == 1)
y, m, day = Utils.addDaysToYearMonth(2014, 2, 27)
assert(y == 2014 and m == 2 and day == 28)
y, m, day = Utils.addDaysToYearMonth(2014, 2, -3)
assert(y == 2014 and m == 2 and day == -2)

-- what scripts cannot do
expectError(function() return U() end)
expectError(function() return D() end)
expectError(function() return D(5) end, "UTCTime")
expectError(function() return Utils.addDaysToYearMonth(2014, 13, 5) end, "month 13 is outside 1 to 12")
expectError(function() return Utils.addDaysToYearMonth(2014, 0, 5) end, "outside 1 to 12")
expectError(function() return U.toLargeInt(5) end)
