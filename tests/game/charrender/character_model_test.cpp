// The character model: its fixed memory and streams, component builds
// (materials, shadow instances, component 1 after component 0, skinned
// submeshes), unloads, what the culling stage collects and what draw
// renders; and the model pool's lending rules.
#include "engine/core/jobs/paJobManager.h"
#include "engine/render/camera/CCamera.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/stages/paStageHelpers.h"
#include "game/charrender/model/CCharacterModelPool.h"
#include "tests/game/charrender/character_model_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using tvtest::ComponentFiles;
using tvtest::makeComponent;
using tvtest::material;
using tvtest::RecordingModelListener;

// Each test builds its own models, feeds them component files through the fixture's load(), which
// locks the vertex block, copies the files in and calls buildComponent, and then reads the result
// back from the model's records, streams and database. Instances are compared as sorted group
// names, because a node's list order is not part of the contract. The model tests leave their
// models to the fixture, which deletes them in TearDown after the test's locals are gone. The pool
// tests own their models through a local pool, so those go when the pool does.
class CharModel : public tvtest::ModelFixture {};

// Budgets are pairs of kilobytes, main memory then vertex memory, and they fix the layout for the
// model's whole life. Here the vertex parts add up to 2 + 6 + 1 = 9 KB in one shared data block,
// and the stream supply is 100 for each of the three components.
TEST_F(CharModel, ANewModelHoldsItsBudgetsAndStreams)
{
    CCharacterModel* model = makeModel({{4, 2}, {8, 6}, {1, 1}});
    ASSERT_NE(model, nullptr);
    PDatabase* db = model->database();
    ASSERT_NE(db, nullptr);
    EXPECT_NE(db->findObject("root"), nullptr);
    EXPECT_NE(db->findObject("internalcamera"), nullptr);
    ASSERT_NE(model->dataBlock(), nullptr);
    EXPECT_STREQ(model->dataBlock()->getId(), "dblock");
    EXPECT_EQ(model->dataBlock()->getSize(), 9u * 1024);
    EXPECT_EQ(model->dataBlock()->getLocalData(), nullptr) << "no main-memory copy of the vertices";
    EXPECT_EQ(model->freeStreamCount(), 300);
    // The streams are named from zero, so the last of the 300 is "rs299"; finding it shows that
    // they are made with the model and not on demand by a build.
    EXPECT_NE(db->findObject("rs299"), nullptr);

    EXPECT_FALSE(model->isLocked());
    // With no main-memory copy there is nothing to point at until the block is locked, so a
    // component's vertex pointer is null here. Callers must lock first and fetch the storage
    // afterwards.
    EXPECT_EQ(model->getComponentStorage(1).vertex, nullptr);
    ASSERT_TRUE(model->lockVertexData());
    // The count is static, shared by all models, so a lock left open by one test would show up in
    // another.
    EXPECT_EQ(CCharacterModel::lockedModelCount(), 1);
    const CCharacterModel::Storage zero = model->getComponentStorage(0);
    const CCharacterModel::Storage one = model->getComponentStorage(1);
    const CCharacterModel::Storage two = model->getComponentStorage(2);
    EXPECT_EQ(zero.mainSize, 4096);
    // Components lie back to back in budget order: main memory starts at 0, 4096 and 4096 + 8192 =
    // 12288, vertex memory at 0, 2048 and 2048 + 6144 = 8192. Neither region has padding between
    // components, so a write past one budget would land in the next component.
    EXPECT_EQ(one.main - zero.main, 4096);
    EXPECT_EQ(two.main - one.main, 8192);
    EXPECT_EQ(one.vertex - zero.vertex, 2048);
    EXPECT_EQ(two.vertex - one.vertex, 6144);
    EXPECT_EQ(two.vertexSize, 1024);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(zero.main) % 16, 0u);
    EXPECT_EQ(renderer.count("lockDataBlock"), 1);
    model->unlockVertexData();
    EXPECT_EQ(CCharacterModel::lockedModelCount(), 0);
    EXPECT_EQ(renderer.count("unlockDataBlock"), 1);
    // An index past the last component gives a null pointer instead of an address outside the
    // model's memory.
    EXPECT_EQ(model->getComponentStorage(5).main, nullptr);

    // Creation reports failure by returning null, both for a model without components and for a
    // main budget of 70000 KB, so callers have to check the pointer.
    EXPECT_EQ(CCharacterModel::create(nullptr, 0), nullptr);
    const paComponentBudget huge[1] = {{70000, 1}};
    EXPECT_EQ(CCharacterModel::create(huge, 1), nullptr);
}

