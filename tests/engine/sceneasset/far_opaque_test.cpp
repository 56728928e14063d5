// The far opaque stage: which instances it marks, that its tree takes the
// opaque ones only (a translucent far instance goes to a tree that takes
// translucent ones), that marks outlive a model's removal, what it draws,
// and its tree's life in the culling stage.
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/marks/CFarOpaqueStage.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/paStageHelpers.h"
#include "tests/engine/sceneasset/post_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/render/game_scene_kit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;
using tvtest::render::GameSceneKit;
using tvtest::render::SceneKit;

// The source kit holds four instances that differ in pass flags and translucency; tests place them
// as a model into a separate game world. The stage registers with that world's scene before any
// model is placed, so marking happens as models arrive.
class FarOpaque : public PostGpuTest {
protected:
    void SetUp() override
    {
        PostGpuTest::SetUp();
        source = std::make_unique<SceneKit>("farSource");
        world = std::make_unique<GameSceneKit>(manager, "farWorld");
        // The arguments are name, translucent, and one flag per pass. Flag 8 is what the stage
        // looks for: as second pass here, as sole pass in "mountains", together with translucency
        // in "distantGlass", and absent in "pitch".
        PShaderGroup* far = source->group("hills", false, {1, 8});
        PShaderGroup* farOnly = source->group("mountains", false, {8});
        PShaderGroup* farGlass = source->group("distantGlass", true, {1, 8});
        PShaderGroup* near = source->group("pitch", false, {1});
        // Each instance has its own depth, so the order inside a culling tree does not hang on a
        // tie.
        source->renderInstance(source->renderNode(source->root(), -20.0f), source->material(far), 0, "hillsInstance");
        source->renderInstance(source->renderNode(source->root(), -30.0f), source->material(farOnly), 0,
                               "mountainsInstance");
        source->renderInstance(source->renderNode(source->root(), -10.0f), source->material(farGlass), 0,
                               "glassInstance");
        source->renderInstance(source->renderNode(source->root(), -5.0f), source->material(near), 0, "pitchInstance");
        stage = new CFarOpaqueStage();
        // Registration has to come before placeModel, since the tests expect marks on a model as
        // soon as it is placed.
        stage->registerWithScene(world->scene());
    }
    void TearDown() override
    {
        // The first test disposes the stage itself and leaves null here. Otherwise it is disposed
        // while the scene it registered with still exists.
        if (stage)
            stage->dispose();
        // The scene kit unloads every asset of the manager, the pass
        // library's shaders among them: the library goes first.
        delete handle;
        // Cleared so that the base's TearDown, which runs last, does not meet pointers to deleted
        // objects.
        handle = nullptr;
        library = nullptr;
        // The world goes before the source, whose database its models were placed from.
        world.reset();
        source.reset();
        PostGpuTest::TearDown();
    }
    // The placed model's instances by id.
    static std::map<std::string, PRenderInstance*> instancesOf(CModel* model)
    {
        std::map<std::string, PRenderInstance*> out;
        // The walk takes a plain function and a user pointer, so the lambda captures nothing and
        // reaches the map through that pointer. An instance without an id is filed under the empty
        // string.
        forEachRenderInstance(model->getRoot(), [](PRenderInstance* i, void* user) {
            (*static_cast<std::map<std::string, PRenderInstance*>*>(user))[i->getId() ? i->getId() : ""] = i;
        }, &out);
        return out;
    }
    // Returns the ids in the tree's sorted order, so comparing with a list checks the order as
    // well as the contents.
    static std::vector<std::string> idsIn(CullingBTree& tree)
    {
        int32_t count = 0;
        const PRenderSortEntry* list = tree.ordered(&count);
        std::vector<std::string> out;
        for (int32_t i = 0; i < count; ++i)
            out.push_back(list[i].instance->getId() ? list[i].instance->getId() : "");
        return out;
    }

    std::unique_ptr<SceneKit> source;
    std::unique_ptr<GameSceneKit> world;
    CFarOpaqueStage* stage = nullptr;
};

