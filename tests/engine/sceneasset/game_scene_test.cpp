// The game scene: its asset and database, stage roots, listeners, models,
// and its life under scripts.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/model/CModel.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/model_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives a CGameScene from C++ and from Lua and checks what it does to its nodes, models,
// listeners and reference counts. A scene is built on a paSceneAsset made by the manager, and
// models enter it as ready assets added to that asset. This recorder turns the listener calls into
// strings, so that both their content and their order can be compared. Tests that make a scene
// unload it themselves, and the fixture then clears the manager before it destroys the source
// databases and the job manager. The last three tests hand the same manager, notifier and job
// manager to a Lua state and read the outcome back as an error string.
struct RecordingListener final : paSceneListener {
    std::vector<std::string> events;
    void modelAdded(int32_t flags, CModel* model) override
    {
        events.push_back("added " + std::to_string(flags) + " " + model->getName());
    }
    void modelRemoved(CModel* model) override { events.push_back(std::string("removed ") + model->getName()); }
};

class GameScene : public SceneAssetTest {
protected:
    // The base fixture goes first. The job manager must exist before makeScene or scriptState is
    // called, since both pass it on.
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        jobs = newSceneJobManager();
    }
    // The order matters: the manager lets go of its assets while the source databases and the job
    // manager still exist, and the base fixture is taken down last, after everything built on it.
    void TearDown() override
    {
        manager->unloadAll(true);
        for (uint32_t handle : sources)
            PDatabase::destroy(handle);
        delete jobs;
        SceneAssetTest::TearDown();
    }
    // Gives null when the manager refuses the name, so a caller can test for refusal. The tests
    // never delete the result: the scene goes with the last reference to its asset, which
    // unloadScene normally gives back.
    CGameScene* makeScene(const char* name)
    {
        paSceneAsset* asset = createScene(manager, name);
        return asset ? new CGameScene(asset, &notifier, jobs) : nullptr;
    }
    // The model is registered under its name before it is added, so a test can find it again with
    // peekAsset. It has no root node until modelRoot instances one.
    CModel* placedModel(paSceneAsset* scene, const char* name)
    {
        auto* model = new CModel();
        manager->addReadyAsset(name, model);
        scene->addModel(model);
        return model;
    }
    // The model instanced from a file of one root node of the id.
    PNode* modelRoot(CGameScene* scene, CModel* model, const char* id)
    {
        // The handle is kept for TearDown, so the source outlives the model that was instanced
        // from it.
        sources.push_back(PDatabase::create(id, nullptr));
        PDatabase* source = PDatabase::find(sources.back());
        source->addRootNode(source->createAndAdd(&PTypes::ROOTNODE, id, nullptr));
        PDatabase* database = scene->getSceneAsset()->getDatabaseAsset()->getDatabase();
        // The nodes are made in the scene's own database, below its child container. A failure
        // here is recorded but does not stop the helper, which still returns whatever root the
        // model has.
        EXPECT_TRUE(model->instance(source, database, scene->getSceneAsset()->getChildContainer()));
        return model->getRoot();
    }

    // The shared state with the fixture's manager, notifier and job manager
    // as globals.
    lua_State* scriptState();

    // Handles of the databases modelRoot created, destroyed in TearDown.
    std::vector<uint32_t> sources;
    paAssetNotifier notifier{"scenes"};
    CJobManager* jobs = nullptr;
};

TEST_F(GameScene, CreateSceneMakesItsNodesAndIsLoadedAtOnce)
{
    // The count is shared by all scenes, so the test compares with the value before creation
    // instead of with zero.
    const int32_t live = CGameScene::liveCount();
    CGameScene* scene = makeScene("world");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(CGameScene::liveCount(), live + 1);
    EXPECT_TRUE(scene->isLoaded());
    EXPECT_TRUE(scene->isSceneLoaded());
    ASSERT_NE(scene->getSkinNodeJobs(), nullptr);
    PDatabase* database = scene->getSceneAsset()->getDatabaseAsset()->getDatabase();
    PNode* root = scene->getSceneAsset()->getRootNode();
    PNode* container = scene->getSceneAsset()->getChildContainer();
    EXPECT_EQ(database->findObject("rootNode"), root);
    EXPECT_EQ(database->findObject("childContainer"), container);
    EXPECT_EQ(container->getParent(), root);
    EXPECT_TRUE(database->isLoaded());
    scene->unloadScene();
    // Nothing else holds the asset here, so unloading also destroys the scene and the count falls
    // back at once.
    EXPECT_EQ(CGameScene::liveCount(), live);
}

