-- Ranges, rectangles, ellipses and cones.
local n = native
local V2, V3 = n.vec2, n.vec3

-- CRange: inclusive; the average is set once, by the constructor
local R = n.CRange
local r = R(2, 4)
assert(r.min == 2 and r.max == 4 and r.average == 3)
r.min = 0
assert(r.min == 0 and r.average == 3)
r.average = 10
assert(r.average == 10)
assert(r:contains(0) and r:contains(4) and not r:contains(4.01) and not r:contains(-0.01))
assert(R(2, 4):getInterval(3) == 0.5 and R(2, 4):getInterval(6) == 2) -- not clamped
local z = R(2, 2):getInterval(2)
assert(z ~= z)
local s = R(1, 2) + R(10, 20)
assert(s.min == 11 and s.max == 22 and s.average == 16.5)
s = R(1, 2) - R(10, 20)
assert(s.min == -9 and s.max == -18)
assert(tostring(R(1, 2.5)) == "[1.00, 2.50]")
assert(R(5, 1).min == 5) -- stored as given
expectError(function() return R(1) end, "number expected, got nil")

-- C2DRange: the constructor takes the x bounds first
local C = n.C2DRange
local c = C(0, 10, 100, 200)
assert(c.minX == 0 and c.maxX == 10 and c.minY == 100 and c.maxY == 200)
assert(c:lerp(0.5, 0.5) == 77.5 and c:munge(0.5, 0.5) == 750)
assert(c:contains(0, 100) and c:contains(10, 200) and not c:contains(11, 100) and not c:contains(5, 99))
assert(tostring(c) == "[0.00, 100.00], [10.00, 200.00]")
c.maxX = 20
assert(c.maxX == 20 and c:contains(15, 150))
expectError(function() return C(1, 2, 3) end, "number expected, got nil")

-- CRectangle: strictly inside
local Rect = n.CRectangle
local rect = Rect(V2(0, 0), V2(2, 1))
assert(rect:containsPoint(V2(1, 0.5)))
assert(not rect:containsPoint(V2(0, 0.5)) and not rect:containsPoint(V2(1, 1)))
assert(rect:getCentre() == V2(1, 0.5))
assert(rect.min == V2(0, 0) and rect.max == V2(2, 1))
rect.max = V2(4, 4)
assert(rect:getCentre() == V2(2, 2))
expectError(function() rect.min = 5 end, "vec2 expected, got number")
expectError(function() return Rect(V2(0, 0)) end, "vec2 expected, got nil")
expectError(function() return rect.containsPoint(V2(1, 1), V2(1, 1)) end, "CRectangle expected")

-- CEllipse: keeps inverse radii; pos and radius are read-only
local E = n.CEllipse
local e = E(V2(0, 0), 2, 1)
assert(e.radius == V2(2, 1) and e.pos == V2(0, 0))
assert(e:containsPoint(V2(2, 0)) and not e:containsPoint(V2(2, 0.1)))
assert(E(V2(1, 1), 2, 1):containsPoint(V2(3, 1)))
expectError(function() e.pos = V2(1, 1) end, "attempt to set pos, which isn't a property")
expectError(function() e.radius = V2(1, 1) end, "attempt to set radius, which isn't a property")
local p1, p2 = e:getChord(V2(-5, 0), V2(1, 0))
assert(near(p1.x, -2) and near(p1.y, 0) and near(p2.x, 2) and near(p2.y, 0))
p1, p2 = e:getChord(V2(5, 0), V2(-1, 0)) -- the point further back along d first
assert(near(p1.x, 2) and near(p2.x, -2))
assert(e:getChord(V2(-5, 5), V2(1, 0)) == false)
assert(select("#", e:getChord(V2(-5, 5), V2(1, 0))) == 1)
assert(e:getChord(V2(-5, 1), V2(1, 0)) == false) -- a tangent is no chord

-- cone: stored unchanged
local K = n.cone
local k = K(V3.Zero(), V3(0, 2, 0), 0.5)
assert(k.vertex == V3.Zero() and k.axis == V3(0, 2, 0) and k.cosfAngle == 0.5)
k.cosfAngle = 0.25
k.vertex = V3(1, 2, 3)
assert(k.cosfAngle == 0.25 and k.vertex == V3(1, 2, 3) and k.axis == V3(0, 2, 0))
expectError(function() k.axis = V2(1, 2) end, "vec3 expected")
expectError(function() return K(V3.Zero(), V3.YAxis()) end, "number expected, got nil")
