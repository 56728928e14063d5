-- The frame value class: rotation, translation, per-axis scale. transform3
-- and transform (composition) scale after rotating.
local n = native
local F, Q, V = n.frame, n.quat, n.vec3
local X, Y, Z = V.XAxis(), V.YAxis(), V.ZAxis()
local pi = math.pi
local I = Q.identity()

-- text and the point transform
local f = F.fromQuatPos(I, V(1, 2, 3))
assert(tostring(f) == "[q: 0.000 0.000 0.000 1.000][t: 1.000 2.000 3.000][s: 1.000 1.000 1.000]")
assert(F.transform3(f, X) == V(2, 2, 3))
assert(f.q == I and f.t == V(1, 2, 3) and f.s == V(1, 1, 1))
assert(string.find(F.__towatch(f), "^frame%[C%]"))

-- the constructor ignores its arguments and zero-fills
local e = F(7, 8, 9)
assert(e.t == V.Zero() and e.s == V.Zero() and e.q == Q(0, 0, 0, 0))

-- properties read copies and write copies in
local t = f.t
f.t = V(9, 9, 9)
assert(t == V(1, 2, 3) and f.t == V(9, 9, 9))
assert(not rawequal(f.t, f.t))
f.q = Q(0, 0, 0, 2)
assert(f.q == Q(0, 0, 0, 2))
expectError(function() f.q = V(1, 2, 3) end, "quat expected")
expectError(function() f.t = Q(1, 2, 3, 4) end, "vec3 expected")
expectError(function() f.x = 1 end, "attempt to set x, which isn't a property")
-- a value read from a frame is itself read-only
expectError(function() f.t.x = 1 end, "attempt to set x, which isn't a property")

-- scale after rotation: q turns x into -z
local qy = Q.fromAxisRot(Y, pi / 2)
local g = F.fromQuatPos(qy, V.Zero())
g.s = V(2, 1, 1)
nearV(F.transform3(g, X), 0, 0, -1) -- rotated to -z, then z scaled by 1
g.s = V(1, 1, 2)
nearV(F.transform3(g, X), 0, 0, -2)

-- inverse: the translation ignores the scale
local s = F.fromQuatPos(I, V(2, 0, 0))
s.s = V(2, 2, 2)
local inv = F.inverse(s)
nearV(inv.t, -2, 0, 0, 0)
nearV(inv.s, 0.5, 0.5, 0.5, 0)
nearV(inv.q, 0, 0, 0, 0)
assert(inv.q.w == 1)

-- composing with the inverse gives the identity for a unit rotation and scale 1
local u = F.fromQuatPos(Q.fromAxisRot(n.normalize3(V(1, 1, 0)), 0.7), V(1, 2, 3))
local id = F.transform(u, F.inverse(u))
nearV(id.t, 0, 0, 0)
assert(near(math.abs(id.q.w), 1) and id.s == V(1, 1, 1))

-- transform(a, b) applies b, then a (uniform scale)
local a = F.fromQuatPos(qy, V(1, 0, 0))
a.s = V(2, 2, 2)
local b = F.fromQuatPos(Q.fromAxisRot(X, pi / 2), V(0, 1, 0))
local p = V(1, 2, 3)
local ab = F.transform(a, b)
local want = F.transform3(a, F.transform3(b, p))
nearV(F.transform3(ab, p), want.x, want.y, want.z, 1e-4)
-- with a non-uniform scale it is the formula: t = a.t + a.s * (a.q b.t a.q*)
a.s = V(2, 1, 3)
b = F.fromQuatPos(I, X)
nearV(F.transform(a, b).t, 1, 0, -3)
assert(F.transform(a, b).s == V(2, 1, 3))

-- equality over all 48 bytes: the sign of a zero counts
local negz = 0 * -1
assert(F.fromQuatPos(I, V(0, 0, 0)) == F.fromQuatPos(I, V(0, 0, 0)))
assert(F.fromQuatPos(I, V(negz, 0, 0)) ~= F.fromQuatPos(I, V(0, 0, 0)))
assert(F.fromQuatPos(I, V(1, 0, 0)) ~= F.fromQuatPos(I, V(0, 0, 0)))
expectError(function() return F.transform3(f, n.vec2(1, 2)) end, "vec3 expected")
expectError(function() return F.inverse(I) end, "frame expected, got userdata")