TEST_F(GameScene, CreateSceneRefusedWhereADatabaseFileHasTheName)
{
    copyFixture("nodes.xml", "world");
    // Holding this database keeps the name "world" taken while the scene is asked for.
    CDatabase* file = getDatabase(manager, "world", CDatabase::kLoadBind);
    EXPECT_EQ(makeScene("world"), nullptr);
    file->release();
}

TEST_F(GameScene, LateListenerHearsExistingModelsNewestFirst)
{
    CGameScene* scene = makeScene("world");
    RecordingListener early;
    // Registered while the scene is empty, so this one hears each model as it is placed, oldest
    // first.
    scene->addListener(&early);
    placedModel(scene->getSceneAsset(), "first");
    placedModel(scene->getSceneAsset(), "second");
    RecordingListener late;
    // Both models are already there, so the calls come from within addListener, which reports
    // "second" before "first".
    scene->addListener(&late);
    EXPECT_EQ(late.events, (std::vector<std::string>{"added 0 second", "added 0 first"}));
    EXPECT_EQ(early.events, (std::vector<std::string>{"added 0 first", "added 0 second"}));
    // Taken off before the removal below, so its list must stay at the two "added" events while
    // the other listener hears "removed first".
    scene->removeListener(&early);
    scene->getSceneAsset()->removeModel(static_cast<CModel*>(manager->peekAsset("first")));
    EXPECT_EQ(late.events.back(), "removed first");
    EXPECT_EQ(early.events.size(), 2u);
    scene->unloadScene();
}

TEST_F(GameScene, StagesPlaceModelRoots)
{
    CGameScene* scene = makeScene("world");
    CModel* model = placedModel(scene->getSceneAsset(), "bat");
    PNode* root = modelRoot(scene, model, "batRoot");
    // Hidden first, so that a stage change which enabled the root again would show.
    model->setVisible(false);
    struct Case {
        const char* stage;
        int32_t root; // the stage root it ends under; -1: where it was
    };
    // The rows run in sequence on one model, so each starts where the previous one left the root.
    // The root goes to 1, 0 and 1 again, then the unknown name sends it to 0, and the last row
    // must leave it there. Reordering the rows changes what they prove.
    const Case cases[] = {
        {"renderstage.groundmarkers", 1},
        {"renderstage.environment", 0},
        {"renderstage.groundmarkers", 1},
        {"no.such.stage", 0},
        {"renderstage.crowdsprites", -1},
    };
    for (const Case& c : cases) {
        PNode* before = root->getParent();
        scene->setStage(model, c.stage);
        EXPECT_EQ(root->getParent(), c.root < 0 ? before : scene->getLayerRoot(c.root)) << c.stage;
        EXPECT_FALSE(root->isEnabled()) << "the model's visibility is kept";
    }
    // Only indices 0 and 1 have been seen to give a root; an index past them gives null instead of
    // creating one.
    EXPECT_EQ(scene->getLayerRoot(2), nullptr);
    CModel* rootless = placedModel(scene->getSceneAsset(), "ball");
    // This model was never instanced, so there is no root to move. The call only has to return.
    scene->setStage(rootless, "renderstage.groundmarkers");
    scene->unloadScene();
}

