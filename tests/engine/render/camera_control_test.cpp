// The camera's script helpers: flying, orbiting, crossing sight lines,
// fitting spheres, clamping to the screen area and tilting; the measures of
// a wide-screen camera; the refusal of a taken node id and the projection
// rebuilds of a camera node; the degenerate inputs that must stay finite.
#include "engine/core/math/geometry/paGeometryHelpers.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaMarshal.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/camera/paCameraControl.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

namespace {

// An absolute tolerance, fit for directions and for positions a few units from the origin. Results
// scaled by a distance or passed through a projection are compared with 1e-3 instead.
constexpr float kTight = 1e-4f;

// Each axis is a separate non-fatal check, so one run reports all the components that are off. A
// NaN component fails as well, because its difference is not within any tolerance.
void expectNear(const vec3& got, const vec3& want, float tolerance, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// At the origin looking along -z, 60 degrees high, 16:9, from 1 to 100.
CCamera wideCamera(const vec3& pos = vec3(0, 0, 0))
{
    CCamera camera;
    camera.set(pos, vec3(0, 0, -1), vec3(0, 1, 0));
    camera.fov = 60.0f;
    camera.aspect = 16.0f / 9.0f;
    camera.nearPlane = 1.0f;
    camera.farPlane = 100.0f;
    return camera;
}

// This is a distance in world units only if the plane's normal has length 1, which
// extractFrustumPlanes sees to for a usable matrix. Positive values lie on the inner side.
float planeDistance(const vec4& plane, const vec3& p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w; }

// The matrix includes the view, so the planes come out in world space and can be tested against
// world points directly. getViewProjectionMatrix fills m and returns it, which allows the nested
// call; the caller provides room for six planes.
void planesOf(const CCamera& camera, vec4 planes[6])
{
    float m[16];
    extractFrustumPlanes(camera.getViewProjectionMatrix(m), planes);
}

// ---- The camera's measures ----------------------------------------------------------

TEST(CameraMeasures, AWideCameraMapsItsAxisToTheScreenCentre)
{
    const CCamera camera = wideCamera();
    const vec2 centre = camera.make2d(vec3(0, 0, -50), 1280, 720);
    EXPECT_NEAR(centre.x, 640.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 360.0f, 1e-3f);
    EXPECT_TRUE(camera.isOnScreen(vec3(0, 0, -50)));
    // This point is on the axis too, so its x and y project to the centre just like the one ahead.
    // Only the depth part of the test can reject it.
    EXPECT_FALSE(camera.isOnScreen(vec3(0, 0, 50)));
}

TEST(CameraMeasures, PlanesHoldTheInsideAndMeetAtTheAnalyticCorners)
{
    const CCamera camera = wideCamera();
    vec4 planes[6];
    planesOf(camera, planes);
    // At depth 30 the view reaches 30 * tan 30 = 17.3 up and down and 30.8 to each side, so (1,
    // -2, -30) is inside with room to spare and a flipped plane sign shows at once.
    for (int i = 0; i < 6; ++i)
        EXPECT_GE(planeDistance(planes[i], vec3(1, -2, -30)), 0.0f) << "plane " << i;
    vec4 corners[8];
    frustumCorners(planes, corners);
    const float tanHalf = std::tan(30.0 * M_PI / 180.0);
    for (int i = 0; i < 8; ++i) {
        // Corners 0 to 3 lie on the near plane and 4 to 7 on the far plane, each four in the same
        // order around the rectangle.
        const float depth = i < 4 ? 1.0f : 100.0f;
        const float halfHeight = depth * tanHalf;
        // At depth 1 the half height is 0.5774 and the half width 1.0264; at depth 100 both are a
        // hundred times larger.
        const float halfWidth = halfHeight * 16.0f / 9.0f;
        // Left, left, right, right; top, bottom, bottom, top.
        const float x = (i % 4) < 2 ? -halfWidth : halfWidth;
        const float y = (i % 4) == 0 || (i % 4) == 3 ? halfHeight : -halfHeight;
        // Float error grows with the size of the coordinates, so the far corners, around 100 units
        // out, get a hundred times the tolerance of the near ones.
        const float tolerance = 1e-4f * (i < 4 ? 1.0f : 100.0f);
        EXPECT_NEAR(corners[i].x, x, tolerance) << "corner " << i;
        EXPECT_NEAR(corners[i].y, y, tolerance) << "corner " << i;
        EXPECT_NEAR(corners[i].z, -depth, tolerance) << "corner " << i;
    }
}

// The view widens by 1.0264 per unit of depth, so the right plane's unnormalised normal has length
// sqrt(1 + 1.0264^2) = 1.433. The sphere touches that plane at depth (15 + 1 * 1.433) / 1.0264 =
// 16.0103, and as it is already 10 deep the camera must back off 6.0103.
TEST(CameraMeasures, BackingOffBringsASphereToTheRightPlane)
{
    const CCamera camera = wideCamera();
    const vec3 centre(15, 0, -10);
    const float distance = camera.getDistanceToMoveToEncompassSphere(centre, 1.0f, vec3(0, 0, 1));
    EXPECT_NEAR(distance, 6.0103f, 1e-3f);
    vec4 planes[6];
    // Checks the distance by using it: a second camera is placed that far back along the move
    // direction, and the sphere's centre must then be exactly one radius inside plane 1, the right
    // one.
    planesOf(wideCamera(vec3(0, 0, distance)), planes);
    EXPECT_NEAR(planeDistance(planes[1], centre), 1.0f, 1e-3f);
}

TEST(CameraMeasures, ALowCameraClipsIntoTheGroundByItsNearPlane)
{
    CCamera camera;
    camera.set(vec3(0, 0.05f, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    camera.fov = 90.0f;
    camera.nearPlane = 0.1f;
    camera.farPlane = 100.0f;
    // At 90 degrees the near plane reaches 0.1 * tan 45 = 0.1 below the eye. The eye is only 0.05
    // above the ground at y = 0, so 0.05 of the near plane is under it.
    EXPECT_NEAR(camera.getDistanceClippingIntoGround(), 0.05f, 1e-5f);
}

TEST(CameraMeasures, ADegenerateLensSeesNothingAndKeepsPlanesWithoutNormals)
{
    struct Case {
        const char* what;
        float fov, aspect, nearPlane, farPlane;
    };
    // A perspective matrix divides by near - far, by the aspect and by tan(fov / 2). The first
    // three cases each make one of these 0, and in the last the tangent has no finite value.
    const Case cases[] = {
        {"near equal to far", 60.0f, 1.0f, 5.0f, 5.0f},
        {"no width", 60.0f, 0.0f, 1.0f, 100.0f},
        {"no angle", 0.0f, 1.0f, 1.0f, 100.0f},
        {"a straight angle", 180.0f, 1.0f, 1.0f, 100.0f},
    };
    for (const Case& c : cases) {
        CCamera camera = wideCamera();
        camera.fov = c.fov;
        camera.aspect = c.aspect;
        camera.nearPlane = c.nearPlane;
        camera.farPlane = c.farPlane;
        // The points lead to different arithmetic: with an infinite scale, a coordinate of 0 gives
        // NaN while 0.5 gives infinity. Neither may pass as being on screen.
        for (const vec3& p : {vec3(0, 0, -50), vec3(0.5f, 0.5f, -50), vec3(0, 0, 50)})
            EXPECT_FALSE(camera.isOnScreen(p)) << c.what;
    }
    // All-zero columns leave planes of zero normal, kept without dividing.
    const float flat[16] = {};
    vec4 planes[6];
    extractFrustumPlanes(flat, planes);
    // Normalising a zero normal would compute 0 / 0, and NaN compares unequal to 0, so these
    // checks would catch it.
    for (const vec4& p : planes) {
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.w, 0.0f);
    }
}

// ---- Camera nodes ----------------------------------------------------------------

// Counts the projection rebuilds a camera asks for.
class CountingCameraNode : public PCameraNode {
public:
    using PCameraNode::PCameraNode;
    // Has to stay an override that calls the base: the count shows how often the setters ask for a
    // rebuild, and the base call keeps the node's real projection matrix up to date.
    void updateProjection() override
    {
        ++rebuilds;
        PCameraNode::updateProjection();
    }
    // Calls made while the base class is being constructed don't reach the override, so a new node
    // starts at 0 whatever its constructor does. Tests set it back to 0 to count a single step.
    int rebuilds = 0;
};

// Starts the scene library before each test and shuts it down afterwards, with a database and a
// root node in between. A node that lives on a test's stack is destroyed at the end of the test
// body, before TearDown, so the database is still there for its destructor.
class CameraNodeRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed fatal assertion in SetUp skips the test body, so tests may use db and root
        // without checking them again.
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        db = PDatabase::find(PDatabase::create("cameraRules", nullptr));
        root = asNode(db->createAndAdd(&PTypes::NODE, "root", nullptr));
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override { PSceneLibrary::shutdown(); }

    PDatabase* db = nullptr;
    PNode* root = nullptr;
};

TEST_F(CameraNodeRules, ATakenIdIsRefusedAndLeavesNothingBehind)
{
    // The counter only grows: the node after next gets the next number + 1.
    char taken[32];
    // Reading the counter uses up a number. If the call returns 7, createCameraNode will ask for
    // CameraNode_8, the name taken here; creating another camera node in between would make the
    // guess miss.
    std::snprintf(taken, sizeof taken, "CameraNode_%d", int(nextCameraNodeNumber() + 1));
    PObject* squatter = db->createAndAdd(&PTypes::NODE, taken, nullptr);
    ASSERT_NE(squatter, nullptr);
    // Counted after the squatter was added, so an equal count later means the refused node was not
    // left in the database.
    const int32_t before = db->objectCount();
    EXPECT_EQ(createCameraNode(root), nullptr);
    EXPECT_EQ(db->objectCount(), before);
    EXPECT_EQ(db->findObject(taken), squatter);
    // The squatter was created without root as its parent, so a child found here could only be the
    // refused node.
    EXPECT_EQ(root->firstChild(), nullptr);
}

TEST_F(CameraNodeRules, ApplyingRebuildsOncePerChangedValueOnly)
{
    // Built directly instead of through createCameraNode, which would make a plain camera node
    // whose rebuilds go uncounted.
    CountingCameraNode node(db, "counted");
    CCamera camera = wideCamera(vec3(1, 2, 3));
    camera.applyToCameraNode(&node);
    EXPECT_EQ(node.rebuilds, 4) << "aspect, fov, far and near all differ at first";
    node.rebuilds = 0;
    camera.applyToCameraNode(&node);
    // The values now match the node's own, so the projection is left alone. The transform doesn't
    // depend on that comparison, as the world matrix check below shows.
    EXPECT_EQ(node.rebuilds, 0);
    // The world matrix is worked out from the local one, so this must run before it is read.
    // Element 12 is the x of the translation, here 1 from the position (1, 2, 3).
    node.computeWorldFromParent();
    EXPECT_EQ(node.getWorldMatrix()[12], 1.0f) << "the transform is still set";
    camera.fov = 50.0f;
    camera.applyToCameraNode(&node);
    EXPECT_EQ(node.rebuilds, 1);
}

// ---- Control functions -----------------------------------------------------------

paOrbitCameraInput orbitInput(float distance, float smallest, float largest)
{
    paOrbitCameraInput in;
    in.distance = distance;
    // Polar angles are in degrees measured from straight down, so 80 stops the orbit 10 degrees
    // short of level. The lower limit of 15 degrees is not an input; the control function applies
    // it itself.
    in.largestPolar = 80.0f;
    in.smallestDistance = smallest;
    in.largestDistance = largest;
    in.timeStep = 1.0f / 30.0f;
    return in;
}

TEST(CameraControl, OrbitKeepsItsBoundsAndTheLowestTilt)
{
    struct Case {
        const char* what;
        vec3 dir;
        paOrbitCameraInput in;
        vec3 wantDir;
        float wantDistance;
    };
    // About 54.7 degrees from straight down, between the limits of 15 and 80, so the clamping
    // leaves this direction as it is.
    const vec3 slanted = normalize3(vec3(1, -1, 1));
    // Straight down has no heading, so the tilt leans towards -x: sin 15 = 0.2588 and cos 15 =
    // 0.9659. With crossed bounds the distance 10 is first raised to 50 and then cut to 20;
    // clamping in the other order would give 50.
    const Case cases[] = {
        {"zero inputs keep everything", slanted, orbitInput(10, 1, 100), slanted, 10.0f},
        {"straight down tilts to 15 degrees", vec3(0, -1, 0), orbitInput(10, 1, 100), vec3(-0.2588190f, -0.9659258f, 0),
         10.0f},
        {"crossed bounds give the largest", slanted, orbitInput(10, 50, 20), slanted, 20.0f},
    };
    const vec3 target(1, 2, 3);
    for (const Case& c : cases) {
        const paOrbitCameraMove move = moveOrbitCamera(target, c.dir, c.in);
        expectNear(move.dir, c.wantDir, kTight, c.what);
        EXPECT_EQ(move.distance, c.wantDistance) << c.what;
        // The camera sits back from the target along its own direction, so it looks straight at
        // it. The tolerance is wider because an error in the direction is multiplied by a distance
        // of up to 20.
        expectNear(move.pos, target - c.wantDir * c.wantDistance, 1e-3f, c.what);
    }
    // Zooming in at 3 per second for a second, yawing and pitching.
    paOrbitCameraInput in = orbitInput(10, 1, 100);
    in.zoom = 1.0f;
    in.zoomSpeed = 3.0f;
    // With a step of one second the speeds are the amounts moved: 1 * 3 * 1 = 3 comes off the
    // distance of 10, and the pitch grows by 10 degrees.
    in.timeStep = 1.0f;
    in.pitch = 1.0f;
    in.pitchSpeed = 10.0f;
    const paOrbitCameraMove move = moveOrbitCamera(target, vec3(0, -1, -1), in);
    EXPECT_EQ(move.distance, 7.0f);
    EXPECT_NEAR(std::acos(-move.dir.y / length3(move.dir)), 55.0 * M_PI / 180.0, 1e-4) << "45 + 10 degrees";
}

TEST(CameraControl, FlightMovesAlongItsAxesAndStopsItsPitch)
{
    struct Case {
        const char* what;
        vec3 dir, up;
        // The order matches the parameters of moveFlightCamera. All six are plain floats, so a
        // swapped pair would compile and show only in the results.
        float forward, strafe, pitch, yaw, level, rise;
        vec3 wantPos, wantDir;
    };
    const float c165 = std::cos(165.0 * M_PI / 180.0), s165 = std::sin(165.0 * M_PI / 180.0);
    // Forward multiplies dir as given: 2 * (0, -1, 1) = (0, -2, 2). Level first drops the part
    // along up, giving 3 * (0, 0, 1). Pitch is an angle from up: 90 + 200 stops at 165, and a dir
    // along up is moved out to 10 degrees. Yaw keeps the length, so (2, 0, 0) becomes (0, 0, 2).
    const Case cases[] = {
        {"forward along dir", vec3(0, -1, 1), vec3(0, 1, 0), 2, 0, 0, 0, 0, 0, vec3(0, -2, 2), vec3(0, -1, 1)},
        {"level ignores the tilt", vec3(0, -1, 1), vec3(0, 1, 0), 0, 0, 0, 0, 3, 0, vec3(0, 0, 3), vec3(0, -1, 1)},
        {"strafe along dir x up, rise along up", vec3(0, 0, -1), vec3(0, 1, 0), 0, 1, 0, 0, 0, 2, vec3(1, 2, 0),
         vec3(0, 0, -1)},
        {"up along dir: level ignored", vec3(0, 1, 0), vec3(0, 1, 0), 0, 0, 0, 0, 5, 0, vec3(0, 0, 0),
         vec3(std::sin(10.0f * 0.017453292f), std::cos(10.0f * 0.017453292f), 0)},
        {"pitch stops at 165 degrees", vec3(1, 0, 0), vec3(0, 1, 0), 0, 0, 200, 0, 0, 0, vec3(0, 0, 0),
         vec3(s165, c165, 0)},
        {"yaw turns from +x towards +z", vec3(2, 0, 0), vec3(0, 1, 0), 0, 0, 0, 90, 0, 0, vec3(0, 0, 0),
         vec3(0, 0, 2)},
    };
    for (const Case& c : cases) {
        const paFlightCameraMove move =
            moveFlightCamera(vec3(0, 0, 0), c.dir, c.up, c.forward, c.strafe, c.pitch, c.yaw, c.level, c.rise);
        expectNear(move.pos, c.wantPos, kTight, c.what);
        expectNear(move.dir, c.wantDir, kTight, c.what);
    }
}

TEST(CameraControl, IntersectLinesFindsCrossingsOrFallsBack)
{
    struct Case {
        const char* what;
        vec3 p1, d1, p2, d2;
        vec3 want1, want2;
        // True flags don't prove a crossing. When the lines are parallel, cross behind both starts
        // or lack a direction, each result falls back to its start plus its direction, (0, 1, 0) +
        // (2, 0, 0) = (2, 1, 0) for instance, and both flags are true.
        bool ahead1, ahead2;
    };
    // A crossing behind just one start is still returned, with that line's flag false; the
    // fallback needs it to be behind both. Lines that pass without touching give two different
    // points, the closest one on each.
    const Case cases[] = {
        {"crossing ahead", vec3(0, 0, 0), vec3(1, 0, 0), vec3(5, -5, 0), vec3(0, 1, 0), vec3(5, 0, 0), vec3(5, 0, 0),
         true, true},
        {"parallel", vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(2, 0, 0), vec3(1, 0, 0), vec3(2, 1, 0), true,
         true},
        {"crossing behind the second", vec3(0, 0, 0), vec3(1, 0, 0), vec3(5, 5, 0), vec3(0, 1, 0), vec3(5, 0, 0),
         vec3(5, 0, 0), true, false},
        {"crossing behind both", vec3(0, 0, 0), vec3(1, 0, 0), vec3(-5, 5, 0), vec3(0, 1, 0), vec3(1, 0, 0),
         vec3(-5, 6, 0), true, true},
        {"skew lines: the closest points", vec3(0, 0, 0), vec3(1, 0, 0), vec3(3, 2, -4), vec3(0, 0, 1), vec3(3, 0, 0),
         vec3(3, 2, 0), true, true},
        {"no first direction", vec3(0, 0, 0), vec3(0, 0, 0), vec3(5, -5, 0), vec3(0, 1, 0), vec3(0, 0, 0),
         vec3(5, -4, 0), true, true},
    };
    for (const Case& c : cases) {
        const paLineCrossing got = intersectLines(c.p1, c.d1, c.p2, c.d2);
        expectNear(got.onFirst, c.want1, kTight, c.what);
        expectNear(got.onSecond, c.want2, kTight, c.what);
        EXPECT_EQ(got.aheadOnFirst, c.ahead1) << c.what;
        EXPECT_EQ(got.aheadOnSecond, c.ahead2) << c.what;
    }
}

TEST(CameraControl, ZoomFitsASphereBetweenTheSidePlanes)
{
    CCamera camera = wideCamera();
    camera.aspect = 1.0f;
    // With a square 90-degree view the side planes lie where the sideways offset equals the depth.
    // The sphere above needs depth 30 + 2 sqrt(2) and has 10, hence 20 + 2 sqrt(2).
    camera.fov = 90.0f;
    struct Case {
        const char* what;
        vec3 centre;
        float radius;
        float want; // < 0: only positive
    };
    const Case cases[] = {
        {"on the axis", vec3(0, 0, -50), 1.0f, 0.0f},
        // The side planes run at 45 degrees: touching the right one needs the
        // centre 10 + r sqrt(2) ahead.
        {"beside the view", vec3(10, 0, -5), 1.0f, 5.0f + std::sqrt(2.0f)},
        {"above the view", vec3(0, 30, -10), 2.0f, 20.0f + 2.0f * std::sqrt(2.0f)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(calculateZoom(camera, c.centre, c.radius), c.want, 1e-3f) << c.what;
        // The two functions must agree: a sphere is in the camera exactly when no backing off is
        // needed. The comparison with 0 is exact because want is a literal from the table.
        EXPECT_EQ(pointInCamera(camera, c.centre, c.radius), c.want == 0.0f) << c.what;
    }
}

TEST(CameraControl, ClampToFrustumKeepsSeenGroundAndPullsInTheRest)
{
    CCamera camera = wideCamera(vec3(0, 10, 20));
    // The direction runs from (0, 10, 20) to the origin, so the centre of the screen falls on the
    // ground there and (1, 0, -2) is well in view.
    camera.set(vec3(0, 10, 20), vec3(0, -10, -20), vec3(0, 1, 0));
    expectNear(clampToFrustum(camera, vec3(1, 0, -2), 0.0f, 0.0f), vec3(1, 0, -2), 1e-3f, "seen ground point");

    const vec3 pulled = clampToFrustum(camera, vec3(1000, 0, 0), 0.1f, 0.1f);
    EXPECT_NEAR(pulled.y, 0.0f, 1e-3f);
    float m[16];
    camera.getViewProjectionMatrix(m);
    // The projection is written out by hand so that the result is checked independently of the
    // clamp. Clip z plays no part and is left at 0.
    const vec4 clip(pulled.x * m[0] + pulled.y * m[4] + pulled.z * m[8] + m[12],
                    pulled.x * m[1] + pulled.y * m[5] + pulled.z * m[9] + m[13], 0.0f,
                    pulled.x * m[3] + pulled.y * m[7] + pulled.z * m[11] + m[15]);
    // Margins are measured on the -1 to 1 screen range, so 0.1 puts the right edge at 1 - 0.1 =
    // 0.9. The point must also stay on the ground, which the check of y covers.
    EXPECT_NEAR(clip.x / clip.w, 0.9f, 1e-3f);

    // A y margin of its own: the point far below the screen stops at its edge.
    const vec3 near = clampToFrustum(camera, vec3(0, 0, 19), 0.0f, 0.5f);
    // The x of the point is 0, so its terms are dropped. The point is almost under the camera,
    // about 58 degrees below the view axis where the screen ends at 30; a margin of 0.5 stops it
    // at -1 + 0.5.
    const vec4 nearClip(0.0f, near.x * m[1] + near.y * m[5] + near.z * m[9] + m[13], 0.0f,
                        near.x * m[3] + near.y * m[7] + near.z * m[11] + m[15]);
    EXPECT_NEAR(nearClip.y / nearClip.w, -0.5f, 1e-3f);
}

TEST(CameraControl, TiltLiftsALevelDirection)
{
    struct Case {
        vec3 v;
        float degrees;
        vec3 want;
    };
    // Positive angles turn the direction upwards: 30 degrees gives y = sin 30 and z = -cos 30. The
    // length is kept, so (2, 0, 0) tilted by 90 becomes (0, 2, 0).
    const Case cases[] = {
        {vec3(0, 0, -1), 30.0f, vec3(0, 0.5f, -0.8660254f)},
        {vec3(0, 0, -1), 0.0f, vec3(0, 0, -1)},
        {vec3(2, 0, 0), 90.0f, vec3(0, 2, 0)},
        {vec3(0, 0, -1), -30.0f, vec3(0, -0.5f, -0.8660254f)},
    };
    for (const Case& c : cases)
        expectNear(tiltCamera(c.v, c.degrees), c.want, 1e-5f, "tilt");
    // Compared exactly: (1, 0, 3) has length sqrt(10), so a result that was normalised and scaled
    // back could pick up rounding.
    EXPECT_EQ(tiltCamera(vec3(1, 0, 3), 0.0f), vec3(1, 0, 3)) << "by 0 exactly v";
    // The axis-angle matrix itself, which the tilt relies on.
    for (const float theta : {0.3f, 1.2f, -0.7f}) {
        float m[16];
        makeAxisAngleMatrix(m, vec3(1, 0, 0), theta);
        expectNear(transformVector(m, vec3(0, 0, -1)), vec3(0, std::sin(theta), -std::cos(theta)), 1e-6f, "axis angle");
    }
}

TEST(CameraControl, DegenerateInputsGiveFiniteSpecifiedResults)
{
    // An up along dir: the side planes come from the turned-aside up.
    CCamera parallel = wideCamera();
    parallel.dir = vec3(0, 0, -1);
    // Written to the field because set would turn a parallel up aside, and the case under test
    // would never arise.
    parallel.up = vec3(0, 0, 2);
    const float zoom = calculateZoom(parallel, vec3(0, 0, -50), 1.0f);
    EXPECT_TRUE(std::isfinite(zoom));
    EXPECT_EQ(zoom, 0.0f);
    EXPECT_TRUE(pointInCamera(parallel, vec3(0, 0, -50), 1.0f));
    // At depth 5 the wide half of the view is only about 5.1, so a point 500 out is beyond it
    // however the replacement up is turned. The exact distance depends on that up, so only the
    // sign is checked.
    EXPECT_GT(calculateZoom(parallel, vec3(500, 0, -5), 1.0f), 0.0f);

    // The tilt axis is level and perpendicular to the direction. A vertical or zero vector doesn't
    // define one, so it comes back unchanged.
    EXPECT_EQ(tiltCamera(vec3(0, 3, 0), 45.0f), vec3(0, 3, 0)) << "vertical: no axis";
    EXPECT_EQ(tiltCamera(vec3(0, 0, 0), 45.0f), vec3(0, 0, 0));

    const CCamera camera = wideCamera();
    const vec3 inPlane(4, 1, 0); // beside the camera, at depth 0
    // Clip w is the depth along the view, 0 here, so there is no screen position to clamp and the
    // point is returned exactly as given.
    const vec3 clamped = clampToFrustum(camera, inPlane, 0.1f, 0.1f);
    EXPECT_TRUE(finite(clamped));
    EXPECT_EQ(clamped, inPlane);
}

// ---- The script interface --------------------------------------------------------

class LuaCameraControl : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRunAllClassRegistrations(scope);
    }
    // Gives an empty string when the script succeeds and the error text otherwise, so a failed
    // assert inside a script appears in the test's output with its own message.
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
};

TEST_F(LuaCameraControl, ScriptsCallTheHelpersOnTheClassTable)
{
    // The focal length of 50 keeps the default range of 20, hence a near focal depth of 40. The
    // crossing flags arrive as numbers, and in Lua 0 counts as true, so scripts must compare them
    // with 1 instead of testing them directly.
    ASSERT_EQ(run(R"(
        local C, v3 = native.CCamera, native.vec3
        local c = C()
        c:set(v3(0, 0, 0), v3(0, 0, -1), v3(0, 1, 0))
        c.near, c.far, c.fov, c.aspect = 1, 100, 60, 16 / 9
        local copy = c:clone()
        local p = copy:make2d(v3(0, 0, -50), 1280, 720)
        assert(math.abs(p.x - 640) < 1e-3 and math.abs(p.y - 360) < 1e-3, "make2d")
        copy.focalLength = 50
        assert(copy.focalLength == 50 and copy.nearFocalDepth == 40, "focalLength")

        local r1, r2, a1, a2 = C.intersectLines(v3(0, 0, 0), v3(1, 0, 0), v3(5, -5, 0), v3(0, 1, 0))
        assert(math.abs(r1.x - 5) < 1e-4 and math.abs(r2.x - 5) < 1e-4, "crossing")
        assert(type(a1) == "number" and a1 == 1 and a2 == 1, "flags are numbers")
        local pos, dir, distance = C.moveOrbitCamera(v3(0, 0, 0), v3(0, -1, 0), 10, 0, 0, 0, 0, 0, 0, 80, 1, 100, 0.1)
        assert(distance == 10 and math.abs(dir.x + 0.2588) < 1e-4, "orbit")
        local fpos, fdir = C.moveFlightCamera(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), 1, 0, 0, 0, 0, 0)
        assert(fpos.x == 1 and math.abs(fdir.x - 1) < 1e-6, "flight")
        assert(C.calculateZoom(c, v3(0, 0, -50), 1) == 0 and C.pointInCamera(c, v3(0, 0, -50), 1), "zoom")
        local g = C.clampToFrustum(c, v3(1000, 0, -10), 0.1)
        local g2 = C.clampToFrustum(c, v3(1000, 0, -10), 0.1, nil)
        assert(g.x == g2.x and g.z == g2.z, "a nil y margin is the x margin")
        local t = C.tiltCamera(v3(0, 0, -1), 30)
        assert(math.abs(t.y - 0.5) < 1e-5, "tilt")
    )"),
              "");
    const std::string error = run("native.CCamera.tiltCamera(native.vec3(0, 0, -1), 'up')");
    EXPECT_NE(error.find("number expected"), std::string::npos) << error;
}

