// The camera: its defaults and focus properties, set, the matrices, the
// frustum planes, the screen and ground mappings, the sphere and ground
// distances, the scene's camera nodes and the script interface.
#include "engine/core/math/paMatrix.h"
#include "engine/render/camera/CCamera.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

namespace {

// An absolute tolerance for values around 1. Results that pass through several matrix products, or
// lie on a screen hundreds of pixels wide, use 1e-3 or 1e-2.
constexpr float kClose = 1e-4f;

// Origin, looking along -z with y up, a square 90-degree view from 1 to 100.
CCamera squareCamera()
{
    CCamera camera;
    camera.set(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    // The aspect stays at its default of 1, so at 90 degrees the half width and half height both
    // equal the depth: at depth 50 the edges are 50 from the axis. The tables below rely on this.
    camera.fov = 90.0f;
    camera.nearPlane = 1.0f;
    camera.farPlane = 100.0f;
    return camera;
}

void expectVec3(const vec3& got, const vec3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, kClose) << what;
    EXPECT_NEAR(got.y, want.y, kClose) << what;
    EXPECT_NEAR(got.z, want.z, kClose) << what;
}

TEST(Camera, FocalLengthAndRangeMoveTheFocusAsAPair)
{
    struct Case {
        const char* what;
        // Chooses which setter the case calls, so both share one table.
        bool length; // else range
        float value;
        float nearFocal, farFocal;
    };
    // Each case starts from the defaults 100 and 120, with middle 110 and range 20. A length of 50
    // keeps the range: 50 - 10 and 50 + 10. A range of 10 keeps the middle: 110 - 5 and 110 + 5.
    const Case cases[] = {
        {"length centres the range on the value", true, 50.0f, 40.0f, 60.0f},
        {"range keeps the middle", false, 10.0f, 105.0f, 115.0f},
        {"a zero range closes on the middle", false, 0.0f, 110.0f, 110.0f},
    };
    for (const Case& c : cases) {
        // A new camera for each case, since the setters work from the present pair and a reused
        // one would carry over the previous result.
        CCamera camera;
        if (c.length)
            camera.setFocalLength(c.value);
        else
            camera.setFocalRange(c.value);
        EXPECT_EQ(camera.nearFocalDepth, c.nearFocal) << c.what;
        EXPECT_EQ(camera.farFocalDepth, c.farFocal) << c.what;
    }
    CCamera camera;
    // Both are derived from the pair: (100 + 120) / 2 = 110 and 120 - 100 = 20.
    EXPECT_EQ(camera.getFocalLength(), 110.0f);
    EXPECT_EQ(camera.getFocalRange(), 20.0f);
}

TEST(Camera, SetNormalisesAndTurnsAParallelUp)
{
    struct Case {
        const char* what;
        vec3 dir, up;
        vec3 wantDir, wantUp;
    };
    // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). An up on the same line as dir, either way
    // round, can't fix the camera's roll and is replaced by (0, 0, 1). A zero dir can't be
    // normalised and stays zero, while up is still normalised.
    const Case cases[] = {
        {"plain", vec3(3, 0, 4), vec3(0, 2, 0), vec3(0.6f, 0, 0.8f), vec3(0, 1, 0)},
        {"dir along up", vec3(0, 2, 0), vec3(0, 1, 0), vec3(0, 1, 0), vec3(0, 0, 1)},
        {"dir against up", vec3(0, -1, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1)},
        {"a zero dir is kept", vec3(0, 0, 0), vec3(0, 3, 0), vec3(0, 0, 0), vec3(0, 1, 0)},
    };
    for (const Case& c : cases) {
        CCamera camera;
        camera.set(vec3(1, 2, 3), c.dir, c.up);
        expectVec3(camera.pos, vec3(1, 2, 3), c.what);
        expectVec3(camera.dir, c.wantDir, c.what);
        expectVec3(camera.up, c.wantUp, c.what);
    }
}

TEST(Camera, TheProjectionFollowsFovAspectNearAndFar)
{
    CCamera camera;
    camera.fov = 90.0f;
    camera.aspect = 2.0f;
    camera.nearPlane = 1.0f;
    camera.farPlane = 3.0f;
    float m[16];
    camera.getProjectionMatrix(m);
    // Element 0 is 1 / (aspect * tan 45) = 0.5 and element 5 is 1 / tan 45 = 1. With near 1 and
    // far 3, element 10 is (3 + 1) / (1 - 3) = -2 and element 14 is 2 * 3 * 1 / (1 - 3) = -3. The
    // -1 in element 11 makes clip w the depth in front of the camera.
    const float want[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], want[i], kClose) << i;
}

