-- The Time value class.
local T = native.Time
local us = T.FromMicroseconds
assert(T.ToMicroseconds(T()) == 0)
-- ToSeconds divides its high part in single precision: close, not exact
assert(near(T.ToSeconds(us(1500000)), 1.5, 1e-6))
assert(near(T.ToSeconds(T.FromSeconds(3600)), 3600, 1e-3))
assert(T.ToSeconds(us(999999)) == 0.999999) -- below 2^20 the low part alone, exact
assert(T.ToMicroseconds(T.FromSeconds(0.1)) == 100000)
assert(T.ToMicroseconds(T.FromSeconds(-0.5)) == -500000)
assert(T.ToMicroseconds(us(-7)) == -7)
-- ToMicroseconds keeps the low 32 bits, signed
local big = T.add(T.add(us(2147483647), us(2147483647)), us(7)) -- 2^32 + 5 microseconds
assert(T.ToMicroseconds(big) == 5)
local half = T.add(us(2147483647), us(1)) -- 2^31 microseconds
assert(T.ToMicroseconds(half) == -2147483648)
-- arithmetic and comparisons
local t = us(1000000)
assert(T.ToMicroseconds(t + 0.5) == 1500000)
assert(T.ToMicroseconds(0.5 + t) == 1500000)
assert(T.ToMicroseconds(t - 0.25) == 750000)
assert(t - us(250000) == 0.75) -- below 2^20 microseconds: exact
assert(T.ToMicroseconds(t + t) == 2000000)
assert(T.ToMicroseconds(-t) == -1000000)
assert(t == us(1000000) and t ~= us(1))
assert(T.LargeNegativeTime() < T() and T() < T.MaxTime())
assert(T.MaxTime() > T.FromSeconds(1e9) and us(5) <= us(5))
assert(T.ToMicroseconds(T.max(us(3), us(-4))) == 3 and T.ToMicroseconds(T.min(us(3), us(-4))) == -4)
assert(T.ToMicroseconds(T.subtract(us(3), us(5))) == -2)
assert(T.ToMicroseconds(T.lerp(0.25, us(0), us(1000))) == 250)
assert(tostring(us(1500000)) == "1.500000")
assert(tostring(us(-500000)) == "-0.500000")
assert(T.__towatch(us(2)) == "0.000002")
assert(tostring(T.MaxTime()) == "9223372036854.775807")
assert(T.ToSeconds(T.CurrentTime()) > 0)
expectError(function() return t + "x" end, "Time expected")
expectError(function() return T.ToSeconds(1) end, "Time expected, got number")

-- CalculateTimeOffset: with f = 0 and no limit, second = base + (now - target)
local s = T.FromSeconds
local first, second = T.CalculateTimeOffset(s(10), s(4), s(1), s(0), 0)
assert(near(T.ToSeconds(second), 7, 1e-5) and near(T.ToSeconds(first), 3, 1e-5))
assert(T.ToMicroseconds(second) == 7000000 and T.ToMicroseconds(first) == 3000000)
-- f = 0.5 halves the offset; a limit of 2 s caps first at floor + 1 s
first, second = T.CalculateTimeOffset(s(10), s(4), s(1), s(0), 0.5)
assert(T.ToMicroseconds(second) == 4000000 and T.ToMicroseconds(first) == 6000000)
first, second = T.CalculateTimeOffset(s(10), s(4), s(1), s(0), 0.5, 2)
assert(T.ToMicroseconds(first) == 1000000 and T.ToMicroseconds(second) == 9000000)
-- a first below the floor is also replaced (unsigned comparison)
first, second = T.CalculateTimeOffset(s(10), s(4), s(1), s(8), 0.5, 2)
assert(T.ToMicroseconds(first) == 9000000 and T.ToMicroseconds(second) == 1000000)
