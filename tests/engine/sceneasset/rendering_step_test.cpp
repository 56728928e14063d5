// The render-stage base's lifetime (held by its registration and its Lua
// value, released once) and the fade stage that writes one value into the
// shader instances of every model in the scene.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/stages/CPostTranslucencyShader.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/render/game_scene_kit.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A notifier that only keeps its listener list.
class ListNotifier final : public CIScenegraphNotifier {
public:
    // No scene asset stands behind this notifier; the tests that use it look only at the listener
    // list.
    paSceneAsset* getSceneAsset() override { return nullptr; }
    // Duplicates are not filtered, so a stage that registered twice would show up as a size of
    // two.
    void addListener(paSceneListener* listener) override { listeners.push_back(listener); }
    void removeListener(paSceneListener* listener) override
    {
        // Takes out the first match and ignores a listener that is not in the list.
        auto it = std::find(listeners.begin(), listeners.end(), listener);
        if (it != listeners.end())
            listeners.erase(it);
    }
    // Plain pointers that hold no reference; whatever keeps a registered stage alive is the
    // stage's own count.
    std::vector<paSceneListener*> listeners;
};

// Reports its own destruction through a flag owned by the test, because the object itself cannot
// be asked once it is gone.
class CountingStep final : public CRenderingStep {
public:
    // The flag must outlive the stage, since the destructor writes through this pointer.
    explicit CountingStep(bool* gone) : m_gone(gone) {}
    ~CountingStep() override { *m_gone = true; }
    void releaseResources() override { ++releases; }
    int32_t releases = 0;

private:
    bool* m_gone;
};

// With no Lua value, dispose destroys the stage whether or not a scene holds it, and a registered
// one is also taken off its notifier.
TEST(RenderingStep, DisposeEndsAStageNoScriptHasSeen)
{
    struct Case {
        const char* name;
        bool registered;
    };
    for (const Case c : {Case{"unregistered", false}, Case{"registered", true}}) {
        ListNotifier notifier;
        bool gone = false;
        // No delete follows: dispose ends the object, and the pointer must not be used after it.
        auto* step = new CountingStep(&gone);
        if (c.registered) {
            step->registerWithScene(&notifier);
            EXPECT_EQ(notifier.listeners.size(), 1u) << c.name;
        }
        step->dispose();
        EXPECT_TRUE(gone) << c.name;
        EXPECT_TRUE(notifier.listeners.empty()) << c.name;
    }
}

// Once a script holds the stage, disposing and destroying are separate: dispose releases the
// resources and leaves the scene, while the object itself waits for the collector.
TEST(RenderingStep, AStageWithALuaValueReleasesOnceAndLivesUntilCollected)
{
    lua_State* L = sceneLuaState();
    ListNotifier notifier;
    bool gone = false;
    auto* step = new CountingStep(&gone);
    // The value stays on the Lua stack, which keeps it from being collected until the pop below.
    step->push(L);
    step->registerWithScene(&notifier);
    // The Lua value is not part of this count; only the registration adds to it.
    EXPECT_EQ(step->useCount(), 1) << "the registration holds it";
    step->dispose();
    // The second call must change nothing, which the single release checked next confirms.
    step->dispose();
    EXPECT_EQ(step->releases, 1);
    // The count is zero, yet the object may still be read because the Lua value keeps it alive.
    EXPECT_EQ(step->useCount(), 0);
    EXPECT_TRUE(step->isDisposed());
    EXPECT_TRUE(notifier.listeners.empty());
    // Inert for scenes once disposed.
    step->registerWithScene(&notifier);
    EXPECT_TRUE(notifier.listeners.empty());
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_FALSE(gone) << "the script still has it";
    // Drops the last reference to the value, so the next collection may finalise it.
    lua_pop(L, 1);
    // Lua frees a finalised object in a later cycle than the one that runs its finaliser, so two
    // full collections are run.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(gone);
}

