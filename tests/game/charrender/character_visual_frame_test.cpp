// What the character visual feeds each render instance (component colours,
// decoration textures), and its per-frame work: props hung on joints, head
// and hand scaling, the hair squash and the body-shape job's kick and wait.
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "game/characters/CJointTable.h"
#include "tests/game/charrender/character_visual_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using tvtest::VisualFixture;
using V = CBrenvaskCharacterVisual;

// The position in this list is the parameter's index in every group makeGroup() builds, and own()
// walks the same list. A name missing here is therefore neither defined nor reported: a parameter
// the visual newly sets has to be added here before a row can expect it.
const char* const kParameters[] = {"col_map",      "col_map2",      "col_map3",   "col_map4",   "NormalSampler",
                                   "IrisColour",   "PigmentColour", "ZincColour", "HairColour", "ShineColour",
                                   "RedColour",    "GreenColour",   "BlueColour", "AlphaColour",
                                   "contractDistanceModifier"};

// Gives the tests a shader group that defines every name in kParameters, and instances of it that
// start without values of their own. After the visual has worked on an instance, own() shows which
// parameters it wrote and value() shows what it wrote, so a test can catch both a missing
// parameter and one too many.
class CharVisualParams : public VisualFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, as the database and the group are made on top of what it
        // sets up. TearDown() runs the other way round and destroys the database before the base
        // cleans up.
        VisualFixture::SetUp();
        db = PDatabase::find(PDatabase::create("visualmaterials", nullptr));
        ASSERT_NE(db, nullptr);
        skin = makeGroup("char_skin");
    }
    void TearDown() override
    {
        PDatabase::destroy(db->getHandle());
        VisualFixture::TearDown();
    }
    // Builds a group with one pass and one definition per name in kParameters. The EXPECT checks
    // let it carry on and return the group, which an ASSERT could not do in a function that
    // returns a value.
    PShaderGroup* makeGroup(const char* id)
    {
        auto* group = asShaderGroup(db->createAndAdd(&PTypes::SHADERGROUP, id, nullptr));
        EXPECT_NE(group, nullptr);
        EXPECT_EQ(group->setParameterCount(int32_t(std::size(kParameters))), kPOk);
        EXPECT_EQ(group->setPassCount(1), kPOk);
        int32_t i = 0;
        for (const char* name : kParameters) {
            // Textures are told apart by the letters "map" in the name. NormalSampler lacks them
            // and has to be named by itself; a new texture parameter without "map" would need the
            // same treatment or be defined as a vector.
            const bool texture = std::string(name).find("map") != std::string::npos ||
                                 std::string(name) == "NormalSampler";
            const bool scalar = std::string(name) == "contractDistanceModifier";
            // The nested choice gives three kinds of definition: col_map gets 5 and 37,
            // contractDistanceModifier gets 0 and 0, and RedColour gets 0 and 3. The index i rises
            // with each call, which keeps the definitions in the list's order.
            EXPECT_EQ(group->setParameterDefinition(i++, name, texture ? 5 : 0, texture ? 37 : scalar ? 0 : 3), kPOk);
        }
        return group;
    }
    // Ids are made unique, the name kept as their start.
    PShaderInstance* makeInstance(const char* name, PShaderGroup* group)
    {
        // The counter rises before use, so the first "skin" in a test becomes "skin_1". The start
        // must survive because the visual chooses parameters by it: the two bat rows below differ
        // only in this name and expect different sets.
        const std::string id = std::string(name) + "_" + std::to_string(++made);
        auto* instance = asShaderInstance(db->createAndAdd(&PTypes::SHADERINSTANCE, id.c_str(), nullptr));
        EXPECT_NE(instance, nullptr);
        EXPECT_EQ(instance->setShaderGroup(group, plainCloneContext()), kPOk);
        return instance;
    }
    // The names of the parameters the instance holds values of its own for.
    static std::set<std::string> own(const PShaderInstance* instance)
    {
        std::set<std::string> names;
        for (const char* name : kParameters) {
            // An unknown name gives a negative index, which must not reach getValue(). A null
            // value means the instance has none of its own, and the name is left out.
            const int32_t index = instance->findParameter(name, 0, nullptr);
            if (index >= 0 && instance->getValues().getValue(index))
                names.insert(name);
        }
        return names;
    }
    // Makes no check of its own, so ask only for a parameter the instance is expected to hold; for
    // one it does not hold there is no value to read through.
    static const PShaderParameterValue* value(const PShaderInstance* instance, const char* name)
    {
        return instance->getValues().getValue(instance->findParameter(name, 0, nullptr));
    }
    // Returns void because the ASSERT macros return from the function they stand in. The result of
    // configure() is not checked: two rows in a row may use the same category, and applying an
    // unchanged configuration reports false.
    void load(int32_t category)
    {
        configure(*visual, category);
        visual->setWantLoaded(true);
        ASSERT_TRUE(frameUntilLoaded(*visual));
        ASSERT_EQ(frame(), "") << "a frame more swaps in the decorations that loaded last";
    }

    // Owns the group and the instances the tests make; TearDown() destroys it by handle.
    PDatabase* db = nullptr;
    PShaderGroup* skin = nullptr;
    // Starts at 0 in each test, since gtest builds a new fixture object for each one.
    int32_t made = 0;
};

