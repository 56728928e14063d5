-- Classes declared from Lua, on their own and on top of a native class.
local n = native
local Shape = n.createClassMetatable("Shape")
assert(Shape.__type == "Shape" and Shape.__proto == Shape)
assert(type(Shape.__classinfo) == "userdata")
Shape.area = function(self) return self.w * self.h end
Shape.__propget.double = function(self) return self.w * 2, "extra" end
Shape.__propset.size = function(self, v) rawset(self, "_size", v) end
local meta = {
    __index = n.pushMetaIndexLua(Shape, Shape.__propget),
    __newindex = n.pushMetaNewIndexLua(Shape.__propset),
}
local s = setmetatable({}, meta)
rawset(s, "w", 3)
s.h = 4
assert(rawget(s, "h") == 4)
assert(s:area() == 12)
assert(s.double == 6)
local d, extra = meta.__index(s, "double") -- the getter's results, all of them
assert(d == 6 and extra == "extra")
s.size = 10
assert(rawget(s, "_size") == 10 and rawget(s, "size") == nil)
assert(s.missing == nil)

-- a Lua class derived from a native class copies its methods and accessors
local Special = n.createClassMetatable("Special", n.CTestBase)
assert(Special.__base == n.CTestBase)
assert(Special.getValue == n.CTestBase.getValue)
assert(Special.__propget.value ~= nil)
-- calling a native class's constructor through a Lua class table gives
-- instances whose metatable is the Lua class
local V = n.CTestVec
local Sub = n.createClassMetatable("SubVec", V)
local v = getmetatable(V).__call(Sub, 1, 2, 3)
assert(getmetatable(v) == Sub)
assert(v.x == 1 and v.z == 3)
assert(n.test.vecSum(v) == 6)
