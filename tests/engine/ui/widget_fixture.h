/*
 * Gives each test a 64 by 64 window and a fresh engine double built on its renderer. A test that
 * needs scripts calls openLua after set-up and then passes code to run, while C++ code reaches the
 * same engine and draw aide through services and aide. Set-up and tear-down mirror each other,
 * because the double and the Lua globals point at objects made before them.
 */
#pragma once
// The drawing widgets' fixture: the headless renderer, the engine double
// with its recording aide, and on request a Lua state with the widget
// classes and the globals "engine" and "aide". The state closes before the
// engine double goes, as the program closes its scripts before its
// services.
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/image/CTextureWidget.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "engine/ui/options/COptionMenuWidget.h"
#include "engine/ui/options/COptionWidget.h"
#include "engine/ui/options/CTextInputWidget.h"
#include "engine/ui/testing/EngineDouble.h"
#include "engine/ui/widgets/CCheckboxWidget.h"
#include "engine/ui/widgets/CDropShadowWidget.h"
#include "engine/ui/widgets/CGradientWidget.h"
#include "engine/ui/widgets/CTextureAtlasWidget.h"
#include "tests/engine/render/window_fixture.h"
#include "tests/engine/ui/probe_menu.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <memory>
#include <string>

namespace uitest {

class WidgetTest : public windowtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Opened before the engine double is made, since the double receives the renderer as a raw
        // pointer.
        open(64, 64);
        engine = std::make_unique<tvtest::ui::EngineDouble>(renderer.get());
    }
    void TearDown() override
    {
        // Tests without scripts leave `L` null and skip this. The double then goes before the base
        // tear-down, while the renderer it was given is still there.
        if (L)
            tvtest::closeLuaState(L);
        engine.reset();
        WindowTest::TearDown();
    }
    // Call it at most once a test: it overwrites `L`, and tear-down closes just the state that `L`
    // holds.
    void openLua()
    {
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRegisterVec2(scope);
            luaRegisterVec4(scope);
            luaRegisterCRectangle(scope);
            luaRunClassRegistration(scope, g_CTexture2Registration);
            luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
            luaRunClassRegistration(scope, g_CTextureAtlasWidgetRegistration);
            luaRegisterCScrollBarWidget(scope);
            luaRegisterCCheckboxWidget(scope);
            luaRegisterCDropShadowWidget(scope);
            luaRegisterCGradientWidget(scope);
            luaRegisterCTextureWidget(scope);
            luaRegisterCOptionMenuWidget(scope);
            luaRegisterCOptionWidget(scope);
            luaRegisterCTextInputWidget(scope);
            luaRegisterProbeMenu(scope);
        });
        engine->push(L);
        lua_setglobal(L, "engine");
        // The cast makes the pointer agree with the class info beside it: scripts see the
        // recording aide as a plain CTextureDrawAide.
        luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&engine->aide()));
        lua_setglobal(L, "aide");
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
    tvtest::ui::RecordingDrawAide& aide() { return engine->aide(); }
    CEngineServices* services() { return engine->engine(); }

    std::unique_ptr<tvtest::ui::EngineDouble> engine;
    lua_State* L = nullptr;
};

} // namespace uitest
