// The menus' renderer takes the game's engine in initialise: the database
// of its camera nodes comes from the engine's asset manager.
#include "tests/game/app/app_lua_support.h"

#include "engine/asset/paAssetManager.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "tests/support/lua_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class FrontEndRendererInitialise : public AppLuaFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        start({"app"}, TV_APP_TEST_SCRIPTS);
        luaPushObjectPointer(L, &g_CGameEngineClassInfo, engine.get());
        lua_setglobal(L, "engine");
    }
    void TearDown() override
    {
        EXPECT_EQ(lua("engine = nil collectgarbage() collectgarbage()"), "");
        if (assets)
            assets->unloadAll(true);
        AppLuaFixture::TearDown();
        assets.reset();
        PSceneLibrary::shutdown();
    }
    std::string lua(const char* script) { return tvtest::runLua(L, script); }

    std::unique_ptr<paAssetManager> assets;
};

TEST_F(FrontEndRendererInitialise, TheEngineMustHaveAnAssetManager)
{
    const std::string error = lua("native.CFrontEndRenderer():initialise(engine)");
    EXPECT_NE(error.find("\"assetManager\""), std::string::npos) << error;
    EXPECT_NE(lua("native.CFrontEndRenderer():initialise(42)"), "");
}

TEST_F(FrontEndRendererInitialise, RenderersShareTheDatabaseOfTheirCameras)
{
    assets = std::make_unique<paAssetManager>("Game", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    engine->setService("assetManager", assets.get());
    EXPECT_EQ(lua(R"lua(
        local a, b = native.CFrontEndRenderer(), native.CFrontEndRenderer()
        a:initialise(engine)
        b:initialise(engine)
        local culling = native.CCullingStage()
        a:installCullingStage(culling)
        b:installCullingStage(culling)
        a:initialise(engine) -- again: the same database
        a:dispose()
        b:uninstallCullingStage(culling)
        b:dispose()
        local ok, message = pcall(b.initialise, b, engine)
        assert(not ok and message:find("disposed"), message)
        a, b, culling = nil, nil, nil
        collectgarbage()
    )lua"),
              "");
    const PDatabase* database = PDatabase::findByName("FrontEndRenderer");
    EXPECT_EQ(database, nullptr) << "the last renderer to go released it";
}

} // namespace
