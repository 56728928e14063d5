// The Lua bootstrap: the table `native` with the application's own natives,
// then the foundation modules in their order, each handed to addPackage.
#include "app_script_host.h"

#include "engine/luabind/host/paLuaNatives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Foundation modules that record what runs, in which table.
const char* const kImport = R"lua(
    events[#events + 1] = "import"
    importTable = _ENV
    function addPackage(name, environment)
        events[#events + 1] = "addPackage " .. name
        _G.packageTables = _G.packageTables or {}
        _G.packageTables[name] = environment
    end
)lua";
const char* const kCore = R"lua(
    events[#events + 1] = "core"
    coreSeesNative = type(native) == "table"
)lua";
const char* const kClass = R"lua(
    events[#events + 1] = "class"
    classTable = _ENV
)lua";

class LuaBootstrap : public AppScriptHostFixture {
protected:
    void writeFoundation(bool withAddPackage = true)
    {
        std::string import = kImport;
        if (!withAddPackage)
            import = "events[#events + 1] = 'import'";
        writeScript("core/foundation/import.lua", import);
        writeScript("core/foundation/core.lua", kCore);
        writeScript("core/foundation/class.lua", kClass);
    }

    // Runs the bootstrap; the result is kept in `imports`.
    void bootstrap()
    {
        resetEvents();
        imports = app.bootstrapLua(host, &options);
        EXPECT_EQ(lua_gettop(L), 0);
    }

    void TearDown() override
    {
        if (L) {
            const paLuaCurrentState current(L);
            imports.release();
        }
        paSetQuitFlag(false);
        AppScriptHostFixture::TearDown();
    }

    paLuaRef imports;
};

TEST_F(LuaBootstrap, FoundationModulesRunInOrderAndReachAddPackage)
{
    writeFoundation();
    createHost();
    bootstrap();
    EXPECT_EQ(events(), (std::vector<std::string>{"import", "addPackage core.foundation.import", "core", "class",
                                                   "addPackage core.foundation.class"}));
    imports.push(L);
    lua_setglobal(L, "result");
    EXPECT_EQ(lua(R"lua(
        assert(rawequal(result, packageTables["core.foundation.import"]), "the import module's table is returned")
        assert(rawequal(result._ENV, result), "E._ENV is E")
        assert(rawget(result, "importTable") == result, "import ran in E")
        assert(rawget(_G, "importTable") == nil, "import's names stay in E")
        local classes = packageTables["core.foundation.class"]
        assert(classes ~= result and rawget(classes, "classTable") == classes, "class ran in a table of its own")
        assert(rawequal(classes._ENV, classes))
        assert(coreSeesNative == true, "core runs in the global table, after native is published")
    )lua"), "");
}

TEST_F(LuaBootstrap, AMissingAddPackageIsSkipped)
{
    writeFoundation(false);
    createHost();
    bootstrap();
    EXPECT_EQ(events(), (std::vector<std::string>{"import", "core", "class"}));
    EXPECT_FALSE(imports.isNone());
}

TEST_F(LuaBootstrap, NativeHoldsTheRootAndTheApplicationsNatives)
{
    writeFoundation();
    createHost();
    app.setVersionText("1.2.345");
    bootstrap();
    EXPECT_EQ(lua(R"lua(
        assert(type(native.CGameEngine) == "table", "the registration root filled native")
        assert(type(native.CMarshallingRegistrar) == "table")
        assert(native.getVersion() == "1.2.345")
        assert(native.exitRequested() == false)
    )lua"), "");
    EXPECT_FALSE(paGetQuitFlag());
    EXPECT_EQ(lua("assert(select('#', native.quitGame()) == 0)"), "");
    EXPECT_TRUE(paGetQuitFlag());
    EXPECT_EQ(lua("assert(native.exitRequested() == true, 'the quit flag counts')"), "");
    paSetQuitFlag(false);
    app.requestExit();
    EXPECT_EQ(lua("assert(native.exitRequested() == true, 'an exiting application counts')"), "");
}

// A script can swap a C function's upvalue through the debug library; the
// natives then refuse instead of reading whatever it points at.
TEST_F(LuaBootstrap, ANativeWithAForeignUpvalueRaisesALuaError)
{
    writeFoundation();
    createHost();
    bootstrap();
    for (const char* name : {"getVersion", "exitRequested", "quitGame"}) {
        SCOPED_TRACE(name);
        const std::string code = std::string("local f = native.") + name +
                                 "\n"
                                 "debug.setupvalue(f, 1, newproxy(true))\n"
                                 "f()";
        EXPECT_NE(lua(code).find("without its application"), std::string::npos);
    }
    EXPECT_FALSE(paGetQuitFlag());
}

// The game's own foundation modules.
class LuaBootstrapGameScripts : public LuaBootstrap {
protected:
    void SetUp() override
    {
        createHost(std::string(TV_DATA_DIR));
        host->setErrorMode(paLuaHost::kErrorModeReport);
        ::testing::internal::CaptureStderr();
        bootstrap();
        const std::string errors = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(errors.find("Lua error"), std::string::npos) << errors;
    }
};

TEST_F(LuaBootstrapGameScripts, ImportKnowsTheFoundationAndReloadPackagesIsGlobal)
{
    imports.push(L);
    lua_setglobal(L, "result");
    EXPECT_EQ(lua(R"lua(
        assert(type(reloadPackages) == "function", "core defines reloadPackages")
        assert(type(import) == "function")
        assert(rawequal(import("core.foundation.import"), result))
        local names = result.packages.names
        assert(names[1] == "core.foundation.import" and names[2] == "core.foundation.class", table.concat(names, ","))
    )lua"), "");
}

TEST_F(LuaBootstrapGameScripts, TheClassHelperBuildsInstancesAndBases)
{
    EXPECT_EQ(lua(R"lua(
        local class = import("core.foundation.class").class
        local isInstance = import("core.foundation.class").isInstance
        local Point = class()
        function Point:init(x, y) self.x, self.y = x, y end
        function Point:sum() return self.x + self.y end
        local Named = class(Point)
        function Named:init(name, x, y) Point.init(self, x, y); self.name = name end
        local p = Point.new(1, 2)
        local n = Named.new("n", 3, 4)
        assert(p:sum() == 3 and n:sum() == 7 and n.name == "n")
        assert(isInstance(n, Point) and isInstance(n, Named) and isInstance(p, Point))
        assert(not isInstance(p, Named) and not isInstance(7, Point) and not isInstance({}, Point))
        assert(Named.super == Point and Point.super == nil)
        local Bare = class()
        assert(getmetatable(Bare.new()) == Bare, "a class without init still makes instances")
    )lua"), "");
}

} // namespace
