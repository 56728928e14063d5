-- Value classes: CTestVec (16-byte aligned), LargeInt and the bit masks.
local V = native.CTestVec
local v = V(1, 2, 3)
assert(v.x == 1 and v.y == 2 and v.z == 3)
local _, misalign = native.test.userdataWords(v)
assert(misalign == 0, "aligned storage")
-- each push is a new copy
local w = native.test.vecScaled(v, 2)
assert(w.x == 2 and w.y == 4 and w.z == 6)
assert(v.x == 1)
assert(native.test.vecSum(v) == 6)
v.x = 5
assert(native.test.vecSum(v) == 10)
-- a pointer argument reaches the instance inside the userdata
native.test.setPointer(v, 9)
assert(v.x == 9)
-- too few constructor arguments arrive as nil
local short = V(7)
assert(short.x == 7 and short.y == 0 and short.z == 0)
expectError(function() native.test.vecSum({}) end, "CTestVec expected, got table")
expectError(function() native.test.vecSum(native.LargeInt()) end, "CTestVec expected, got userdata")

-- LargeInt
local L = native.LargeInt
local zero = L()
assert(L.toNumber(zero) == 0)
assert(tostring(zero) == "0")
assert(L.toNumber(L.FromNumber(16777217)) == 16777216)
assert(L.toNumber(L.FromNumber(-2.9)) == -2)
local big = L.FromNumber(2 ^ 40)
assert(tostring(big) == "1099511627776")
assert(L.__towatch(big) == "LargeInt: 0x10000000000")
assert(L.__towatch(L.FromNumber(1000000)) == "LargeInt: 1000000")
assert(L.__towatch(L.FromNumber(-1000001)) == "LargeInt: 0xFFFFFFFFFFF0BDBF")
assert(tostring(big + 1) == "1099511627777")
assert(tostring(big + 1.9) == "1099511627777")
assert(tostring(big - big) == "0")
assert(tostring(-big) == "-1099511627776")
assert(big + 0 == big)
assert(big > L.FromNumber(5) and L.FromNumber(5) <= L.FromNumber(5))
assert(not (big < big))
local lowHigh = L.FromLowHigh(L.FromNumber(7), L.FromNumber(1))
assert(L.toNumber(lowHigh) == 2 ^ 32 + 7)
local lmh = L.FromLowMidHigh(L.FromNumber(1), L.FromNumber(0x12345), L.FromNumber(0x10002))
assert(L.toNumber(lmh) == 1 + 0x2345 * 2 ^ 32 + 2 * 2 ^ 48)
-- 64-bit native integers cross as LargeInt
assert(tostring(native.test.largeIntTimesTwo(big)) == "2199023255552")
assert(tostring(native.test.largeIntFromWords(1, 1)) == "4294967297")
-- wrapping arithmetic
local max = native.test.largeIntFromWords(0xFFFFFFFF, 0x7FFFFFFF)
assert(tostring(max) == "9223372036854775807")
assert(tostring(max + 1) == "-9223372036854775808")
expectError(function() return big + {} end, "LargeInt expected")

-- bit masks: no script constructor, testBit counts the low bits of n
assert(getmetatable(native.CBitMask32) == nil or getmetatable(native.CBitMask32).__call == nil)
expectError(function() return native.CBitMask32() end)
local t = native.test
local m32 = t.mask32(0x80000005)
assert(getmetatable(m32) == native.CBitMask32)
assert(m32:testBit(0) and not m32:testBit(1) and m32:testBit(2))
assert(m32:testBit(31) and m32:testBit(-1) and m32:testBit(32))
local m64 = t.mask64(0, 0x80000000)
assert(m64:testBit(63) and not m64:testBit(31) and not m64:testBit(0))
assert(t.mask16(0x8000):testBit(15) and t.mask16(0x8000):testBit(-1))
assert(t.mask8(0x81):testBit(7) and t.mask8(0x81):testBit(8) and not t.mask8(0x81):testBit(1))
expectError(function() m32:testBit("x") end, "number expected")
expectError(function() m32.testBit(m64, 1) end, "CBitMask32 expected")
