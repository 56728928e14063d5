-- The vec3 and vec4 value classes and their free functions.
local n = native
local V, V2, V4 = n.vec3, n.vec2, n.vec4
local nan, inf = 0 / 0, math.huge
local h = math.sqrt(0.5)
local X, Y, Z = V.XAxis(), V.YAxis(), V.ZAxis()

-- construction and read-only components
local a = V(1, 2, 3)
assert(a.x == 1 and a.y == 2 and a.z == 3)
expectError(function() return V(1, 2) end, "number expected, got nil")
expectError(function() a.y = 0 end, "attempt to set y, which isn't a property")
local x, z = a:getXZ()
assert(x == 1 and z == 3 and select("#", a:getXZ()) == 2)

-- arithmetic: a number (or numeric string) scales, a vec3 works per component
assert(a + V(1, 1, 1) == V(2, 3, 4) and a - V(1, 1, 1) == V(0, 1, 2))
assert(a * 2 == V(2, 4, 6) and a * "2" == V(2, 4, 6))
assert(a * V(2, 3, 4) == V(2, 6, 12))
assert(V(2, 4, 6) / 2 == a and V(2, 6, 12) / V(2, 3, 4) == a)
expectError(function() return a * {} end, "vec3 expected, got table")
expectError(function() return 2 * a end, "vec3 expected, got number")
local q = a / 0
assert(q.x == inf and q.z == inf)
assert(-a == V(-1, -2, -3))

-- equality is bitwise: -0 differs from 0, equal NaN bits are equal
assert(-V(0, 0, 0) ~= V.Zero())
assert(V(0, 0, 0) == V.Zero())
assert(V(nan, 0, 0) == V(nan, 0, 0))
assert(V(1, 2, 3) ~= V(1, 2, 3.5))

assert(tostring(V(1, 2, -3)) == "1.000, 2.000, -3.000")
assert(V.__towatch(a) == "1.000, 2.000, 3.000")

-- ground views
assert(a:tovec2() == V2(1, 3))
local g = V(3, 9, 4):tovec2norm()
assert(near(g.x, 0.6) and near(g.y, 0.8))
assert(V(0, 5, 0):todir2() == V2(0, 0) and V(0, 5, 0):tovec2norm() == V2(0, 0))
assert(V.rotateByDir2(V2.YAxis(), V(3, 7, 1)) == V(3, 7, 1))
nearV(V.rotateByDir2(V2(-1, 0), V(0, 7, 1)), -1, 7, 0) -- as vec2 rotateByDir2 on (x, z)

-- constants are shared instances with zero fourth words
assert(rawequal(V.Zero(), V.Zero()))
assert(X == V(1, 0, 0) and Y == V(0, 1, 0) and Z == V(0, 0, 1))
assert(V.NegXAxis() == V(-1, 0, 0) and V.NegYAxis() == V(0, -1, 0) and V.NegZAxis() == V(0, 0, -1))

-- free functions
nearV(n.normalize3(V(0, 3, 4)), 0, 0.6, 0.8)
local nz = n.normalize3(V(0, 0, 0))
assert(nz.x ~= nz.x)
assert(n.safenormalize3(V(0, 0, 0), X) == X)
nearV(n.safenormalize3(V(0, 0, -5), X), 0, 0, -1)
assert(n.cross3(X, Y) == Z and n.cross3(Y, X) == V.NegZAxis())
assert(n.dot3(a, V(4, 5, 6)) == 32)
assert(n.length3(V(2, 3, 6)) == 7 and n.lengthSqr3(V(2, 3, 6)) == 49)
assert(n.distance3(V(1, 1, 1), V(3, 4, 7)) == 7)
assert(n.validate3(V(1, inf, 0)) and not n.validate3(V(0, nan, 0)))
assert(near(n.angle3(X, Z), 90, 1e-4) and n.angle3(X, V(5, 0, 0)) == 0)
assert(near(n.angle_signed3(X, Z, Y), 90, 1e-4))
assert(near(n.angle_signed3(Z, X, Y), -90, 1e-4))
assert(n.lerp3(0.5, V.Zero(), V(2, 4, 6)) == a)
assert(n.targetv3(V(1, 1, 1), Y, 2) == V(1, 3, 1))
assert(n.clamp3(V(5, -5, 0.5), V.Zero(), V(1, 1, 1)) == V(1, 0, 0.5))
assert(n.constrainlength3(V(0, 10, 0), 1, 2) == V(0, 2, 0))
assert(n.constrainlength3(V.Zero(), 1, 2) == V.Zero())

