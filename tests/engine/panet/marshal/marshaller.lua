-- Lua types through the marshaller. Globals from the harness: the bound
-- descriptions (AllMembers, Leaf, Hello, Immutable), roundTrip(value) (coded
-- and decoded through the range coder: the copy and the block's length) and
-- ranges(value) (the ranges of every value coded while writing it).

local function deepEqual(a, b, path)
    path = path or "value"
    if type(a) ~= "table" or type(b) ~= "table" then
        assert(a == b or (a ~= a and b ~= b), path .. ": " .. tostring(a) .. " ~= " .. tostring(b))
        return
    end
    for k, v in pairs(a) do deepEqual(v, b[k], path .. "." .. tostring(k)) end
    for k in pairs(b) do assert(a[k] ~= nil, path .. "." .. tostring(k) .. " appeared") end
end

local function new(description, fields)
    return setmetatable(fields, {__index = description})
end

-- every member code, with a nested polymorphic object
local value = new(AllMembers, {
    number = -1.5e300, integer = -2147483648, text = "raw text", interned = "batter",
    maybe = 7, point = 200, command = 3, byte = 255, leafValue = 9, flag = true,
    child = new(Leaf, {n = 12, flag = false}),
    list = {"a", "", string.rep("x", 127)},
    scores = {beta = 2, alpha = 1, gamma = 3, ["\255"] = 4},
    skipped = "never coded",
})
local copy, length = roundTrip(value)
assert(length > 0)
assert(copy.skipped == nil and getmetatable(copy) == _CLASSES.AllMembers)
value.skipped = nil
assert(getmetatable(copy.child) == _CLASSES.Leaf and copy.child.__type_id == 1)
local valueClass = getmetatable(value)
deepEqual(setmetatable(value, nil), setmetatable(copy, nil))
setmetatable(value, valueClass)

-- the same table twice codes to the same block
assert(select(2, roundTrip(value)) == length)

-- an optional nil costs one bool; holding 7, a bool and 32 bits. Ranges in
-- order: the type index, the number's two halves, the integer, the two string
-- lengths, then the optional's bool; "point" (a byte) follows it.
local function optionalRanges(maybe)
    local r = ranges(new(AllMembers, {number = 0, integer = 0, text = "", interned = "", maybe = maybe,
        point = 0, command = 0, byte = 0, leafValue = 0, flag = false, child = new(Leaf, {n = 0}),
        list = {}, scores = {}}))
    assert(r[1] == 6, "the index is coded in range typeCount")
    return {r[7], r[8], r[9]}
end
deepEqual(optionalRanges(nil), {2, 256, 256})
deepEqual(optionalRanges(7), {2, 4294967296, 256})

-- a nil optional reads back as nil, and a nested nil object too
local sparse = roundTrip(new(AllMembers, {number = 1, integer = 1, text = "t", interned = "i", point = 1,
    command = 1, byte = 1, leafValue = 1, child = new(Leaf, {n = 1, flag = true}), list = {}, scores = {}}))
assert(sparse.maybe == nil and sparse.nested == nil and sparse.flag == false)

-- a "__ctype" type codes through its base class, not its members
local hello = roundTrip(new(Hello, {seq = 42, ignored = 5}))
assert(hello.seq == 42 and hello.viaBase and hello.ignored == nil)

-- an immutable class's table comes back with its "__immutableMT"
local frozen = roundTrip(new(Immutable, {n = 3}))
assert(frozen.n == 3 and getmetatable(frozen) == _CLASSES.Immutable.__immutableMT)

-- every description knows its index; type ids are 0-based in binding order
assert(AllMembers.__type_id == 0 and Leaf.__type_id == 1 and Hello.__type_id == 2 and Immutable.__type_id == 3)

-- what does not fit its type is a Lua error naming it, never a stop
local bad = {
    {new(Leaf, {n = 1.5}), "32-bit integer"},
    {new(Leaf, {n = 2^31}), "32-bit integer"},
    {new(Leaf, {n = "1"}), "number expected"},
    {{n = 1}, "[UNKNOWN TYPE] is not a bound type"},
    {setmetatable({}, {__index = {__type = "Stranger"}}), "Stranger is not a bound type"},
    {42, "is not a bound type"},
    {setmetatable({}, {__index = {__type = "Impostor", __type_id = 4}}), "names TestPoint, a native type"},
    {new(AllMembers, {number = 0, integer = 0, text = string.rep("x", 128)}), "128 characters"},
    {new(AllMembers, {number = 0, integer = 0, text = "", interned = "", point = 0, command = 0,
        child = new(Leaf, {n = 0}), byte = 256}),
     "a byte expected"},
}
for i, case in ipairs(bad) do
    expectError(function() roundTrip(case[1]) end, case[2])
end
local keyed = new(AllMembers, {number = 0, integer = 0, text = "", interned = "", point = 0, command = 0,
    byte = 0, leafValue = 0, child = new(Leaf, {n = 0}), list = {}, scores = {[1] = 5}})
expectError(function() roundTrip(keyed) end, "map key of type number")
local cyclic = new(AllMembers, {number = 0, integer = 0, text = "", interned = "", point = 0, command = 0,
    byte = 0, leafValue = 0, list = {}, scores = {}})
cyclic.child = cyclic
expectError(function() roundTrip(cyclic) end, "nested deeper")
