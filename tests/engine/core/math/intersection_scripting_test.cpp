// The intersection functions, the two geometric functions of the scalar math
// table and noise3 as scripts see them: how many values come back, their
// types, and the argument errors.
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/core/math/geometry/paCone.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/math/random/paNoise3.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaTable.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

// count uses select('#'), which tells no return value from a returned nil; a comparison with nil
// cannot. The numbers can be worked by hand: the swept circle passes (5, 1.5) at distance 1.5,
// inside the radius sum 2, so 1.5 comes back, while a centre at distance 3 gives nil. For
// ellipseContains the distances from (2, 0) to the foci add up to 3 + 1 = 4, which still counts;
// from (2.01, 0) they reach 4.02, which does not. The raw string ends at the first closing
// parenthesis followed by a double quote, so no Lua line may contain that pair.
const char* const kScript = R"(
local n = native
local V2, V3 = n.vec2, n.vec3
local function count(...) return select('#', ...) end

-- 2-D queries: one value per point, none without a result
local a, b = n.lineSegmentVsCircle(V2(-2, 0), V2(2, 0), V2(0, 0), 1)
nearV(a, -1, 0); nearV(b, 1, 0)
assert(getmetatable(a) == V2)
assert(count(n.lineSegmentVsCircle(V2(0, 0), V2(2, 0), V2(0, 0), 1)) == 1)
assert(count(n.lineSegmentVsCircle(V2(-2, 1), V2(2, 1), V2(0, 0), 1)) == 0) -- tangent
assert(n.lineSegmentVsCircle(V2(-2, 1), V2(2, 1), V2(0, 0), 1) == nil)
nearV(n.lineSegmentVsLineSegment(V2(0, 0), V2(2, 0), V2(1, -1), V2(1, 1)), 1, 0)
assert(count(n.lineSegmentVsLineSegment(V2(0, 0), V2(1, 0), V2(0, 1), V2(1, 1))) == 0)
nearV(n.rayVsRayIntercept(V2(0, 0), V2(1, 0), V2(-5, 3), V2(0, 1)), -5, 0)
assert(count(n.lineSegmentVsEllipse(V2(-5, 1), V2(5, 1), n.CEllipse(V2(1, 1), 2, 1))) == 2)
a, b = n.lineSegmentVsCapsule(V2(2, -3), V2(2, 3), V2(0, 0), V2(4, 0), 1)
nearV(a, 2, 1); nearV(b, 2, -1)
assert(count(n.lineSegmentVsCapsule(V2(-3, 0), V2(3, 0), V2(0, 0), V2(0, 0), 1)) == 0)
local square = n.CRectangle(V2(0, 0), V2(1, 1))
assert(count(n.lineSegmentVsRectangle(V2(-1, -1), V2(0.5, 0.5), square)) == 1) -- a corner once
assert(count(n.rectangleVsCircle(n.CRectangle(V2(-1, -1), V2(1, 1)), V2(0, 0), 1.2)) == 8)
nearV(n.squareClosestPoint(square, V2(0.5, 0.5)), 0.5, 0)
nearV(n.lineSegmentClosestPoint(V2(0, 0), V2(2, 0), V2(5, 1)), 2, 0)

-- circles: booleans and a distance
assert(n.circleVsCircleCollision(V2(0, 0), 1, V2(1.5, 0), 1) == true)
assert(n.circleVsCircleCollision(V2(0, 0), 1, V2(3, 0), 1) == false)
assert(n.circleVsCircleCollision(V2(0, 0), 1, V2(0.1, 0), 0.2) == false)
assert(near(n.sweptCircleVsCircleCollision(V2(0, 0), V2(10, 0), 1, V2(5, 1.5), 1), 1.5))
assert(n.sweptCircleVsCircleCollision(V2(0, 0), V2(10, 0), 1, V2(5, 3), 1) == nil)
assert(n.sweptCircleVsCircleCollision(V2(1, 1), V2(1, 1), 5, V2(1, 1), 5) == nil) -- no path: 0/0
assert(n.sweptCircleVsSweptCircleOverlap(V2(0, 0), V2(10, 0), 1, V2(5, -5), V2(5, 5), 1) == true)
assert(n.sweptCircleVsSweptCircleOverlap(V2(0, 0), V2(10, 0), 1, V2(0, 3), V2(10, 3), 1) == false)
assert(n.ellipseContains(V2(2, 0), V2(-1, 0), V2(1, 0), 1) == true)
assert(n.ellipseContains(V2(2.01, 0), V2(-1, 0), V2(1, 0), 1) == false)

