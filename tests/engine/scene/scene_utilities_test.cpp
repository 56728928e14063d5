// Scene utilities: the full-screen triangle, data source helpers,
// unprojection, simple cameras and world bounds.
#include "engine/core/math/paMatrix.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PSegmentSet.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "tests/engine/scene/scene_library_fixture.h"

#include <gtest/gtest.h>

namespace {

// Each test starts with an empty database named "utilities" that holds one root node. Both
// pointers lead into objects of the running library, so they hold only until the inherited
// TearDown shuts it down.
class SceneUtilities : public SceneLibraryTest {
protected:
    void SetUp() override
    {
        // The base set-up must run first, because it starts the library in which the database is
        // created.
        SceneLibraryTest::SetUp();
        db = PDatabase::find(PDatabase::create("utilities", nullptr));
        root = asNode(db->createAndAdd(&PTypes::NODE, "root", nullptr));
    }
    PDatabase* db = nullptr;
    PNode* root = nullptr;
};

// Gives the vertex data of one stream in the set's first segment as plain floats. Nothing is
// checked on the way, so the set must have a segment, that stream and a data block with local
// float data.
const float* streamFloats(PSegmentSet* set, uint32_t stream)
{
    return static_cast<const float*>(set->getSegment(0)->getStream(stream)->getDataBlock()->getLocalData());
}

TEST_F(SceneUtilities, FullScreenTriangle)
{
    // Both runs give the set the same fixed id, so each one works in a database of its own.
    for (const bool flip : {false, true}) {
        PDatabase* own = PDatabase::find(PDatabase::create(flip ? "flipped" : "upright", nullptr));
        PResult error = kPUnknownError;
        PSegmentSet* set = createFullScreenSegmentSet(own, 0.5f, 0.25f, &error, flip);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(error, kPOk);
        EXPECT_STREQ(set->getId(), "fullscreenSegmentSet");
        const float* p = streamFloats(set, 0);
        // e is the y of the edge that the first two vertices share. Upright gives (-1,-1), (3,-1),
        // (-1,3) and flipped gives (-1,1), (3,1), (-1,-3). The long side passes through a corner
        // of the -1 to 1 square, so one triangle covers the whole screen.
        const float e = flip ? 1.0f : -1.0f;
        const float want[9] = {-1, e, 1, 3, e, 1, -1, -3 * e, 1};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(p[i], want[i]) << flip << " " << i;
        // There are two floats per vertex, so index 2 is s of vertex 1, 2 * 0.5, and index 5 is t
        // of vertex 2, 2 * 0.25. The values are doubled because the triangle reaches twice as far
        // as the screen, and flipping leaves them alone.
        const float* st = streamFloats(set, 1);
        EXPECT_EQ(st[2], 1.0f); // vertex 1: (2s, 0)
        EXPECT_EQ(st[5], 0.5f); // vertex 2: (0, 2t)
        EXPECT_EQ(set->getSegment(0)->getPrimitive(), 4);
        EXPECT_EQ(set->getSegment(0)->getIndexSource(), nullptr);
    }
}

TEST_F(SceneUtilities, DataSourceHelperErrors)
{
    const PStreamTypeIdLayout good[1] = {{PDataType::findByName("float3"), PRenderType::find("Vertex")}};
    const PStreamTypeIdLayout badType[1] = {{9999, PRenderType::find("Vertex")}};
    const PStreamTypeIdLayout noRenderType[1] = {{PDataType::findByName("float3"), nullptr}};
    const struct {
        const char* id;
        uint32_t vertices;
        const PStreamTypeIdLayout* streams;
        PResult error;
    } cases[] = {
        {nullptr, 3, good, kPNullPointer},
        {"s1", 3, nullptr, kPNullPointer},
        {"s2", 0, good, kPInvalid},
        {"s3", 3, badType, kPInvalid},
        {"s4", 3, noRenderType, kPInvalid},
    };
    for (const auto& c : cases) {
        // The error starts as success, so a helper that returned null without setting it would
        // fail the test. A failed call must also leave no object behind under the id it was given.
        PResult error = kPOk;
        EXPECT_EQ(createDataSourceWithStreams(db, c.id, c.vertices, 0, 12, 4, 1, c.streams, &error), nullptr);
        EXPECT_EQ(error, c.error) << (c.id ? c.id : "null");
        if (c.id)
            EXPECT_FALSE(db->hasObject(c.id));
    }
    PResult error = kPUnknownError;
    // The six in fourth place asks for indices, where the rows above pass 0. The element count of
    // the stream still follows the four vertices.
    PRenderDataSource* indexed = createDataSourceWithStreams(db, "indexed", 4, 6, 12, 4, 1, good, &error);
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(error, kPOk);
    ASSERT_NE(indexed->getIndexSource(), nullptr);
    EXPECT_EQ(indexed->getStream(0)->getDataBlock()->getElementCount(), 4u);
    EXPECT_EQ(indexed->getStream(0)->getSubStream(), 0);
}

TEST_F(SceneUtilities, ScreenToWorldLandsOnTheClipPlanes)
{
    PCameraNode* camera = createSimpleCamera(root, 0, 0, 0);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getParent(), root);
    camera->setClipPlanes(0.5f, 50.0f);
    float view[16];
    setIdentityMatrix(view);
    // The pixel (110, 70) is the middle of this viewport, 10 + 200 / 2 and 20 + 100 / 2, so the
    // point lies on the view axis and x and y come out as 0.
    const PViewport viewport{10, 20, 200, 100};
    float out[3] = {7, 7, 7};
    ASSERT_TRUE(screenToWorld(out, 110, 70, 0.0f, view, camera->getProjectionMatrix(), &viewport));
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[1], 0.0f, 1e-5f);
    EXPECT_NEAR(out[2], -0.5f, 1e-4f) << "depth 0 is the near plane";
    ASSERT_TRUE(screenToWorld(out, 110, 70, 1.0f, view, camera->getProjectionMatrix(), &viewport));
    // The tolerance is wider here because depth is not linear. Near the far plane z moves by about
    // 50 * 49.5 / 0.5 = 4950 per unit of depth, so an error of 1e-5 already shifts it by 0.05.
    EXPECT_NEAR(out[2], -50.0f, 0.05f) << "depth 1 is the far plane";
    // A viewport without width or height cannot be mapped back, so the call returns false and
    // leaves the output as it was.
    for (const PViewport flat : {PViewport{0, 0, 0, 100}, PViewport{0, 0, 100, 0}}) {
        float untouched[3] = {7, 7, 7};
        EXPECT_FALSE(screenToWorld(untouched, 1, 1, 0.5f, view, camera->getProjectionMatrix(), &flat));
        EXPECT_EQ(untouched[0], 7.0f);
    }
    EXPECT_FALSE(screenToWorld(out, 1, 1, 0.5f, view, camera->getProjectionMatrix(), nullptr));
}

