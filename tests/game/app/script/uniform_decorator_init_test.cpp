// The uniform decorator's script init, which takes the game engine: the
// services it finds by name, the "font_sdf" instance it makes, and the Lua
// errors of its misuse.
#include "engine/asset/paAssetManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "game/app/states/CGameEngine.h"
#include "game/charrender/decorator/CUniformDecorator.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/recording_render_interface.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the uniform decorator's init from a script against a hand-built engine, then checks what it
// made and how its misuse is reported. The engine hands out the font renderer and asset manager by
// name, and the shader database holds a "font_sdf" group for init to find. The order of set-up and
// release matters: the scene library is started first and shut down last, and the Lua state is
// closed before the assets are unloaded. The error cases share the decorator that was set up and
// leave it disposed.
TEST(UniformDecoratorInit, TakesTheEnginesServicesByName)
{
    ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    {
        // The extra scope destroys the engine, assets, fonts and Lua state before
        // PSceneLibrary::shutdown() runs.
        tvtest::RecordingRenderInterface renderer;
        tvtest::FakeBlobSource blobs;
        CFontRenderer fonts(nullptr, &blobs, nullptr, nullptr, 64);
        paAssetManager assets("Game", &renderer, nullptr, nullptr, nullptr, nullptr, nullptr);
        auto* shaders = new CDatabase(CDatabase::kLoadBind);
        shaders->adoptDatabase(PDatabase::create("shaders/decorator.shader.pc.zada", nullptr));
        assets.addReadyAsset("shaders/decorator.shader.pc.zada#Database", shaders);
        {
            // The kit adopts the existing database, so the group made here lands in shaders and
            // not in a database of its own. Its scope ends before the engine is built.
            tvtest::render::SceneKit groups(tvtest::render::SceneKit::Adopt{shaders->getHandle()});
            tvtest::render::GroupDesc sdf;
            sdf.name = "font_sdf";
            sdf.programs = false;
            sdf.parameters = {{"insetColour", "float4"}};
            ASSERT_NE(groups.group(sdf), nullptr);
        }
        CGameEngine engine;
        // No "renderInterface": a missing service gives none.
        engine.setService("fontRenderer", &fonts);
        engine.setService("assetManager", &assets);
        // The engine's class is a root of the native library, not a listed
        // registration: without it this test would lean on an earlier one.
        tvtest::LuaState L(luaRegisterCGameEngine, luaRunAllClassRegistrations);
        luaPushObjectPointer(L, &g_CGameEngineClassInfo, &engine);
        lua_setglobal(L, "engine");
        luaPushObjectPointer(L, &g_CDatabaseClassInfo, shaders);
        lua_setglobal(L, "shaders");
        // decorator is a global so that the C++ code can fetch it and the later cases can reuse
        // it. Importing the same font twice must give the same object, which is why the cached
        // font count is 1 afterwards.
        EXPECT_EQ(tvtest::runLua(L, R"lua(
            decorator = native.CUniformDecorator()
            decorator:init(engine, shaders)
            local font = decorator:importFont("Cricket.ttf_sdf")
            assert(font ~= nil and decorator:importFont("Cricket.ttf_sdf") == font)
        )lua"),
                  "");
        auto* decorator = tvtest::globalObject<CUniformDecorator>(L, "decorator");
        ASSERT_NE(decorator, nullptr);
        ASSERT_NE(decorator->sdfShader(), nullptr) << "made in the scripts' database";
        EXPECT_EQ(decorator->cachedFontCount(), 1);
        EXPECT_EQ(CUniformDecorator::current(), decorator);

        struct Case {
            const char* script;
            const char* message;
        };
        // The order counts. The first two cases pass an object of the wrong class and expect the
        // error to name the class that was wanted. The last disposes the decorator before calling
        // init again, so any case placed after it would meet a disposed decorator.
        const Case cases[] = {
            {"decorator:init(shaders, shaders)", "CGameEngine"},
            {"decorator:init(engine, engine)", "CDatabase"},
            {"decorator:dispose() decorator:init(engine, shaders)", "disposed"},
        };
        for (const Case& c : cases) {
            const std::string error = tvtest::runLua(L, c.script);
            EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
        }
        // The dispose in the last case cleared the current decorator, and the refused init didn't
        // set it again.
        EXPECT_EQ(CUniformDecorator::current(), nullptr);
        // Two collections are run because Lua calls an object's finaliser in one cycle and can
        // free its memory only in a later one.
        EXPECT_EQ(tvtest::runLua(L, "decorator = nil collectgarbage() collectgarbage()"), "");
        // Closed by hand because the destructor would run only at the end of the scope, after
        // unloadAll, while the state still holds pointers to the engine and the shader database.
        L.close();
        assets.unloadAll(true);
    }
    PSceneLibrary::shutdown();
}

} // namespace
