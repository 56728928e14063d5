#pragma once
// A scene library, an asset manager over a recording render interface, and
// a scratch folder that is the working folder while a test runs, so scene
// files are named as the game names them ("shaders/x.shader.pc.zada").
#include "engine/asset/paAssetManager.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/sceneasset/CDatabase.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "tests/support/lua_state.h"
#include "tests/support/recording_render_interface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// The program's one Lua state with every class of its registration list
// (registrations run once per process); the job manager's class and the
// quat and frame value types are no list entries, so they are bound first.
inline lua_State* sceneLuaState()
{
    static lua_State* L =
        tvtest::openLuaState(luaRegisterCJobManager, luaRegisterQuat, luaRegisterFrame, luaRunAllClassRegistrations);
    return tvtest::serveLuaState(L);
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