TEST_F(CharVisualParams, EachComponentGetsItsOwnParameters)
{
    const std::set<std::string> kColours = {"RedColour", "GreenColour", "BlueColour", "AlphaColour"};
    const std::set<std::string> kSkin = {"IrisColour", "PigmentColour", "ZincColour", "HairColour", "ShineColour"};
    // Takes its first set by value and grows that copy, so kColours and kSkin stay as they are for
    // the later rows.
    auto join = [](std::set<std::string> a, const std::set<std::string>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    struct Row {
        const char* what;
        int32_t category;
        int32_t component;
        const char* instance;
        std::set<std::string> expected;
    };
    // What an instance gets depends on three things at once. The component alone is not enough: an
    // umpire's pants expect nothing while a fielder's expect four colours and two textures. Nor is
    // the category: blade and handle share component 10 and differ by instance name, the handle
    // being spelled in capitals.
    const Row rows[] = {
        {"the bat's blade", kVisualBatter, 10, "bat_blade", {"col_map2"}},
        {"the bat's handle", kVisualBatter, 10, "bat_HANDLE", join(kColours, {"col_map2", "col_map3"})},
        {"an umpire's pants", kVisualUmpire, 5, "pants", {}},
        {"an umpire's top", kVisualUmpire, 4, "top", join(kColours, {"col_map2", "col_map3"})},
        {"a fielder's pants", kVisualFielder, 5, "pants", join(kColours, {"col_map2", "col_map3"})},
        {"a fielder's shoes", kVisualFielder, 6, "shoes", join(kColours, {"col_map2", "col_map3"})},
        {"a head", kVisualFielder, 0, "skin", join(kSkin, {"col_map2", "col_map3"})},
    };
    for (const Row& row : rows) {
        load(row.category);
        PShaderInstance* shader = makeInstance(row.instance, skin);
        visual->applyShaderParameters(row.component, shader);
        // Compares whole sets, so a parameter set without need fails just as a missing one does.
        EXPECT_EQ(own(shader), row.expected) << row.what;
        if (row.component == 10) {
            // The null check comes first because two null textures would compare equal and hide a
            // sponsor that did not load.
            ASSERT_NE(visual->decoration(V::kBatSponsor), nullptr);
            EXPECT_EQ(value(shader, "col_map2")->value.texture.texture, visual->decoration(V::kBatSponsor))
                << row.what;
        }
        if (row.expected.count("col_map3")) {
            ASSERT_NE(visual->decoration(V::kEmblem), nullptr);
            EXPECT_EQ(value(shader, "col_map3")->value.texture.texture, visual->decoration(V::kEmblem)) << row.what;
        }
        // The shine is compared exactly, component by component, since the visual should hand its
        // own vector over without any arithmetic.
        if (row.component == 0) {
            const float* shine = value(shader, "ShineColour")->value.vector;
            const vec4& expected = visual->shineColour();
            EXPECT_TRUE(shine[0] == expected.x && shine[1] == expected.y && shine[2] == expected.z &&
                        shine[3] == expected.w)
                << row.what;
        }
        // Gives the model back before the next row, so that row loads from the start with its own
        // category.
        visual->setWantLoaded(false);
        ASSERT_EQ(frame(), "");
    }
}

TEST_F(CharVisualParams, EquipmentSponsorFollowsTheItemsBrightness)
{
    struct Row {
        uint8_t swatchEntry;
        V::Decoration expected;
    };
    // The swatch has two entries, 0 black and 1 white, and all four shoe channels use it. This
    // gives the rows below the two extremes of brightness.
    ASSERT_EQ(tvtest::runLua(L, R"(
        data.colourSwatches.mono = {{r = 0, g = 0, b = 0, a = 0}, {r = 255, g = 255, b = 255, a = 0}}
        data.shoes.colourSwatch = {r = "mono", g = "mono", b = "mono", a = "mono"}
    )"),
              "");
    // The catalogue has to read the changed table again. The comma expression pushes "data" and
    // then passes its stack index as one argument; the pop afterwards balances the push. Running
    // it protected turns a Lua error into a returned message.
    ASSERT_EQ(tvtest::runProtected(L, [&] {
                  catalogue.hackyReload(L, (lua_getglobal(L, "data"), lua_gettop(L)));
                  lua_pop(L, 1);
              }),
              "");
    // Dark shoes take the light sponsor and light shoes the dark one: entry 0 is black and expects
    // kEquipmentSponsorLight, entry 1 is white and expects kEquipmentSponsorDark.
    for (const Row& row : {Row{0, V::kEquipmentSponsorLight}, Row{1, V::kEquipmentSponsorDark}}) {
        config.common.shoes.option = 0;
        // Has to be set before load(), which hands the configuration to the visual. Only the first
        // channel changes between the rows.
        config.common.shoes.colours[0] = row.swatchEntry;
        load(kVisualFielder);
        PShaderInstance* shader = makeInstance(row.swatchEntry ? "shoes_white" : "shoes_black", skin);
        visual->applyShaderParameters(6, shader);
        ASSERT_NE(visual->decoration(row.expected), nullptr);
        EXPECT_EQ(value(shader, "col_map2")->value.texture.texture, visual->decoration(row.expected))
            << "swatch entry " << int(row.swatchEntry);
        visual->setWantLoaded(false);
        ASSERT_EQ(frame(), "");
    }
}

TEST_F(CharVisualParams, InstancesComeAndGoWithTheirBindings)
{
    load(kVisualFielder);
    PShaderInstance* arms = makeInstance("arms", skin);
    PShaderInstance* shoes = makeInstance("shoes", skin);
    // A binding is the pair of component and instance. Creating it also sets the contract distance
    // at once: 0.1 for the arms on component 1, 1.0 for the shoes on component 6.
    visual->onInstanceCreated(1, nullptr, arms);
    visual->onInstanceCreated(6, nullptr, shoes);
    EXPECT_EQ(value(arms, "contractDistanceModifier")->value.scalar, 0.1f);
    EXPECT_EQ(value(shoes, "contractDistanceModifier")->value.scalar, 1.0f);
    ASSERT_EQ(visual->shaderBindingCount(), 2);
    // The arms were bound under component 1, so asking with 6 matches no pair and must leave both
    // bindings in place.
    visual->onInstanceDestroyed(6, nullptr, arms); // not a pair it holds
    EXPECT_EQ(visual->shaderBindingCount(), 2);
    visual->onInstanceDestroyed(1, nullptr, arms);
    ASSERT_EQ(visual->shaderBindingCount(), 1);
    int32_t component = -1;
    // With the arms gone, index 0 yields the shoes, which were bound second: the remaining
    // bindings close up, so an index is not a lasting handle.
    EXPECT_EQ(visual->shaderBinding(0, &component), shoes);
    EXPECT_EQ(component, 6);
}

// For tests that compare joint matrices before and after one of the visual's per-frame calls. The
// helpers read the skeleton's live transforms, so a test copies what it wants to compare before it
// makes the call.
class CharVisualFrame : public VisualFixture {
protected:
    void TearDown() override
    {
        // The bobble settings are static and shared by all visuals, so a value left behind would
        // change the scaling in later tests.
        V::setBobbleHead(0.0f);
        V::setBobbleHand(0.0f);
        VisualFixture::TearDown();
    }
    void load()
    {
        // Here configure() must report a change. A test that loads more than once has to alter its
        // configuration in between, as each row of the scaling test does.
        ASSERT_TRUE(configure(*visual, kVisualBatter));
        visual->setWantLoaded(true);
        ASSERT_TRUE(frameUntilLoaded(*visual));
    }
    // Points into the transform cache, so the numbers change under the caller with the next
    // update.
    const float* local(const char* joint)
    {
        const PNode* node = skeleton.getJointNode(joint);
        return skeleton.transformCache()->localMatrix(node->getTransformSlot());
    }
    static float rowLength(const float* m, int32_t row)
    {
        // Four floats to a row: rows 0 to 2 are the axes, and the position starts at float 12. The
        // length leaves out the fourth column.
        const float* r = m + row * 4;
        return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    }
};

TEST_F(CharVisualFrame, HeadAndHandsScaleBySliderOrBobble)
{
    struct Row {
        const char* what;
        float height;
        uint8_t head;
        uint8_t hands;
        float bobbleHead;
        float headFactor; // each axis row of the head's local matrix
        float handFactor;
    };
    // The sliders run from 0.95 at 0 to 1.05 at 255. At height 1.25 the inverse is 0.8, and going
    // half of the way back to 1 gives 0.9: the second row expects 0.9 * 0.95 = 0.855 for the head
    // and 0.9 * 1.05 = 0.945 for the hands. With the bobble at 1 the head gets 2 / 1.25 = 1.6,
    // while the hands still follow their slider.
    const Row rows[] = {
        {"the largest head, the smallest hands", 1.0f, 255, 0, 0.0f, 1.05f, 0.95f},
        {"middle sliders on a tall figure", 1.25f, 0, 255, 0.0f, (0.8f + 0.5f * 0.2f) * 0.95f,
         (0.8f + 0.5f * 0.2f) * 1.05f},
        {"a bobble head ignores the slider", 1.25f, 255, 0, 1.0f, 2.0f / 1.25f, (0.8f + 0.5f * 0.2f) * 0.95f},
    };
    for (const Row& row : rows) {
        extra.heightScale = row.height;
        config.common.bodyShape.head = row.head;
        config.common.bodyShape.hands = row.hands;
        V::setBobbleHead(row.bobbleHead);
        load();
        float head[16], hand[16];
        // Copies are needed, as the pointers from local() would show the scaled matrices after the
        // update.
        std::memcpy(head, local("Head"), sizeof head);
        std::memcpy(hand, local("LeftHand"), sizeof hand);
        visual->updateBodyShapeLocal();
        for (int32_t axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(rowLength(local("Head"), axis), rowLength(head, axis) * row.headFactor, 1e-4f)
                << row.what << ", axis " << axis;
            EXPECT_NEAR(rowLength(local("LeftHand"), axis), rowLength(hand, axis) * row.handFactor, 1e-4f)
                << row.what << ", axis " << axis;
        }
        EXPECT_EQ(std::memcmp(local("Head") + 12, head + 12, 16), 0) << row.what << ": the position row stays";
        visual->setWantLoaded(false);
        ASSERT_EQ(frame(), "");
        // The skeleton outlives the row, so the unscaled matrices go back and each row starts from
        // the same pose.
        skeleton.transformCache()->setLocalMatrix(skeleton.getJointNode("Head")->getTransformSlot(), head);
        skeleton.transformCache()->setLocalMatrix(skeleton.getJointNode("LeftHand")->getTransformSlot(), hand);
    }
}

TEST_F(CharVisualFrame, TheBatHangsOnItsJointTurnedAndUnscaled)
{
    load();
    const int32_t bat = skeleton.getJoint("BatJoint");
    ASSERT_EQ(visual->attachment(V::kBatComponent).joint, bat);
    float joint[16];
    std::memcpy(joint, skeleton.worldMatrix(bat), sizeof joint);
    for (int32_t k = 0; k < 3; ++k)
        joint[k] *= 2.0f; // a stretched x axis the bat must not take
    skeleton.setWorldMatrix(bat, joint);
    // Read back after the write, so the expectations below rest on what the skeleton really holds.
    std::memcpy(joint, skeleton.worldMatrix(bat), sizeof joint);
    const float length = rowLength(joint, 0);
    // Makes sure the stretch is there; without it the test could not tell a bat that drops the
    // joint's scale from one that keeps it.
    ASSERT_GT(length, 1.5f);

    // A quarter turn about the joint's y axis, which swaps x and z with one sign change. The angle
    // has to be set before updateSkinning(), which places the bat.
    visual->setAttachmentAngle(V::kBatComponent, 1.5707964f);
    visual->updateSkinning();
    const PNode* node = visual->characterModel()->getComponentNode(V::kBatComponent);
    const float* w = node->getTransformCache()->worldMatrix(node->getTransformSlot());
    const float* l = node->getTransformCache()->localMatrix(node->getTransformSlot());
    // The rotated axes are compared within a tolerance because they are computed; the position
    // must match exactly. Only the joint's x was stretched, so its z is compared without dividing
    // by a length. Local and world matrix must agree in the x row.
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(w[k], -joint[8 + k], 1e-5f) << "x becomes the joint's negated z, " << k;
        EXPECT_NEAR(w[8 + k], joint[k] / length, 1e-5f) << "z becomes the joint's unit x, " << k;
        EXPECT_NEAR(w[4 + k], joint[4 + k] / rowLength(joint, 1), 1e-5f) << "y stays, " << k;
        EXPECT_EQ(w[12 + k], joint[12 + k]) << "the position stays, " << k;
        EXPECT_EQ(l[k], w[k]);
    }

    // The hat keeps the joint's scale and its angle 0: its node is the joint.
    const PNode* hat = visual->characterModel()->getComponentNode(9);
    EXPECT_EQ(std::memcmp(hat->getTransformCache()->worldMatrix(hat->getTransformSlot()),
                          skeleton.worldMatrix(visual->hatJoint()), 64),
              0);
}

