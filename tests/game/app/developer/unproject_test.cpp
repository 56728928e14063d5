// Screen points through a camera: the viewing ray met with boxes, segments
// and planes, the rotation matrix from an axis and an angle, and the
// stop-time flag.
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/math/paMatrix.h"
#include "engine/core/math/paVector.h"
#include "engine/render/camera/CCamera.h"
#include "game/app/developer/paUnproject.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

CCamera cameraAt(const vec3& pos, const vec3& dir, const vec3& up)
{
    CCamera c;
    c.set(pos, dir, up);
    c.fov = 90.0f;
    c.nearPlane = 0.1f;
    c.farPlane = 100.0f;
    c.aspect = 1.0f;
    return c;
}

void expectNear(const vec3& got, const vec3& want, float tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// The distance of p from the line through o along the unit d.
float offAxis(const vec3& p, const vec3& o, const vec3& d)
{
    const vec3 v = p - o;
    const float t = v.x * d.x + v.y * d.y + v.z * d.z;
    const vec3 r = v - d * t;
    return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
}

TEST(Unproject, TheScriptsCentreLiesOnTheViewAxis)
{
    const CCamera camera = cameraAt(vec3(1.0f, 2.0f, 3.0f), vec3(0.0f, 0.0f, -1.0f), vec3(0.0f, 1.0f, 0.0f));
    // unproject's (0, 1) is screen point (0, 0): the middle of its viewport.
    vec3 centre;
    ASSERT_TRUE(unprojectWithCamera(&centre, camera, 0, 0, 0.5f, -1000, -1000, 2000, 2000));
    EXPECT_LT(offAxis(centre, camera.pos, camera.dir), 1e-3f);
    EXPECT_LT(centre.z, camera.pos.z); // in front of the camera
    vec3 aside;
    ASSERT_TRUE(unprojectWithCamera(&aside, camera, 500, 0, 0.5f, -1000, -1000, 2000, 2000));
    EXPECT_GT(offAxis(aside, camera.pos, camera.dir), 1e-2f);
    // A viewport without area has no points.
    EXPECT_FALSE(unprojectWithCamera(&aside, camera, 0, 0, 0.5f, 0, 0, 0, 10));
}

TEST(Unproject, ThePlaneIsMetOrMissedWhenParallel)
{
    // Looking straight down from 5 above the ground.
    const CCamera camera = cameraAt(vec3(2.0f, 5.0f, -1.0f), vec3(0.0f, -1.0f, 0.0f), vec3(0.0f, 0.0f, -1.0f));
    vec3 hit;
    ASSERT_TRUE(unprojectToPlane(&hit, camera, 0.0f, 0.0f, vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f)));
    expectNear(hit, vec3(2.0f, 0.0f, -1.0f), 1e-3f, "ground under the camera");
    // x = 0.0009 truncates to screen x 0: the same point.
    vec3 truncated;
    ASSERT_TRUE(unprojectToPlane(&truncated, camera, 0.0009f, -0.0009f, vec3(0.0f, 0.0f, 0.0f),
                                 vec3(0.0f, 1.0f, 0.0f)));
    EXPECT_EQ(truncated.x, hit.x);
    EXPECT_EQ(truncated.z, hit.z);
    // A plane whose normal is perpendicular to the view gives nothing.
    EXPECT_FALSE(unprojectToPlane(&hit, camera, 0.0f, 0.0f, vec3(0.0f, 0.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f)));
}

TEST(Unproject, TheRayLeavesTheBoxItStartsIn)
{
    const CCamera camera = cameraAt(vec3(0.0f, 0.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f));
    vec3 hit;
    // The middle pixel of a 200 x 100 screen.
    ASSERT_TRUE(screenRayHitsBox(&hit, camera, 100, 50, 200, 100, vec3(-1.0f, -1.0f, -1.0f), vec3(3.0f, 1.0f, 1.0f)));
    expectNear(hit, vec3(3.0f, 0.0f, 0.0f), 1e-3f, "exit point");
    ASSERT_TRUE(screenRayHitsBox(&hit, camera, 100, 50, 200, 100, vec3(5.0f, -1.0f, -1.0f), vec3(6.0f, 1.0f, 1.0f)));
    expectNear(hit, vec3(5.0f, 0.0f, 0.0f), 1e-3f, "entry point");
    EXPECT_FALSE(
        screenRayHitsBox(&hit, camera, 100, 50, 200, 100, vec3(-6.0f, -1.0f, -1.0f), vec3(-5.0f, 1.0f, 1.0f)));
    EXPECT_FALSE(screenRayHitsBox(&hit, camera, 100, 50, 200, 100, vec3(5.0f, 2.0f, -1.0f), vec3(6.0f, 3.0f, 1.0f)));
}

TEST(Unproject, SlabTestCases)
{
    const vec3 lo(-1.0f, -1.0f, -1.0f), hi(1.0f, 1.0f, 1.0f);
    const struct {
        vec3 o, d;
        bool hit;
        float distance;
    } cases[] = {
        {vec3(-5.0f, 0.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f), true, 4.0f},
        {vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f), true, 1.0f},  // inside: the exit
        {vec3(5.0f, 0.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f), false, 0.0f}, // behind
        {vec3(-5.0f, 2.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f), false, 0.0f}, // parallel, outside the slab
        {vec3(-5.0f, -5.0f, 0.0f), vec3(0.70710678f, 0.70710678f, 0.0f), true, 5.656854f},
    };
    for (const auto& c : cases) {
        float distance = -1.0f;
        EXPECT_EQ(intersectRayWithBox(c.o, c.d, lo, hi, &distance), c.hit);
        if (c.hit)
            EXPECT_NEAR(distance, c.distance, 1e-4f);
    }
}

TEST(Unproject, MatrixFromAxisAngleHalfTurnAboutY)
{
    float m[16];
    matrixFromAxisAngle(m, 3.14159265f, 0.0f, 1.0f, 0.0f);
    const float want[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], want[i], 1e-6f) << i;
    // A quarter turn about z takes x to y (row vectors).
    matrixFromAxisAngle(m, 1.5707963f, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(m[1], 1.0f, 1e-6f);
}

TEST(Unproject, StopTimeFlagIsShared)
{
    tvtest::LuaState a(luaRegisterStopTime), b(luaRegisterStopTime);
    ASSERT_EQ(tvtest::runLua(a, "before = native.isHackyDebugStopTimeSet() native.hackyDebugStopTime(true)"), "");
    ASSERT_EQ(tvtest::runLua(b, "seen = native.isHackyDebugStopTimeSet() native.hackyDebugStopTime(false)"), "");
    EXPECT_FALSE(tvtest::globalBoolean(a, "before"));
    EXPECT_TRUE(tvtest::globalBoolean(b, "seen"));
    EXPECT_FALSE(isHackyDebugStopTimeSet());
}

} // namespace