// Registering with a second scene takes the stage off the first without a separate call.
TEST(RenderingStep, AStageMovesBetweenScenes)
{
    ListNotifier first, second;
    bool gone = false;
    auto* step = new CountingStep(&gone);
    step->registerWithScene(&first);
    step->registerWithScene(&second);
    EXPECT_TRUE(first.listeners.empty());
    EXPECT_EQ(second.listeners.size(), 1u);
    // The registration is the only thing holding this stage. If the move let go of the old one
    // before taking the new hold, the count would reach zero and the stage would be destroyed
    // halfway.
    EXPECT_FALSE(gone) << "held across the move";
    step->dispose();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(second.listeners.empty());
}

// Gives each test a loaded scene and a source database with one material of two parameters. Models
// placed from it carry their own copy of that material, which is where the tests read the written
// value.
class PostTranslucencyShader : public SceneAssetTest {
protected:
    // Indexes into the group's definitions and, equally, into a material's values.
    static constexpr int32_t kFade = 0, kTint = 1;

    void SetUp() override
    {
        // The base goes first because its manager is needed on the next line.
        SceneAssetTest::SetUp();
        world = std::make_unique<tvtest::render::GameSceneKit>(manager);
        scene = world->scene();
        ASSERT_NE(scene, nullptr);
        // The models' one material, on one render instance.
        kit = std::make_unique<tvtest::render::SceneKit>("fadeSource");
        group = kit->group("group");
        ASSERT_NE(group, nullptr);
        // The count is set before the definitions, which are then filled in by index.
        ASSERT_EQ(group->setParameterCount(2), kPOk);
        ASSERT_EQ(group->setParameterDefinition(kFade, "Fade", 0, 0), kPOk);
        // The third argument is the parameter's kind; Tint has kind 3, which the stage does not
        // write.
        ASSERT_EQ(group->setParameterDefinition(kTint, "Tint", 0, 3), kPOk);
        PShaderInstance* material = kit->material(group, "material");
        // One value slot for each of the two parameters, so that index kFade exists in the
        // material and in its copies.
        ASSERT_EQ(material->getValues().resize(2), kPOk);
        kit->renderInstance(kit->renderNode(kit->root(), 0.0f), material);
    }
    void TearDown() override
    {
        // The stage leaves while its scene still exists. It is null in tests that dispose their
        // own stages.
        if (stage)
            stage->dispose();
        // The scene and its models go before the kit whose database they were made from, and the
        // base is torn down last.
        world.reset();
        kit.reset();
        SceneAssetTest::TearDown();
    }
    CModel* placeModel(const char* name) { return world->placeModel(name, kit->database()); }
    // The value of "Fade" in the model's copy of the material.
    static float fadeOf(CModel* model)
    {
        // Reads the first shader instance among the model's objects. A missing value gives -1 and
        // a missing material -2, neither of which any test writes, so the two failures can be told
        // apart from a real fade.
        for (int32_t i = 0; i < model->getObjectCount(); ++i)
            if (PShaderInstance* material = asShaderInstance(model->getObject(i))) {
                const PShaderParameterValue* value = material->getValues().getValue(kFade);
                return value ? value->value.scalar : -1.0f;
            }
        return -2.0f;
    }
    // Meant for one call per test: a second would overwrite the pointer through which TearDown
    // disposes the stage.
    CPostTranslucencyShader* makeStage(const char* parameter)
    {
        stage = new CPostTranslucencyShader(parameter);
        stage->registerWithScene(scene);
        return stage;
    }

    std::unique_ptr<tvtest::render::GameSceneKit> world;
    std::unique_ptr<tvtest::render::SceneKit> kit;
    CGameScene* scene = nullptr;
    PShaderGroup* group = nullptr;
    CPostTranslucencyShader* stage = nullptr;
};

// Checks the stage's own value and the copies in both models after each step, so a merge that
// changed only one of them would show.
TEST_F(PostTranslucencyShader, MergeKeepsTheSmallestUntilCleared)
{
    // Placed before the stage exists, so it can reach the list only by the replay on registration;
    // the other model arrives as a new addition.
    CModel* before = placeModel("before");
    makeStage("Fade");
    CModel* after = placeModel("after");
    EXPECT_EQ(stage->listedCount(), 2) << "replayed and new models alike";
    struct Step {
        bool clear;
        float value, expected;
    };
    // The steps build on each other: 0.3 is taken, 0.7 is larger and ignored, and NAN must not
    // replace the 0.3 either. Clearing goes back to 1.0, after which 0.7 counts as the smallest
    // again, until 0.2. The 0.0 beside the clear is not used.
    const Step steps[] = {{false, 0.3f, 0.3f}, {false, 0.7f, 0.3f}, {false, NAN, 0.3f},
                          {true, 0.0f, 1.0f},  {false, 0.7f, 0.7f}, {false, 0.2f, 0.2f}};
    for (const Step& s : steps) {
        if (s.clear)
            stage->clearAlpha();
        else
            stage->mergeAlpha(s.value);
        EXPECT_EQ(stage->currentAlpha(), s.expected);
        EXPECT_EQ(fadeOf(before), s.expected);
        EXPECT_EQ(fadeOf(after), s.expected);
    }
}

