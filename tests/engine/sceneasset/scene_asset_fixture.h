#pragma once
// A scene library, an asset manager over a recording render interface, and
// a scratch folder that is the working folder while a test runs, so scene
// files are named as the game names them ("shaders/x.shader.pc.zada").
#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/paModelAssets.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/recording_render_interface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// The program's one Lua state with every class of its registration list
// (registrations run once per process); the job manager's class and the
// quat, frame, vec2 and vec4 value types and the graphics settings are no
// list entries, so they are bound first.
inline lua_State* sceneLuaState()
{
    static lua_State* L =
        tvtest::openLuaState(luaRegisterCJobManager, luaRegisterQuat, luaRegisterFrame, luaRegisterVec2, luaRegisterVec4,
                             luaRegisterCGraphicsSettings,
                             luaRunAllClassRegistrations);
    return tvtest::serveLuaState(L);
}

// The scene tests' job manager: queue 1 with two workers.
inline CJobManager* newSceneJobManager()
{
    const CJobQueueConfig configs[2] = {{1, 0}, {2, 1}};
    return new CJobManager(configs, 1024, 256);
}

// The shared state with the manager, notifier and job manager as globals,
// and settle(asset): the manager's load and bind steps until the asset has
// finished loading (1000 rounds at most); returns the asset.
inline lua_State* sceneScriptState(paAssetManager* manager, paAssetNotifier* notifier, CJobManager* jobs)
{
    lua_State* L = sceneLuaState();
    luaPushObjectPointer(L, &g_CAssetManagerClassInfo, manager);
    lua_setglobal(L, "manager");
    luaPushObjectPointer(L, &g_CAssetNotifierClassInfo, notifier);
    lua_setglobal(L, "notifier");
    luaPushObjectPointer(L, &g_CJobManagerClassInfo, jobs);
    lua_setglobal(L, "jobs");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        function settle(asset)
            local rounds = 0
            while not asset:isFinishedLoading() and rounds < 1000 do
                manager:update()
                manager:renderThreadBind(0)
                rounds = rounds + 1
            end
            return asset
        end
    )lua"),
              "");
    return L;
}

// The first child of the model's root that draws anything.
inline PVisibleRenderNode* firstDrawnChild(CModel* model)
{
    for (PNode* child = model->getRoot()->firstChild(); child; child = child->nextSibling())
        if (child->isKindOf(&PTypes::VISIBLERENDERNODE) && static_cast<PVisibleRenderNode*>(child)->firstRenderInstance())
            return static_cast<PVisibleRenderNode*>(child);
    return nullptr;
}

// The nodes of the subtree (the enabled ones alone when asked).
inline int32_t countSubtreeNodes(PNode* node, bool enabledOnly)
{
    int32_t n = (!enabledOnly || node->isEnabled()) ? 1 : 0;
    for (PNode* child = node->firstChild(); child; child = child->nextSibling())
        n += countSubtreeNodes(child, enabledOnly);
    return n;
}

class SceneAssetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        m_previous = std::filesystem::current_path();
        m_folder = std::filesystem::temp_directory_path() /
                   ("tv_sceneasset_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder / "shaders");
        std::filesystem::current_path(m_folder);
        manager = new paAssetManager("Game", &renderer, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        if (manager)
            manager->unloadAll(true);
        delete manager;
        CDatabase::setBindClock(nullptr);
        PSceneLibrary::shutdown();
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Copies a fixture of tests/data/scene to the name in the scratch folder.
    static void copyFixture(const char* fixture, const std::string& name)
    {
        std::filesystem::create_directories(std::filesystem::path(name).parent_path().empty()
                                                ? std::filesystem::path(".")
                                                : std::filesystem::path(name).parent_path());
        std::filesystem::copy_file(std::string(TV_SCENE_FIXTURES) + "/" + fixture, name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    static void writeFile(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
    // The file placed in the scene (no texture pack, the default filter),
    // once it has finished loading.
    CModel* placeModel(paSceneAsset* scene, const char* name)
    {
        CModel* model = instanceModel(manager, name, scene, false, nullptr);
        manager->waitForAsset(model, nullptr, nullptr);
        return model;
    }
    // The fixture under the name and under the name an asynchronous load
    // parses ("x.xml" and "x.gz.pc").
    static void copyModelFixture(const char* fixture, const std::string& name)
    {
        copyFixture(fixture, name);
        copyFixture(fixture, name.substr(0, name.rfind('.')) + ".gz.pc");
    }
    // A bind clock on which 0.6 ms pass at every reading, so a 1 ms budget
    // lasts one or two bind steps however fast the machine is.
    static double steppingBindClock()
    {
        static double seconds = 0;
        seconds += 0.0006;
        return seconds;
    }

    tvtest::RecordingRenderInterface renderer;
    paAssetManager* manager = nullptr;

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_folder;
};
