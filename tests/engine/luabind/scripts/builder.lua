-- The class builder's short entries: comparisons, text, iteration and several
-- results, with their argument errors.
local S = native.CTestScore
local low, high, same = S(1), S(7), S(1)

-- comparisons(): __eq, __lt and __le from the native operators
local compared = {
    {low == same, true}, {low == high, false}, {low ~= high, true},
    {low < high, true}, {high < low, false}, {low < same, false},
    {low <= same, true}, {low <= high, true}, {high <= low, false},
    {high > low, true}, {high >= low, true}, {low >= high, false},
    {S.__eq(low, same), true}, {S.__lt(low, high), true}, {S.__le(high, low), false},
}
for i, case in ipairs(compared) do
    assert(case[1] == case[2], "comparison " .. i)
end

-- text: __tostring from a writer cut at its capacity, __towatch from a returned text
local texts = {
    {tostring(S(5)), "score 5"},
    {tostring(S(-123)), "score -1"}, -- 8 characters
    {S.__towatch(S(-1)), "watch: negative"},
    {S.__towatch(S(2)), "watch: positive"},
}
for i, case in ipairs(texts) do
    assert(case[1] == case[2], "text " .. i .. ": " .. tostring(case[1]))
end

local bag = native.CTestBag()
assert(tostring(bag) == "")
assert(bag:__towatch() == "")
for _, item in ipairs({3, 140, 12, 3}) do bag:add(item) end
assert(tostring(bag) == "<3><140><12>", tostring(bag)) -- cut at 12 characters
assert(native.CTestBag.__towatch(bag) == tostring(bag))

-- several results: a tuple pushes each element; an optional tuple one nil
local n = select("#", S(4):parts())
assert(n == 3)
local points, twice, sign = S(-4):parts()
assert(points == -4 and twice == -8 and sign == "negative")
assert(select("#", native.CTestBag():bounds()) == 1)
assert(native.CTestBag():bounds() == nil)
local smallest, largest = bag:bounds()
assert(smallest == 3 and largest == 140)