TEST_F(GameScene, PlacedModelsSkinningMatricesStartAsTheIdentity)
{
    writeFile("skin.xml", tvtest::sceneFile(R"xml(<SHADERGROUP instancesRequireSorting="0" parameterCount="2" parameterSavedCount="0" parameterStreamCount="0" defaultRenderSortPriority="0" passCount="0" id="skinGroup" >
<SHADERINPUTDEFINITION name="tint" type="constant" format="float4x4" >
</SHADERINPUTDEFINITION>
<SHADERINPUTDEFINITION name="ZADACgSkinningMatrices" type="constant" format="float4x4" >
</SHADERINPUTDEFINITION>
</SHADERGROUP>
<SHADERINSTANCE shaderGroup="#skinGroup" parameterCount="2" parameterSavedCount="0" renderSortPriority="0" id="skinInstance" >
</SHADERINSTANCE>
<ROOTNODE stopTraversal="0" id="skinned" >
)xml" + tvtest::nodePlacement() + tvtest::drawnNode("body", "skinInstance", "RENDERNODE") +
                                            "</ROOTNODE>\n"));
    CDatabase* shaders = getDatabase(manager, "skin.xml", 0);
    manager->waitForAsset(shaders, nullptr, nullptr);
    ASSERT_TRUE(shaders->isReadyForUse());
    auto* instance = static_cast<PShaderInstance*>(shaders->getDatabase()->findObject("skinInstance"));
    ASSERT_NE(instance, nullptr);
    const float zero[16] = {};
    // Both matrices start as zeros in the source, so an identity found later cannot have come from
    // the file or the copy. "tint" is the control: same type, different name.
    ASSERT_EQ(instance->setMatrixParameter(0, zero), kPOk);
    ASSERT_EQ(instance->setMatrixParameter(1, zero), kPOk);
    CGameScene* scene = makeScene("world");
    auto* model = new CModel();
    ASSERT_TRUE(model->instance(shaders->getDatabase(), scene->getSceneAsset()->getDatabaseAsset()->getDatabase(),
                                scene->getSceneAsset()->getChildContainer()));
    // From here on the pointer means the model's copy and no longer the source instance that was
    // zeroed above.
    instance = model->findShaderInstanceByName("skinInstance");
    ASSERT_NE(instance, nullptr) << "the model's own copy, its values copied";
    // The model is instanced before it is added, unlike in placedModel, so its shader instance
    // already exists when addModel runs.
    manager->addReadyAsset("skinned", model);
    scene->getSceneAsset()->addModel(model);
    const float* skinning = instance->getParameterValue(1)->value.matrix;
    const float* tint = instance->getParameterValue(0)->value.matrix;
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix stored as 16 floats, so those
        // are one and the rest zero.
        EXPECT_EQ(skinning[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(tint[i], 0.0f) << "other parameters stay: " << i;
    }
    scene->unloadScene();
    shaders->release();
}

TEST_F(GameScene, FirstLayerRootMovesTheChildContainer)
{
    CGameScene* scene = makeScene("world");
    PNode* container = scene->getSceneAsset()->getChildContainer();
    // Must be checked before the first getLayerRoot call, because that call is what moves the
    // container.
    EXPECT_EQ(container->getParent(), scene->getSceneAsset()->getRootNode());
    PNode* environment = scene->getLayerRoot(0);
    ASSERT_NE(environment, nullptr);
    EXPECT_STREQ(environment->getId(), "renderstage.environment");
    EXPECT_STREQ(scene->getLayerRoot(1)->getId(), "renderstage.groundmarkers");
    EXPECT_EQ(container->getParent(), environment);
    // Asking again gives the same node, not a second one.
    EXPECT_EQ(scene->getLayerRoot(0), environment);
    scene->unloadScene();
}

TEST_F(GameScene, ShaderSwapsHoldTheirDatabasesUntilCleared)
{
    copyFixture("shaders.xml", "shaders/grass.shader.pc.zada");
    CGameScene* scene = makeScene("world");
    CDatabase* shaders = loadShaderDatabase(manager, "grass");
    manager->waitForAsset(shaders, nullptr, nullptr);
    // The load left one reference, and these two make three. Adding the entries takes none itself,
    // so the count is still 3 afterwards; clearing gives back two and leaves the test's own, which
    // it releases at the end.
    shaders->addReference(); // one for each entry
    shaders->addReference();
    scene->getSceneAsset()->addShaderSwap("grassGroup", shaders, "otherGroup");
    scene->getSceneAsset()->addShaderClone("grassGroup", shaders, "thirdGroup");
    ASSERT_EQ(scene->getSceneAsset()->getShaderSwapCount(), 2);
    EXPECT_EQ(scene->getSceneAsset()->getShaderSwap(1).kind, paSceneAsset::kShaderClone);
    EXPECT_EQ(shaders->getRefCount(), 3);
    scene->getSceneAsset()->clearShaderSwaps();
    EXPECT_EQ(shaders->getRefCount(), 1) << "one reference went back per entry that owned one";
    shaders->release();
    scene->unloadScene();
}