TEST(Camera, TheTransformIsCameraToWorldAndViewProjectionUndoesIt)
{
    CCamera camera = squareCamera();
    // An oblique direction and a position off every axis, so that a swapped axis or a wrong sign
    // can't hide behind zeros. The aspect of 1.5 likewise keeps x and y apart.
    camera.set(vec3(4, 5, -6), vec3(1, -1, 2), vec3(0, 1, 0));
    camera.aspect = 1.5f;
    float transform[16];
    camera.getTransform(transform);
    // Camera space's -z is dir, its origin pos, its y leans towards up.
    expectVec3(transformVector(transform, vec3(0, 0, -1)), camera.dir, "-z is dir");
    expectVec3(transformPoint(transform, vec3(0, 0, 0)), camera.pos, "origin");
    // Only the sign is checked, because the camera's y axis must be perpendicular to dir and so
    // can't equal an up that is not.
    EXPECT_GT(transformVector(transform, vec3(0, 1, 0)).y, 0.0f);
    // transform times view-projection is the projection alone.
    float viewProjection[16];
    float product[16];
    float projection[16];
    // The product applies transform first: camera space goes to world space, and the view part of
    // the second matrix brings it back. What remains is the projection, provided the view is the
    // exact inverse of the transform.
    multiplyMatrix(product, transform, camera.getViewProjectionMatrix(viewProjection));
    camera.getProjectionMatrix(projection);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], projection[i], 1e-3f) << i;
}

TEST(Camera, FrustumPlanesFaceInwardInTheirOrder)
{
    const CCamera camera = squareCamera();
    float m[16];
    vec4 planes[6];
    extractFrustumPlanes(camera.getViewProjectionMatrix(m), planes);
    // Each point lies outside exactly one plane (-1: inside all).
    struct Case {
        vec3 point;
        // The index of the plane that rejects the point: 0 left, 1 right, 2 top, 3 bottom, 4 near,
        // 5 far. Code that picks a plane by number depends on this order.
        int outside;
    };
    // At depth 50 the sides are 50 from the axis, so 60 is outside one side plane and inside the
    // rest. The points for near and far stay on the axis, clear of the four sides.
    const Case cases[] = {
        {vec3(0, 0, -50), -1},  {vec3(-60, 0, -50), 0}, {vec3(60, 0, -50), 1}, {vec3(0, 60, -50), 2},
        {vec3(0, -60, -50), 3}, {vec3(0, 0, -0.5f), 4}, {vec3(0, 0, -200), 5},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 6; ++i) {
            const vec4& p = planes[i];
            // A normal of length 1 is what makes the plane equation give a distance in world
            // units, as the sphere and zoom measures need.
            EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, kClose) << "plane " << i;
            const float side = p.x * c.point.x + p.y * c.point.y + p.z * c.point.z + p.w;
            // Compares two truth values: the point must be on the inner side of every plane except
            // the named one. An outside of -1 matches no index, so that point must pass all six.
            EXPECT_EQ(side >= 0.0f, i != c.outside) << "plane " << i << " point z " << c.point.z;
        }
    // The near plane sits at distance 1 in front of the camera.
    EXPECT_NEAR(planes[4].w, -1.0f, kClose);
}

