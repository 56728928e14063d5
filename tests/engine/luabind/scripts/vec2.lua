-- The vec2 value class and its free functions. Expected values follow from
-- the definitions: ground angles measured from (0, 1), (-1, 0) at +90.
local n = native
local V = n.vec2
local nan, inf = 0 / 0, math.huge
local function negZero(x) return x == 0 and 1 / x < 0 end

-- construction: two numbers, narrowed to float; numeric strings accepted
local a = V(1, 2)
assert(a.x == 1 and a.y == 2)
assert(V("3", 4).x == 3)
assert(V(0.1, 0).x ~= 0.1 and near(V(0.1, 0).x, 0.1, 1e-7))
expectError(function() return V(1) end, "number expected, got nil")
expectError(function() return V(1, {}) end, "number expected, got table")

-- components are read-only; every push is a new instance
expectError(function() a.x = 5 end, "attempt to set x, which isn't a property")
expectError(function() a.z = 5 end, "attempt to set z, which isn't a property")
assert(a.x == 1 and a.z == nil)
assert(not rawequal(a + V.Zero(), a + V.Zero()))
local x, y = a:getXY()
assert(x == 1 and y == 2 and select("#", V.getXY(a)) == 2)

-- arithmetic: the vec2 on the left, a number on the right for * and /
nearV(a + V(3, 4), 4, 6, 0)
nearV(a - V(3, 5), -2, -3, 0)
nearV(a * 2, 2, 4, 0)
nearV(a * "2", 2, 4, 0)
nearV(a / 4, 0.25, 0.5, 0)
expectError(function() return 2 * a end, "vec2 expected, got number")
expectError(function() return a * a end, "number expected")
local q = V(3, 4) / 0
assert(q.x == inf and q.y == inf)
nearV(-a, -1, -2, 0)
nearV(V.__negate(a), -1, -2, 0)
local z = -V(0, 0)
assert(negZero(z.x) and negZero(z.y))

-- equality compares as floats: -0 equals 0, NaN never equal
assert(z == V.Zero())
assert(V(1, 2) == V(1, 2) and V(1, 2) ~= V(1, 3))
assert(V(nan, 0) ~= V(nan, 0))

-- text
assert(tostring(V(1, -2.5)) == "1.000, -2.500")
assert(V.__towatch(a) == "1.000, 2.000")

-- tovec3 lifts (x, y) to (x, h, y)
assert(a:tovec3() == n.vec3(1, 0, 2))
assert(a:tovec3(nil) == n.vec3(1, 0, 2))
assert(a:tovec3(5) == n.vec3(1, 5, 2))
assert(V.tovec3(a, 5) == n.vec3(1, 5, 2))

assert(V(0.6, 0.8):isNormal() and V(1.004, 0):isNormal())
assert(not V(1, 1):isNormal() and not V(0, 0):isNormal())
nearV(V(2, 3):mulPerElem(V(4, 5)), 8, 15, 0)

-- angle conventions: (0, 1) is 0, (-1, 0) is +90, (1, 0) is -90, (0, -1) is -180
for _, c in ipairs({ { 0, 1, 0 }, { -1, 0, 90 }, { 1, 0, -90 }, { 0, -1, -180 } }) do
    assert(near(V(c[1], c[2]):toAngle(), c[3], 1e-3), "toAngle " .. c[3])
end
assert(V(0, 5):toAngle() == 0) -- the length is not checked: y is clamped to 1
nearV(V.fromAngle(90), -1, 0)
nearV(V.fromAngle(-90), 1, 0)
nearV(V.fromAngle(0), 0, 1, 0)
for deg = -179, 179, 17 do
    assert(near(V.fromAngle(deg):toAngle(), deg, 2e-3), "round trip " .. deg)
end
-- rotateByAngle2 turns the same way the angles count
nearV(n.rotateByAngle2(V(1, 0), 90), 0, 1)
nearV(n.rotateByAngle2(V.YAxis(), 30), V.fromAngle(30).x, V.fromAngle(30).y)

-- constants: shared instances
assert(rawequal(V.Zero(), V.Zero()) and rawequal(V.XAxis(), a.XAxis()))
assert(V.Zero() == V(0, 0) and V.XAxis() == V(1, 0) and V.YAxis() == V(0, 1))
assert(V.NegXAxis() == V(-1, 0) and V.NegYAxis() == V(0, -1))

-- clampDirection returns the turned vector and the clamped angle
local r, g = n.clampDirection(V(0, 1), V(-1, 0), -30, 30)
assert(g == 30)
nearV(r, -0.5, math.sqrt(3) / 2)
r, g = n.clampDirection(V(0, 1), V(-1, 0), 0, 180)
assert(near(g, 90, 1e-4))
nearV(r, -1, 0)
r, g = n.clampDirection(V(0, 1), V(-1, 0), 50, 10) -- the lower bound wins
assert(g == 50)

