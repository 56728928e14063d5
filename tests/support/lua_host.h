#pragma once
// A Lua host over the "lua" heap with script packages in a temporary folder
// and an error listener that records what reaches it.
#include "engine/core/malloc/paMemory.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/luabind/host/paLuaHost.h"
#include "engine/luabind/host/paScriptSources.h"
#include "platform/sys/thread_id.h"
#include "tests/support/lua_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace tvtest {

// onFatalError records and returns, so that tests can look at what follows.
class RecordingListener : public paLuaErrorListener {
public:
    void onFatalError() override { ++fatalErrors; }
    void reportError(const char* message) override { reports.push_back(message); }
    bool askYesNo(const char* message) override
    {
        questions.push_back(message);
        return answer;
    }

    int fatalErrors = 0;
    std::vector<std::string> reports;
    std::vector<std::string> questions;
    bool answer = false;
};

inline paHeap* luaHeap()
{
    paHeap* heap = CMemory::findHeap("lua");
    return heap ? heap : paCreateHeap("lua", 0);
}

// Scripts live in dir/<package>/...; createHost mounts the packages named.
class LuaHostFixture : public ::testing::Test {
protected:
    void TearDown() override { destroyHost(); }

    void writeScript(const std::string& path, const std::string& text) { writeText(dir / path, text); }

    // Mounts each package as the folder of that name under `root` (the
    // temporary folder when empty) and creates the state.
    void createHost(std::initializer_list<const char*> packages, bool interactive = false, const std::string& root = "")
    {
        fs = paWin32FileSystem::create();
        ASSERT_NE(fs, nullptr);
        sources = new paScriptSources;
        const std::string base = root.empty() ? dir.path() : root;
        for (const char* package : packages)
            sources->addPackage(package, package, base.c_str(), fs);
        host = new paLuaHost(&listener);
        ASSERT_TRUE(host->createState(luaHeap(), sources, interactive, plat::currentThreadId()));
        L = host->getState();
    }

    void destroyHost()
    {
        delete host;
        host = nullptr;
        L = nullptr;
        delete sources;
        sources = nullptr;
        delete fs;
        fs = nullptr;
    }

    // Loads the code as the chunk "@chunkName" and runs it through the host's
    // protected call; the call's result.
    bool run(const std::string& code, const char* chunkName = "=test")
    {
        const int top = lua_gettop(L);
        EXPECT_EQ(luaL_loadbuffer(L, code.data(), code.size(), chunkName), 0) << lua_tostring(L, -1);
        const bool ok = paLuaHost::protectedCall(L, 0, 0);
        EXPECT_EQ(lua_gettop(L), top);
        return ok;
    }

    // A global number (0 when absent).
    double global(const char* name) { return globalNumber(L, name); }

    TempDir dir;
    RecordingListener listener;
    paFileSystem* fs = nullptr;
    paScriptSources* sources = nullptr;
    paLuaHost* host = nullptr;
    lua_State* L = nullptr;
};

} // namespace tvtest
