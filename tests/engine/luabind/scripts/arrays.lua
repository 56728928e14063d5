-- Integer indexing through __arrayget / __arrayset.
local a = native.test.getArray()
assert(a[1] == 10 and a[4] == 40)
assert(a[9] == -1)
a[2] = 25
assert(a[2] == 25)
-- a numeric key goes to __arrayset even though a property "1" exists
a[1] = 11
assert(a[1] == 11)
assert(a["1"] == 1)
a["1"] = 12
assert(a[1] == 12)
-- a non-numeric key that is no property
expectError(function() a.x = 1 end, "attempt to set x, which isn't a property")
-- a class without __arrayget answers nil for missing keys
local b = native.CTestBase.create(1)
assert(b[1] == nil and b.missing == nil)
expectError(function() b[1] = 5 end, "attempt to set 1, which isn't a property")
native.CTestBase.destroy(b)