-- iterator: integer positions from -1, the element at each
local seen = {}
for position, item in bag:iter() do
    seen[#seen + 1] = position .. "=" .. item
end
assert(table.concat(seen, " ") == "0=3 1=140 2=12 3=3", table.concat(seen, " "))
for _ in native.CTestBag():iter() do error("an empty bag has no items") end
-- the step function by hand: the control value saturates, the end is one nil
local step, self, start = bag:iter()
assert(self == bag and start == -1)
local steps = {
    {{step(bag, -1)}, {0, 3}},
    {{step(bag, 2)}, {3, 3}},
    {{step(bag, 3)}, {nil}},
    {{step(bag, -5)}, {nil}},
    {{step(bag, 2 ^ 40)}, {nil}},
    {{step(bag, -2 ^ 40)}, {nil}},
}
for i, case in ipairs(steps) do
    assert(#case[1] == #case[2] and case[1][1] == case[2][1] and case[1][2] == case[2][2], "step " .. i)
end
assert(select("#", step(bag, 3)) == 1)

-- iterator: id positions from nil, a tuple of results at each
local ids = {}
for id, tens, label in bag:ids() do
    ids[#ids + 1] = id .. ":" .. tens .. ":" .. label
end
assert(table.concat(ids, " ") == "3:30:id 12:120:id", table.concat(ids, " "))
local idStep, _, idStart = bag:ids()
assert(idStart == nil)
assert(idStep(bag, 12) == nil)

-- arithmetic(), negation() and scaling<int32_t>() from the native operators
local sums = {
    {(S(2) + S(3)).points, 5}, {(S(2) - S(3)).points, -1}, {(-S(4)).points, -4},
    {(S(6) * 2).points, 12}, {(S(7) / 2).points, 3},
}
for i, case in ipairs(sums) do
    assert(case[1] == case[2], "arithmetic " .. i .. ": " .. tostring(case[1]))
end

-- copiedBy(): values cross through the copy function, in and out
local copies = {
    {S(1).copies, 0},               -- constructed in place
    {(S(1) + S(2)).copies, 1},      -- pushed once
    {select(1, S.__add(S(1), S(2))).copies, 1},
}
for i, case in ipairs(copies) do
    assert(case[1] == case[2], "copies " .. i .. ": " .. tostring(case[1]))
end

-- method({names}, f): one method under several names
local aliased = native.CTestBag()
aliased:add(1)
aliased:push(2)
aliased:append(3)
assert(tostring(aliased) == "<1><2><3>")
assert(native.CTestBag.push == native.CTestBag.push and type(native.CTestBag.append) == "function")

-- handleConstructor(): new C(), pushed as its (weak) handle
local live = native.test.handleLive()
local h = native.CTestHandle()
assert(h:ping() == 7 and native.test.handleLive() == live + 1)
h = nil
collectgarbage()
collectgarbage()
assert(native.test.handleLive() == live)

-- paLuaWithOut: the result, then what went through the out-pointer
local q, r = native.test.halve(7)
assert(q == 3 and r == 1 and select("#", native.test.halve(4)) == 2)

-- paLuaInteger: the full width reaches the native range check
assert(native.test.integerInRange(1000) == 1000)

-- paLuaRef: a registry reference for the call, released after it
local held = {}
local slot = native.test.refSlot(held, 0)
assert(slot > 0 and debug.getregistry()[slot] ~= held)
assert(native.test.refSlot(nil, 0) == -1)
-- an argument error comes before the reference is taken: the slot freed last is free still
local freed = native.test.refSlot({}, 0)
assert(not pcall(native.test.refSlot, {}, "x"))
assert(native.test.refSlot({}, 0) == freed)

-- argument errors: self first, then the arguments in order
local errors = {
    {function() local _ = S.__lt(low, 5) end, "bad argument #2 to '__lt' (CTestScore expected, got number)"},
    {function() local _ = S.__eq({}, low) end, "bad argument #1 to '__eq' (CTestScore expected, got table)"},
    {function() local _ = S.__le(low, bag) end, "bad argument #2 to '__le' (CTestScore expected, got userdata)"},
    {function() local _ = low < 3 end, "attempt to compare"},
    {function() local _ = S.__tostring(bag) end, "(CTestScore expected, got userdata)"},
    {function() local _ = S.__towatch("x") end, "(CTestScore expected, got string)"},
    {function() local _ = native.CTestBag.__tostring(low) end, "(CTestBag expected, got userdata)"},
    {function() local _ = S.parts(7) end, "bad argument #1 to 'parts' (CTestScore expected, got number)"},
    {function() local _ = native.CTestBag.iter(low) end, "bad argument #1 to 'iter' (CTestBag expected, got userdata)"},
    {function() local _ = native.CTestBag.bounds(nil) end, "(CTestBag expected, got nil)"},
    {function() local _ = step(low, 1) end, "(CTestBag expected, got userdata)"},
    {function() local _ = step(bag, "x") end, "bad argument #2 to 'step' (number expected, got string)"},
    {function() local _ = step(bag) end, "(number expected, got no value)"},
    {function() local _ = idStep(7, nil) end, "(CTestBag expected, got number)"},
    {function() local _ = idStep(bag, "x") end, "bad argument #2"},
    {function() local _ = S(1) + 2 end, "CTestScore expected, got number"},
    {function() local _ = S(1) * S(2) end, "number expected, got userdata"},
    {function() local _ = S.__unm(bag) end, "(CTestScore expected, got userdata)"},
    {function() native.CTestBag.push(low, 1) end, "bad argument #1 to 'push' (CTestBag expected, got userdata)"},
    {function() native.CTestBag.append(bag, "x") end, "bad argument #2 to 'append' (number expected, got string)"},
    {function() native.test.halve("x") end, "bad argument #1 to 'halve' (number expected, got string)"},
    {function() native.test.integerInRange(2 ^ 33) end, "value 8589934592 is outside 0 to 1000"},
    {function() native.test.integerInRange(-1) end, "value -1 is outside 0 to 1000"},
    {function() native.test.integerInRange({}) end, "bad argument #1 to 'integerInRange' (number expected, got table)"},
    {function() native.test.refSlot({}, "x") end, "bad argument #2 to 'refSlot' (number expected, got string)"},
}
for i, case in ipairs(errors) do
    local ok, message = pcall(case[1])
    assert(not ok, "error case " .. i .. " did not fail")
    assert(string.find(message, case[2], 1, true), "error case " .. i .. ": " .. message)
end
assert(native.test.currentStateIsCaller())
