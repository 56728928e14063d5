// Body-shape rules folded into the modifier list: slider ends, regions that
// meet on one joint, names in any case, the built-in forehead, the local
// offsets on a posed skeleton, IK targets and malformed rules.
#include "engine/core/math/paMatrix.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/CJointTable.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "game/characters/bodyshape/CBodyShapeModifierList.h"
#include "tests/game/characters/characters_lua_fixture.h"

#include <lua.hpp>

#include <cstring>
#include <memory>
#include <string>

namespace tvtest {
namespace {

// Builds body-shape modifier lists from Lua rules on a small skeleton and checks the numbers and
// joint indices stored in them. The fixture's build() evaluates the rules, fills the joint table
// if it is still empty, and folds the rules with the current sliders into the list, replacing what
// was there. Sliders therefore have to be set first, and a test that needs other joints must start
// a new table. Two tests go further: one applies the local offsets to posed matrices, the other
// sets IK targets before and after the table is linked.
struct BodyTableDeleter {
    void operator()(CJointTable* t) const { CJointTable::destroy(t); }
};

class BodyShapeModifierList : public CharactersLuaTest {
protected:
    void SetUp() override
    {
        CharactersLuaTest::SetUp();
        const int32_t root = skeleton.addJoint("Root");
        const int32_t spine = skeleton.addJoint("Spine", root);
        const int32_t arm = skeleton.addJoint("LeftArm", spine);
        const int32_t fore = skeleton.addJoint("LeftForeArm", arm);
        skeleton.addJoint("LeftHand", fore);
        const int32_t neck = skeleton.addJoint("Neck", spine);
        const int32_t head = skeleton.addJoint("Head", neck);
        skeleton.addJoint("Forehead", head);
        const int32_t leg = skeleton.addJoint("LeftLeg", root);
        skeleton.addJoint("LeftShin", leg);
        skeleton.addJoint("Unlisted", root);
        // The table starts empty; the first build() fills it from the rules.
        joints.reset(CJointTable::create(skeleton, CJointTable::kCharacterCapacity));
        ASSERT_TRUE(joints);
        list = std::make_unique<CBodyShapeModifierList>();
    }

    // Adds the joints the rules name (first call only), then builds.
    std::string build(const std::string& rules, bool fixedForehead = false)
    {
        const std::string set = "rules = " + rules;
        const std::string error = runLua(L, set.c_str());
        if (!error.empty())
            return error;
        return runProtected(L, [&] {
            lua_getglobal(L, "rules");
            // Later builds keep the joints of the first, so table indices stay comparable from
            // build to build.
            if (joints->count() == 0)
                addBodyShapeJoints(L, *joints, -1);
            list->build(L, skeleton, *joints, -1, sliders, fixedForehead);
            lua_pop(L, 1);
        });
    }
    // Looks the joint up in the table first, since modifiers hold table indices and not names,
    // then searches the list. Returns null when no modifier has that joint. The pointer leads into
    // the list, so look it up again after another build.
    const CBodyShapeJointModifier* modifierOf(const char* joint) const
    {
        const int32_t entry = joints->findJoint(joint);
        for (int32_t i = 0; i < list->count; ++i)
            if (list->modifiers[i].jointIndex == entry)
                return &list->modifiers[i];
        return nullptr;
    }