// Without materials every submesh is drawn with the debug shader, once for
// itself and once in place of the prop instance; its streams take the
// model's render streams from "rs0" on, at the component's vertex offset.
TEST_F(CharModel, ASubmeshWithoutMaterialDrawsWithTheDebugShader)
{
    // The first two components take 1 KB of vertex memory each, which puts the third at 2048. They
    // are never loaded, which shows that the offset comes from the budgets and not from what is
    // loaded.
    CCharacterModel* model = makeModel({{2, 1}, {2, 1}, {4, 2}});
    RecordingModelListener listener;
    ASSERT_TRUE(load(model, 2, makeComponent(2, {}), 0, &listener));
    EXPECT_TRUE(model->isComponentLoaded(2));
    const std::vector<std::string> expected(4, "main:character_debug_static_static");
    EXPECT_EQ(groupsOf(model, 2), expected);
    ASSERT_EQ(listener.created.size(), 4u);
    EXPECT_EQ(listener.created[0].first, 2);
    EXPECT_EQ(model->freeStreamCount(), 300 - 4) << "two attributes of one data source per submesh";

    // The first submesh's source: "rs0" (Position) and "rs1" (Normal) at
    // the third component's vertex offset, 2 KB in.
    const PRenderDataSource* source = nullptr;
    // The source is searched for by its first stream's name, since the node's list order is not
    // fixed and each submesh has two instances. Both submeshes share one format, so only the name
    // tells their sources apart.
    for (const PRenderInstance* at = model->recordNode(0, false)->firstRenderInstance(); at; at = at->getNextInNode())
        if (const PRenderDataSource* s = static_cast<const PRenderStreamInstance*>(at)->getSource(0);
            s && s->getStreamCount() > 0 && std::string(s->getStream(0)->getId()) == "rs0")
            source = s;
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->getStreamCount(), 2u);
    EXPECT_STREQ(source->getStream(1)->getId(), "rs1");
    EXPECT_EQ(source->getStream(0)->getStride(), 24u);
    EXPECT_EQ(model->streamLayout(0).offset, 2048u);
    // Position is three floats, 12 bytes, so Normal starts 12 bytes further into the same 24-byte
    // vertex. Both streams keep the full stride and differ only in their offset.
    EXPECT_EQ(model->streamLayout(1).offset, 2048u + 12);
    EXPECT_STREQ(source->getStream(0)->getRenderType()->name, "Vertex");
    EXPECT_STREQ(source->getStream(1)->getRenderType()->name, "Normal");
    ASSERT_NE(source->getIndexSource(), nullptr);
    EXPECT_EQ(source->getIndexSource()->getCount(), 6u);
    // makeComponent writes index i of submesh s as (i * 3 + s) % 8, so entry 1 of submesh 0 is 3,
    // while submesh 1 would have 4 there. The value therefore also shows that the source reads the
    // right submesh's range.
    EXPECT_EQ(static_cast<const uint16_t*>(source->getIndexSource()->getLocalBuffer())[1], 3);
}