-- slerp3: exact ends, the linear branch for equal vectors, b for a NaN blend
assert(n.slerp3(1, X, Y) == Y and n.slerp3(0, X, Y) == X)
assert(n.slerp3(0.5, X, X) == X)
nearV(n.slerp3(0.5, X, Y), h, h, 0)
assert(n.slerp3(0.5, V(nan, 0, 0), Y) == Y)
-- turnSlerp3: nearly opposite ends pass through a x axis
nearV(n.turnSlerp3(0.5, X, -X, Y), 0, 0, 1)
nearV(n.turnSlerp3(0.25, X, -X, Y), h, 0, h)
nearV(n.turnSlerp3(0.5, X, Z, Y), h, 0, h)
assert(n.turnSlerp3(0.5, X, X, Y) == X)

nearV(n.projectToGround(V(0, 10, 0), V(1, -1, 0)), 10, 0, 0)
assert(not n.validate3(n.projectToGround(V(0, 1, 0), X))) -- d.y = 0
nearV(n.rotateAroundYByAngle(X, 90), 0, 0, 1)
nearV(n.rotateAroundYByAngle(Z, 90), -1, 0, 0)
nearV(n.rampUpDegrees2to3(V2(3, 4), 45), 3, 5, 4)

local d, l = n.dirlen3(V(0, 0, 5), V.Zero())
assert(d == Z and l == 5)
d, l = n.dirlen3(a, a)
assert(d == V.Zero() and l == 0)
d, l = n.normlen3(V(0, -2, 0))
assert(d == V.NegYAxis() and l == 2)
d, l = n.normlen3(V.Zero())
assert(d == V.Zero() and l == 0)

-- vec4
local w = V4(1, 2, 3, 4)
assert(w.x == 1 and w.y == 2 and w.z == 3 and w.w == 4)
expectError(function() return V4(1, 2, 3) end, "number expected, got nil")
expectError(function() w.w = 0 end, "attempt to set w, which isn't a property")
local _, misalign = n.test.userdataWords(w)
assert(misalign == 0) -- constructed instances are 16-byte aligned
local s = w + V4(1, 1, 1, 1)
assert(s.x == 2 and s.w == 5)
s = (w - V4(1, 1, 1, 1)) * 2 / 4
assert(s.x == 0 and s.y == 0.5 and s.w == 1.5)
assert(tostring(w) == "1.000, 2.000, 3.000, 4.000" and V4.__towatch(w) == tostring(w))
assert(w:tovec3() == a)
-- no __eq and no __unm: equal only as the same instance
assert(w ~= V4(1, 2, 3, 4) and w == w)
expectError(function() return -w end, "arithmetic")
assert(V4.__eq == nil and V4.__unm == nil)
assert(rawequal(V4.WAxis(), V4.WAxis()) and V4.WAxis().w == 1 and V4.WAxis().x == 0)
assert(V4.NegWAxis().w == -1 and V4.NegZAxis().z == -1 and V4.Zero().w == 0)
assert(V4.XAxis().x == 1 and V4.YAxis().y == 1 and V4.ZAxis().z == 1)
assert(V4.NegXAxis().x == -1 and V4.NegYAxis().y == -1)
local m = n.lerp4(0.5, V4.Zero(), V4(2, 2, 2, 4))
assert(m.x == 1 and m.w == 2)
m = n.normalize4(V4(0, 0, 3, 4))
assert(m.x == 0 and near(m.z, 0.6) and near(m.w, 0.8))
