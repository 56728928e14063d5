-- CRGB and COptionalRGB as scripts see them.
local RGB = native.CRGB
local ORGB = native.COptionalRGB

local function channels(c) return c.r .. " " .. c.g .. " " .. c.b end

-- both table forms give the same colour
local named = RGB.CreateFromTable({r = 255, g = 0, b = 128})
local listed = RGB.CreateFromTable({255, 0, 128})
assert(channels(named) == "255 0 128" and channels(listed) == channels(named))

-- a channel set past 255 keeps its low 8 bits
local c = RGB()
c.r = 300
c.g = 256
c.b = -1
assert(channels(c) == "44 0 255", channels(c))
assert(math.type == nil or math.type(c.r) == "integer")

-- setFromTable fills and answers true; a bad table changes nothing
assert(c:setFromTable({10, 20, 30}) == true)
assert(channels(c) == "10 20 30")
expectError(function() return c:setFromTable({r = 1}) end, "channel g must be a number")
expectError(function() return c:setFromTable(nil) end, "table expected")
assert(channels(c) == "10 20 30")
expectError(function() return RGB.CreateFromTable({r = 200, b = 30}) end, "bad argument #1")

-- set copies another colour
local d = RGB()
d:set(named)
assert(channels(d) == "255 0 128")
expectError(function() return d:set(ORGB()) end, "CRGB expected")
expectError(function() return RGB.setFromTable(ORGB(), {1, 2, 3}) end, "CRGB expected")

-- COptionalRGB: made unset; a table sets valid; nil clears it and keeps the channels
local o = ORGB()
assert(o.valid == false)
assert(o:setFromTable({r = 1, g = 2, b = 3}) == true)
assert(o.valid == true and channels(o) == "1 2 3")
assert(o:setFromTable(nil) == true)
assert(o.valid == false and channels(o) == "1 2 3")
o.g = 300 -- any channel set makes it valid again
assert(o.valid == true and o.g == 44)
o.valid = nil
assert(o.valid == false)
o.valid = "yes" -- the truth of any value
assert(o.valid == true)
o.valid = false
o.b = 7
assert(o.valid == true and channels(o) == "1 44 7")
expectError(function() return o:setFromTable({1, 2}) end, "entry 3")
assert(channels(o) == "1 44 7")

local made = ORGB.CreateFromTable({9, 8, 7})
assert(made.valid == true and channels(made) == "9 8 7")
local copy = ORGB()
copy:set(o)
assert(copy.valid == true and channels(copy) == "1 44 7")
o.valid = false
copy:set(o)
assert(copy.valid == false)
expectError(function() o.r = "x" end, "number expected")
