#pragma once
// An application with its script host over loose scripts in a temporary
// folder: the packages are mounted as the program mounts them, under
// "<folder>/korvane/script-game", on a local file system.
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/luabind/host/paLuaHost.h"
#include "game/app/program/detail/CApplication.h"
#include "game/app/options/paCommandLine.h"
#include "game/app/script/paScriptMounts.h"
#include "platform/sys/thread_id.h"
#include "tests/support/lua_host.h"
#include "tests/support/lua_events.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

class AppScriptHostFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        app.destroyScriptHost();
        delete files;
        files = nullptr;
    }

    // A script of the package tree: "core/foundation/import.lua".
    void writeScript(const std::string& path, const std::string& text)
    {
        tvtest::writeText(dir / ("korvane/script-game/" + path), text);
    }

    // Creates the host with the scripts under `scriptsBase` (the temporary
    // folder unless given): its "korvane/script-game" is the script root.
    void createHost(const std::string& scriptsBase = "")
    {
        files = paWin32FileSystem::create();
        ASSERT_NE(files, nullptr);
        options.setOption("basedir", ((scriptsBase.empty() ? dir.path() : scriptsBase) + "/korvane").c_str());
        paScriptFileSystems fileSystems;
        fileSystems.memPack = files;
        fileSystems.main = files;
        host = app.createScriptHost(&options, 0, tvtest::luaHeap(), fileSystems, plat::currentThreadId());
        ASSERT_NE(host, nullptr);
        L = host->getState();
        // Errors are reported (to stderr) and never end the test program.
        host->setErrorMode(paLuaHost::kErrorModeReport);
    }

    void resetEvents() { tvtest::resetLuaEvents(L); }
    std::vector<std::string> events() { return tvtest::luaEvents(L); }

    // Loads and runs code unprotected by the host: "" or the error.
    std::string lua(const std::string& code) { return tvtest::runLua(L, code); }

    tvtest::TempDir dir;
    paCommandLine options;
    CApplication app;
    paFileSystem* files = nullptr;
    paLuaHost* host = nullptr;
    lua_State* L = nullptr;
};
