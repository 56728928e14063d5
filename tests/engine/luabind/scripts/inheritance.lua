-- A derived class with a primary and a second bound base.
local D = native.CTestDerived
local d = D.createDerived(4)
assert(getmetatable(d) == D)
assert(D.__base == native.CTestBase)
-- inherited methods, properties and fields
assert(d:getValue() == 4)
assert(d.value == 4)
d.value = 6
assert(d:derivedOnly() == 60)
assert(d:describe() == "derived")
-- the second base's method and property work through the pointer offset
assert(math.abs(d:getWeight() - 2.5) < 1e-6)
assert(math.abs(d.weight - 2.5) < 1e-6)
d.weight = 4
assert(d:getWeight() == 4)
assert(native.test.weightOf(d) == 4)
-- pushing the object through a base gives the same, most derived value
local asBase = native.test.baseAsBase(d)
assert(rawequal(asBase, d))
assert(getmetatable(asBase) == D)
-- a base instance is not a derived one
local b = native.CTestBase.create(1)
expectError(function() d.derivedOnly(b) end, "CTestDerived expected")
expectError(function() d.getWeight(b) end, "CTestOther expected")
-- a derived object pushed as its second base (no vtable registered for it)
local other = native.test.derivedAsOther(d)
assert(getmetatable(other) == native.CTestOther)
assert(other:getWeight() == 4)
expectError(function() d.getValue(other) end, "CTestBase expected")
native.CTestBase.destroy(b)
native.CTestBase.destroy(d)