    // Declared before the joint table made from it, so it is destroyed after it.
    CCharacterSkeleton skeleton;
    std::unique_ptr<CJointTable, BodyTableDeleter> joints;
    std::unique_ptr<CBodyShapeModifierList> list;
    CCricketCharacterVisualConfigBodyShape sliders;
};

// Even empty rules put limb joints in the table, while the Neck, which no rule names, stays out.
// The scale of 3 set beforehand shows that a build resets it to 1.
TEST_F(BodyShapeModifierList, EmptyRulesGiveNoModifiersAndAddTheLimbs)
{
    list->skeletonScale = 3.0f;
    ASSERT_EQ(build("{}"), "");
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->capacity, 128);
    EXPECT_EQ(list->skeletonScale, 1.0f);
    EXPECT_GE(joints->findJoint("LeftShin"), 0) << "the legs come with everything below them";
    EXPECT_LT(joints->findJoint("Neck"), 0);
}

TEST_F(BodyShapeModifierList, SliderEndsGiveExactlyTheRuleEnds)
{
    const char* rules = R"({ ["upper arms"] = { LeftArm = { scalex = {0.5, 2}, translatey = {0.1, 0.3},
                                                          worldtranslatez = {0.25, 0.75} } } })";
    struct Case {
        uint8_t slider;
        float scale;
        float translate;
        float world;
    };
    // The ends are compared exactly: 0 must give the first number of a pair and 255 the second,
    // with no rounding left over. The second pass also shows that a rebuild replaces the modifier,
    // as the count stays 1.
    for (const Case& c : {Case{0, 0.5f, 0.1f, 0.25f}, Case{255, 2.0f, 0.3f, 0.75f}}) {
        sliders.upperArms = c.slider;
        ASSERT_EQ(build(rules), "");
        ASSERT_EQ(list->count, 1);
        const CBodyShapeJointModifier* m = modifierOf("LeftArm");
        ASSERT_NE(m, nullptr);
        // A rule feeds two matrices. Scale and the "world" translations go into the skinning
        // offset, the plain translations into the local offset; elements 12 to 14 hold the
        // translation in both.
        EXPECT_EQ(m->skinningOffset[0], c.scale);
        EXPECT_EQ(m->skinningOffset[5], 1.0f);
        EXPECT_EQ(m->skinningOffset[14], c.world) << "the skin moves along its own z";
        EXPECT_EQ(m->localOffset[13], c.translate);
        EXPECT_EQ(m->localOffset[0], 1.0f) << "scale is the skin's, not the local offset's";
        EXPECT_EQ(m->localOffsetIsIdentity, 0);
        // -1 stands for no chain.
        EXPECT_EQ(m->ikMiddleJoint, -1);
        // The slot is an index into the skeleton's matrices, unlike the joint fields, which index
        // the joint table.
        EXPECT_EQ(m->transformSlot, skeleton.getJoint("LeftArm"));
    }
}

TEST_F(BodyShapeModifierList, RegionsOnOneJointMultiplyAndAddAndTheLaterListsWin)
{
    sliders.upperArms = 255;
    sliders.chest = 255;
    ASSERT_EQ(build(R"({
        ["upper arms"] = { LeftArm = { scalex = {2, 2}, translatex = {1, 1}, twoboneik = {"LeftForeArm", "LeftHand"},
                                       bonegrowtha = {0.1, 0.1}, inbetweenjointsa = {"Spine"} } },
        chest = { leftarm = { scalex = {3, 3}, translatex = {0.5, 0.5} } },
    })"),
              "");
    ASSERT_EQ(list->count, 1) << "LeftArm and leftarm are one joint";
    const CBodyShapeJointModifier* m = modifierOf("LeftArm");
    // Scales multiply, 2 * 3 = 6, and translations add, 1 + 0.5 = 1.5. Chain, growth and
    // in-between joints don't combine: the region applied last sets them, even to nothing.
    EXPECT_EQ(m->skinningOffset[0], 6.0f);
    EXPECT_EQ(m->localOffset[12], 1.5f);
    EXPECT_EQ(m->ikMiddleJoint, -1) << "the chest, applied later, has no chain";
    EXPECT_EQ(m->boneGrowth[0], 0.0f);
    EXPECT_EQ(m->inBetweenCount[0], 0);

    // The other way round the chain stays, with its names as indices.
    joints.reset(CJointTable::create(skeleton, CJointTable::kCharacterCapacity));
    ASSERT_EQ(build(R"({
        chest = { LeftArm = { twoboneik = {"LeftForeArm", "LeftHand"}, bonegrowtha = {0, 0.2},
                              bonegrowthb = {0.1, 0.1}, inbetweenjointsb = {"Spine", "LeftShin"},
                              verticaljointconstraint1 = "LeftHand", verticaljointconstraint1limit = 0.05 } },
        ["upper arms"] = { LeftArm = { scalex = {2, 2} }, Spine = {} },
    })"),
              "");
    // Fetched again, because the new table may number the joints differently.
    m = modifierOf("LeftArm");
    EXPECT_EQ(m->ikMiddleJoint, joints->findJoint("LeftForeArm"));
    EXPECT_EQ(m->ikEndJoint, joints->findJoint("LeftHand"));
    EXPECT_STREQ(m->ikEndName.c_str(), "LeftHand");
    EXPECT_FLOAT_EQ(m->boneGrowth[0], 0.2f);
    EXPECT_FLOAT_EQ(m->boneGrowth[1], 0.1f);
    EXPECT_EQ(m->inBetweenCount[1], 2);
    // The second bone's in-between joints start at index 3, after three places for the first bone.
    // That is why a rule with four names for one bone is refused further down.
    EXPECT_EQ(m->inBetweenJoints[3], joints->findJoint("Spine"));
    EXPECT_EQ(m->inBetweenJoints[4], joints->findJoint("LeftShin"));
    EXPECT_EQ(m->constraintCount, 1);
    EXPECT_EQ(m->constraintJoints[0], joints->findJoint("LeftHand"));
    EXPECT_FLOAT_EQ(m->constraintLimits[0], 0.05f);
    // The end joint is found whatever the case of the name.
    EXPECT_EQ(list->findByEndJoint("lefthand"), m);
}

