// The head look-at state: its reset flag, joint registration, eye depth from
// the head blend-shape bytes, headWeight easing and copies between states.
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/CCricketHeadLookAtState.h"
#include "game/characters/CJointTable.h"
#include "game/characters/appearance/CBlendShapeRuleTable.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "tests/game/characters/appearance_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace tvtest;

struct LookTableDeleter {
    void operator()(CJointTable* t) const { CJointTable::destroy(t); }
};

// The neck weight is a marker: the cases look for 0.25 to see that fields other than headWeight
// are copied without easing.
CCricketHeadLookAtConfig configWithHead(float headWeight, float lookToLerp)
{
    CCricketHeadLookAtConfig c;
    c.headWeight = headWeight;
    c.lookToLerp = lookToLerp;
    c.neckWeight = 0.25f;
    return c;
}

TEST(HeadLookAtState, ConstructionAndResetSetTheResetFlag)
{
    CCharacterSkeleton skeleton;
    CCricketHeadLookAtState state(&skeleton);
    EXPECT_EQ(state.needsReset, 1);
    EXPECT_EQ(state.skeleton, &skeleton);
    EXPECT_EQ(state.lookState, 0.0f);
    EXPECT_EQ(state.smoothedLookPoint.x, 0.0f);
    state.needsReset = 0;
    state.lookState = 0.7f;
    // Flag and weight were both changed by hand above, so this shows that resetLook restores them
    // and does not rely on the constructor.
    state.resetLook();
    EXPECT_EQ(state.needsReset, 1);
    EXPECT_EQ(state.lookState, 0.0f);
    state.setJobFlags(true, false);
    EXPECT_EQ(state.jobFlagA, 1);
    EXPECT_EQ(state.jobFlagB, 0);
    // The job is given the bytes in front of the skeleton pointer. A field the job reads must
    // therefore be declared before that member, or it falls outside the input.
    EXPECT_EQ(CCricketHeadLookAtState::jobInputBytes(), offsetof(CCricketHeadLookAtState, skeleton));
    EXPECT_EQ(alignof(CCricketHeadLookAtState), 16u);
}

TEST(HeadLookAtState, HeadWeightJumpsAfterAResetThenEases)
{
    // A null skeleton is enough here, since these cases only store a target and a config and never
    // touch joints.
    CCricketHeadLookAtState state(nullptr);
    state.updateLookAt(1, 2, 3, true, 2.0f, configWithHead(0.8f, 0.5f));
    EXPECT_EQ(state.headLookAtConfig.headWeight, 0.8f) << "with the reset flag set the config is taken whole";
    EXPECT_EQ(state.lookAtTarget.y, 2.0f);
    EXPECT_EQ(state.hasLookAtTarget, 1);
    EXPECT_EQ(state.lookAtTurnRateScale, 2.0f);
    // updateLookAt does not clear the flag itself. Left set, it would make each later call take
    // headWeight whole, and no easing would be seen.
    state.needsReset = 0; // as the job leaves it

    struct Case {
        float lookToLerp;
        float scale;
        float expected;
        const char* why;
    };
    // The share of the way covered is lookToLerp divided by the scale: 0 / 1 keeps 0.8, 0.5 / 0.5
    // = 1 lands on 0.2, and 0.5 / 2 = 0.25 gives 0.65.
    const Case cases[] = {
        {0.0f, 1.0f, 0.8f, "a lookToLerp of 0 keeps headWeight"},
        {0.5f, 0.5f, 0.2f, "lookToLerp equal to the scale jumps to the new value"},
        {0.5f, 2.0f, 0.8f + (0.2f - 0.8f) * 0.25f, "a quarter of the way"},
    };
    for (const Case& c : cases) {
        // Each case eases from 0.8, so the result of the case before has to be overwritten.
        state.headLookAtConfig.headWeight = 0.8f;
        state.updateLookAt(0, 0, 0, false, c.scale, configWithHead(0.2f, c.lookToLerp));
        EXPECT_FLOAT_EQ(state.headLookAtConfig.headWeight, c.expected) << c.why;
        EXPECT_EQ(state.headLookAtConfig.neckWeight, 0.25f) << "the rest of the config is copied";
        EXPECT_EQ(state.headLookAtConfig.lookToLerp, c.lookToLerp);
        EXPECT_EQ(state.hasLookAtTarget, 0);
    }
}

