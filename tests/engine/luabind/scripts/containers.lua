-- CStringList and CRingBuffer from scripts.
local n = native
local S = n.CStringList

local list = S(2)
list:add("a")
list:add("b")
assert(list:contains("a") and list:contains("b") and not list:contains("c"))
list:add("a") -- present: no effect, also when full
list:remove("a")
assert(not list:contains("a"))
list:remove("zz") -- absent: no effect
local dict = list.debugDict
assert(#dict == 1 and dict[1] == "b")
assert(not rawequal(list.debugDict, list.debugDict)) -- a new table each time
list:add("c")
dict = list.debugDict
table.sort(dict)
assert(#dict == 2 and dict[1] == "b" and dict[2] == "c")
list:clear()
assert(#list.debugDict == 0 and not list:contains("b"))
list:reserve(4)
for _, t in ipairs({ "w", "x", "y", "z" }) do list:add(t) end
assert(#list.debugDict == 4 and list:contains("z"))
list:reserve(8) -- the strings held stay
assert(#list.debugDict == 4 and list:contains("w"))
list:add(7) -- a number is taken as its text
assert(list:contains("7") and list:contains(7))
expectError(function() list:add(nil) end, "string expected, got nil")
expectError(function() list.debugDict = {} end, "attempt to set debugDict, which isn't a property")
expectError(function() return S() end, "number expected, got nil")
expectError(function() return S("x") end, "number expected, got string")
-- an instance whose construction failed is never destroyed
collectgarbage()
collectgarbage()

local R = n.CRingBuffer
local ring = R(64)
ring:dispose()
ring:dispose() -- later calls do nothing
local kept = R(128)
assert(kept ~= ring and kept == kept)
expectError(function() return R() end, "number expected, got nil")
expectError(function() return R.dispose(list) end, "CRingBuffer expected, got userdata")