-- 3-D queries
local hit = n.rayVsPlaneIntercept(V3(0, 5, 0), V3(0, -1, 0), V3(0, 0, 0), V3(0, 1, 0))
nearV(hit, 0, 0, 0)
assert(getmetatable(hit) == V3)
assert(count(n.rayVsPlaneIntercept(V3(0, -5, 0), V3(0, -1, 0), V3(0, 0, 0), V3(0, 1, 0))) == 0)
nearV(n.lineSegmentVsTriangleIntercept(V3(0.25, 1, 0.25), V3(0.25, -1, 0.25), V3(0, 0, 0), V3(1, 0, 0), V3(0, 0, 1)),
      0.25, 0, 0.25)
assert(count(n.lineSegmentVsTriangleIntercept(V3(0.25, 1, 0.25), V3(0.25, 0, 0.25), V3(0, 0, 0), V3(1, 0, 0),
                                              V3(0, 0, 1))) == 0) -- ends on it
local k = n.cone(V3(0, 0, 0), V3(0, 1, 0), math.cos(math.rad(45)))
a, b = n.rayVsConeIntercept(V3(0, 1, 0), V3(1, 0, 0), k)
nearV(a, 1, 1, 0, 1e-4); nearV(b, 1001, 1, 0, 1e-2)
assert(count(n.rayVsConeIntercept(V3(0, 1, 0), V3(0, 1, 0), k)) == 0) -- the vertex, tangent

-- closestPointsBetweenLines: s, t and both points, always as segments
local s, t, c1, c2 = n.closestPointsBetweenLines(V3(0, 0, 0), V3(1, 0, 0), V3(3, -1, 0), V3(3, 1, 0))
assert(near(s, 1) and near(t, 0.5))
nearV(c1, 1, 0, 0); nearV(c2, 3, 0, 0)
assert(count(n.closestPointsBetweenLines(V3(-1, 0, 0), V3(1, 0, 0), V3(0, -1, 0), V3(0, 1, 0))) == 4)

-- noise3: a class with the one static function
assert(n.noise3.sample(1, 2, 3) == 0)
assert(n.noise3.sample(0.5, 0.25, 0.75) == n.noise3.sample(256.5, 0.25, 0.75))
assert(type(n.noise3.sample(0.3, 0.4, 0.5)) == "number")

-- bad arguments are Lua errors
expectError(function() return n.lineSegmentVsCircle(V2(0, 0), V2(1, 0), V2(0, 0)) end, "bad argument #4")
expectError(function() return n.rectangleVsCircle(V2(0, 0), V2(0, 0), 1) end, "CRectangle expected")
expectError(function() return n.lineSegmentVsEllipse(V2(0, 0), V2(1, 0), {}) end, "CEllipse expected")
expectError(function() return n.rayVsConeIntercept(V3(0, 0, 0), V3(1, 0, 0), V3(0, 0, 0)) end, "cone expected")
expectError(function() return n.rayVsPlaneIntercept(V2(0, 0), V3(1, 0, 0), V3(0, 0, 0), V3(0, 1, 0)) end,
            "vec3 expected")
expectError(function() return n.closestPointsBetweenLines(V3(0, 0, 0)) end, "vec3 expected")
expectError(function() return n.ellipseContains(V2(0, 0), V2(1, 0), V2(2, 0)) end, "number expected")
expectError(function() return n.noise3.sample("x", 0, 0) end, "number expected")
done = true
)";

// Runs the whole script in one Lua state. A failed assert in Lua stops the script at that point,
// so one run reports the first failure and the checks below it are not reached. The geometry
// itself is covered case by case in the C++ tests; what matters here is the binding: counts,
// metatables, nil and error texts.
TEST(IntersectionScripting, WhatScriptsSee)
{
    // The script finds everything in the native table, classes as well as functions. The vector,
    // rectangle, ellipse and cone registrations are therefore needed next to the functions that
    // take such values, both to build the arguments and for the type names in the expected errors,
    // such as "CRectangle expected".
    tvtest::LuaState L(luaRegisterVec2, luaRegisterVec3, luaRegisterCRectangle, luaRegisterCEllipse, luaRegisterCone,
                       luaRegisterScalarMath, luaRegisterIntersections, luaRegisterNoise3);
    // The script calls near, nearV and expectError without defining them, so the checks have to be
    // loaded into the state first. ASSERT ends the test here on failure, because the script could
    // then only fail on missing helpers.
    ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    // An empty string means that the script ran without an error; otherwise the comparison prints
    // the message. The leading = makes Lua show the chunk name as it stands.
    EXPECT_EQ(tvtest::runLua(L, kScript, "=intersections"), "");
    // The script sets done in its last statement, so this proves that it ran to the end and did
    // not merely return no error.
    EXPECT_TRUE(tvtest::globalBoolean(L, "done"));
}

} // namespace