TEST_F(LuaCameraControl, NonFiniteValuesAreStoredAndFlagged)
{
    // Taking the flag also clears it, so this drops whatever was raised before and the check after
    // the finite writes speaks for those alone.
    luaTakeNonFiniteValueFlag();
    ASSERT_EQ(run("local c = native.CCamera(); c.fov = 50; c.focalRange = 4"), "");
    EXPECT_FALSE(luaTakeNonFiniteValueFlag());
    struct Case {
        const char* what;
        const char* code;
    };
    // In Lua 0/0 is NaN, the one value unequal to itself, so the assert proves it was stored and
    // not replaced. 1/0 and math.huge are infinite.
    const Case cases[] = {
        {"a property", "local c = native.CCamera(); c.near = 0/0; assert(c.near ~= c.near)"},
        {"a derived property", "local c = native.CCamera(); c.focalLength = math.huge"},
        {"set", "native.CCamera():set(native.vec3(0, 1/0, 0), native.vec3(0, 0, 1), native.vec3(0, 1, 0))"},
    };
    for (const Case& c : cases) {
        // A non-finite value is no script error: the code has to run to its end, and the flag is
        // the only sign.
        ASSERT_EQ(run(c.code), "") << c.what;
        EXPECT_TRUE(luaTakeNonFiniteValueFlag()) << c.what;
        EXPECT_FALSE(luaTakeNonFiniteValueFlag()) << "taking clears it: " << c.what;
    }
}

} // namespace