TEST(HeadLookAtState, RegisterJointsAddsTheNeckSubtreeThenTheElevenNames)
{
    CCharacterSkeleton skeleton;
    // The rig is incomplete on purpose: it has no right eye and no lids. Jaw is under the neck but
    // is not one of the look-at names.
    const int32_t root = skeleton.addJoint("Root");
    const int32_t spine2 = skeleton.addJoint("Spine2", root);
    const int32_t neck = skeleton.addJoint("Neck", spine2);
    const int32_t head = skeleton.addJoint("Head", neck);
    skeleton.addJoint("Jaw", head);
    skeleton.addJoint("FJ_EyeBalls_L_", head);
    skeleton.addJoint("LeftArm", spine2);
    skeleton.addJoint("RightArm", spine2);
    std::unique_ptr<CJointTable, LookTableDeleter> joints(CJointTable::create(skeleton, CJointTable::kCharacterCapacity));
    ASSERT_TRUE(joints);
    CCricketHeadLookAtState state(&skeleton);
    // Cleared by hand so that the check below shows registerJoints setting it again.
    state.needsReset = 0;
    state.registerJoints(*joints);
    EXPECT_EQ(state.needsReset, 1);
    // Entry numbers follow the order of adding, not the rig: Spine2 is the neck's parent and still
    // gets a later entry.
    EXPECT_EQ(state.jointIndices[CCricketHeadLookAtState::kNeck], 0) << "the neck comes first";
    EXPECT_GE(joints->findJoint("Jaw"), 0) << "the neck's subtree is added";
    // The comparison holds for missing joints too, because findJoint and the stored index are both
    // -1 for them.
    for (int32_t i = 0; i < CCricketHeadLookAtState::kJointCount; ++i)
        EXPECT_EQ(state.jointIndices[i], joints->findJoint(CCricketHeadLookAtState::kJointNames[i]))
            << CCricketHeadLookAtState::kJointNames[i];
    EXPECT_GE(state.jointIndices[CCricketHeadLookAtState::kRightArm], 0);
    EXPECT_EQ(state.jointIndices[CCricketHeadLookAtState::kRightEye], -1) << "a joint the rig lacks";
}

TEST(HeadLookAtState, CopyFromKeepsTheSmoothedPointsWAndTheSkeleton)
{
    CCharacterSkeleton a, b;
    // The two states have different skeletons, so a copied pointer would be noticed.
    CCricketHeadLookAtState from(&a), to(&b);
    from.smoothedLookPoint = vec4{1, 2, 3, 4};
    from.lookState = 0.5f;
    from.eyeDepth = 0.25f;
    from.extra[1] = 7;
    from.headLookAtConfig.eyeWeight = 0.3f;
    from.needsReset = 0;
    // The source has 4 in w. Finding 9 after the copy shows that only x, y and z of the point are
    // taken over.
    to.smoothedLookPoint.w = 9.0f;
    to.copyFrom(from);
    EXPECT_EQ(to.smoothedLookPoint.x, 1.0f);
    EXPECT_EQ(to.smoothedLookPoint.z, 3.0f);
    EXPECT_EQ(to.smoothedLookPoint.w, 9.0f);
    EXPECT_EQ(to.skeleton, &b);
    EXPECT_EQ(to.lookState, 0.5f);
    EXPECT_EQ(to.eyeDepth, 0.25f);
    EXPECT_EQ(to.extra[1], 7u);
    EXPECT_EQ(to.headLookAtConfig.eyeWeight, 0.3f);
    // A new state starts with the flag at 1, so the 0 here was copied: the receiver carries on the
    // look without a jump.
    EXPECT_EQ(to.needsReset, 0);
}

class HeadLookAtStateRules : public AppearanceTest {
protected:
    // The rule table is one shared instance. Rules left in it would carry over into later tests,
    // so it is emptied before the base fixture is torn down.
    void TearDown() override
    {
        CBlendShapeRuleTable::instance().clear();
        AppearanceTest::TearDown();
    }
    // The rules travel through Lua as a real load would: the text is stored as data, fetched again
    // and read into the shared table under runProtected, whose returned text the cases check.
    std::string load(const std::string& rules)
    {
        setData("rulesData", rules);
        return runProtected(L, [&] { CBlendShapeRuleTable::instance().loadFromLua(L, fetch("rulesData")); });
    }
};

TEST_F(HeadLookAtStateRules, EyeDepthIsTheByteOfTheRuleNamedEyeDepth)
{
    // A rule's place in the list picks its weight byte. Here eye_depth is third, so it reads
    // weights[2].
    ASSERT_EQ(load(R"({{"eye_size", {0, 1}}, {"nose", {0, 1}}, {"eye_depth", {0, 1}}})"), "");
    CCricketCharacterVisualConfig config;
    // The byte is divided by 255, so 255 gives a depth of 1 and 51 gives 0.2.
    config.headBlendShapes.weights[2] = 255;
    // A decoy: reading the first byte instead of the third would give 0.2 where 1 is expected.
    config.headBlendShapes.weights[0] = 51;
    CCricketHeadLookAtState state(nullptr);
    EXPECT_TRUE(state.setEyeDepth(config, CBlendShapeRuleTable::instance()));
    EXPECT_EQ(state.eyeDepth, 1.0f);
    config.headBlendShapes.weights[2] = 51;
    state.setEyeDepth(config, CBlendShapeRuleTable::instance());
    EXPECT_FLOAT_EQ(state.eyeDepth, 0.2f);
}

TEST_F(HeadLookAtStateRules, NoEyeDepthAmongTheFirst64KeepsTheDepth)
{
    std::string rules = "{";
    // Fills places 0 to 63, which pushes eye_depth to place 64, one past the last that is
    // searched.
    for (int i = 0; i < 64; ++i)
        rules += "{\"r" + std::to_string(i) + "\", {0, 1}}, ";
    rules += "{\"eye_depth\", {0, 1}}}";
    ASSERT_EQ(load(rules), "");
    CCricketCharacterVisualConfig config;
    // The last byte is set so that a search running one too far and clamping to it would give 1
    // instead of keeping 0.5.
    config.headBlendShapes.weights[63] = 255;
    CCricketHeadLookAtState state(nullptr);
    state.eyeDepth = 0.5f;
    EXPECT_FALSE(state.setEyeDepth(config, CBlendShapeRuleTable::instance()));
    EXPECT_EQ(state.eyeDepth, 0.5f);
}

} // namespace
