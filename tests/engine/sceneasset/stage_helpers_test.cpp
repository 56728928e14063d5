// The helpers render stages share: stage-mask bits on render instances,
// named root nodes and shader instances of a named group, and the blend of
// unit vectors.
#include "engine/core/math/paVector.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/stages/paStageHelpers.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Tests for the helpers that set stage-mask bits, create named root nodes, bind shader instances
// to a named group, store vectors by index and blend unit vectors. The fixture gives each test a
// fresh database named "helpers"; the shader-instance test works in the database of a scene it
// creates instead, and the blend test needs no fixture at all. Most tests check two things: the
// status or object handed back, and the state left behind, because a failed call must leave the
// masks, the object count and the stored values as they were.
class SceneHelpers : public SceneAssetTest {
protected:
    void SetUp() override
    {
        // The database lives inside the base fixture's lifetime: it is made after the base SetUp
        // and destroyed before the base TearDown.
        SceneAssetTest::SetUp();
        handle = PDatabase::create("helpers", nullptr);
        database = PDatabase::find(handle);
        ASSERT_NE(database, nullptr);
    }
    void TearDown() override
    {
        PDatabase::destroy(handle);
        SceneAssetTest::TearDown();
    }
    // The ASSERT_ macros only work in functions returning void, so a failure is recorded with
    // EXPECT and the group is returned even if null; callers assert on it before use.
    PShaderGroup* makeGroup(const char* id)
    {
        PResult result = kPOk;
        auto* group = asShaderGroup(database->createAndAdd(PShaderGroup::staticType(), id, &result));
        EXPECT_EQ(result, kPOk);
        return group;
    }

    uint32_t handle = 0;
    PDatabase* database = nullptr;
};

TEST_F(SceneHelpers, AddRenderMaskBitsAnswersFiveOnlyWhenEveryBitIsSet)
{
    PRenderStreamInstance* instance = database->createRenderStreamInstance("ri");
    ASSERT_NE(instance, nullptr);
    struct Case {
        uint64_t before, mask, after;
        PResult status;
    };
    // kPInvalid means the call had nothing to add. For 0x4 + 0x6, bit 0x4 is already there but 0x2
    // is new, so the mask becomes 0x6 with kPOk. The last row uses bit 63 to show that no half of
    // the 64-bit mask is cut off.
    const Case cases[] = {
        {0x0, 0x4, 0x4, kPOk},
        {0x4, 0x4, 0x4, kPInvalid},
        {0x5, 0x1, 0x5, kPInvalid},
        {0x4, 0x6, 0x6, kPOk}, // one bit already set, one new
        {0x8000000000000000ull, 0x8000000000000001ull, 0x8000000000000001ull, kPOk},
    };
    for (const Case& c : cases) {
        instance->setLayerMask(c.before);
        EXPECT_EQ(addRenderMaskBits(instance, c.mask), c.status) << std::hex << c.before << " + " << c.mask;
        EXPECT_EQ(instance->getLayerMask(), c.after);
        // Only the bits asked for are compared; the effective mask may hold others without failing
        // the row.
        EXPECT_EQ(instance->getEffectiveLayerMask() & c.mask, c.mask);
    }
}

TEST_F(SceneHelpers, RemoveRenderMaskBitsNeedsEveryBit)
{
    PRenderStreamInstance* instance = database->createRenderStreamInstance("ri");
    ASSERT_NE(instance, nullptr);
    instance->setLayerMask(0x5);
    // 0x5 is 0x4 | 0x1, while 0x3 asks for 0x1 and 0x2. Since 0x2 is not set, the whole removal is
    // refused and even 0x1 stays.
    EXPECT_EQ(removeRenderMaskBits(instance, 0x3), kPInvalid);
    EXPECT_EQ(instance->getLayerMask(), 0x5u);
    EXPECT_EQ(removeRenderMaskBits(instance, 0x4), kPOk);
    EXPECT_EQ(instance->getLayerMask(), 0x1u);
    EXPECT_EQ(instance->getEffectiveLayerMask(), 0x1u);
}