TEST_F(GameScene, UnloadTakesModelsOffAndGoesOnce)
{
    CGameScene* scene = makeScene("world");
    RecordingListener listener;
    paSceneAsset* asset = scene->getSceneAsset();
    // Without this reference unloadScene would give back the last one, and the checks on the asset
    // below would read a destroyed object.
    asset->addReference(); // kept to watch the unload
    placedModel(asset, "bat");
    scene->addListener(&listener);
    const int32_t live = CGameScene::liveCount();
    scene->unloadScene();
    EXPECT_TRUE(asset->isClosing());
    EXPECT_EQ(CGameScene::liveCount(), live) << "the asset still holds it";
    // "bat" is still counted after the unload, so a count of 1 means that "late" was turned away.
    placedModel(asset, "late");
    EXPECT_EQ(asset->getModelCount(), 1) << "a closing scene takes no models";
    // A repeated unload must not give back another reference, or the one kept above would be gone
    // before the release below.
    scene->unloadScene();
    asset->release();
    // The count was taken while this scene was alive, hence one less once the asset goes.
    EXPECT_EQ(CGameScene::liveCount(), live - 1);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"added 0 bat"})) << "unloadScene emptied the listeners";
}

lua_State* GameScene::scriptState()
{
    return sceneScriptState(manager, &notifier, jobs);
}

