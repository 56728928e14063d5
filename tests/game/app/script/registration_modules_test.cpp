// The script registration modules: their fixed order in one shared table, the
// stop when the application is exiting, the registrar handed to
// postRegistrationCallback, and the tools module only in the editor.
#include "app_script_host.h"

#include "engine/luabind/paLuaClass.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kModules[] = {
    "core/registration/core_registration.lua",
    "base/registration/base_registration.lua",
    "game/registration/game_registration.lua",
    "rules/registration/rules_registration.lua",
    "ai/registration/ai_registration.lua",
    "sim/registration/sim_registration.lua",
    "app/network/network_registration.lua",
    "actor/registration/actor_registration.lua",
    "attributes/registration/attributes_registration.lua",
    "listeners/registration/listeners_registration.lua",
    "rendering/registration/rendering_registration.lua",
    "simlisteners/registration/simlisteners_registration.lua",
    "app/registration/app_registration.lua",
};

// The short name of a module file: "ai_registration".
std::string shortName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return path.substr(slash + 1, path.size() - slash - 1 - 4);
}

CApplication* s_app = nullptr;

int luaRequestExit(lua_State*)
{
    s_app->requestExit();
    return 0;
}

class RegistrationModules : public AppScriptHostFixture {
protected:
    void SetUp() override
    {
        s_app = &app;
        writeScript("core/foundation/import.lua", "");
        writeScript("core/foundation/core.lua", "");
        writeScript("core/foundation/class.lua", "");
        for (const char* path : kModules) {
            const std::string name = shortName(path);
            writeScript(path, "events[#events + 1] = '" + name + "'\nseen = (seen or 0) + 1\n");
        }
    }

    void start()
    {
        createHost();
        paLuaRef imports = app.bootstrapLua(host, &options);
        {
            const paLuaCurrentState current(L);
            imports.release();
        }
        lua_pushcfunction(L, luaRequestExit);
        lua_setglobal(L, "requestExit");
        resetEvents();
    }

    std::vector<std::string> allModules() const
    {
        std::vector<std::string> names;
        for (const char* path : kModules)
            names.push_back(shortName(path));
        return names;
    }

    CMarshallingRegistrar registrar;
};