TEST_F(SceneHelpers, CreateNamedRootNodeLeavesNothingBehindOnFailure)
{
    // Starts as an error, so that kPOk afterwards proves the helper wrote the status itself.
    PResult status = kPUnknownError;
    PRootNode* root = createNamedRootNode(database, "root", &status);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(status, kPOk);
    EXPECT_EQ(database->findObject("root"), root);
    // Counted once the first root is in place, so an object left over from a failed call below
    // shows up as a higher count.
    const int32_t count = database->objectCount();

    struct Case {
        const char* id;
        PResult status;
    };
    const Case cases[] = {{"root", kPDuplicate}, {nullptr, kPNullPointer}};
    for (const Case& c : cases) {
        // Reset to kPOk for each row, otherwise the error of the row before could pass for this
        // one's.
        status = kPOk;
        EXPECT_EQ(createNamedRootNode(database, c.id, &status), nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(createNamedRootNode(database, c.id, nullptr), nullptr) << "no status word";
        EXPECT_EQ(database->objectCount(), count);
    }
    // The refused duplicate must not have taken over the name from the first root.
    EXPECT_EQ(database->findObject("root"), root);
}

TEST_F(SceneHelpers, ShaderInstanceForGroupIsBoundUnderAUniqueId)
{
    paSceneAsset* asset = createScene(manager, "world");
    ASSERT_NE(asset, nullptr);
    CDatabase* databaseAsset = asset->getDatabaseAsset();
    PDatabase* sceneDatabase = databaseAsset->getDatabase();
    ASSERT_NE(sceneDatabase, nullptr);
    PResult result = kPOk;
    auto* group = asShaderGroup(sceneDatabase->createAndAdd(PShaderGroup::staticType(), "kufx_glow", &result));
    ASSERT_NE(group, nullptr);
    // Two parameters give the binding something to show: an instance bound to this group has two
    // value slots.
    ASSERT_EQ(group->setParameterCount(2), kPOk);

    // Without a renderer the instance is still made and bound, but no platform shader is
    // requested.
    PShaderInstance* first = createShaderInstanceForGroup("kufx_glow", databaseAsset, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getShaderGroup(), group);
    EXPECT_EQ(first->getValues().getCount(), 2);
    EXPECT_EQ(renderer.count("getPlatformShader"), 0);

    // The same group again, now with a renderer: the instance needs an id of its own, and the
    // platform shader is requested for the group, not for the instance.
    PShaderInstance* second = createShaderInstanceForGroup("kufx_glow", databaseAsset, &renderer);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_STRNE(second->getId(), first->getId());
    EXPECT_STRNE(first->getId(), "kufx_glow");
    EXPECT_EQ(sceneDatabase->findObject(second->getId()), second);
    ASSERT_NE(renderer.last("getPlatformShader"), nullptr);
    EXPECT_EQ(renderer.last("getPlatformShader")->object, group);

    // A name that is no shader group makes nothing.
    const int32_t count = sceneDatabase->objectCount();
    EXPECT_EQ(createShaderInstanceForGroup("missing", databaseAsset, nullptr), nullptr);
    // This id does exist in the database, but it belongs to a shader instance, so finding an
    // object by name is not enough; its type has to match too.
    EXPECT_EQ(createShaderInstanceForGroup(first->getId(), databaseAsset, nullptr), nullptr);
    EXPECT_EQ(createShaderInstanceForGroup("kufx_glow", nullptr, nullptr), nullptr);
    EXPECT_EQ(sceneDatabase->objectCount(), count);
}

TEST_F(SceneHelpers, Vec4ByIndexChecksIndexAndKind)
{
    PShaderGroup* group = makeGroup("group");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->setParameterCount(3), kPOk);
    ASSERT_EQ(group->setParameterDefinition(0, "Tint", 0, 3), kPOk);
    ASSERT_EQ(group->setParameterDefinition(1, "World", 3, 0), kPOk);
    ASSERT_EQ(group->setParameterDefinition(2, "Fade", 2, 0), kPOk);
    PResult result = kPOk;
    // Never given a group, so it has no parameters and even index 0 is out of range.
    auto* bare = asShaderInstance(database->createAndAdd(PShaderInstance::staticType(), "bare", &result));
    ASSERT_NE(bare, nullptr);
    auto* instance = asShaderInstance(database->createAndAdd(PShaderInstance::staticType(), "material", &result));
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->setShaderGroup(group, plainCloneContext()), kPOk);

    const float value[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    struct Case {
        PShaderInstance* instance;
        int32_t index;
        PResult status;
    };
    // With three parameters the valid indices are 0 to 2. Index 1 is in range but its kind does
    // not take a vector, hence kPInvalid rather than kPOutOfRange. No instance and index pair
    // occurs twice, so no row sees a value stored by another.
    const Case cases[] = {
        {bare, 0, kPOutOfRange}, {instance, 3, kPOutOfRange}, {instance, -1, kPOutOfRange},
        {instance, 1, kPInvalid}, {instance, 0, kPOk},         {instance, 2, kPOk},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.instance->setVec4ByIndex(c.index, value), c.status) << c.index;
        const PShaderParameterValue* stored = c.instance->getValues().getValue(c.index);
        if (c.status == kPOk) {
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->value.vector[2], 0.75f);
        } else {
            // A refused call stores nothing, and getValue answers null for a bad index as well as
            // for an empty slot.
            EXPECT_EQ(stored, nullptr);
        }
    }
}

TEST(SceneHelpersMaths, SlerpUnitVec3)
{
    const vec3 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f);
    // The axes are 90 degrees apart, so t = 0.5 gives 45 degrees, where both components are
    // sqrt(0.5), and t = 1/3 below gives 30 degrees.
    const vec3 mid = slerpUnitVec3(x, y, 0.5f);
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(mid.x, h, 1e-6f);
    EXPECT_NEAR(mid.y, h, 1e-6f);
    EXPECT_EQ(mid.z, 0.0f);
    const vec3 third = slerpUnitVec3(x, y, 1.0f / 3.0f);
    EXPECT_NEAR(third.x, std::cos(float(M_PI) / 6.0f), 1e-6f);
    EXPECT_NEAR(third.y, std::sin(float(M_PI) / 6.0f), 1e-6f);
    // Equal vectors take the linear branch: the same vector for every t.
    const vec3 u(0.6f, 0.0f, 0.8f);
    // The usual slerp weights divide by the sine of the angle, which is zero here. Linear weights
    // add up to 1 even outside 0 to 1: at t = 1.7 they are -0.7 and 1.7.
    for (const float t : {0.0f, 0.3f, 1.0f, 1.7f}) {
        const vec3 r = slerpUnitVec3(u, u, t);
        EXPECT_NEAR(r.x, 0.6f, 1e-6f) << t;
        EXPECT_NEAR(r.z, 0.8f, 1e-6f) << t;
    }
}

} // namespace