TEST_F(PostTranslucencyShader, AMaterialListedTwiceLeavesOneEntryPerRemoval)
{
    makeStage("Fade");
    CModel* model = placeModel("shared");
    EXPECT_EQ(stage->listedCount(), 1);
    // Calls the listener directly, which lists the same material again without placing another
    // model.
    stage->onModelAdded(model); // as a second render instance of one material would
    EXPECT_EQ(stage->listedCount(), 2) << "listed once per render instance";
    stage->onModelRemoved(model);
    EXPECT_EQ(stage->listedCount(), 1) << "a removal takes one entry";
    // This removal goes through the scene asset, so it also checks that the scene passes it on to
    // the stage.
    scene->getSceneAsset()->removeModel(model);
    EXPECT_EQ(stage->listedCount(), 0);
    stage->mergeAlpha(0.5f); // an empty list still keeps the value
    EXPECT_EQ(stage->currentAlpha(), 0.5f);
}

// The parameter's name matches in every case, so the kind alone decides whether the stage writes
// it.
TEST_F(PostTranslucencyShader, OnlyPlainValueParametersAreWritten)
{
    struct Case {
        int32_t kind;
        bool written;
    };
    for (const Case c : {Case{0, true}, Case{2, true}, Case{3, false}, Case{5, false}}) {
        // Redefined before the model is placed, so the stage meets the new kind when it looks at
        // that model.
        ASSERT_EQ(group->setParameterDefinition(kFade, "Fade", c.kind, 0), kPOk);
        stage = nullptr;
        auto* step = new CPostTranslucencyShader("Fade");
        step->registerWithScene(scene);
        // A name for each pass, as the models of earlier passes are not removed from the scene.
        CModel* model = placeModel(c.kind == 0 ? "k0" : c.kind == 2 ? "k2" : c.kind == 3 ? "k3" : "k5");
        step->mergeAlpha(0.25f);
        // Comparing with == is exact here because 0.25 has an exact binary form.
        EXPECT_EQ(fadeOf(model) == 0.25f, c.written) << c.kind;
        // Disposed inside the loop, so that no stage from an earlier kind is left writing into the
        // next pass.
        step->dispose();
    }
}

TEST_F(PostTranslucencyShader, AModelWithoutTheParameterAddsNothing)
{
    // The group defines only Fade and Tint, so the model's material has nothing to list under this
    // name.
    makeStage("Glow");
    placeModel("plain");
    EXPECT_EQ(stage->listedCount(), 0);
}

TEST_F(PostTranslucencyShader, AScriptMergesDeregistersAndDisposes)
{
    CModel* model = placeModel("scripted");
    lua_State* L = sceneLuaState();
    // The cast gives the pointer the same type as the class info pushed beside it.
    luaPushObjectPointer(L, &g_CIScenegraphNotifierClassInfo, static_cast<CIScenegraphNotifier*>(scene));
    lua_setglobal(L, "scene");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local fade = native.CPostTranslucencyShader("Fade")
        fade:registerWithScene(scene)
        fade:mergeAlpha(0.4)
        fade:deregisterFromScene(scene)
        fade:dispose()
        fade:dispose()
        fade = nil
        collectgarbage()
        collectgarbage()
    )lua"), "");
    // The fade stays in the material after the stage has left the scene and been disposed; leaving
    // does not put back 1.0. The comparison allows for rounding because 0.4 passes through a Lua
    // number.
    EXPECT_FLOAT_EQ(fadeOf(model), 0.4f);
    EXPECT_NE(tvtest::runLua(L, "native.CPostTranslucencyShader()"), "") << "a missing name";
    // Clears the global so that the Lua state does not keep a pointer to a scene that TearDown
    // destroys.
    lua_pushnil(L);
    lua_setglobal(L, "scene");
}

