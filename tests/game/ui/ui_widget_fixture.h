#pragma once
// The front-end widgets' fixture: a headless 1280 x 720 window whose
// viewport maps virtual pixels one to one onto device pixels, the engine
// double (recording aide, texture manager) with the test fonts as its font
// renderer, and on request a Lua state with the chrome and awards classes
// (as globals too) and the globals "engine", "aide", "test10" and "test20"
// (the fonts). The state closes first, as the program closes its scripts
// before its services.
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/ui/menus/CMenuWidget.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/testing/EngineDouble.h"
#include "game/ui/awards/CAwardsMenuItem.h"
#include "game/ui/awards/CAwardsMenuWidget.h"
#include "game/ui/awards/CAwardsUnlockWidget.h"
#include "game/ui/chrome/CBarGlowWidget.h"
#include "game/ui/chrome/CPageTitleWidget.h"
#include "game/ui/chrome/CQuickMatchWidget.h"
#include "game/ui/chrome/CScreenTitleWidget.h"
#include "tests/engine/render/window_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/ui/test_fonts.h"

#include <memory>
#include <set>
#include <string>

namespace gameuitest {

class UiWidgetTest : public windowtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        open(1280, 720);
        renderer->beginScene(false);
        renderer->getBackEnd()->setViewport(0, 0, 1280, 720);
        engine = std::make_unique<tvtest::ui::EngineDouble>(renderer.get());
        fonts = std::make_unique<tvtest::ui::TestFonts>();
        engine->engine()->setService("fontRenderer", fonts->renderer());
    }
    void TearDown() override
    {
        if (L)
            tvtest::closeLuaState(L);
        engine.reset();
        fonts.reset();
        renderer->endScene();
        WindowTest::TearDown();
    }
    // `more` registers a suite's own classes after these.
    template <class... More>
    void openLua(More&&... more)
    {
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRegisterVec2(scope);
            luaRegisterVec4(scope);
            luaRunClassRegistration(scope, g_CTexture2Registration);
            luaRunClassRegistration(scope, g_CFontRegistration);
            luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
            luaRegisterCScrollBarWidget(scope);
            luaRunClassRegistration(scope, g_CBarGlowWidgetRegistration);
            luaRunClassRegistration(scope, g_CQuickMatchWidgetRegistration);
            luaRunClassRegistration(scope, g_CAwardsUnlockWidgetRegistration);
            luaRunClassRegistration(scope, g_CAwardsMenuWidgetRegistration);
            luaRegisterCPageTitleWidget(scope);
            luaRegisterCScreenTitleWidget(scope);
        }, more...);
        engine->push(L);
        lua_setglobal(L, "engine");
        luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&engine->aide()));
        lua_setglobal(L, "aide");
        luaPushObjectPointer(L, &g_CFontClassInfo, fonts->test10);
        lua_setglobal(L, "test10");
        luaPushObjectPointer(L, &g_CFontClassInfo, fonts->test20);
        lua_setglobal(L, "test20");
        // The tests name the bound classes as globals.
        EXPECT_EQ(run("for name, value in pairs(native) do _G[name] = value end"), "");
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
    tvtest::ui::RecordingDrawAide& aide() { return engine->aide(); }
    CEngineServices* services() { return engine->engine(); }
    // A texture the manager holds loaded, with one reference for the caller.
    CTexture2* texture(const char* name, int32_t width, int32_t height)
    {
        if (m_made.insert(name).second)
            engine->loadedTexture(name, width, height);
        return engine->textures().load(name);
    }
    // The scissor the device holds now, as a quad drawn here sees it.
    plat::gfx::Rect deviceScissor()
    {
        device()->recorder().clear();
        paScreenTexture quad(renderer->getBackEnd());
        EXPECT_TRUE(quad.draw());
        const auto& draws = device()->recorder().draws();
        return draws.empty() ? plat::gfx::Rect{} : draws.back().scissor;
    }

    std::unique_ptr<tvtest::ui::EngineDouble> engine;
    std::unique_ptr<tvtest::ui::TestFonts> fonts;
    lua_State* L = nullptr;

private:
    std::set<std::string> m_made;
};

} // namespace gameuitest
