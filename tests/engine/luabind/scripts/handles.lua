-- Object handles: one value per object, weak and strong tables, dead values.
local t = native.test
local live, destroyed = t.handleLive(), t.handleDestroyed()
local slots = t.sharedSlotsInUse()

-- a reference-counted handle starts weak: dropped by scripts, a full
-- collection deletes it and frees its slot
do
    local h = t.newHandle()
    assert(h:ping() == 7)
    assert(rawequal(t.lastHandle(), h))
    assert(getmetatable(h) == native.CTestHandle)
    assert(t.sharedSlotsInUse() == slots + 1)
end
t.fullGc()
assert(t.handleLive() == live)
assert(t.handleDestroyed() == destroyed + 1)
assert(t.sharedSlotsInUse() == slots)

-- held by native code it is strong and survives; dropped, it goes weak
local h = t.newHandle()
t.holdHandle(h)
h = nil
t.fullGc()
assert(t.handleLive() == live + 1)
h = t.lastHandle()
t.dropHandle(h)
h = nil
t.fullGc()
assert(t.handleLive() == live)
assert(t.sharedSlotsInUse() == slots)

-- a plain handle is strong; destroying it natively kills its value
local p = t.newPlainHandle()
local same = p
assert(rawequal(t.lastPlain(), p))
p = nil
t.fullGc()
p = t.lastPlain()
assert(rawequal(p, same))
assert(p:ping() == 8)
t.destroyPlainHandle(p)
assert(p == same)
expectError(function() p:ping() end, "CTestPlainHandle used after it was collected or disposed")
assert(t.sharedSlotsInUse() == slots)
