-- Random and CNormalRandom as scripts see them.
local R = native.Random
local N = native.CNormalRandom

-- the same seed gives the same sequence, in the object and the functional form
local a, b = R(12345), R(12345)
for _ = 1, 50 do assert(a:next(6) == b:next(6)) end
local value, state = R.nextRandom(0)
assert(state == 1037688915, state)
assert(near(value, 1037688915 / 2147483647, 1e-7))
assert(select(2, R.nextRandom(state)) == 139659065)
assert(R(0):next() == value) -- both in single precision
-- a seed is any 32-bit value
assert(R(4294967295):next() == R(-1):next())

-- the object changes in place
local r = R(0)
r:next()
assert(select(2, R.nextRandom(1037688915)) == 139659065)
assert(r:randomInteger(1000000000) == 139659065)

-- next(r, n) gives 1 to n; next(r, a, b) a to b; next(r, nil, b) 0 to b
local seen, seenRange, seenZero = {}, {}, {}
r = R(1)
for _ = 1, 3000 do
    local x = r:next(6)
    assert(x >= 1 and x <= 6 and x == math.floor(x), x)
    seen[x] = true
    local y = r:next(3, 5)
    assert(y >= 3 and y <= 5 and y == math.floor(y), y)
    seenRange[y] = true
    local z = r:next(nil, 2)
    assert(z >= 0 and z <= 2, z)
    seenZero[z] = true
    local f = r:next()
    assert(f >= 0 and f <= 1, f)
end
for i = 1, 6 do assert(seen[i], i) end
assert(seenRange[3] and seenRange[4] and seenRange[5])
assert(seenZero[0] and seenZero[2])
-- the widest bounds do not wrap
assert(R(0):next(-2147483648, 2147483647) == -2147483648 + 1037688915)
-- an empty range is an error, not a division by zero
expectError(function() return r:next(0) end, "empty")
expectError(function() return r:next(5, 4) end, "empty")
expectError(function() return r:randomInteger(0) end, "empty")
assert(R(0):randomInteger(10) == 5)

-- the ends of the unit range
assert(R(-1139343669):randomFloat() == 1)
assert(R(559108117):randomFloat() == 0)
assert(R(-1139343669):randomBool() == true and R(559108117):randomBool() == false)

-- seeds from time
assert(R.FromTimeValue(native.Time.FromMicroseconds(12345)):next(6) == R(12345):next(6))
assert(getmetatable(R.FromSystemTime()) == R)
expectError(function() return R.FromTimeValue(5) end, "Time")

-- the float seed round trip
local g = R(77)
for _ = 1, 500 do
    local seed = g:nextAsSeed()
    assert(seed >= 0 and seed < 8388608, seed)
    assert(R.seedFromFloat(seed / 8388608) == seed)
end
assert(R.seedFromFloat(-0.5) == -4194304)
expectError(function() return R.seedFromFloat(1e10) end, "outside")
expectError(function() return R.seedFromFloat(0 / 0) end, "outside")
expectError(function() return R.next(5) end, "Random")

-- normal draws: deviation 0 gives the mean; each draw steps twice
local n = N(4.5, 0)
r = R(3)
for _ = 1, 100 do assert(n:next(r) == 4.5) end
local r1, r2 = R(8), R(8)
N(0, 1):next(r1)
r2:next()
r2:next()
assert(r1:next() == r2:next())
expectError(function() return N(1) end, "number")
expectError(function() return n:next(5) end, "Random")
