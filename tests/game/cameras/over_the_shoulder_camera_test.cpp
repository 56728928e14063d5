// The over-the-shoulder camera: the player's height from six joints, the
// offsets, the clamp against the boundary, and what it does when joints,
// skeletons or the boundary line are missing.
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paVector.h"
#include "game/cameras/COverTheShoulderCameraHelper.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CCharacterSkeleton.h"
#include "tests/support/actor_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

namespace over_the_shoulder_camera_test {

constexpr float kClose = 1e-4f;

struct JointHeight {
    const char* name;
    float y;
};
// Sum 6.2: a mean height of 1.0333.
const JointHeight kSixJoints[] = {{"Head", 1.8f},    {"Neck", 1.6f},     {"LeftArm", 1.4f},
                                  {"LeftFoot", 0.0f}, {"RightArm", 1.4f}, {"RightFoot", 0.0f}};
const float kMean = 6.2f * 0.16666667f;

void expectVec3(const vec3& got, const vec3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, kClose) << what;
    EXPECT_NEAR(got.y, want.y, kClose) << what;
    EXPECT_NEAR(got.z, want.z, kClose) << what;
}

class OverTheShoulderCamera : public ::testing::Test {
protected:
    void SetUp() override { pose(kSixJoints, 6); }
    // Replaces the actor and has the helper look up the joints again. Assigning the new pointer
    // frees the previous actor, so a skeleton from before this call must not be used afterwards.
    void pose(const JointHeight* joints, int count)
    {
        // A new actor: a new skeleton.
        actor = std::make_unique<tvtest::ScopedActor>();
        CCharacterSkeleton* skeleton = &actor->skeleton();
        // "Pelvis" takes index 0 and is not among the six joints, so the named joints do not start
        // at the first index and the helper has to find them by name. It must not count towards
        // the mean either.
        skeleton->addJoint("Pelvis");
        for (int i = 0; i < count; ++i) {
            // The joints stand at x 5 and z 7, which appear in none of the expected results: the
            // camera's ground position comes from the point passed in, and the joints supply the
            // height alone.
            float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, joints[i].y, 7, 1};
            skeleton->setWorldMatrix(skeleton->addJoint(joints[i].name), m);
        }
        // This has to follow the loop, since a joint added after the lookup would not be found by
        // it.
        helper.getJoints(actor->record);
        // A circle of radius 40 about the origin.
        helper.setBoundary(CEllipse(vec2(0, 0), 40.0f, 40.0f), CEllipse(vec2(1, 1), 1.0f, 1.0f));
    }

    // Held by pointer so that a test can free the skeleton while the helper lives on. As it is
    // declared before the helper, it is destroyed after it.
    std::unique_ptr<tvtest::ScopedActor> actor;
    COverTheShoulderCameraHelper helper;
};

TEST_F(OverTheShoulderCamera, PlacesAndClampsTheCamera)
{
    struct Case {
        const char* what;
        vec2 p;
        vec3 q;
        float side, up, back, minimumHeight;
        vec3 want;
    };
    // The numbers after the target are side, up, back and minimum height. Looking along +z, right
    // is -x, so a side offset of 2 gives x = -2. Beyond the boundary the height falls in a
    // straight line to 0 at 3.5 outside: 2 outside keeps 1 - 2 / 3.5, about 0.43 of the mean, or
    // 0.443. At 5 outside the point is pulled back to 40 + 3.5 = 43.5. The minimum height is
    // applied after that.
    const Case cases[] = {
        {"no offsets inside 30: the player's point at his height", vec2(10, 5), vec3(0, 1, 20), 0, 0, 0, 0.5f,
         vec3(10, kMean, 5)},
        {"no offsets inside 30, raised to the minimum height", vec2(10, 5), vec3(0, 1, 20), 0, 0, 0, 3.0f,
         vec3(10, 3, 5)},
        {"side and up along the right of the line to the target", vec2(0, 0), vec3(0, kMean, 10), 2, 1, 0, 0,
         vec3(-2, kMean + 1, 0)},
        {"inside 30 a tiny boundary does not matter", vec2(29, 0), vec3(0, 1, 0), 0, 0, 0, 0, vec3(29, kMean, 0)},
        {"2 outside: on the chord line, height scaled by 1 - 2/3.5", vec2(42, 0), vec3(0, 1, 0), 0, 0, 0, 0,
         vec3(42, kMean * (1.0f - 2.0f / 3.5f), 0)},
        {"5 outside: 3.5 outside at height 0, raised to the minimum", vec2(45, 0), vec3(0, 1, 0), 0, 0, 0, 0.75f,
         vec3(43.5f, 0.75f, 0)},
        {"straight above the target: no line, no clamp", vec2(42, 0), vec3(42, 10, 0), 0, 0, 0, 0,
         vec3(42, kMean, 0)},
    };
    for (const Case& c : cases) {
        // The word "tiny" in a case's description picks the small boundary, so rewording that text
        // changes what the case tests.
        if (std::string(c.what).find("tiny") != std::string::npos)
            helper.setBoundary(CEllipse(vec2(0, 0), 5.0f, 5.0f), CEllipse());
        else
            helper.setBoundary(CEllipse(vec2(0, 0), 40.0f, 40.0f), CEllipse());
        const vec3 got = helper.calculateCameraPosition(c.p, c.q, c.side, c.up, c.back, c.minimumHeight);
        expectVec3(got, c.want, c.what);
        expectVec3(helper.lastResult(), c.want, c.what);
    }
}