TEST_F(RegistrationModules, RunInOrderInOneTableThenTheCallbackGetsTheRegistrar)
{
    writeScript("app/registration/app_registration.lua", R"lua(
        events[#events + 1] = "app_registration"
        _G.sharedCount = seen + 1 -- every module before it counted in this table
        function postRegistrationCallback(registrar)
            events[#events + 1] = "postRegistrationCallback"
            _G.received = registrar
        end
    )lua");
    start();
    app.runRegistrationModules(host, &registrar, false);
    std::vector<std::string> expected = allModules();
    expected.push_back("postRegistrationCallback");
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(tvtest::globalNumber(L, "sharedCount"), 13);
    EXPECT_EQ(tvtest::globalText(L, "seen"), "<nil>") << "the modules' names stay in their table";
    luaPushObjectPointer(L, &g_CMarshallingRegistrarClassInfo, &registrar);
    lua_setglobal(L, "expected");
    EXPECT_EQ(lua("assert(rawequal(received, expected), 'the callback got the registrar')"), "");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(RegistrationModules, ExitingStopsBeforeTheNextModuleAndTheCallback)
{
    writeScript("rules/registration/rules_registration.lua", "events[#events + 1] = 'rules_registration'\n"
                                                           "requestExit()");
    writeScript("core/registration/core_registration.lua",
                "events[#events + 1] = 'core_registration'\n"
                "function postRegistrationCallback() events[#events + 1] = 'postRegistrationCallback' end");
    start();
    app.runRegistrationModules(host, &registrar, true);
    EXPECT_EQ(events(), (std::vector<std::string>{"core_registration", "base_registration", "game_registration",
                                                   "rules_registration"}));
}

TEST_F(RegistrationModules, AFullCollectionFollowsTheAiModule)
{
    writeScript("ai/registration/ai_registration.lua", R"lua(
        events[#events + 1] = "ai_registration"
        local garbage = newproxy(true)
        getmetatable(garbage).__gc = function() events[#events + 1] = "collected" end
    )lua");
    start();
    lua_gc(L, LUA_GCSTOP, 0); // nothing but the full collection frees it
    app.runRegistrationModules(host, &registrar, false);
    lua_gc(L, LUA_GCRESTART, 0);
    const std::vector<std::string> seen = events();
    ASSERT_GE(seen.size(), 7u);
    EXPECT_EQ(seen[4], "ai_registration");
    EXPECT_EQ(seen[5], "collected");
    EXPECT_EQ(seen[6], "sim_registration");
}

TEST_F(RegistrationModules, AModuleThatCannotLoadIsSkippedAndTheRestRun)
{
    std::filesystem::remove(dir / "korvane/script-game/base/registration/base_registration.lua");
    start();
    ::testing::internal::CaptureStderr();
    app.runRegistrationModules(host, &registrar, false);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> expected = allModules();
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(events(), expected);
    size_t attempts = 0;
    for (size_t at = reported.find("Could not open package"); at != std::string::npos;
         at = reported.find("Could not open package", at + 1))
        ++attempts;
    EXPECT_EQ(attempts, 10u) << reported;
}

const char* const kTools = R"lua(
    events[#events + 1] = "tools_registration"
    function postRegistrationCallback(registrar)
        events[#events + 1] = "tools postRegistrationCallback"
        _G.toolsReceived = registrar
    end
)lua";

TEST_F(RegistrationModules, TheToolsModuleRunsOnlyInTheEditor)
{
    writeScript("tools/registration/tools_registration.lua", kTools);
    start();
    app.runRegistrationModules(host, &registrar, false);
    EXPECT_EQ(events(), allModules()) << "mounted, but never required without the editor flag";
}

TEST_F(RegistrationModules, InTheEditorTheToolsModuleFollowsInItsOwnTable)
{
    writeScript("tools/registration/tools_registration.lua", kTools);
    writeScript("core/registration/core_registration.lua",
                "events[#events + 1] = 'core_registration'\n"
                "function postRegistrationCallback() events[#events + 1] = 'postRegistrationCallback' end");
    start();
    app.runRegistrationModules(host, &registrar, true);
    std::vector<std::string> expected = allModules();
    expected.push_back("postRegistrationCallback");
    expected.push_back("tools_registration");
    expected.push_back("tools postRegistrationCallback");
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(lua("assert(toolsReceived ~= nil and toolsReceived:isNativeType('nothing') == false)"), "");
}

// The game's own registration modules run clean, and the helper of the first
// one binds the scripts' type descriptions in the order they were registered.
TEST_F(RegistrationModules, TheGameModulesBindRegisteredTypesInOrder)
{
    createHost(std::string(TV_DATA_DIR));
    ::testing::internal::CaptureStderr();
    paLuaRef imports = app.bootstrapLua(host, &options);
    app.runRegistrationModules(host, &registrar, true);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("Lua error"), std::string::npos) << errors;
    {
        const paLuaCurrentState current(L);
        imports.release();
    }
    EXPECT_EQ(registrar.bindingsInOrder(nullptr, 0), 0) << "nothing registers types yet";

    paLuaTable table;
    paLuaTable::createEnvironment(table, L);
    ASSERT_TRUE(host->requireModule("core.registration.core_registration", &table));
    lua_setglobal(L, "registrations");
    luaPushObjectPointer(L, &g_CMarshallingRegistrarClassInfo, &registrar);
    lua_setglobal(L, "registrar");
    EXPECT_EQ(lua(R"lua(
        registrations.registerSerialisableType("kuSecond", { b = 1 })
        registrations.registerSerialisableType("kuFirst", { a = 1 })
        registrations.registerSerialisableType("kuSecond", { b = 2 }) -- again: keeps its place
        registrations.postRegistrationCallback(registrar)
    )lua"), "");
    const CMarshallingRegistrar::Binding* bindings[2] = {};
    ASSERT_EQ(registrar.bindingsInOrder(bindings, 2), 2);
    EXPECT_TRUE(bindings[0]->name.equals("kuSecond"));
    EXPECT_TRUE(bindings[1]->name.equals("kuFirst"));
    EXPECT_NE(lua("registrations.registerSerialisableType('kuBad', 7)").find("must be a table"), std::string::npos);
}

} // namespace