TEST_F(GameScene, ScriptsUseTheSceneAndFindItDeadAfterItsAssetUnloads)
{
    lua_State* L = scriptState();
    // A failed Lua assert comes back as the error text, so an empty string means that the whole
    // script passed. The scene has no models, which is why just two nodes are visited and the
    // shader callback is never called. After the unload the script still holds its scene value,
    // and each method must raise an error naming CGameScene instead of reaching the destroyed
    // object.
    const std::string error = tvtest::runLua(L, R"lua(
        local scene = manager:createScene(notifier, jobs, "world")
        assert(scene:isLoaded())
        scene:setMatrixCount(64)
        for _, bad in ipairs({-1, 65535, 1e9}) do
            local ok, err = pcall(scene.setMatrixCount, scene, bad)
            assert(not ok and err:find("setMatrixCount"), tostring(err))
        end
        local seen = {}
        scene:forEachNode(function(name, node) seen[#seen + 1] = name end)
        assert(#seen == 2, #seen)
        local calls = 0
        scene:setShaderValues(function() calls = calls + 1 end)
        assert(calls == 0)
        scene:updateMatrixManager()
        scene:updateSkinNodesAndBoundingBoxes()
        local centre = scene:getCentre()
        assert(centre.x == 0 and centre.y == 0 and centre.z == 0)
        scene:unloadScene() -- the script's was the last reference: the scene goes
        for _, method in ipairs({"isLoaded", "unloadScene", "setStage"}) do
            local ok, err = pcall(scene[method], scene)
            assert(not ok and err:find("CGameScene"), tostring(err))
        end
    )lua");
    EXPECT_EQ(error, "");
    // Clears the globals and collects, so the Lua state keeps no hold on fixture objects that
    // TearDown is about to destroy.
    EXPECT_EQ(tvtest::runLua(L, "manager, notifier, jobs = nil, nil, nil collectgarbage()"), "");
}

// A script that holds every job record, or every tag of the skin queue,
// gets a Lua error from the skin update, and the update leaves nothing
// behind: no tag allocated, no record taken, and it runs once they are back.
TEST_F(GameScene, SkinUpdateWithoutFreeRecordOrTagRaisesAndLeavesNothing)
{
    struct Case {
        const char* take; // fills `held` with what it takes
        const char* error;
        const char* giveBack;
    };
    // The first case creates jobs until createJob raises, which takes all 256 records. The second
    // takes 15 tags, sees the next request give -1, and leaves the records free. Its give-back has
    // two steps: pushReleaseTag returns a job for each tag, which replaces the tag in "held", and
    // those jobs must then be disposed of too.
    const Case cases[] = {
        {R"lua(
            held = {}
            while true do
                local ok, job = pcall(jobs.createJob, jobs)
                if not ok then break end
                held[#held + 1] = job
            end
            assert(#held == 256, #held)
         )lua",
         "no free job record", "for _, job in ipairs(held) do job:dispose(jobs) end"},
        {R"lua(
            held = {}
            local q = jobs:getDefaultJobQueue(1)
            for i = 1, 15 do held[i] = q:allocateTag() assert(held[i] > 0) end
            assert(q:allocateTag() == -1)
         )lua",
         "no free tag",
         R"lua(
            local q = jobs:getDefaultJobQueue(1)
            for i, tag in ipairs(held) do held[i] = q:pushReleaseTag(tag) end
            for _, job in ipairs(held) do job:dispose(jobs) end
         )lua"},
    };
    lua_State* L = scriptState();
    // The scene is a global so that it survives from one script run to the next; both cases use
    // the same one.
    ASSERT_EQ(tvtest::runLua(L, "scene = manager:createScene(notifier, jobs, 'world')"), "");
    for (const Case& c : cases) {
        ASSERT_EQ(tvtest::runLua(L, c.take), "") << c.error;
        const std::string error = tvtest::runLua(L, "scene:updateSkinNodesAndBoundingBoxes()");
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Everything the script took goes back before the checks, so a tag or record still in use
        // afterwards was left by the failed update.
        ASSERT_EQ(tvtest::runLua(L, c.giveBack), "") << c.error;
        CJobQueue* queue = jobs->getDefaultJobQueue(1);
        // Tags are numbered from 1, as the script's own check that each is above zero also relies
        // on.
        for (int32_t tag = 1; tag <= CJobQueue::kAllocatableTags; ++tag)
            EXPECT_EQ(queue->getTagWord(tag), 0) << c.error << ": tag " << tag << " left allocated";
        EXPECT_EQ(jobs->getFreeJobCount(), jobs->getPoolSize()) << c.error << ": a record left taken";
        // The same call that failed above now succeeds, which shows that the failure did not leave
        // the scene or the queue stuck.
        EXPECT_EQ(tvtest::runLua(L, "scene:updateSkinNodesAndBoundingBoxes()"), "") << c.error;
    }
    // "held" is cleared too, since it still refers to jobs of the job manager that TearDown
    // deletes.
    EXPECT_EQ(tvtest::runLua(L, "scene:unloadScene() scene, held = nil, nil "
                                "manager, notifier, jobs = nil, nil, nil collectgarbage()"),
              "");
}

TEST_F(GameScene, ScriptLoadsADatabaseAsynchronouslyInSmallBudgets)
{
    copyFixture("render_data.xml", "arena.xml");
    copyFixture("render_data.xml", "arena.gz.pc");
    // Set before anything loads, so that how much binding fits into the script's 0.001 budget
    // follows this clock and not the speed of the machine.
    CDatabase::setBindClock(steppingBindClock);
    lua_State* L = scriptState();
    // The loop alternates the manager's update with a small bind step and stops after 100 rounds,
    // so a stuck load fails the assert instead of hanging the test. "binds" is left global on
    // purpose, because the check after the script reads it. The second unloadDatabase must raise,
    // since the first gave back the only reference the script had.
    const std::string error = tvtest::runLua(L, R"lua(
        local scene = manager:createScene(notifier, jobs, "world")
        local heard = false
        scene:addCallback(notifier, function() heard = true end)
        assert(heard, "a made scene is loaded at once")
        local db = manager:loadDatabase("arena.xml", false, true, false, false)
        assert(not db:isFinishedLoading())
        binds = 0
        while not db:isFinishedLoading() and binds < 100 do
            manager:update()
            manager:renderThreadBind(0.001)
            binds = binds + 1
        end
        assert(db:isReadyForUse(), "the database loaded: ")
        db:dataBlockDiagnostic()
        db:unloadDatabase()
        local ok, err = pcall(db.unloadDatabase, db)
        assert(not ok, "the script's one reference went back already")
        scene:unloadScene()
    )lua");
    EXPECT_EQ(error, "");
    // Preload and parse, then the three stages over three data blocks.
    EXPECT_GE(tvtest::globalNumber(L, "binds", -1), 4);
    EXPECT_EQ(renderer.count("createDataBlockData"), 2);
    EXPECT_EQ(tvtest::runLua(L, "manager, notifier, jobs = nil, nil, nil collectgarbage()"), "");
}

} // namespace