TEST_F(CharVisualFrame, HeadwearSquashesTheHair)
{
    // The choice of hat and the kit bits decide whether headwear is worn, so they are set before
    // configure().
    config.common.hat.option = 0;
    uniform.providesKit.bits = 0;
    ASSERT_TRUE(configure(*visual, kVisualFielder));
    visual->setWantLoaded(true);
    ASSERT_TRUE(frameUntilLoaded(*visual));
    ASSERT_TRUE(visual->hasFlag(V::kWearsHeadwear));
    visual->beginUpdateSkinning(jobs.get());
    // This pointer is read again after the second beginUpdateSkinning(), so it must keep showing
    // the live matrix.
    const float* hair = skeleton.getAdjustmentMatrix("Head_HairJoint");
    // Three rows of four, with 0.5 on the diagonal: the hair shrinks to half size and is not
    // moved.
    const float squashed[12] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0};
    EXPECT_EQ(std::memcmp(hair, squashed, sizeof squashed), 0);
    visual->endUpdateSkinning();

    // Clears the flag without a rebuild. The identity expected next shows that each begin writes
    // the matrix anew; if it wrote only while headwear is worn, the squash would stay.
    visual->setFlag(V::kWearsHeadwear, false);
    visual->beginUpdateSkinning(jobs.get());
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(hair, identity, sizeof identity), 0);
    visual->endUpdateSkinning();
}