// Which instances a submesh gets from its material, its extra indices and
// the request's shadow flags.
TEST_F(CharModel, ShadowInstancesFollowFlagsMaterialAndExtraIndices)
{
    // Bit 1 of the flags asks for the caster instance and bit 2 for the stencil one. For an
    // ordinary material a count of 0 extra indices still allows both, while -1 with both bits set
    // gives neither. A shadow material has no main instance and gets its stencil instance whatever
    // bit 2 says; only its caster depends on bit 1. The expected names are in sorted order,
    // because groupsOf sorts what it finds.
    const struct {
        const char* name;
        int32_t shadowFlags;
        int32_t extra;
        const char* className;
        std::vector<std::string> expected;
    } cases[] = {
        {"opaque, no shadows", 0, 3, "maya-cloth", {"main:character_game_static_opaque"}},
        {"opaque, caster", 1, 3, "maya-cloth",
         {"main:character_game_static_opaque", "shadow:character_shadow_static_static"}},
        {"opaque, stencil", 2, 3, "maya-cloth",
         {"main:character_game_static_opaque", "shadow:character_shadow_static_staticstencil"}},
        {"opaque, both", 3, 0, "maya-cloth",
         {"main:character_game_static_opaque", "shadow:character_shadow_static_static",
          "shadow:character_shadow_static_staticstencil"}},
        {"negative extra count: no stencil", 3, -1, "maya-cloth", {"main:character_game_static_opaque"}},
        // A shadow material draws with the stencil shadow shader, and casts.
        {"shadow material without extra indices", 1, -1, "maya-shadow",
         {"shadow:character_shadow_static_static", "shadow:character_shadow_static_staticstencil"}},
        {"shadow material, no caster bit", 2, -1, "maya-shadow", {"shadow:character_shadow_static_staticstencil"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps instances of the previous one out of the comparison; the
        // fixture holds them all until TearDown.
        CCharacterModel* model = makeModel({{2, 1}});
        ASSERT_TRUE(load(model, 0, makeComponent(1, {material(c.className, "opaque")}, c.extra), c.shadowFlags));
        EXPECT_EQ(groupsOf(model, 0), c.expected);
    }
}

// A transparent prop gets one more instance with the "transparentopaque" pass.
TEST_F(CharModel, ATransparentPropGetsAnOpaquePassInstance)
{
    // The extra instance needs the prop class as well as the transparent pass: a "maya-cloth"
    // material with the same pass gets a single instance, as the component 1 test below shows.
    // Both instances hang under the main node, so no shadow flags are involved.
    CCharacterModel* model = makeModel({{2, 1}});
    ASSERT_TRUE(load(model, 0, makeComponent(1, {material("maya-prop", "transparent")})));
    const std::vector<std::string> expected = {"main:character_game_static_transparent",
                                               "main:character_game_static_transparentopaque"};
    EXPECT_EQ(groupsOf(model, 0), expected);
}

// Component 1 depends on component 0 for its material, so its build has two stages: the files are
// accepted at once, and the instances are made when component 0 is there. The order in which the
// two arrive must not change the result.
TEST_F(CharModel, ComponentOneWaitsForComponentZeroAndTakesItsMaterial)
{
    CCharacterModel* model = makeModel({{2, 1}, {2, 1}});
    RecordingModelListener listener;
    // The build succeeds and the component counts as loaded, yet it has no record and the listener
    // hears nothing. A caller must not take a loaded component 1 as proof that it has something to
    // draw.
    ASSERT_TRUE(load(model, 1, makeComponent(2, {material("maya-prop", "opaque")}), 0, &listener));
    EXPECT_TRUE(model->isComponentLoaded(1));
    EXPECT_EQ(model->recordCount(), 0);
    EXPECT_TRUE(listener.created.empty());

    // Component 0's first material is a transparent prop: component 1's
    // submeshes are drawn with it.
    ASSERT_TRUE(load(model, 0, makeComponent(1, {material("maya-cloth", "transparent")}), 0, &listener));
    // One load of component 0 makes two records. The listener hears of 1 instance for component 0
    // and 2 for component 1, three in all, and component 1's own opaque material is not used.
    ASSERT_EQ(model->recordCount(), 2);
    EXPECT_EQ(groupsOf(model, 0), std::vector<std::string>{"main:character_game_static_transparent"});
    EXPECT_EQ(groupsOf(model, 1), std::vector<std::string>(2, "main:character_game_static_transparent"));
    EXPECT_EQ(listener.created.size(), 3u);

    // Component 0 again: component 1 is built again from its kept indices.
    ASSERT_TRUE(load(model, 0, makeComponent(1, {material("maya-cloth", "opaque")}), 0, &listener));
    EXPECT_EQ(groupsOf(model, 1), std::vector<std::string>(2, "main:character_game_static_opaque"));
    // Building over a loaded component 0 first destroys its one instance and the two of component
    // 1 that used its material. Code that keeps instance pointers must drop them in
    // onInstanceDestroyed, even when the load was for another component.
    EXPECT_EQ(listener.destroyed.size(), 3u);
}

TEST_F(CharModel, UnloadGivesBackStreamsAndTellsTheListener)
{
    CCharacterModel* model = makeModel({{2, 1}, {2, 1}});
    RecordingModelListener listener;
    // Two submeshes with two attributes each take 4 streams, and component 1's single submesh
    // takes 2 more, so 194 of the 200 are free before the unloads.
    ASSERT_TRUE(load(model, 0, makeComponent(2, {material("maya-cloth", "opaque"), material("maya-cloth", "opaque")}),
                     1, &listener));
    ASSERT_TRUE(load(model, 1, makeComponent(1, {}), 1, &listener));
    const int32_t objects = model->database()->objectCount();
    const int32_t free = model->freeStreamCount();
    // Component 1 goes first, so component 0 can be seen to stay loaded with its record. Only the
    // 2 streams of component 1's submesh come back at this step.
    model->unloadComponent(1);
    EXPECT_FALSE(model->isComponentLoaded(1));
    EXPECT_TRUE(model->isComponentLoaded(0));
    EXPECT_EQ(model->recordCount(), 1);
    EXPECT_EQ(model->freeStreamCount(), free + 2);
    EXPECT_LT(model->database()->objectCount(), objects);
    model->unloadComponent(0);
    EXPECT_EQ(model->freeStreamCount(), 200);
    EXPECT_EQ(model->recordCount(), 0);
    // Each instance announced as created must be announced as destroyed exactly once. The pointers
    // are sorted before comparing since the order of destruction is not promised, and this is done
    // before anything is built again, when a new instance could get an old address.
    ASSERT_EQ(listener.destroyed.size(), listener.created.size());
    std::vector<PRenderInstance*> created, destroyed;
    for (const auto& [component, instance] : listener.created)
        created.push_back(instance);
    for (const auto& [component, instance] : listener.destroyed)
        destroyed.push_back(instance);
    std::sort(created.begin(), created.end());
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(created, destroyed);
    // What is left is the empty model: building again reuses it all.
    ASSERT_TRUE(load(model, 0, makeComponent(1, {}), 0));
    EXPECT_EQ(model->freeStreamCount(), 198);
}

// A description the checks refuse, or files beyond the budgets, fail the
// build and leave the component unloaded with nothing made.
TEST_F(CharModel, ABuildThatFailsLeavesTheComponentUnloaded)
{
    // A build has to be all or nothing: the stream count, record count and object count are
    // compared with those of the empty model, so a partial build that left a stream taken or a
    // node behind would be caught.
    CCharacterModel* model = makeModel({{1, 1}});
    const int32_t objects = model->database()->objectCount();
    ComponentFiles corrupt = makeComponent(1, {});
    corrupt.indices[2] = 60; // past the 8 vertices written
    corrupt.vertices.resize(8 * 24);
    EXPECT_FALSE(load(model, 0, corrupt));
    ComponentFiles big = makeComponent(1, {});
    // load() copies no more than the storage holds but passes the full size of 1025 on to
    // buildComponent. The refusal therefore comes from the model's own check of the size against
    // its budget, and the helper never writes past the block.
    big.vertices.resize(1025, 0); // one byte over the 1 KB budget
    EXPECT_FALSE(load(model, 0, big));
    EXPECT_FALSE(model->isComponentLoaded(0));
    EXPECT_EQ(model->recordCount(), 0);
    EXPECT_EQ(model->freeStreamCount(), 100);
    EXPECT_EQ(model->database()->objectCount(), objects);
    // The same component can be built after two failures, so a failed build needs no unload or
    // other clean-up by the caller.
    EXPECT_TRUE(load(model, 0, makeComponent(1, {})));
}

// Joints are matched by name against the loaded skeleton at build time, so the skeleton must be
// loaded and assigned to the model before a skinned component is built.
TEST_F(CharModel, ASkinnedComponentBindsItsJointsToTheSkeleton)
{
    CCharacterModel* model = makeModel({{2, 2}});
    const ComponentFiles files = makeComponent(1, {material("maya-cloth", "opaque")}, -1, true, {"Hips", "Head"});
    EXPECT_FALSE(load(model, 0, files)) << "joints to bind and no skeleton";
    EXPECT_FALSE(model->isComponentLoaded(0));
    loadSkeleton();
    // The model only points at the fixture's skeleton. TearDown deletes the models before it
    // disposes of the skeleton, and that order has to stay.
    model->skeleton = &skeleton;
    ASSERT_TRUE(load(model, 0, files));
    EXPECT_EQ(model->getSkinning(0)->jointCount(), 2);
    const PRenderInstance* first = model->recordNode(0, false)->firstRenderInstance();
    const paSkinnedRenderInstance* skinned = asSkinnedRenderInstance(first);
    ASSERT_NE(skinned, nullptr);
    EXPECT_EQ(skinned->getRemapCount(), 2);
    // The instance holds the address of the model's own palette, not a copy, so new matrices reach
    // the draw without touching the instance. The palette must then stay in place for as long as
    // the instance lives.
    EXPECT_EQ(skinned->getPalette(), &model->getSkinning(0)->palette()[0][0]);
    EXPECT_EQ(groupOf(first), std::string("character_game_skinned_opaque"));

    // The rig has Hips, Spine, Head and Hand_R but no "Tail", and one unknown joint is enough to
    // fail the build. The joint count drops from 2 to 0, so a failed build over a loaded component
    // does not keep the earlier binding.
    const ComponentFiles unknown = makeComponent(1, {}, -1, true, {"Hips", "Tail"});
    EXPECT_FALSE(load(model, 0, unknown));
    EXPECT_EQ(model->getSkinning(0)->jointCount(), 0);
}

// The main node of component c gets an instance whose mask is maskBits.
TEST_F(CharModel, AHeadlessModelLeavesOutOnlyItsHeadPartsThatDoNotMatch)
{
    const int32_t kComponents = 17;
    std::vector<paComponentBudget> budgets(kComponents, paComponentBudget{1, 1});
    CCharacterModel* model = makeModel(budgets);
    for (int32_t k = 0; k < kComponents; ++k)
        ASSERT_TRUE(load(model, k, makeComponent(1, {material("maya-cloth", "opaque")})));
    // Components 4 and 8 match the mask; the rest do not.
    const uint64_t mask = (uint64_t(1) << 40) | 4;
    for (int32_t r = 0; r < model->recordCount(); ++r)
        if (model->recordComponent(r) == 4 || model->recordComponent(r) == 8)
            addRenderMaskBits(model->recordNode(r, false)->firstRenderInstance(), mask);
    PNode* nodes[64];
    for (const bool headless : {false, true}) {
        SCOPED_TRACE(headless);
        model->headless = headless;
        // Without the headless flag the mask filters nothing and all 17 components are collected.
        // With it, components 0, 2, 3, 13, 14 and 15 drop out and 11 remain. The nodes come in
        // component order, which the comparison also checks.
        const int32_t count = model->collectNodes(nodes, 64, uint32_t(mask), uint32_t(mask >> 32));
        std::vector<int32_t> components;
        for (int32_t i = 0; i < count; ++i)
            for (int32_t r = 0; r < model->recordCount(); ++r)
                if (model->recordNode(r, false) == nodes[i])
                    components.push_back(model->recordComponent(r));
        std::vector<int32_t> expected;
        for (int32_t k = 0; k < kComponents; ++k)
            if (!headless || k == 8 || !(k == 0 || k == 2 || k == 3 || k == 13 || k == 14 || k == 15))
                expected.push_back(k);
        EXPECT_EQ(components, expected) << "shadow nodes are empty and never collected";
    }
    // The second argument is the size of the caller's array: the collection stops at 3 although
    // more nodes qualify.
    EXPECT_EQ(model->collectNodes(nodes, 3, 0, 0), 3);
    // The capacity is the worst case of a main and a shadow node for each component, 34 here, even
    // though empty nodes are skipped. An array of this size can take anything collectNodes
    // returns.
    EXPECT_EQ(model->getNodeCapacity(), 2 * kComponents);
}

// Over the Direct3D 9 back end on the strict headless device (now the first
// render interface, so the model locks through it): a draw while the block
// is locked would break the device's rules.
TEST_F(CharModel, DrawRendersNothingWhileTheVertexDataIsLocked)
{
    tvtest::render::HeadlessBackEnd gpu(64, 64);
    CCharacterModel* model = makeModel({{2, 1}, {2, 1}});
    // load() sees that the model is already locked and leaves it so, which keeps both builds under
    // this one lock. Locking again does not nest: the single unlock further down is enough to make
    // the model drawable.
    ASSERT_TRUE(model->lockVertexData());
    ASSERT_TRUE(load(model, 0, makeComponent(1, {material("maya-cloth", "opaque")})));
    ASSERT_TRUE(load(model, 1, makeComponent(2, {})));
    CCamera camera;
    camera.set(vec3(0, 0, -10), vec3(0, 0, 1), vec3(0, 1, 0));
    camera.setNear(0.1f);
    camera.setFar(1000.0f);
    tvtest::render::FrameTrace trace(gpu.renderInterface(), gpu.device());
    ASSERT_TRUE(gpu.beginScene());
    model->draw(gpu.renderInterface(), camera);
    ASSERT_TRUE(gpu.endScene());
    EXPECT_TRUE(trace.draws().empty());

    model->unlockVertexData();
    // The trace is restarted so that the second frame is counted alone.
    trace.restart();
    ASSERT_TRUE(gpu.beginScene());
    model->draw(gpu.renderInterface(), camera);
    ASSERT_TRUE(gpu.endScene());
    // Component 0's submesh, and component 1's two with component 0's material.
    ASSERT_EQ(trace.draws().size(), 3u);
    for (const tvtest::render::FrameTrace::Draw& draw : trace.draws()) {
        EXPECT_EQ(draw.group, "character_game_static_opaque");
        ASSERT_NE(draw.record, nullptr);
        EXPECT_EQ(draw.record->primitiveCount, 2u) << "six indices, two triangles";
        EXPECT_EQ(draw.record->streams[0].stride, 24u);
        // Each component has 1 KB of vertex memory, so component 0 starts at 0 and component 1 at
        // 1024. The draw binds the component's start.
        EXPECT_TRUE(draw.record->streams[0].offset == 0 || draw.record->streams[0].offset == 1024)
            << "the component's vertex offset: " << draw.record->streams[0].offset;
    }
}

// Visibility follows the skeleton: none without a loaded one; with a
// camera, its box against the view volume, and the flat shadow box on the
// ground beside it. Bounds copy the skeleton's box into every record's
// nodes; the palette upload waits while the vertex data is locked.
TEST_F(CharModel, VisibilityBoundsAndSkinningFollowTheSkeleton)
{
    // The order of the steps matters: first no skeleton, then a loaded one without a camera, where
    // the model counts as visible because there is nothing to cull against, and only then real
    // cameras.
    CCharacterModel* model = makeModel({{2, 2}});
    model->updateVisibility(nullptr);
    EXPECT_FALSE(model->visible);
    EXPECT_FALSE(model->shouldRender());
    loadSkeleton();
    model->skeleton = &skeleton;
    skeleton.updateBounds();
    model->updateVisibility(nullptr);
    EXPECT_TRUE(model->visible);

    PCameraNode* eye = PDatabase::find(rigs)->createCameraNode("eye");
    ASSERT_NE(eye, nullptr);
    PNode* top = createNamedRootNode(PDatabase::find(rigs), "eyes", nullptr); // a place in the transform cache
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->addChild(eye), kPOk);
    const struct {
        const char* name;
        vec3 position, direction;
        bool visible, shadowVisible;
    } cases[] = {
        {"facing the batter", vec3(0, 1, -10), vec3(0, 0, 1), true, true},
        {"facing away", vec3(0, 1, -10), vec3(0, 0, -1), false, false},
        // High above and beside him, looking down past him onto the ground.
        {"the ground beside him only", vec3(4.5f, 30, 0), vec3(0, -1, 0), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCamera camera;
        // A camera that looks straight down cannot use the y axis as its up vector, since the two
        // would be parallel and give no sideways axis; z is used for that case.
        camera.set(c.position, c.direction, std::fabs(c.direction.y) > 0.5f ? vec3(0, 0, 1) : vec3(0, 1, 0));
        camera.fov = 10.0f;
        camera.setNear(0.1f);
        camera.setFar(100.0f);
        // The pose goes to the node, the transform cache is brought up to date, and then the view
        // matrices are refreshed. Testing visibility before these steps would use the previous
        // case's camera.
        camera.applyToCameraNode(eye);
        PDatabase::find(rigs)->getTransformCache()->updateAll();
        eye->updateViewMatrices();
        // The flag is set to the opposite of the expected value first, so the check passes only if
        // updateVisibility really writes it.
        model->shadowVisible = !c.shadowVisible;
        model->updateVisibility(eye);
        EXPECT_EQ(model->visible, c.visible);
        EXPECT_EQ(model->shadowVisible, c.shadowVisible);
    }

    ASSERT_TRUE(load(model, 0, makeComponent(1, {material("maya-cloth", "opaque")}, -1, true, {"Hips", "Head"})));
    model->updateBounds();
    const PTransformCache* cache = model->database()->getTransformCache();
    // The slot holds the minimum from element 0 and the maximum from element 4. The shadow node is
    // read here although this build asked for no shadows, because bounds are copied to both nodes
    // of a record.
    const float* box = cache->bounds(model->recordNode(0, true)->getTransformSlot());
    EXPECT_EQ(box[0], skeleton.getBoundsMin().x);
    EXPECT_EQ(box[1], skeleton.getBoundsMin().y);
    EXPECT_EQ(box[4], skeleton.getBoundsMax().x);
    EXPECT_EQ(box[5], skeleton.getBoundsMax().y);

    const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
    CJobManager jobs(configs, 64, 16);
    model->kickSkinning(&jobs);
    ASSERT_TRUE(model->lockVertexData());
    // Under the lock the frame still counts, going to 1, but the job stays with the component
    // since the upload cannot be done. After the unlock the next kick and update take the counter
    // to 2.
    model->updateSkinning();
    EXPECT_EQ(model->frameCounter(), 1);
    EXPECT_NE(model->getSkinning(0)->job(), nullptr) << "kicked";
    model->unlockVertexData();
    model->kickSkinning(&jobs);
    model->updateSkinning();
    EXPECT_EQ(model->frameCounter(), 2);
    // The job manager is a local of this test, while the model lives on until TearDown.
    model->getSkinning(0)->reset(); // its job goes before the job manager
}

// The model is made in C++ and only lent to the script, so closing the Lua state must not delete
// it. Calls that are expected to fail go through pcall, which turns the Lua error into a false
// result the script can assert on.
TEST_F(CharModel, ScriptsSetItsFlagsAndMisuseIsALuaError)
{
    CCharacterModel* model = makeModel({{1, 1}});
    lua_State* L = tvtest::openLuaState(luaRunAllClassRegistrations);
    luaPushObjectPointer(L, &g_CCharacterModelClassInfo, model);
    lua_setglobal(L, "model");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(native.CCharacterModel ~= nil)
        assert(not pcall(native.CCharacterModel), "models come from their pool")
        assert(model.headless == false and model.hidden == false and model.transparent == false)
        model.headless, model.hidden, model.transparent = true, true, true
        model:setSkinningDebugJoint()
        assert(not pcall(model.draw, model, 1, 2), "draw takes a render interface and a camera")
        assert(not model:isDisposed())
    )lua"),
              "");
    EXPECT_TRUE(model->headless);
    EXPECT_TRUE(model->hidden);
    EXPECT_TRUE(model->transparent);
    EXPECT_FALSE(model->shouldRender());
    // Disposing twice has no further effect. The model object itself survives, and TearDown still
    // clears its listeners and deletes it.
    EXPECT_EQ(tvtest::runLua(L, "model:dispose(); assert(model:isDisposed()); model:dispose()"), "");
    EXPECT_TRUE(model->isDisposed());
    tvtest::closeLuaState(L);
}

