// Asset keys are a name plus a kind's suffix, and scripts choose names: a
// game scene (and its database) takes the plain name, so it can hold the key
// another loader builds. Every loader must then refuse, never use the asset
// as its own kind.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/paModelAssets.h"
#include "engine/sceneasset/sequencer/CSequencer.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/lua_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class AssetKeys : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        jobs = newSceneJobManager();
        L = sceneScriptState(manager, &notifier, jobs);
        ASSERT_EQ(tvtest::runLua(L, R"lua(world = manager:createScene(notifier, jobs, "world"))lua"), "");
    }
    void TearDown() override
    {
        EXPECT_EQ(tvtest::runLua(L, "manager, notifier, jobs, world, clash, asset = nil collectgarbage()"), "");
        manager->unloadAll(true);
        delete jobs;
        SceneAssetTest::TearDown();
    }

    paAssetNotifier notifier{"scenes"};
    CJobManager* jobs = nullptr;
    lua_State* L = nullptr;
};

TEST_F(AssetKeys, AScriptLoaderRefusesAKeyAGameSceneHolds)
{
    struct Case {
        const char* sceneName; // the key the loader builds
        const char* load;      // the script's load; a wrong kind would be used as its own
    };
    const Case cases[] = {
        {"a#Database", "manager:loadDatabase('a', true):dataBlockDiagnostic()"},
        {"b#Database", "manager:loadDatabaseAs('b.xml', 'b', true):dataBlockDiagnostic()"},
        {"shaders/grass.shader.pc.zada#Database", "manager:loadShader('grass'):dataBlockDiagnostic()"},
        {"c#Model", "manager:loadModel('c', false, world):getCentre()"},
        {"d#Blob", "manager:loadBlob('d', true):unloadBlob()"},
        {"e#SeqBin", "manager:loadSequencerBinary('e'):getClipNameByIndex(0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sceneName);
        ASSERT_EQ(tvtest::runLua(L, std::string("clash = manager:createScene(notifier, jobs, '") + c.sceneName + "')"),
                  "");
        const std::string error = tvtest::runLua(L, c.load);
        EXPECT_NE(error.find("is an asset of another kind (a game scene, not"), std::string::npos) << error;
        EXPECT_NE(error.find(c.sceneName), std::string::npos) << error;
        EXPECT_EQ(tvtest::runLua(L, "clash:unloadScene()"), "");
    }
}

// A model asks for its file's database, a sequencer for its file's blob:
// the clash is met in a loading step, which fails the asset.
TEST_F(AssetKeys, ALoadingStepMeetingAnotherKindFailsItsAsset)
{
    struct Case {
        const char* sceneName;
        const char* load;
    };
    const Case cases[] = {
        {"bat.xml#Database", "manager:loadModel('bat.xml', true, world)"},
        {"anim/t.seq#Blob", "manager:loadSequencerBinary('anim/t.seq')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sceneName);
        EXPECT_EQ(tvtest::runLua(L, std::string("clash = manager:createScene(notifier, jobs, '") + c.sceneName +
                                        "') asset = settle(" + c.load +
                                        ") assert(asset:isFinishedLoading() and not asset:isReadyForUse(), "
                                        "'the asset failed') clash:unloadScene()"),
                  "");
    }
}

// Native loaders answer null and touch nothing.
TEST_F(AssetKeys, ANativeLoaderAnswersNullForAnotherKind)
{
    paSceneAsset* scene = createScene(manager, "n#Database");
    ASSERT_NE(scene, nullptr);
    const int32_t assets = manager->getAssetCount();
    EXPECT_EQ(getDatabase(manager, "n", CDatabase::kLoadBind), nullptr);
    EXPECT_EQ(getDatabaseAs(manager, "n.xml", "n", CDatabase::kLoadBind), nullptr);
    EXPECT_EQ(manager->getAssetCount(), assets);
    EXPECT_EQ(manager->peekAsset("n#Database"), scene) << "the scene keeps its name";
    EXPECT_EQ(scene->getRefCount(), 1);
    scene->release();
}

// Only a shader database under the shader's key is a loaded shader.
TEST_F(AssetKeys, AGameSceneUnderAShadersKeyIsNoLoadedShader)
{
    paSceneAsset* scene = createScene(manager, "shaders/grass.shader.pc.zada#Database");
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(isShaderLoaded(manager, "grass"));
    EXPECT_EQ(tvtest::runLua(L, "assert(not manager:isShaderLoaded('grass'))"), "");
    EXPECT_EQ(scene->getRefCount(), 1);
    scene->release();
}

} // namespace
