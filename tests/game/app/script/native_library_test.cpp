// The registration root: what the table `native` holds and that every list
// registration runs once. Also the game's own scripts under data/.
#include "tests/game/app/app_lua_support.h"

#include "engine/luabind/host/paLuaNatives.h"
#include "game/app/script/CLuaGcTask.h"
#include "game/app/options/paCommandLine.h"

#include <string>

namespace {

int g_listRuns = 0;
int32_t g_countingRegistration = -1;
void countingRegistration(paLuaTableScope&) { ++g_listRuns; }
paLuaRegistration s_counting(countingRegistration, &g_countingRegistration);

class NativeLibrary : public AppLuaFixture {};

TEST_F(NativeLibrary, FillsTheTableInItsOrderAndRunsTheListOnce)
{
    g_listRuns = 0;
    start({"app"}, TV_APP_TEST_SCRIPTS);
    EXPECT_EQ(g_listRuns, 1);
    // Every class and function that exists so far, from the explicit steps
    // and from the registration list.
    EXPECT_TRUE(run(R"lua(
        local n = native
        assert(n.debughooks == false and n.editor == false)
        for _, name in ipairs({
            "getUserdataInfo", "rawprint", "baseprint", "debugprint", "errorprint", "warningprint",
            "loadDotNetBindings", "createTable", "checkIsInteger", "methodProxyToString", "verifyVec",
            "verifyVec2", "verifyFloat", "getPlatformString", "isRetail", "enableLogging", "metricsEnabled",
            "shellExecute", "generateGUID", "fullGc", "exitToOS", "loadPackage", "loadFile", "reloadScripts",
            "createClassMetatable", "pushMetaIndexLua", "pushMetaNewIndexLua", "printLuaCallstack",
            "cbreak", "getLuaCallstack", "printMiniStack", "gameCameraMath_fielding_followBallPosition",
            "gameCameraMath_fielding_cameraTarget", "getGameObjectsObstructingView" }) do
            assert(type(n[name]) == "function", name)
        end
        for _, name in ipairs({
            "CGameEngine", "CFrameTimer", "CIRenderTask", "Time", "CBitMask64", "CBitMask32", "CBitMask16",
            "CBitMask8", "CLuaGcTask", "CTimer", "LargeInt", "CStringTableU16", "CState", "CLuaState",
            "CStateMachine", "CMoniker", "CLuaObjectRef", "CInt", "CFloat", "vec2", "vec3", "vec4", "quat",
            "frame", "CRange", "C2DRange", "CRectangle", "CEllipse", "cone", "CLinearRegression", "CRingBuffer",
            "CStringList", "CLuaKeyboard", "CJobManager", "CJobQueue", "CJobList", "CJob", "CIdListBase",
            "CIdList", "CIdManager", "CIdSet", "CIdPoolBase", "CIdPool", "CDataBuffer", "CStringHash", "CDynamicCamera",
            "COverTheShoulderCameraHelper", "CCutsceneTransform", "CCutsceneTransformUpdateProcess" }) do
            assert(type(n[name]) == "table", name)
        end
        -- Reached both explicitly and from the list, the base ran once: the
        -- derived class still has the class table that is published.
        assert(n.CLuaGcTask.__base == n.CIRenderTask)
        assert(n.CLuaState.__base == n.CState)
        assert(n.checkIsInteger(3) and not n.checkIsInteger(2.5))
        assert(n.CIdList.__base == n.CIdListBase)
        n.InitIdPoolType(n.CIdSet)
        assert(n.CIdPool[n.CIdSet] == n.CIdSetPool and n.CIdSetPool.__base == n.CIdPoolBase)
        assert(type(n.lerp1) == "function" and type(n.clamp1) == "function")
        assert(#n.CStringHash.getStringHash("ball") == 10)
    )lua")) << (listener.reports.empty() ? "" : listener.reports[0]);
}

TEST_F(NativeLibrary, FlagsComeFromTheOptions)
{
    createHost({"app"});
    paCommandLine options;
    options.setOption("editor", "");
    lua_newtable(L);
    {
        paLuaTableScope scope(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "native");
        luaRegisterNativeLibrary(scope, &options);
    }
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(run("assert(native.editor == true and native.debughooks == false)"));
}

// ---- The game's scripts ----------------------------------------------------------------------

class GameScripts : public AppLuaFixture {
protected:
    void SetUp() override
    {
        start({"core", "app"}, std::string(TV_DATA_DIR) + "/korvane/script-game");
        host->setErrorMode(1);
        bootstrap();
    }

    // What the application's bootstrap does: the foundation modules, the two
    // with environment tables handed to addPackage.
    void bootstrap()
    {
        const int top = lua_gettop(L);
        paLuaTable imports;
        newEnvironment(imports);
        ASSERT_TRUE(host->requireModule("core.foundation.import", &imports));
        addPackage(imports, "core.foundation.import", imports);
        ASSERT_TRUE(host->requireModule("core.foundation.core", nullptr));
        paLuaTable classes;
        newEnvironment(classes);
        ASSERT_TRUE(host->requireModule("core.foundation.class", &classes));
        addPackage(imports, "core.foundation.class", classes);
        lua_settop(L, top);
        ASSERT_EQ(listener.fatalErrors, 0);
    }
    void newEnvironment(paLuaTable& table) { paLuaTable::createModuleEnvironment(table, L); }
    void addPackage(const paLuaTable& imports, const char* name, const paLuaTable& environment)
    {
        lua_getfield(L, imports.index(), "addPackage");
        ASSERT_TRUE(lua_isfunction(L, -1));
        lua_pushstring(L, name);
        environment.push();
        ASSERT_TRUE(paLuaHost::protectedCall(L, 2, 0));
    }
};

TEST_F(GameScripts, TheFrontEndEntersRunsItsFramesAndExits)
{
    paSetQuitFlag(false);
    CLuaState* state = engine->loadLuaState("app.frontend");
    ASSERT_NE(state, nullptr);
    lua_newtable(L);
    lua_pushliteral(L, "3");
    lua_setfield(L, -2, "smokeframes");
    paLuaRef options(L, -1);
    lua_settop(L, 0);
    engine->changeState(state, Time{}, options, paLuaRef());
    options.release();
    for (int frame = 0; frame < 2; ++frame)
        engine->update(Time{}, 0.016f);
    EXPECT_FALSE(paGetQuitFlag());
    engine->update(Time{}, 0.016f);
    EXPECT_TRUE(paGetQuitFlag()) << "the third frame asks to end";
    engine->clearState();
    paSetQuitFlag(false);
    EXPECT_EQ(listener.fatalErrors, 0) << (listener.reports.empty() ? "" : listener.reports[0]);
}

TEST_F(GameScripts, AnErrorInReloadModeRunsThePackagesAgain)
{
    ASSERT_TRUE(run("import('core.foundation.import').packages.names.probe = true\n"
                    "marker = import('core.foundation.class').class"));
    host->setErrorMode(4);
    EXPECT_FALSE(run("error('a script fault')"));
    EXPECT_EQ(listener.fatalErrors, 0);
    EXPECT_TRUE(run("assert(import('core.foundation.import').packages.names.probe == true, 'the registry is kept')\n"
                    "assert(import('core.foundation.class').class ~= marker, 'the class module ran again')"));
    EXPECT_EQ(listener.fatalErrors, 0);
}

} // namespace