TEST_F(FarOpaque, MarksPassFlagEightAndItsTreeTakesOpaqueOnly)
{
    CModel* model = world->placeModel("ground", source->database());
    std::map<std::string, PRenderInstance*> placed = instancesOf(model);
    // Checked before the lookups below, because operator[] on a missing id would insert a null
    // instance.
    ASSERT_EQ(placed.size(), 4u);
    const uint64_t bit = renderStageMask("paFarOpaqueStage");
    ASSERT_NE(bit, 0u);
    struct Row {
        const char* id;
        bool marked;
    };
    // The mark depends on the pass flag alone, so the glass gets it too. Translucency matters
    // later, when a tree accepts or refuses the instance.
    for (const Row& r : {Row{"hillsInstance", true}, Row{"mountainsInstance", true}, Row{"glassInstance", true},
                         Row{"pitchInstance", false}}) {
        EXPECT_EQ((placed[r.id]->getLayerMask() & bit) != 0, r.marked) << r.id;
    }

    // The frame renderer's ordinary trees come first; trees registered later
    // are offered instances first.
    CCullingStage culling;
    // Declared after the culling stage, these trees are destroyed before it, so they must be
    // deregistered before the test ends.
    CullingBTree opaque, translucent;
    opaque.passFilter = CullingBTree::kOpaqueOnly;
    translucent.passFilter = CullingBTree::kTranslucentOnly;
    culling.registerBTree(&opaque);
    culling.registerBTree(&translucent);
    culling.registerWithScene(world->scene());
    // Registered last and therefore asked first. If the ordinary opaque tree came earlier in line,
    // it could take the hills and mountains for itself.
    stage->registerWithCullingStage(&culling);
    PCameraNode* camera = source->camera();
    source->settle();
    // No frame loop runs here, so the placed model's transforms are brought up to date by hand
    // before culling.
    world->scene()->getSceneAsset()->getDatabaseAsset()->getDatabase()->getTransformCache()->updateAll();
    culling.cull(camera, 0, nullptr);
    ASSERT_NE(stage->tree(), nullptr);
    EXPECT_EQ(stage->tree()->passFilter, CullingBTree::kOpaqueOnly);
    EXPECT_EQ(idsIn(*stage->tree()), (std::vector<std::string>{"hillsInstance", "mountainsInstance"}));
    EXPECT_EQ(idsIn(translucent), std::vector<std::string>{"glassInstance"}) << "marked, but translucent";
    // The pitch alone is left for the ordinary opaque tree: a far instance accepted by the stage's
    // tree does not turn up here again.
    EXPECT_EQ(idsIn(opaque), std::vector<std::string>{"pitchInstance"});

    // Drawn in the pass of bit 8: the second pass of "hills", the only one
    // of "mountains".
    trace->restart();
    stage->draw(gpu->renderInterface(), camera);
    const std::vector<FrameTrace::Draw> draws = trace->draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].instance, placed["hillsInstance"]);
    // Pass indices count from 0. "hills" has flags 1 and 8, so its far pass is index 1;
    // "mountains" has flag 8 alone, so its far pass is index 0.
    EXPECT_EQ(draws[0].pass, 1);
    EXPECT_EQ(draws[1].instance, placed["mountainsInstance"]);
    EXPECT_EQ(draws[1].pass, 0);
    EXPECT_TRUE(trace->clears().empty());

    // Disposing takes the tree out before it goes.
    stage->dispose();
    // Keeps TearDown from disposing the stage a second time.
    stage = nullptr;
    EXPECT_EQ(culling.treeCount(), 2);
    // Culling again after the disposal would reach the stage's tree if it were still registered.
    culling.cull(camera, 0, nullptr);
    culling.deregisterBTree(&translucent);
    culling.deregisterBTree(&opaque);
    culling.deregisterFromScene(world->scene());
}

TEST_F(FarOpaque, ARemovedModelKeepsItsMarks)
{
    CModel* model = world->placeModel("ground", source->database());
    // The pointer is used across the removal: taking the model out of the scene detaches it but
    // does not destroy its instances.
    PRenderInstance* hills = instancesOf(model)["hillsInstance"];
    const uint64_t bit = renderStageMask("paFarOpaqueStage");
    world->removeModel(model);
    EXPECT_NE(hills->getLayerMask() & bit, 0u);
    // Adding the same model again must leave the mark in place.
    world->scene()->getSceneAsset()->addModel(model);
    EXPECT_NE(hills->getLayerMask() & bit, 0u);
    EXPECT_EQ(addRenderMaskBits(hills, bit), 5) << "the bit was already set";
}

TEST_F(FarOpaque, WithoutATreeNothingIsDrawnAndRegistrationsReplace)
{
    PCameraNode* camera = source->camera();
    stage->draw(gpu->renderInterface(), camera);
    // Without a tree the stage has to return before it uses the render interface, so even a null
    // one is accepted.
    stage->draw(static_cast<CRenderInterface*>(nullptr), camera);
    EXPECT_TRUE(trace->draws().empty());

    CCullingStage first, second;
    stage->registerWithCullingStage(&first);
    // Repeating the call with the same culling stage must not add the tree twice.
    stage->registerWithCullingStage(&first);
    EXPECT_EQ(first.treeCount(), 1) << "a second registration leaves the first";
    // Moving to another culling stage first takes the tree out of the old one, so a tree is never
    // in two lists.
    stage->registerWithCullingStage(&second);
    EXPECT_EQ(first.treeCount(), 0);
    EXPECT_EQ(second.treeCount(), 1);
    EXPECT_EQ(stage->cullingStage(), &second);
    // Null means deregister: the tree leaves the list and is dropped. It also means the stage no
    // longer refers to the local culling stages when TearDown disposes it.
    stage->registerWithCullingStage(nullptr);
    EXPECT_EQ(second.treeCount(), 0);
    EXPECT_EQ(stage->tree(), nullptr);
}

TEST_F(FarOpaque, ScriptsMakeRegisterAndDisposeIt)
{
    lua_State* L = sceneLuaState();
    // Disposing twice and registering after disposal must both pass without an error. The final
    // collection runs the finalisers of all three objects, with the renderer having held the
    // stage.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = native.CFarOpaqueStage()
        local c = native.CCullingStage()
        s:registerWithCullingStage(c)
        local r = native.CRenderer()
        r:setFarOpaqueStage(s)
        assert(r.farOpaqueStage == s)
        s:dispose()
        s:dispose()
        s:registerWithCullingStage(c)
        r:dispose()
        s, c, r = nil, nil, nil
        collectgarbage()
    )lua"),
              "");
    // An argument that is not a culling stage is refused with a script error.
    EXPECT_NE(tvtest::runLua(L, "native.CFarOpaqueStage():registerWithCullingStage(42)"), "");
}

} // namespace