TEST_F(BodyShapeModifierList, RegionNamesFoldCaseAndTheLastMetWins)
{
    sliders.chest = 255;
    // Keys are walked in byte order: "Chest" before "chest".
    ASSERT_EQ(build(R"({ Chest = { Spine = { translatey = {1, 1} }, Neck = { translatey = {1, 1} } },
                         chest = { Spine = { translatey = {2, 2} } } })"),
              "");
    // 2 and not 3: two spellings of one region don't add up as two different regions would.
    EXPECT_EQ(modifierOf("Spine")->localOffset[13], 2.0f) << "the later region replaces the earlier whole";
    EXPECT_EQ(modifierOf("Neck"), nullptr) << "the replaced region's joints are gone with it";
    EXPECT_EQ(list->count, 1);
}

TEST_F(BodyShapeModifierList, TheBuiltInForeheadTakesItsOwnOffsets)
{
    sliders.foreheadLength = 255;
    sliders.foreheadWidth = 255;
    const char* rules = R"({
        ["forehead length"] = { Forehead = { scalex = {4, 4}, translatex = {1, 1}, worldtranslatex = {1, 1} } },
        ["forehead width"] = { Head = { translatez = {1, 1}, bonegrowtha = {1, 1},
                                        twoboneik = {"Forehead", "Forehead"} } },
    })";
    // With the flag set, the forehead length ignores the script's scale of 4 and translations of
    // 1. A full slider gives the fixed offset (0, -0.003, 0.007), in the local and the skinning
    // matrix alike.
    ASSERT_EQ(build(rules, true), "");
    const CBodyShapeJointModifier* f = modifierOf("Forehead");
    EXPECT_EQ(f->skinningOffset[0], 1.0f);
    EXPECT_EQ(f->localOffset[12], 0.0f);
    EXPECT_EQ(f->localOffset[13], -0.003f);
    EXPECT_EQ(f->localOffset[14], 0.007f);
    EXPECT_EQ(f->skinningOffset[13], -0.003f);
    EXPECT_EQ(f->skinningOffset[14], 0.007f);
    const CBodyShapeJointModifier* h = modifierOf("Head");
    EXPECT_EQ(h->localOffsetIsIdentity, 1) << "the width moves nothing";
    EXPECT_EQ(h->boneGrowth[0], 0.0f);
    EXPECT_EQ(h->ikEndJoint, joints->findJoint("Forehead")) << "but its chain is still set";

    // The same rules with the flag off: the script's own numbers count again, so only the flag
    // made the difference.
    ASSERT_EQ(build(rules, false), "");
    EXPECT_EQ(modifierOf("Forehead")->skinningOffset[0], 4.0f);
    EXPECT_EQ(modifierOf("Head")->boneGrowth[0], 1.0f);
}

TEST_F(BodyShapeModifierList, LocalOffsetsActInTheJointsFrameAndCarryItsChildren)
{
    sliders.upperArms = 255;
    ASSERT_EQ(build(R"({ ["upper arms"] = { LeftArm = { translatey = {0.5, 0.5} }, Spine = {} } })"), "");
    float (*m)[16] = skeleton.matrices();
    const int32_t arm = skeleton.getJoint("LeftArm");
    const int32_t hand = skeleton.getJoint("LeftHand");
    const int32_t spine = skeleton.getJoint("Spine");
    // The arm turned 90 degrees about z (its y axis points along -x) at (1, 2, 0).
    makeAxisAngleMatrix(m[arm], vec3{0, 0, 1}, 1.5707964f);
    m[arm][12] = 1;
    m[arm][13] = 2;
    // Only the hand's x matters here: the arm's shift must reach it through the forearm between
    // them.
    m[hand][12] = 3;
    float spineBefore[16];
    std::memcpy(spineBefore, m[spine], sizeof spineBefore);
    // Works straight on the skeleton's matrices, so the joint table needn't be bound or linked.
    // The arm's y axis is (-1, 0, 0), so 0.5 along it takes the arm from x = 1 to 0.5 and the hand
    // from 3 to 2.5.
    list->applyLocalOffsets(skeleton);
    EXPECT_NEAR(m[arm][12], 0.5f, 1e-6f) << "moved along its own y";
    EXPECT_NEAR(m[arm][13], 2.0f, 1e-6f);
    EXPECT_NEAR(m[hand][12], 2.5f, 1e-6f) << "the child is carried";
    EXPECT_EQ(std::memcmp(spineBefore, m[spine], sizeof spineBefore), 0) << "an identity offset is skipped";
}

