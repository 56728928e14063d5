-- Marshalling conventions: ids, indices, optionals, strings.
local t = native.test
-- ids: 128 is nil; nil, absent and negative read as 128; low 8 bits
assert(t.idRoundTrip(nil) == nil)
assert(t.idRoundTrip() == nil)
assert(t.idToNumber(nil) == 128)
assert(t.idToNumber(-1) == 128)
assert(t.idToNumber(-5) == 128)
assert(t.idToNumber(300) == 44)
assert(t.idRoundTrip(0) == 0)
assert(t.idRoundTrip(127) == 127)
assert(t.idRoundTrip(128) == nil)
expectError(function() t.idToNumber("x") end, "number expected")
-- indices: 1-based in Lua, 0-based natively
assert(t.indexToNative(1) == 0)
assert(t.indexRoundTrip(1) == 1)
assert(t.indexRoundTrip(0) == 0)
-- optionals
assert(t.optionalInt() == nil)
assert(t.optionalInt(nil) == nil)
assert(t.optionalInt(0) == 0)
assert(t.optionalInt(-3) == -3)
expectError(function() t.optionalInt("x") end, "number expected")
-- strings
assert(t.stringRoundTrip("") == "")
assert(t.stringRoundTrip("a\0b\0") == "a\0b\0")
assert(t.stringLength("a\0b\0") == 4)
assert(t.stringRoundTrip(1.5) == "1.5")
expectError(function() t.stringLength(nil) end, "string expected, got nil")