TEST_F(OverTheShoulderCamera, BackingOffMovesAwayFromTheTarget)
{
    const vec3 got = helper.calculateCameraPosition(vec2(0, 0), vec3(0, kMean, 10), 2, 1, 3, 0);
    // k is the place after the side and up offsets, and the step back is taken from there, in
    // three dimensions. The target lies lower than k, so backing off also raises the camera: the
    // result is about (-2.586, 2.326, -2.928).
    const vec3 k(-2, kMean + 1, 0);
    const vec3 u = normalize3(vec3(0, kMean, 10) - k);
    expectVec3(got, k - u * 3.0f, "three back along the line to the target");
}

TEST_F(OverTheShoulderCamera, AMissedBoundaryKeepsThePreviousResult)
{
    // The ground line x = 100 misses the circle of radius 40.
    expectVec3(helper.calculateCameraPosition(vec2(100, 0), vec3(100, 1, 100), 0, 0, 0, 0), vec3(0, 0, 0),
               "nothing before it");
    // A call that succeeds stores (10, mean height, 5), so the next miss has something other than
    // zero to return.
    const vec3 first = helper.calculateCameraPosition(vec2(10, 5), vec3(0, 1, 20), 0, 0, 0, 0);
    // The minimum height of 9 is far above the stored height of about 1.03, so applying it to the
    // old result would show.
    expectVec3(helper.calculateCameraPosition(vec2(100, 0), vec3(100, 1, 100), 0, 0, 0, 9), first,
               "the last result, the minimum height not applied");
}

TEST_F(OverTheShoulderCamera, MissingJointsAndSkeletons)
{
    const JointHeight two[] = {{"Head", 1.8f}, {"Neck", 1.6f}};
    pose(two, 2);
    // A joint that was not found has index -1 and is left out of both the sum and the count: (1.8
    // + 1.6) / 2 = 1.7, where dividing by six would give about 0.57.
    EXPECT_EQ(helper.jointIndex(COverTheShoulderCameraHelper::kLeftFoot), -1);
    expectVec3(helper.calculateCameraPosition(vec2(1, 2), vec3(0, 1, 20), 0, 0, 0, 0), vec3(1, 1.7f, 2),
               "the mean of the joints found");
    // The helper still refers to the skeleton freed here and has to notice that it is gone. The
    // new point (3, 3) is ignored and the stored result comes back.
    actor.reset();
    expectVec3(helper.calculateCameraPosition(vec2(3, 3), vec3(0, 1, 20), 0, 0, 0, 0), vec3(1, 1.7f, 2),
               "a freed skeleton: the last result");
    // Without a call to getJoints there is neither a skeleton nor an earlier result, so the answer
    // is the zero vector.
    COverTheShoulderCameraHelper fresh;
    expectVec3(fresh.calculateCameraPosition(vec2(3, 3), vec3(0, 1, 20), 0, 0, 0, 0), vec3(0, 0, 0),
               "no joints asked for");
}

class LuaOverTheShoulderCamera : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRegisterVec3(scope);
        luaRegisterCEllipse(scope);
        luaRegisterFrame(scope);
        luaRunAllClassRegistrations(scope);
    }
};

TEST_F(LuaOverTheShoulderCamera, ScriptsFindTheJointsAndPlaceTheCamera)
{
    // Default frames put the joints at height 0, so the mean is 0 and the minimum height alone
    // decides y. The point (1, 2) is well inside the boundary and passes through unchanged. In the
    // pcall the helper is passed explicitly as self, because the method is taken with a dot.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local V2, V3 = native.vec2, native.vec3
        local model = native.CActorModel()
        local skeleton = model.skeleton
        for _, name in ipairs({"Head", "Neck", "LeftArm", "LeftFoot", "RightArm", "RightFoot"}) do
            skeleton:addJoint(name)
            skeleton:setJointFrame(name, native.frame(), nil)
        end
        local helper = native.COverTheShoulderCameraHelper()
        helper:getJoints(model)
        helper:setBoundary(native.CEllipse(V2(0, 0), 40, 40), native.CEllipse(V2(0, 0), 50, 50))
        local p = helper:calculateCameraPosition(V2(1, 2), V3(0, 0, 20), 0, 0, 0, 0.5)
        assert(p.x == 1 and p.y == 0.5 and p.z == 2, "joints at height 0, raised to 0.5")
        assert(not pcall(helper.getJoints, helper, 3), "a model is required")
    )lua"),
              "");
}

} // namespace over_the_shoulder_camera_test