// A stage that joins a scene whose database has not loaded yet is told of
// no model, though the scene already holds one; once the scene has loaded,
// a stage that joins is told of it.
TEST_F(PostTranslucencyShader, RegisteringBeforeTheSceneLoadsReplaysNothing)
{
    CDatabase* database = createEmptyDatabase(manager, "early");
    ASSERT_NE(database, nullptr);
    PDatabase* db = database->getDatabase();
    auto* top = static_cast<PNode*>(db->createAndAdd(&PTypes::ROOTNODE, "rootNode", nullptr));
    auto* container = static_cast<PNode*>(db->createAndAdd(&PTypes::NODE, "childContainer", nullptr));
    ASSERT_TRUE(top && container);
    db->addRootNode(top);
    top->addChild(container);
    // This marks only the database as loaded. The scene asset built on it is still not ready, and
    // that gap is what the test needs.
    db->signalLoaded();
    auto* asset = new paSceneAsset(database, top, container); // not ready yet
    auto* early = new CGameScene(asset, &world->notifier(), world->jobs());
    auto* model = new CModel();
    manager->addReadyAsset("earlyModel", model);
    // Copies the material from the kit's database into this scene's own, under its container node.
    ASSERT_TRUE(model->instance(kit->database(), db, container));
    // Added before the load, so there is a model that a replay could deliver.
    asset->addModel(model);
    // Without this the zero count below would prove nothing about registering early.
    ASSERT_FALSE(early->isSceneLoaded());

    auto* before = new CPostTranslucencyShader("Fade");
    before->registerWithScene(early);
    EXPECT_EQ(before->listedCount(), 0) << "nothing replayed before the load";

    // The asset is made ready first and then announced, after which the scene counts as loaded.
    manager->addReadyAsset("early", asset);
    world->notifier().loaded(asset);
    ASSERT_TRUE(early->isSceneLoaded());
    // A fresh stage is needed because the replay happens on registration, and the early one has
    // already registered.
    auto* after = new CPostTranslucencyShader("Fade");
    after->registerWithScene(early);
    EXPECT_EQ(after->listedCount(), 1) << "a loaded scene replays its model";
    // Both are disposed by hand, as TearDown knows only the stage kept in the fixture.
    before->dispose();
    after->dispose();
}

// A script's whole use of the fade stage: a scene made from a scene file by the
// script, the fade stage registered, merged, taken off and disposed, and
// everything collected, with no error (and, under the sanitizers, no fault).
TEST_F(PostTranslucencyShader, AScriptBuildsItsSceneFadesAndCollects)
{
    copyModelFixture("fading.xml", "fading.xml");
    lua_State* L = sceneScriptState(manager, &world->notifier(), world->jobs());
    // The stage registers before the model is loaded, so it meets the model as an addition. The
    // pcall passes fade explicitly as the method's self and expects a string to raise a Lua error
    // instead of being merged.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local world = manager:createScene(notifier, jobs, "fadingWorld")
        local fade = native.CPostTranslucencyShader("Fade")
        fade:registerWithScene(world)
        local model = settle(manager:loadModel("fading.xml", true, world, false))
        assert(model:isFinishedLoading())
        fade:mergeAlpha(0.3)
        fade:mergeAlpha(0.7)
        local ok, err = pcall(fade.mergeAlpha, fade, "opaque")
        assert(not ok and err:find("number expected"), tostring(err))
        fade:deregisterFromScene(world)
        fade:dispose()
        fade:registerWithScene(world) -- a disposed stage stays out of scenes
        fade:dispose()
        fade, model = nil, nil
        world:unloadScene()
        collectgarbage()
        collectgarbage()
    )lua"), "");
    // Drops the script's globals and collects at once, so the Lua state lets go of the fixture's
    // objects before TearDown.
    EXPECT_EQ(tvtest::runLua(L, "manager, notifier, jobs = nil, nil, nil collectgarbage()"), "");
}

} // namespace