TEST_F(BodyShapeModifierList, IkTargetsBeforeLinkOnlyClearTheActiveFlag)
{
    ASSERT_EQ(build(R"({ gut = { LeftArm = { twoboneik = {"LeftForeArm", "LeftHand"} }, Spine = {} } })"), "");
    CBodyShapeJointModifier& m = *list->findByEndJoint("LeftHand");
    // Set by hand so that the clearing can be seen.
    m.ikTargetActive = 1;
    // Returns true although no target was set: before link the result doesn't tell whether the
    // target took effect.
    EXPECT_TRUE(list->setIkTarget(joints.get(), "LeftHand", "Spine", "Spine", nullptr, vec3{1, 2, 3}));
    EXPECT_EQ(m.ikTargetActive, 0);
    EXPECT_EQ(m.ikTargetPosition.x, 0.0f) << "nothing else before link";
    ASSERT_TRUE(joints->link());
    // After link the names are stored as table indices: two reference joints, then the optional
    // target joint, whose presence is kept in a flag of its own.
    EXPECT_TRUE(list->setIkTarget(joints.get(), "LeftHand", "Spine", "LeftArm", "LeftForeArm", vec3{1, 2, 3}));
    EXPECT_EQ(m.ikTargetActive, 1);
    EXPECT_EQ(m.ikReferenceJoints[0], joints->findJoint("Spine"));
    EXPECT_EQ(m.ikReferenceJoints[1], joints->findJoint("LeftArm"));
    EXPECT_EQ(m.ikTargetJoint, joints->findJoint("LeftForeArm"));
    EXPECT_EQ(m.ikTargetHasJoint, 1);
    EXPECT_EQ(m.ikTargetPosition.z, 3.0f);
    // False means a joint name that can't be found. A missing chain, as for RightHand below, still
    // counts as success.
    EXPECT_FALSE(list->setIkTarget(joints.get(), "LeftHand", "Spine", "Nowhere", nullptr, vec3{}));
    EXPECT_TRUE(list->setIkTarget(joints.get(), "RightHand", "Spine", "Spine", nullptr, vec3{}))
        << "no chain ends there: nothing happens";
}

TEST_F(BodyShapeModifierList, MalformedRulesAreLuaErrorsNamingTheKeyAndChangeNothing)
{
    sliders.gut = 255;
    // A valid list comes first, with a translation of 1 to recognise it by. The failing builds
    // below must leave it in place.
    ASSERT_EQ(build(R"({ gut = { Spine = { translatey = {1, 1} } } })"), "");
    ASSERT_EQ(list->count, 1);
    const int32_t jointsBefore = joints->count();
    struct Case {
        const char* rules;
        const char* message;
    };
    // The errors must name the offending key. The second case puts a valid Neck before the bad
    // Spine, so a build that wrote modifiers while still reading would show up in the count.
    const Case cases[] = {
        {R"({ gut = { Spine = { scalex = {1, "a"} } } })", "\"scalex\""},
        {R"({ gut = { Neck = {}, Spine = { scalex = {1, "a"} } } })", "\"scalex\""}, // Neck is read first
        {R"({ gut = { Spine = { translatez = 3 } } })", "\"translatez\""},
        {R"({ gut = { Spine = { twoboneik = {"LeftForeArm"} } } })", "\"twoboneik\""},
        {R"({ gut = { Spine = { inbetweenjointsa = {"A", "B", "C", "D"} } } })", "\"inbetweenjointsa\""},
        {R"({ gut = { Spine = { verticaljointconstraint2 = "LeftHand" } } })", "\"verticaljointconstraint2limit\""},
        {R"({ gut = { Spine = 4 } })", "joint \"Spine\""},
        {R"({ gut = 4 })", "region \"gut\""},
        {R"({ gut = { [true] = {} } })", "region \"gut\""},
    };
    for (const Case& c : cases) {
        const std::string error = build(c.rules);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.rules << " gave: " << error;
        EXPECT_EQ(list->count, 1) << c.rules;
        EXPECT_EQ(list->modifiers[0].localOffset[13], 1.0f) << c.rules;
        // build() skips this step once the table has joints, so it is called directly. It must
        // refuse the same rules with the same key in the message, and add none of their joints.
        const std::string added = runProtected(L, [&] {
            lua_getglobal(L, "rules");
            addBodyShapeJoints(L, *joints, -1);
        });
        EXPECT_NE(added.find(c.message), std::string::npos) << c.rules;
        EXPECT_EQ(joints->count(), jointsBefore) << c.rules;
        // The call above pushes the rules without popping them; emptying the stack lets the next
        // case start level.
        lua_settop(L, 0);
    }
}

} // namespace
} // namespace tvtest
