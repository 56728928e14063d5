-- Class tables, methods, properties and fields from the script side.
local b = native.CTestBase.create(5)
assert(b:getValue() == 5)
assert(b:add(1, 2) == 8)
assert(b.value == 5)
b.value = 12
assert(b:getValue() == 12)
assert(b.count == 0)
b.count = 3
assert(b.count == 3)
assert(b.fixed == 12)
expectError(function() b.fixed = 1 end, "attempt to set fixed, which isn't a property")
expectError(function() b.nothing = 1 end, "attempt to set nothing, which isn't a property")
assert(b.nothing == nil)
-- a method wins over a property of the same name
assert(type(b.shadow) == "function")
assert(b:shadow() == "method")
-- class-table keys
assert(native.CTestBase.__type == "CTestBase")
assert(native.CTestBase.__ctype == "CTestBase")
assert(native.CTestBase.__proto == native.CTestBase)
assert(getmetatable(b) == native.CTestBase)
assert(type(native.CTestBase.__classinfo) == "userdata")
assert(string.find(native.CTestBase.__towatch(b), "^CTestBase%[C%] CI:%x+ UD:%x+$"))
-- strings keep embedded zeros
assert(b:echo("a\0b") == "a\0b")
assert(#b:echo("a\0b") == 3)
assert(b:echo(42) == "42")
expectError(function() b:echo({}) end, "string expected, got table")
-- self check
expectError(function() b.getValue({}) end, "CTestBase expected, got table")
expectError(function() b.getValue(native.test.getArray()) end, "CTestBase expected, got userdata")
expectError(function() b.getValue(io.stdout) end, "CTestBase expected, got userdata")
expectError(function() b:add("x", 1) end, "number expected, got string")
assert(native.test.currentStateIsCaller())
native.CTestBase.destroy(b)

-- getters, setters and array access written in Lua run through the same paths
local B = native.CTestBase
local o = B.create(2)
B.__propget.doubled = function(self) return self:getValue() * 2 end
B.__propset.doubled = function(self, v) self:setValue(v / 2) end
assert(o.doubled == 4)
o.doubled = 10
assert(o:getValue() == 5)
B.__arrayget = function(self, k) return self:getValue() + k end
B.__arrayset = function(self, k, v) self:setValue(k * v) end
assert(o[3] == 8)
o[2] = 7
assert(o:getValue() == 14)
o["3"] = 2 -- a numeric string is an array key too
assert(o:getValue() == 6)
B.__arrayget, B.__arrayset = nil, nil
assert(o[3] == nil)
B.destroy(o)
