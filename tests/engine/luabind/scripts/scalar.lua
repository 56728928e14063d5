-- The scalar math functions and CLinearRegression.
local n = native
local V2, V3 = n.vec2, n.vec3
local nan, inf = 0 / 0, math.huge

local cases = {
    -- { function, arguments, expected }
    { "angleDiff", { 170, -170 }, 20 },
    { "angleDiff", { 10, 20 }, 10 },
    { "angleDiff", { -90, 180 }, 90 },
    { "angleDiff", { -10, 10 }, 20 },
    { "wrap1", { 370, 0, 360 }, 10 },
    { "wrap1", { -10, 0, 360 }, 350 },
    { "wrap1", { 360, 0, 360 }, 0 },
    { "wrap1", { 5, 2, 4 }, 3 },
    { "clamp1", { 5, 3, 1 }, 3 },
    { "clamp1", { 0, 1, 2 }, 1 },
    { "clamp1", { 7, 1, 2 }, 2 },
    { "lerp1", { 2, 0, 10 }, 10 },
    { "lerp1", { -1, 0, 10 }, 0 },
    { "lerp1", { 0.25, 0, 10 }, 2.5 },
    { "rlerp1", { 5, 0, 10 }, 0.5 },
    { "rlerp1", { -1, 0, 10 }, 0 },
    { "rlerp1", { 11, 0, 10 }, 1 },
    { "smoothstep", { 0.5 }, 0.5 },
    { "smoothstep", { 2 }, -4 }, -- not clamped
    { "smoothstepDifferential", { 0.5 }, 1.5 },
    { "align", { 13, 8 }, 16 },
    { "align", { 16, 8 }, 16 },
    { "align", { 0, 16 }, 0 },
    { "distanceFromValue", { 3, 10 }, 3 },
    { "distanceFromValue", { 12, 10 }, 8 },
    { "distanceFromValue", { 25, 10 }, 0 },
    { "solveGaussianForY", { 2, 1, 0 }, 2 },
}
for i, c in ipairs(cases) do
    local got = n[c[1]](unpack(c[2]))
    assert(got == c[3], string.format("case %d: %s gave %s, want %s", i, c[1], tostring(got), tostring(c[3])))
end

local r = n.rlerp1(1, 1, 1) -- 0 / 0
assert(r ~= r)

-- the noise hash: noise(0) = 1 - 1376312589 / 2^30
assert(n.noise(0) == 1 - 1376312589 / 1073741824)
assert(near(n.noise(0), -0.2818, 1e-4))
assert(n.noise2D(0, 1) == n.noise(57) and n.noise2D(3, 2) == n.noise(117))
assert(n.noise(12345) == n.noise(12345))
for k = -50, 50, 7 do
    local v = n.noise(k * 7919)
    assert(v > -1 and v <= 1)
end
assert(n.rangedNoise(0, 10, 20) == 10 + (n.noise(0) + 1) * 0.5 * 10)

-- Gaussian helpers (computed in double from float arguments)
assert(near(n.gaussian(0, 0, 1), 1 / 2.5066283, 1e-7))
assert(near(n.gaussian(1, 1, 2), 1 / (2 * 2.5066283), 1e-7))
assert(near(n.solveGaussianForX(2, 1, n.solveGaussianForY(2, 1, 0.5)), 0.5, 1e-6))

-- quadratic roots: two numbers, smaller first for a > 0, or one nil
local r1, r2 = n.calculateQuadraticRoot(1, -3, 2)
assert(r1 == 1 and r2 == 2)
r1, r2 = n.calculateQuadraticRoot(-1, 3, -2)
assert(r1 == 2 and r2 == 1)
assert(n.calculateQuadraticRoot(1, 0, 1) == nil)
assert(select("#", n.calculateQuadraticRoot(1, 0, 1)) == 1)
r1, r2 = n.calculateQuadraticRoot(1, 2, 1)
assert(r1 == -1 and r2 == -1)

-- accelerate2 steps towards the target without passing it
local a = n.accelerate2(V2(0, 0), V2(10, 0), 2, 3)
assert(near(a.x, 6) and a.y == 0)
assert(n.accelerate2(V2(0, 0), V2(1, 0), 2, 3) == V2(1, 0))
assert(n.accelerate2(V2(4, 4), V2(4, 4), 2, 3) == V2(4, 4))

-- validation: a failed check requests a debugger break
n.test.takeDebugBreak()
assert(n.validFloat("speed", 1.5) and not n.test.takeDebugBreak())
assert(not n.validFloat("speed", inf) and n.test.takeDebugBreak())
assert(not n.validFloat("speed", nan) and n.test.takeDebugBreak())
assert(n.validVec3("pos", V3(1, 2, 3)) and not n.test.takeDebugBreak())
assert(not n.validVec3("pos", V3(1, nan, 3)) and n.test.takeDebugBreak())
assert(not n.validVec3("pos", V3(-inf, 0, 0)) and n.test.takeDebugBreak())
assert(n.validVec2("dir", V2(nan, 0)) and not n.test.takeDebugBreak())
assert(n.validFloat(42, 1)) -- a number serves as the label text
expectError(function() return n.validFloat({}, 1) end, "string expected, got table")
expectError(function() return n.validVec3("pos", V2(1, 2)) end, "vec3 expected")

-- CLinearRegression: a running least-squares fit owned by its userdata
local L = n.CLinearRegression
local fit = L()
assert(fit.valid == false)
assert(fit:estimateY(5) == 0 and fit.valid == false) -- no samples: no fit
fit:addPoint(V2(0, 1))
fit:addPoint(V2(1, 3))
assert(fit:estimateY(3) == 0 and not fit.valid) -- two samples are not enough
fit:addPoint(V2(2, 5))
assert(fit:estimateY(3) == 7 and fit.valid)
assert(fit:estimateY(-1) == -1)
fit:addPoint(V2(3, 7))
assert(fit.valid == false)
assert(fit:estimateY(4) == 9 and fit.valid)
local same = L()
for _ = 1, 3 do same:addPoint(V2(2, 1)) end
assert(same:estimateY(2) == 0 and not same.valid) -- all x equal
expectError(function() fit.valid = true end, "attempt to set valid, which isn't a property")
expectError(function() fit:addPoint(1, 2) end, "vec2 expected, got number")
expectError(function() L.estimateY(V2(1, 2), 1) end, "CLinearRegression expected")
assert(fit == fit and fit ~= L())