TEST(Camera, ScreenPositionsAndVisibility)
{
    const CCamera camera = squareCamera();
    // For near 1 and far 100, clip z at depth d is (101 d - 200) / 99. Depth 2 gives about 0.02
    // and is seen; depth 1.5 gives about -0.49 and is not, although it is past the near plane.
    struct Case {
        const char* what;
        vec3 point;
        bool onScreen;
    };
    // 2nf / (n + f) = 200 / 101: nearer than that clip z is below 0.
    const Case cases[] = {
        {"ahead", vec3(0, 0, -50), true},
        {"just past 2nf/(n+f)", vec3(0, 0, -2), true},
        {"past near but short of 2nf/(n+f)", vec3(0, 0, -1.5f), false},
        {"behind", vec3(0, 0, 50), false},
        {"beyond far: not tested", vec3(0, 0, -500), true},
        {"inside the right edge", vec3(49, 0, -50), true},
        {"outside the right edge", vec3(51, 0, -50), false},
        {"above the top edge", vec3(0, 51, -50), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(camera.isOnScreen(c.point), c.onScreen) << c.what;

    const vec2 centre = camera.make2d(vec3(0, 0, -50), 1280, 720);
    EXPECT_NEAR(centre.x, 640.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 360.0f, 1e-3f);
    // x = 25 is halfway to the right edge at depth 50, so it lands at (0.5 + 1) / 2 * 1280 = 960.
    const vec2 right = camera.make2d(vec3(25, 0, -50), 1280, 720);
    EXPECT_NEAR(right.x, 960.0f, 1e-2f);
    // Halfway to the top edge gives (1 - 0.5) / 2 * 720 = 180, above the centre line at 360.
    const vec2 up = camera.make2d(vec3(0, 25, -50), 1280, 720);
    EXPECT_NEAR(up.y, 180.0f, 1e-2f) << "y runs down from the top";
}

TEST(Camera, TheStickMapsOntoTheGroundHeading)
{
    struct Case {
        const char* what;
        vec3 dir, up;
        float x, y;
        // The result lies on the ground: its x is world x and its y is world z.
        vec2 want;
    };
    // Looking straight down, dir has no part along the ground, so up supplies the heading. Right
    // is dir x up: (0, -1, 0) x (0, 0, 1) = (-1, 0, 0). In the tilted case the flattened direction
    // is brought back to length 1 before scaling, so a push of 2 gives 2 and not 1.41.
    const Case cases[] = {
        {"straight down, ahead", vec3(0, -1, 0), vec3(0, 0, 1), 0, 1, vec2(0, 1)},
        {"straight down, right", vec3(0, -1, 0), vec3(0, 0, 1), 1, 0, vec2(-1, 0)},
        {"level along +x, ahead", vec3(1, 0, 0), vec3(0, 1, 0), 0, 1, vec2(1, 0)},
        {"level along +x, right", vec3(1, 0, 0), vec3(0, 1, 0), 1, 0, vec2(0, 1)},
        {"tilted down along -z", vec3(0, -1, -1), vec3(0, 1, 0), 0, 2, vec2(0, -2)},
    };
    for (const Case& c : cases) {
        CCamera camera;
        camera.set(vec3(0, 10, 0), c.dir, c.up);
        const vec2 got = camera.stickToWorldSpace(c.x, c.y);
        EXPECT_NEAR(got.x, c.want.x, kClose) << c.what;
        EXPECT_NEAR(got.y, c.want.y, kClose) << c.what;
    }
}

TEST(Camera, DistanceToEncompassASphere)
{
    const CCamera camera = squareCamera();
    // The direction the camera would move in, opposite to its view. The function returns how far
    // to go along it.
    const vec3 back(0, 0, 1);
    struct Case {
        const char* what;
        vec3 centre;
        float radius;
        float want;
    };
    // At depth 50 the side planes are 50 / sqrt(2) = 35.4 from the centre, far more than the
    // radius of 1. The sphere at depth 200 lies past 100 + 1, and the answer for it is 0 rather
    // than a move.
    const Case cases[] = {
        {"small and well inside", vec3(0, 0, -50), 1.0f, 0.0f},
        {"beyond far + radius", vec3(0, 0, -200), 1.0f, 0.0f},
        // The side planes pass through the origin at 45 degrees: the centre
        // must lie 10 sqrt(2) ahead, so the camera backs off 10 sqrt(2) - 5.
        {"too big for where it is", vec3(0, 0, -5), 10.0f, 9.1421356f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(camera.getDistanceToMoveToEncompassSphere(c.centre, c.radius, back), c.want, 1e-3f) << c.what;
}

TEST(Camera, DistanceClippingIntoTheGround)
{
    struct Case {
        const char* what;
        float height;
        // This is near reach minus height, never below 0: 1 - 0.25 = 0.75, while 1 - 10 is
        // negative and gives 0. The ground is the plane y = 0.
        float want;
    };
    // Near 1 with a 90-degree view: the near plane reaches 1 below the eye.
    const Case cases[] = {
        {"high above", 10.0f, 0.0f},
        {"low", 0.25f, 0.75f},
        {"on the ground", 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        CCamera camera = squareCamera();
        camera.set(vec3(3, c.height, 7), vec3(0, 0, -1), vec3(0, 1, 0));
        EXPECT_NEAR(camera.getDistanceClippingIntoGround(), c.want, 1e-3f) << c.what;
    }
}

// ---- Camera nodes ----------------------------------------------------------------

class CameraNode : public ::testing::Test {
protected:
    // Builds a new library, database and root for each test. The ASSERTs stop a test body from
    // running with a null root, and TearDown shuts the library down again.
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        db = PDatabase::find(PDatabase::create("cameras", nullptr));
        root = asNode(db->createAndAdd(&PTypes::NODE, "root", nullptr));
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override { PSceneLibrary::shutdown(); }

    PDatabase* db = nullptr;
    PNode* root = nullptr;
};

int nodeNumber(const PCameraNode* node)
{
    const std::string id = node->getId();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The prefix is 11 characters long, which is the offset used to reach the digits.
    EXPECT_EQ(id.rfind("CameraNode_", 0), 0u) << id;
    return std::atoi(id.c_str() + 11);
}

TEST_F(CameraNode, NodesMadeOneAfterAnotherHaveConsecutiveNumbers)
{
    PCameraNode* first = createCameraNode(root);
    PCameraNode* second = createCameraNode(root);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Only the difference is checked: the counter keeps growing, so the first number depends on
    // what was created earlier in the same process.
    EXPECT_EQ(nodeNumber(second), nodeNumber(first) + 1);
    EXPECT_EQ(second->getParent(), root);
}

TEST_F(CameraNode, ApplyingACameraCopiesItsProjectionAndPlacesTheNode)
{
    PCameraNode* node = createCameraNode(root);
    ASSERT_NE(node, nullptr);
    CCamera camera;
    camera.set(vec3(1, 2, 3), vec3(0, -1, -1), vec3(0, 1, 0));
    camera.fov = 60.0f;
    camera.aspect = 16.0f / 9.0f;
    camera.nearPlane = 0.5f;
    camera.farPlane = 300.0f;
    // Once with everything changed, then again with nothing changed.
    for (int round = 0; round < 2; ++round) {
        camera.applyToCameraNode(node);
        // Applying sets the node's placement relative to its parent; the world matrix compared
        // below is current only after this call.
        node->computeWorldFromParent();
        EXPECT_EQ(node->getFov(), 60.0f);
        EXPECT_EQ(node->getAspect(), 16.0f / 9.0f);
        // The node takes its four values one at a time, so near and far pass through a mix of old
        // and new. The final near must not be altered by that intermediate pair.
        EXPECT_EQ(node->getNearPlane(), 0.5f) << "far changed first must not lose near";
        EXPECT_EQ(node->getFarPlane(), 300.0f);
        float projection[16];
        float transform[16];
        camera.getProjectionMatrix(projection);
        camera.getTransform(transform);
        for (int i = 0; i < 16; ++i) {
            // Exact equality, because the camera and the node must reach the same matrix from the
            // same four values. The world matrix has gone through the parent and gets a tolerance.
            EXPECT_EQ(node->getProjectionMatrix()[i], projection[i]) << i;
            EXPECT_NEAR(node->getWorldMatrix()[i], transform[i], kClose) << i;
        }
    }
}

// ---- The script interface --------------------------------------------------------

class LuaCamera : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRunAllClassRegistrations(scope);
    }
    // Returns the script's error text, empty on success, so tests compare it with "" or search it
    // for an expected message.
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
};

TEST_F(LuaCamera, ScriptsReadDefaultsAndSteerCameras)
{
    // The heading shows that the vec2(9, 9) passed in has no influence on the result. From 10 up,
    // looking down, the origin is at depth 10, between near 1 and far 100, and projects to the
    // centre (100, 50) of a 200 by 100 screen. The sphere of radius 0.5 already fits, so no move
    // is needed.
    ASSERT_EQ(run(R"(
        local c = native.CCamera()
        assert(c.fov == 45 and c.near == 0 and c.far == 1 and c.aspect == 1, "projection defaults")
        assert(c.nearFocalDepth == 100 and c.farFocalDepth == 120, "focus defaults")
        assert(c.blurRadius == 0 and c.motionBlur == 0, "blur defaults")
        assert(c.dir.z == 1 and c.up.y == 1, "direction defaults")
        assert(c.focalLength == 110 and c.focalRange == 20, "derived focus")
        c.focalLength = 50
        assert(c.nearFocalDepth == 40 and c.farFocalDepth == 60, "focal length")

        local copy = c:clone()
        copy.fov = 30
        assert(c.fov == 45, "a clone is a copy")

        c:set(native.vec3(0, 10, 0), native.vec3(0, -1, 0), native.vec3(0, 0, 1))
        local heading = c:stickToWorldSpace(native.vec2(9, 9), 0, 1)
        assert(heading.x == 0 and heading.y == 1, "the stick heads along the ground")
        c.near, c.far = 1, 100
        assert(c:isOnScreen(native.vec3(0, 0, 0)), "the ground below is seen")
        local p = c:make2d(native.vec3(0, 0, 0), 200, 100)
        assert(math.abs(p.x - 100) < 1e-3 and math.abs(p.y - 50) < 1e-3, "centre")
        assert(c:getDistanceClippingIntoGround() == 0, "high above the ground")
        assert(c:getDistanceToMoveToEncompassSphere(native.vec3(0, 0, 0), 0.5, native.vec3(0, 1, 0)) == 0)
    )"),
              "");
}

TEST_F(LuaCamera, PositionAndDirectionAreReadOnly)
{
    // Scripts have to go through set, which normalises both directions and turns a parallel up
    // aside; writing one field alone would skip those rules. The attempt must raise an error that
    // names the field instead of being silently ignored.
    for (const char* field : {"pos", "dir", "up"}) {
        const std::string error = run(std::string("native.CCamera().") + field + " = native.vec3(1, 2, 3)");
        EXPECT_NE(error.find(std::string("attempt to set ") + field + ", which isn't a property"), std::string::npos)
            << error;
    }
}

} // namespace