TEST_F(SceneUtilities, SimpleCamerasAndWorldBounds)
{
    PCameraNode* moved = createSimpleCamera(root, 1, 2, 3);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->getLocalMatrix()[13], 2.0f);
    EXPECT_TRUE(moved->isPerspective());
    EXPECT_EQ(moved->getFov(), 45.0f);
    PCameraNode* second = createSimpleCamera(root, 0, 0, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_STRNE(second->getId(), moved->getId()) << "ids are unique";
    PCameraNode* full = createSimpleFullScreenCamera(root);
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(full->isPerspective());
    // With planes at -1 and 1 the orthographic depth is simply -z, which is why 0.75 becomes -0.75
    // below.
    EXPECT_EQ(full->getNearPlane(), -1.0f);
    EXPECT_EQ(full->getFarPlane(), 1.0f);
    // x and y keep their values; z changes sign.
    const vec3 p = transformPoint(full->getProjectionMatrix(), vec3(0.5f, -0.25f, 0.75f));
    EXPECT_NEAR(p.x, 0.5f, 1e-6f);
    EXPECT_NEAR(p.y, -0.25f, 1e-6f);
    EXPECT_NEAR(p.z, -0.75f, 1e-6f);

    // The nines make sure that the zeros are written by the call. The cameras already under the
    // root add nothing to the bounds.
    float lo[3] = {9, 9, 9}, hi[3] = {9, 9, 9};
    ASSERT_EQ(computeWorldBounds(root, lo, hi), kPOk);
    EXPECT_EQ(lo[0], 0.0f) << "no render node: zeros";
    EXPECT_EQ(hi[2], 0.0f);
    PNode* mesh = asNode(db->createAndAdd(&PTypes::RENDERNODE, "mesh", nullptr));
    ASSERT_EQ(root->addChild(mesh), kPOk);
    float m[16];
    makeTranslationMatrix(m, vec3(10, 0, 0));
    mesh->setLocalMatrix(m);
    const float blo[3] = {-1, -2, -3}, bhi[3] = {1, 2, 3};
    // These bounds are local to the mesh. The translation by 10 moves x from -1..1 to 9..11, while
    // z keeps its -3.
    mesh->setBounds(blo, bhi);
    ASSERT_EQ(computeWorldBounds(root, lo, hi), kPOk);
    EXPECT_EQ(lo[0], 9.0f);
    EXPECT_EQ(hi[0], 11.0f);
    EXPECT_EQ(lo[2], -3.0f);
    EXPECT_EQ(computeWorldBounds(nullptr, lo, hi), kPNullPointer);
}

TEST_F(SceneUtilities, CameraNodesAreNumberedAndPlaced)
{
    PCameraNode* first = createCameraNode(root);
    PCameraNode* second = createCameraNode(root);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(std::string(first->getId()).rfind("CameraNode_", 0), 0u);
    EXPECT_STRNE(first->getId(), second->getId());
    EXPECT_EQ(first->getParent(), root);
    EXPECT_EQ(createCameraNode(nullptr), nullptr);
}

} // namespace