// ---------------------------------------------------------------- the pool

class CharModelPool : public tvtest::ModelFixture {};

// A pool with a single format ignores the requested name, so asking for "umpire" takes one of the
// two "player" models. Once both are lent, acquire returns null and does not create a third.
TEST_F(CharModelPool, OneFormatHandsOutItsModelsWhateverTheName)
{
    CCharacterModelPool pool;
    const paComponentBudget budgets[2] = {{1, 1}, {1, 1}};
    ASSERT_TRUE(pool.createFormat("player", 2, budgets, 2, false));
    CCharacterModel* a = pool.acquire("umpire");
    CCharacterModel* b = pool.acquire("player");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.acquire("player"), nullptr);
    EXPECT_STREQ(pool.formatOf(a), "player");
    EXPECT_STREQ(pool.formatOf(nullptr), "");
    EXPECT_EQ(a->componentCount(), 2);
}

// With more than one format the name matters again, and an unknown one gives null.
// "generalpurpose" is not looked up as a format name: it picks the first flagged format that still
// has a model, so the flagged but empty format is skipped and the unflagged "umpire" is passed
// over.
TEST_F(CharModelPool, FormatsAreFoundByNameOrAsGeneralPurpose)
{
    const paComponentBudget budgets[1] = {{1, 1}};
    struct Made {
        const char* name;
        int32_t models;
        bool generalPurpose;
    };
    const struct {
        const char* name;
        std::vector<Made> formats;
        const char* asked;
        const char* expected; // format of the model handed out, null for none
    } cases[] = {
        {"by name", {{"umpire", 1, false}, {"player", 1, false}}, "umpire", "umpire"},
        {"unknown name", {{"umpire", 1, false}, {"player", 1, false}}, "crowd", nullptr},
        {"general purpose without one", {{"umpire", 1, false}, {"player", 1, false}}, "generalpurpose", nullptr},
        {"the first general-purpose format with a model",
         {{"umpire", 1, false}, {"empty", 0, true}, {"player", 1, true}, {"spare", 1, true}}, "generalpurpose",
         "player"},
        {"general-purpose formats all empty", {{"umpire", 1, false}, {"player", 0, true}}, "generalpurpose", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCharacterModelPool pool;
        for (const Made& made : c.formats)
            ASSERT_TRUE(pool.createFormat(made.name, made.models, budgets, 1, made.generalPurpose));
        CCharacterModel* model = pool.acquire(c.asked);
        if (c.expected)
            EXPECT_STREQ(model ? pool.formatOf(model) : "(none)", c.expected);
        else
            EXPECT_EQ(model, nullptr);
    }
}

// A released model goes through a waiting period: it cannot be lent and keeps its component
// through the first update. The second update unloads it, clears its skeleton pointer and puts it
// back on the free list, so the next borrower gets the same object empty.
TEST_F(CharModelPool, AReleasedModelReturnsEmptyAfterTwoUpdates)
{
    CCharacterModelPool pool;
    const paComponentBudget budgets[1] = {{2, 1}};
    ASSERT_TRUE(pool.createFormat("player", 1, budgets, 1, false));
    loadSkeleton();
    CCharacterModel* model = pool.acquire("player");
    model->skeleton = &skeleton;
    ASSERT_TRUE(load(model, 0, makeComponent(1, {})));
    pool.release(model);
    EXPECT_EQ(pool.acquire("player"), nullptr) << "released this frame";
    pool.update();
    EXPECT_EQ(pool.acquire("player"), nullptr) << "one update later";
    EXPECT_TRUE(model->isComponentLoaded(0));
    pool.update();
    EXPECT_FALSE(model->isComponentLoaded(0));
    EXPECT_EQ(model->skeleton, nullptr);
    EXPECT_EQ(pool.acquire("player"), model);
}

// The two models are in different states on purpose: a is released and still waiting, b is still
// lent. releaseAll empties and frees both at once, without the two updates a normal release needs.
TEST_F(CharModelPool, ReleaseAllGivesBackEveryLentModelAndForgetsListeners)
{
    CCharacterModelPool pool;
    const paComponentBudget budgets[1] = {{2, 1}};
    ASSERT_TRUE(pool.createFormat("a", 2, budgets, 1, false));
    ASSERT_TRUE(pool.createFormat("b", 1, budgets, 1, false));
    CCharacterModel* a = pool.acquire("a");
    CCharacterModel* b = pool.acquire("b");
    RecordingModelListener listener;
    ASSERT_TRUE(load(a, 0, makeComponent(1, {}), 0, &listener));
    pool.release(a);
    pool.releaseAll();
    EXPECT_TRUE(listener.destroyed.empty()) << "the listener was cleared first";
    EXPECT_FALSE(a->isComponentLoaded(0));
    // Format "a" had two models and lent one, so 2 means the one that never left plus the one that
    // came back.
    EXPECT_EQ(pool.findFormat("a")->free.getCount(), 2);
    EXPECT_EQ(pool.findFormat("b")->free.getCount(), 1);
    EXPECT_EQ(pool.acquire("b"), b);
    // Model a was already waiting from its own release. If releaseAll left that entry in place,
    // these two updates would list it a second time and the count would be 3.
    pool.update();
    pool.update();
    EXPECT_EQ(pool.findFormat("a")->free.getCount(), 2) << "a model is never listed free twice";
    pool.dispose();
    EXPECT_EQ(pool.formatCount(), 0);
}

// Each bad entry is tried alone in a list of its own, and the error must contain the given text,
// searched as plain text and not as a Lua pattern. A fraction such as 1.5 is refused, not rounded,
// while "generalpurpose" may be left out. The entry with 256 instances of 65536 + 65536 KB would
// need 32 GB, so the instance count has to enter the size check.
TEST_F(CharModelPool, ScriptsMakeFormatsAndMistakesAreLuaErrors)
{
    lua_State* L = tvtest::openLuaState(luaRunAllClassRegistrations);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local pool = native.CCharacterModelPool()
        pool:create({
            {formatName = "player", instanceCount = 2, generalpurpose = true,
             formatMemory = {{mainKB = 4, vboKB = 8}, {mainKB = 1, vboKB = 1}}},
            {formatName = "umpire", instanceCount = 1, formatMemory = {{mainKB = 2, vboKB = 2}}},
        })
        local bad = {
            {{formatName = "x", instanceCount = 1}, "formatMemory"},
            {{formatName = 3, instanceCount = 1, formatMemory = {{mainKB = 1, vboKB = 1}}}, "formatName"},
            {{formatName = "x", instanceCount = -1, formatMemory = {{mainKB = 1, vboKB = 1}}}, "instanceCount"},
            {{formatName = "x", instanceCount = 1.5, formatMemory = {{mainKB = 1, vboKB = 1}}}, "instanceCount"},
            {{formatName = "x", instanceCount = 1, formatMemory = {{mainKB = 1}}}, "vboKB"},
            {{formatName = "x", instanceCount = 1, formatMemory = {}}, "components"},
            {{formatName = "x", instanceCount = 256, formatMemory = {{mainKB = 65536, vboKB = 65536}}}, "more than"},
            {"player", "not a table"},
        }
        for i, case in ipairs(bad) do
            local ok, err = pcall(pool.create, pool, {case[1]})
            assert(not ok and err:find(case[2], 1, true), i .. ": " .. tostring(err))
        end
        local ok, err = pcall(pool.create, pool, 7)
        assert(not ok, "a number is no table")
        pool:dispose()
        pool:dispose()
    )lua"),
              "");
    tvtest::closeLuaState(L);
}

} // namespace