-- lengths and normalisation
nearV(n.normalize2(V(3, 4)), 0.6, 0.8)
local nn = n.normalize2(V(0, 0))
assert(nn.x ~= nn.x and nn.y ~= nn.y)
assert(n.safenormalize2(V(0, 0), V.YAxis()) == V(0, 1))
assert(n.safenormalise2(V(0, 0), V.XAxis()) == V(1, 0))
nearV(n.safenormalize2(V(0, -2), V.XAxis()), 0, -1, 0)
assert(n.length2(V(3, 4)) == 5 and n.lengthSqr2(V(3, 4)) == 25)
assert(n.dot2(V(1, 2), V(3, 4)) == 11 and n.distance2(V(1, 1), V(4, 5)) == 5)
assert(near(n.angle2(V(1, 0), V(0, 1)), 90, 1e-4) and n.angle2(V(1, 0), V(2, 0)) == 0)
assert(near(n.angle_signed2(V(1, 0), V(0, 1)), 90, 1e-4))
assert(near(n.angle_signed2(V(0, 1), V(1, 0)), -90, 1e-4))
nearV(n.lerp2(0.25, V(0, 0), V(4, 8)), 1, 2, 0)
nearV(n.lerp2(2, V(0, 0), V(1, 1)), 2, 2, 0) -- t is not clamped
nearV(n.targetv2(V(1, 1), V(1, 0), 3), 4, 1, 0)
nearV(n.clamp2(V(5, -5), V(0, 0), V(1, 1)), 1, 0, 0)
assert(n.constrainlength2(V(0, 0), 1, 2) == V(0, 0))
nearV(n.constrainlength2(V(10, 0), 1, 2), 2, 0, 0)
nearV(n.constrainlength2(V(10, 0), 3, 2), 3, 0, 0)
nearV(n.constrainlength2(V(0.5, 0), 1, 2), 1, 0, 0)

-- direction frames: rotateByDir2 turns by d's angle, alignDir2 undoes it
assert(n.rotateByDir2(V(3, 7), V.YAxis()) == V(3, 7))
nearV(n.rotateByDir2(V(0, 1), V.fromAngle(90)), -1, 0)
nearV(n.alignDir2(V(0.6, 0.8), V(0.6, 0.8)), 0, 1)
nearV(n.rotateByDir2(n.alignDir2(V(0.6, 0.8), V(1, 0)), V(0.6, 0.8)), 1, 0)

local d, l = n.dirlen2(V(4, 5), V(1, 1))
nearV(d, 0.6, 0.8)
assert(l == 5)
d, l = n.dirlen2(V(2, 2), V(2, 2))
assert(d == V(0, 0) and l == 0)
d, l = n.normlen2(V(0, -3))
nearV(d, 0, -1, 0)
assert(l == 3)
d, l = n.normlen2(V(0, 0))
assert(d == V(0, 0) and l == 0)
local p = n.perp2(V(0, 3))
assert(p.x == 3 and negZero(p.y))
nearV(n.perp2(V(1, 2)), 2, -1, 0)
assert(n.getDistanceToPlane(V(3, 5), V(1, 1), V(0, 1)) == 4)

-- rays and segments: nil for a point behind the ray's origin
assert(n.shortestDistanceRayPoint2(V(-1, 1), V(0, 0), V(1, 0)) == nil)
assert(select("#", n.shortestDistanceRayPoint2(V(-1, 1), V(0, 0), V(1, 0))) == 1)
assert(n.shortestDistanceRayPoint2(V(2, 0), V(0, 0), V(1, 0)) == 0)
assert(n.shortestDistanceRayPoint2(V(2, 3), V(0, 0), V(1, 0)) == 3)
assert(n.shortestDistanceLineSegmentPoint2(V(1, 1), V(0, 0), V(2, 0)) == 1)
assert(n.shortestDistanceLineSegmentPoint2(V(5, 4), V(0, 0), V(2, 0)) == 5)
assert(n.shortestDistanceLineSegmentPoint2(V(3, 4), V(0, 0), V(0, 0)) == 5)

-- slerp2: opposite ends pass through the perpendicular of the end direction
local h = math.sqrt(0.5)
nearV(n.slerp2(0.25, V(1, 0), V(-1, 0)), h, h)
nearV(n.slerp2(0.5, V(1, 0), V(-1, 0)), 0, 1)
nearV(n.slerp2(1, V(1, 0), V(-1, 0)), -1, 0)
nearV(n.slerp2(0, V(1, 0), V(0, 1)), 1, 0)
nearV(n.slerp2(0.5, V(1, 0), V(0, 1)), h, h)
nearV(n.slerp2(0.5, V(2, 0), V(0, 2)), h, h) -- always normalised

-- clampAngle2 keeps a direction within max degrees of the centre; one result
local c = n.clampAngle2(V(1, 0), V(0, 1), 30)
nearV(c, 0.5, math.sqrt(3) / 2)
assert(select("#", n.clampAngle2(V(1, 0), V(0, 1), 30)) == 1)
assert(n.clampAngle2(V(1, 0), V(0, 1), 90) == V(1, 0)) -- cos 90 in float is not above 0
nearV(n.clampAngle2(V(-1, 0), V(0, 1), 30), -0.5, math.sqrt(3) / 2)

assert(n.validate2(V(1, inf)) and not n.validate2(V(nan, 0)))
expectError(function() return n.length2(n.vec3(1, 2, 3)) end, "vec2 expected, got userdata")
