// The look-at pass on an upright figure facing +z: resets, yaw limits,
// targets behind, the near-target rate, the matrix blend and the eyes.
#include "engine/core/math/paMatrix.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/CCricketHeadLookAtState.h"
#include "game/characters/CJointTable.h"
#include "game/characters/bodyshape/CHeadLookAtPass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using State = CCricketHeadLookAtState;

// A table from CJointTable::create is given back through CJointTable::destroy, so the unique_ptr
// needs this deleter in place of a plain delete.
struct LookTableDeleter2 {
    void operator()(CJointTable* t) const { CJointTable::destroy(t); }
};

// Matrices here are row-vector style: rows 0 to 2 are the joint's axes, row 2 being its forward,
// and elements 12 to 14 are its position.
vec3 rowOf(const float* m, int r) { return matrixRow(m, r); }
vec3 posOf(const float* m) { return vec3{m[12], m[13], m[14]}; }

void expectNear(const vec3& a, const vec3& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

class HeadLookAtPass : public ::testing::Test {
protected:
    // Some cases call SetUp again in mid-test to start over. That replaces the table and the
    // state, so the pose, the smoothed point and the reset flag all go back to their starting
    // values.
    void SetUp() override
    {
        const int32_t root = skeleton.addJoint("Root");
        const int32_t spine = skeleton.addJoint("Spine2", root);
        const int32_t neck = skeleton.addJoint("Neck", spine);
        const int32_t head = skeleton.addJoint("Head", neck);
        const int32_t eyeL = skeleton.addJoint("FJ_EyeBalls_L_", head);
        const int32_t eyeR = skeleton.addJoint("FJ_EyeBalls_R_", head);
        skeleton.addJoint("FJ_EyeLidUpper_L_", head);
        skeleton.addJoint("FJ_EyeLidLower_L_", head);
        skeleton.addJoint("FJ_EyeLidUpper_R_", head);
        skeleton.addJoint("FJ_EyeLidLower_R_", head);
        skeleton.addJoint("LeftArm", spine);
        skeleton.addJoint("RightArm", spine);
        (void)eyeL;
        (void)eyeR;
        joints.reset(CJointTable::create(skeleton, CJointTable::kCharacterCapacity));
        ASSERT_TRUE(joints);
        state = std::make_unique<State>(&skeleton);
        // Registration has to come before link(), because a linked table refuses further joints.
        // The matrices are bound last, once the entries are settled.
        state->registerJoints(*joints);
        ASSERT_TRUE(joints->link());
        ASSERT_TRUE(joints->bindMatrices());
        // The pass turns eyes relative to their pose: each case starts from
        // the same one.
        for (int32_t j = 0; j < skeleton.jointCount(); ++j)
            setIdentityMatrix(skeleton.matrices()[j]);
        // Only positions are written from here on; the rotations stay identity, so every joint
        // faces +z with +y up. The left side is +x.
        place(State::kSpine2, vec3{0, 1.4f, 0});
        place(State::kNeck, vec3{0, 1.6f, 0});
        place(State::kHead, vec3{0, 1.7f, 0});
        place(State::kLeftEye, vec3{0.03f, 1.75f, 0.08f});
        place(State::kRightEye, vec3{-0.03f, 1.75f, 0.08f});
        place(State::kLeftUpperLid, vec3{0.03f, 1.76f, 0.09f});
        place(State::kLeftLowerLid, vec3{0.03f, 1.74f, 0.09f});
        place(State::kRightUpperLid, vec3{-0.03f, 1.76f, 0.09f});
        place(State::kRightLowerLid, vec3{-0.03f, 1.74f, 0.09f});
        // The two arms must stand apart: the pass needs the line between the shoulders for its
        // frame and does nothing when they share a point.
        place(State::kLeftArm, vec3{0.2f, 1.5f, 0});
        place(State::kRightArm, vec3{-0.2f, 1.5f, 0});
        // The limits are in degrees. A target towards +x has negative yaw, so it is lookAtYawMin
        // that stops a look to that side.
        config.lookAtYawMin = -60;
        config.lookAtYawMax = 60;
        config.lookAtPitchMin = -30;
        config.lookAtPitchMax = 30;
        config.tiltUprightAfterCosAngle = 1.0f;
        // The three weights differ so that a case can tell neck, head and eyes apart by how far
        // each one turns.
        config.neckWeight = 0.3f;
        config.headWeight = 0.6f;
        config.eyeWeight = 1.0f;
        // The expected look weights further down are worked out from these two rates, so changing
        // them means redoing those numbers.
        config.lookToLerp = 0.2f;
        config.lookAwayLerp = 0.1f;
    }

    float* W(int32_t which) { return joints->jointMatrix(state->jointIndices[which]); }
    void place(int32_t which, const vec3& p)
    {
        // A fatal assertion leaves only this helper, not the test that called it. It still keeps
        // W() from being used with the -1 index of a joint that was not found.
        ASSERT_GE(state->jointIndices[which], 0) << which;
        float* m = W(which);
        m[12] = p.x;
        m[13] = p.y;
        m[14] = p.z;
    }
    // The midpoint of the two eye positions placed in SetUp, from which the cases measure
    // directions and the rest point. It must be changed together with them.
    vec3 eyes() const { return vec3{0, 1.75f, 0.08f}; }
    // One frame of the look: updateLookAt first stores the target and config in the state, then
    // the pass reads them and writes the joint matrices. The turn rate scale is held at 1.
    void look(const vec3& target, bool hasTarget)
    {
        state->updateLookAt(target.x, target.y, target.z, hasTarget, 1.0f, config);
        updateHeadLookAt(*joints, *state);
    }
    vec3 smoothed() const
    {
        return vec3{state->smoothedLookPoint.x, state->smoothedLookPoint.y, state->smoothedLookPoint.z};
    }
    // Copies every registered joint, so all the names must have been found in the rig.
    void snapshot(float out[State::kJointCount][16])
    {
        for (int32_t j = 0; j < State::kJointCount; ++j)
            std::memcpy(out[j], W(j), sizeof(float) * 16);
    }

    CCharacterSkeleton skeleton;
    std::unique_ptr<CJointTable, LookTableDeleter2> joints;
    std::unique_ptr<State> state;
    CCricketHeadLookAtConfig config;
};

TEST_F(HeadLookAtPass, AResetWithATargetLooksStraightAtItAtFullWeight)
{
    // Seen from the eyes this is (0.8, 0.15, 3.92), about 11.5 degrees of yaw and 2 of pitch, well
    // inside both limits. The state is new, so its reset flag is still set and the point jumps
    // instead of easing.
    const vec3 target{0.8f, 1.9f, 4.0f};
    look(target, true);
    EXPECT_EQ(state->needsReset, 0);
    EXPECT_EQ(state->lookState, 1.0f);
    expectNear(smoothed(), target, 1e-4f, "within the limits the clamped target is the target");
    // Each eye aims at the point (eye weight 1); the head turns further than
    // the neck (weights 0.6 and 0.3), both towards +x.
    for (int32_t eye : {State::kLeftEye, State::kRightEye})
        expectNear(normalize3(rowOf(W(eye), 2)), normalize3(target - posOf(W(eye))), 1e-4f, "eye forward");
    // The x part of a unit forward row is 0 in the upright pose, so a positive value means a turn
    // towards the target.
    const float neckTurn = normalize3(rowOf(W(State::kNeck), 2)).x;
    const float headTurn = normalize3(rowOf(W(State::kHead), 2)).x;
    EXPECT_GT(neckTurn, 0.01f);
    EXPECT_GT(headTurn, neckTurn);
    EXPECT_NEAR(posOf(W(State::kNeck)).y, 1.6f, 1e-6f) << "the neck turns in place";
}

TEST_F(HeadLookAtPass, AResetWithoutATargetKeepsTheAnimatedPose)
{
    float before[State::kJointCount][16], after[State::kJointCount][16];
    snapshot(before);
    // A weight other than zero shows that the reset clears it, and does not merely find it at 0.
    state->lookState = 0.8f;
    // The point is passed with hasTarget false, so its coordinates must leave no trace in the
    // smoothed point.
    look(vec3{5, 5, 5}, false);
    snapshot(after);
    // The comparison is bitwise: at weight 0 the matrices must not even pick up rounding from a
    // blend.
    EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
    EXPECT_EQ(state->lookState, 0.0f);
    expectNear(smoothed(), eyes() + vec3{0, 0, 20}, 1e-4f, "the rest point 20 ahead of the eyes");
}

TEST_F(HeadLookAtPass, TargetsPastTheYawLimitAreHeldAtIt)
{
    // Relative to the eyes this is (100, 0, 1), about 89.4 degrees to the side, and so is cut to
    // 60.
    look(vec3{100, 1.75f, 1.08f}, true);
    const vec3 toPoint = normalize3(smoothed() - eyes());
    // Yaw -60 degrees: (sin 60, 0, cos 60).
    expectNear(toPoint, vec3{0.8660254f, 0, 0.5f}, 1e-4f, "clamped direction");
    float first[State::kJointCount][16];
    snapshot(first);
    // Without a fresh start the second look would ease from the first one's point instead of
    // jumping, and the two poses could not be compared.
    SetUp();
    look(vec3{1000, 1.75f, 1.08f}, true);
    // Neck and head aim by direction alone (the eyes converge on the nearer
    // point, so they differ by parallax).
    for (int32_t j : {State::kNeck, State::kHead})
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(W(j)[i], first[j][i], 1e-5f) << "joint " << j << " element " << i;
}

TEST_F(HeadLookAtPass, ATargetCrossingBehindThePlayerIsNotFollowed)
{
    struct Case {
        vec3 target; // relative to the eyes
        bool held;
        const char* why;
    };
    const Case cases[] = {
        {vec3{2, 0, -5}, true, "behind and on the other side: the point stays"},
        {vec3{-2, 0, -5}, false, "behind on the same side: followed"},
        {vec3{2, 0, 5}, false, "in front on the other side: followed"},
    };
    for (const Case& c : cases) {
        SetUp();
        // The look starts 5 units away, about 37 degrees towards -x and in front, so a case with
        // positive x lies on the other side.
        const vec3 start = eyes() + vec3{-3, 0, 4};
        // With the flag left set the point would jump to the clamped target, and the rule for
        // crossing behind would not be seen.
        state->needsReset = 0;
        state->lookState = 1.0f;
        state->smoothedLookPoint = vec4{start.x, start.y, start.z, 0};
        look(eyes() + c.target, true);
        const float moved = length3(smoothed() - start);
        if (c.held)
            EXPECT_LT(moved, 1e-3f) << c.why;
        else
            EXPECT_GT(moved, 0.05f) << c.why;
    }
}

TEST_F(HeadLookAtPass, NearTargetsInFrontAreFollowedFaster)
{
    struct Case {
        vec3 target; // relative to the eyes
        float lookState;
        const char* why;
    };
    // Within the near zone the rate is 1 - d²/7.5 x (1 - lookTo). At distance 1.5 that is 1 - 0.3
    // x 0.8 = 0.76, which takes the weight from 0.5 to 0.88. At 2.7386, the root of 7.5, the rate
    // has come down to 0.2, so it meets the far rate without a step. The other cases end at 0.6.
    const Case cases[] = {
        {vec3{0, 0, 1.5f}, 0.5f + 0.5f * (1.0f - 2.25f * 0.13333334f * 0.8f), "near and in front"},
        {vec3{0, 0, 10}, 0.5f + 0.5f * 0.2f, "far: lookTo"},
        {vec3{0, 0, 0.9f}, 0.5f + 0.5f * 0.2f, "near but less than a unit in front: lookTo"},
        {vec3{0, 0, 2.7386127f}, 0.5f + 0.5f * 0.2f, "at the edge of the near zone the rate is lookTo"},
    };
    for (const Case& c : cases) {
        SetUp();
        state->needsReset = 0;
        // Starting half way makes the rate readable from the result: the weight moves to 0.5 + 0.5
        // x rate.
        state->lookState = 0.5f;
        // The old point is straight ahead, on the same line as every target, so no case can count
        // as a crossing behind.
        const vec3 p = eyes() + vec3{0, 0, 3};
        state->smoothedLookPoint = vec4{p.x, p.y, p.z, 0};
        look(eyes() + c.target, true);
        EXPECT_NEAR(state->lookState, c.lookState, 1e-5f) << c.why;
    }
}

TEST_F(HeadLookAtPass, WithoutATargetTheWeightDecaysAndACollapsedFrameSkips)
{
    state->needsReset = 0;
    state->lookState = 0.5f;
    const vec3 p = eyes() + vec3{1, 0, 3};
    state->smoothedLookPoint = vec4{p.x, p.y, p.z, 0};
    look(vec3{0, 0, 0}, false);
    // The weight falls by the lookAway rate times 0.75, from 0.5 to 0.4625.
    EXPECT_NEAR(state->lookState, 0.5f - 0.5f * 0.1f * 0.75f, 1e-6f);

    // Puts the right arm exactly on the left one, which leaves no shoulder line to build a frame
    // from.
    place(State::kRightArm, vec3{0.2f, 1.5f, 0});
    state->needsReset = 1;
    // A reset with a target normally sets the weight to 1, so finding 0.3 afterwards shows that
    // the pass stopped before that step.
    state->lookState = 0.3f;
    look(vec3{0, 0, 0}, true);
    EXPECT_EQ(state->lookState, 0.3f) << "shoulders on one point: nothing happens";
    EXPECT_EQ(state->needsReset, 0) << "but the reset flag is still used up";
}

TEST(HeadLookAtBlend, KeepsTheCurrentScaleAndEasesDirectionAndPosition)
{
    float k[16], t[16], out[16];
    setIdentityMatrix(k);
    // The axes get the lengths 2, 3 and 4, all different, so a row that took another row's length
    // would show.
    matrixScaleAxes(k, k, vec3{2, 3, 4});
    k[12] = 1;
    // A quarter turn about y takes the forward row to +x. The target's rows have length 1, so any
    // length found in the result has come from the current matrix.
    makeAxisAngleMatrix(t, vec3{0, 1, 0}, 1.5707964f);
    t[12] = 3;
    blendJointMatrix(out, k, t, 0.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(out[i], k[i], 1e-6f) << i;
    blendJointMatrix(out, k, t, 1.0f);
    expectNear(rowOf(out, 2), rowOf(t, 2) * 4.0f, 1e-5f, "target z, current length");
    expectNear(rowOf(out, 0), rowOf(t, 0) * 2.0f, 1e-5f, "target x, current length");
    // Because the lengths take part, half weight does not mean half the angle: the forward row
    // becomes (0.5, 0, 2) before scaling, about 14 degrees round instead of 45.
    blendJointMatrix(out, k, t, 0.5f);
    EXPECT_NEAR(out[12], 2.0f, 1e-6f);
    // The rows are eased as they are, lengths and all: (0, 0, 4) half way to
    // (1, 0, 0).
    expectNear(normalize3(rowOf(out, 2)), normalize3(vec3{0.5f, 0, 2}), 1e-5f, "half way");
}

TEST(HeadLookAtEyes, AnEyeOnItsForwardAxisStaysAndTheSidesUseTheirMultipliers)
{
    CCricketHeadLookAtConfig c;
    // All the multipliers differ, so a mix-up of eye and lid or of outward and inward changes the
    // numbers.
    c.eyeOutwardXAxisTranslationMultiplier = 0.3f;
    c.eyeInwardXAxisTranslationMultiplier = 0.1f;
    c.eyeLidOutwardXAxisTranslationMultiplier = 0.05f;
    c.eyeLidInwardXAxisTranslationMultiplier = 0.02f;
    c.eyeLidOutwardZAxisRotationMultiplier = 0.5f;
    const vec3 forward{0, 0, 1}, up{0, 1, 0};
    float eye[16], lid[16], lidBefore[16];
    setIdentityMatrix(eye);
    setIdentityMatrix(lid);
    // The lid starts off the origin, so the check also covers that its own position is kept.
    lid[13] = 0.01f;
    std::memcpy(lidBefore, lid, sizeof lid);
    // Either lid may be null: the upper one is passed here and the lower one in the cases below.
    // Straight ahead the yaw is 0, so every movement that is scaled by it vanishes.
    aimEyeAndLids(eye, vec3{0, 0, 5}, forward, up, lid, nullptr, true, 1.0f, c);
    float identity[16];
    setIdentityMatrix(identity);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(eye[i], identity[i], 1e-6f) << i;
        EXPECT_NEAR(lid[i], lidBefore[i], 1e-6f) << i;
    }

    // A target towards +x is negative yaw: outward for the left eye, inward
    // for the right; the eye moves along +x by depth x multiplier x |yaw|.
    struct Case {
        bool left;
        float eyeMultiplier;
        float lidMultiplier;
    };
    for (const Case& k : {Case{true, 0.3f, 0.05f}, Case{false, 0.1f, 0.02f}}) {
        // aimEyeAndLids edits the matrices in place, so each side needs its own clean start.
        setIdentityMatrix(eye);
        setIdentityMatrix(lid);
        // The target is 5 away with sin 0.6, a yaw of about -0.6435 radians. The left eye shifts
        // by 0.193 and the right by 0.064; the lids by 0.032 and 0.013.
        const vec3 target{3, 0, 4};
        aimEyeAndLids(eye, target, forward, up, nullptr, lid, k.left, 1.0f, c);
        const float yaw = -std::asin(0.6f);
        EXPECT_NEAR(eye[12], -k.eyeMultiplier * yaw, 1e-5f) << (k.left ? "left" : "right");
        expectNear(rowOf(eye, 2), vec3{0.6f, 0, 0.8f}, 1e-5f, "the eye turns to the target");
        // The lower lid's x translation: -yaw times the side's multiplier,
        // along its own turned x axis.
        const vec3 lidX = normalize3(rowOf(lid, 0));
        // The lid is turned as well as moved, so its shift is measured by projecting the position
        // on its turned x axis; the world x alone would come out short.
        EXPECT_NEAR(dot3(posOf(lid), lidX), -yaw * k.lidMultiplier, 1e-5f) << (k.left ? "left" : "right");
    }
}

} // namespace
