-- The quat value class: Hamilton products, q v q*, right-handed rotations;
-- radians for fromAxisRot, fromEuler and getAxisAngleBetween.
local n = native
local Q, V, V2 = n.quat, n.vec3, n.vec2
local X, Y, Z = V.XAxis(), V.YAxis(), V.ZAxis()
local pi = math.pi
local function nearQorNeg(q, r, tol)
    if near(q.w, r.w, tol) and near(q.x, r.x, tol) then nearQ(q, r, tol) else nearQ(q, Q(-r.x, -r.y, -r.z, -r.w), tol) end
end
local I = Q.identity()

-- construction stores the values unchanged; components are read-only
local big = Q(0, 0, 0, 2)
assert(big.x == 0 and big.w == 2)
assert(n.normalizeQ(big) == I)
expectError(function() return Q(1, 2, 3) end, "number expected, got nil")
expectError(function() big.w = 1 end, "attempt to set w, which isn't a property")
expectError(function() return big + big end, "arithmetic")
assert(rawequal(Q.identity(), Q.identity()) and I == Q(0, 0, 0, 1))
local nq = n.normalizeQ(Q(0, 0, 0, 0))
assert(nq.w ~= nq.w)

-- +90 degrees about y turns z into x and x into -z
local qy = Q.fromAxisRot(Y, pi / 2)
nearV(n.rotateQ(qy, Z), 1, 0, 0)
nearV(n.rotateQ(qy, X), 0, 0, -1)
nearV(qy:transform(X), 0, 0, -1)
nearV(Q.rotate(qy, Z), 1, 0, 0)
nearV(qy.at, 1, 0, 0)
nearV(qy:tovec3(), 1, 0, 0)
local g = qy:tovec2()
assert(near(g.x, 1) and near(g.y, 0))
nearV(Q.fromAxisRot(V(0, 5, 0), pi / 2):transform(Z), 1, 0, 0) -- the axis is normalised
assert(I.at == Z and I.up == Y)
nearV(Q.fromAxisRot(X, pi / 2).up, 0, 0, 1)
nearV(qy:transform(V(0, 0, 2)), 2, 0, 0)
nearV(big:transform(X), 4, 0, 0) -- a longer q also scales by its squared length

-- a * b applies b first: x first (y -> z), then y (z -> x)
local qx = Q.fromAxisRot(X, pi / 2)
nearV((qy * qx):transform(Y), 1, 0, 0)
nearV((qx * qy):transform(Y), 0, 0, 1)

-- Euler angles: about x first, then y, then z
nearQ(Q.fromEulerDeg(90, 0, 0), Q.fromEuler(pi / 2, 0, 0))
local ax, ay, az = 0.3, -0.7, 1.1
nearQ(Q.fromEuler(ax, ay, az), Q.fromAxisRot(Z, az) * Q.fromAxisRot(Y, ay) * Q.fromAxisRot(X, ax))
nearV(Q.fromEuler(pi / 2, pi / 2, 0):transform(Y), 1, 0, 0)
nearQ(Q.fromEulerDeg(10, 20, 30), Q.fromEuler(math.rad(10), math.rad(20), math.rad(30)))

-- ground directions
nearV(Q.fromDir2(V2(1, 0)).at, 1, 0, 0)
assert(Q.fromDir2(V2(0, 1)) == I)
local back = Q.fromDir2(V2(0, -1))
assert(back.x == 0 and back.y == 1 and back.z == 0 and near(back.w, 0, 1e-7))
nearV(back.at, 0, 0, -1)
local d = V2(0.6, 0.8)
nearV(Q.fromDir2(d).at, 0.6, 0, 0.8)
local r = Q.fromAxisRot(X, 0.3)
nearQ(Q.rotateByDir2(d, r), Q.fromDir2(d) * r)

-- conjugation flips the sign bits; q * conj(q) is the identity for a unit q
local c = I:conj()
assert(c.w == 1 and c.x == 0 and 1 / c.x < 0 and 1 / c.z < 0)
assert(c ~= I) -- bitwise equality: -0 is not 0
local u = Q.fromAxisRot(n.normalize3(V(1, 2, 3)), 1.1)
nearQ(u * Q.conj(u), I)

-- equality is bitwise over the 16 bytes
assert(Q(1, 2, 3, 4) == Q(1, 2, 3, 4) and Q(1, 2, 3, 4) ~= Q(1, 2, 3, 5))
assert(Q(0 / 0, 0, 0, 0) == Q(0 / 0, 0, 0, 0))

-- matrix rows: the axes give the identity; the images of the axes give q or -q
assert(Q.fromSuppliedMatrix3(X, Y, Z) == I)
nearQorNeg(Q.fromSuppliedMatrix3(u:rotate(X), u:rotate(Y), u:rotate(Z)), u)
local flip = Q.fromAxisRot(Y, 3) -- a trace below 0 takes another case
nearQorNeg(Q.fromSuppliedMatrix3(flip:rotate(X), flip:rotate(Y), flip:rotate(Z)), flip)

-- interpolation
local l = n.lerpQ(0.5, I, Q(0, 0, 0, 3))
assert(l == Q(0, 0, 0, 2))
local minus = Q(-u.x, -u.y, -u.z, -u.w)
for _, t in ipairs({ 0, 0.3, 0.5, 1 }) do
    nearQ(n.slerpQ(t, u, minus), minus, 1e-6) -- a is negated onto -q
end
nearQ(n.slerpQ(0.5, I, Q.fromAxisRot(Y, pi / 2)), Q.fromAxisRot(Y, pi / 4))

-- axis and angle between two rotations
local axis, angle = n.getAxisAngleBetween(I, I)
assert(axis == X and angle == 0)
axis, angle = n.getAxisAngleBetween(Q(0, 1, 0, 0), Q(0, 1, 0, 0))
assert(axis == X and angle == 0)
axis, angle = n.getAxisAngleBetween(I, qy)
nearV(axis, 0, 1, 0)
assert(near(angle, pi / 2, 1e-4))

-- text: one comma only; no __towatch of its own
assert(tostring(I) == "0.000, 0.000 0.000 1.000")
assert(string.find(Q.__towatch(I), "^quat%[C%]"))
expectError(function() return Q.fromAxisRot(V2(0, 1), 1) end, "vec3 expected")