TEST_F(CharVisualFrame, TheBodyShapeJobWaitsForABoundLoadedVisual)
{
    visual->waitJob(jobs.get());
    EXPECT_FALSE(visual->hasJob()) << "a wait without a job only clears it";
    visual->kickJob(jobs.get(), 1.0f / 60, true, false, false, nullptr);
    EXPECT_FALSE(visual->hasJob()) << "nothing is bound or loaded yet";

    ASSERT_TRUE(configure(*visual, kVisualBatter));
    visual->setWantLoaded(true);
    // This frame leaves requests in the queue, as the check below confirms, which gives a visual
    // that has its joint table but is still streaming.
    ASSERT_EQ(frame(*visual, false), "");
    ASSERT_NE(visual->jointTable(), nullptr);
    ASSERT_GT(manager->queueLength(), 0);
    visual->kickJob(jobs.get(), 1.0f / 60, true, false, false, nullptr);
    EXPECT_FALSE(visual->hasJob()) << "still streaming";

    // The table was linked although the kick was refused, so being bound is not enough to start
    // the job: loading has to finish too.
    EXPECT_TRUE(visual->jointTable()->isLinked()) << "bound on the first loaded update";
}

TEST_F(CharVisualFrame, TheBodyShapeJobMovesTheRigSkeletonsJoints)
{
    // Both numbers of the rule are 0.5, which is the offset the check below expects. The rule and
    // the gut slider are set before load() so that loading finds them.
    ASSERT_EQ(runLua(L, "bodyRules = { gut = { Spine = { worldtranslatey = {0.5, 0.5} } } }"), "");
    config.common.bodyShape.gut = 255;
    load();
    const int32_t spine = skeleton.getJoint("Spine");
    float before[16];
    // The matrices are copied since the job writes to the skeleton's own.
    std::memcpy(before, skeleton.worldMatrix(spine), sizeof before);
    float head[16];
    std::memcpy(head, skeleton.worldMatrix(skeleton.getJoint("Head")), sizeof head);
    visual->kickJob(jobs.get(), 1.0f / 60, true, false, false, nullptr);
    ASSERT_TRUE(visual->hasJob());
    // The job may still be writing until the wait returns, so no joint is read before it.
    visual->waitJob(jobs.get());
    const float* after = skeleton.worldMatrix(spine);
    // In the spine's own frame: half a unit along its y row, in skeleton units.
    const float s = skeleton.scale().x;
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(after[12 + k], before[12 + k] + 0.5f * s * before[4 + k], 1e-5f) << k;
    // Guards the check above: with a scale near zero, a spine that did not move would pass it.
    EXPECT_GT(after[13], before[13] + 0.1f);
    EXPECT_EQ(std::memcmp(head, skeleton.worldMatrix(skeleton.getJoint("Head")), sizeof head), 0)
        << "an offset alone leaves the children";
}

} // namespace
