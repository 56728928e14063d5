#pragma once
// The table widgets' fixture: the headless renderer, the engine double with
// its recording aide, the test fonts as the engine's font renderer (so that
// centring measures real advances: "test10" draws 10 pixels a character,
// 'i' 5 and 'W' 15), a recording text sink, and on request a Lua state with
// the given classes and the globals "engine" and "aide".
#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/testing/EngineDouble.h"
#include "tests/engine/render/window_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <functional>
#include <memory>
#include <string>

namespace tabletest {

class TableWidgetTest : public windowtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        open(64, 64);
        engine = std::make_unique<tvtest::ui::EngineDouble>(renderer.get());
        fonts = std::make_unique<tvtest::ui::TestFonts>();
        engine->engine()->setService("fontRenderer", fonts->renderer());
        texts = std::make_unique<tvtest::ui::RecordingTextSink>();
    }
    void TearDown() override
    {
        if (L)
            tvtest::closeLuaState(L);
        texts.reset();
        engine.reset();
        fonts.reset();
        WindowTest::TearDown();
    }
    void openLua(const std::function<void(paLuaTableScope&)>& registrations)
    {
        L = tvtest::openLuaState([&](paLuaTableScope& scope) {
            luaRegisterVec4(scope);
            luaRunClassRegistration(scope, g_CTexture2Registration);
            registrations(scope);
        });
        engine->push(L);
        lua_setglobal(L, "engine");
        luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&engine->aide()));
        lua_setglobal(L, "aide");
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
    tvtest::ui::RecordingDrawAide& aide() { return engine->aide(); }
    CEngineServices* services() { return engine->engine(); }

    std::unique_ptr<tvtest::ui::TestFonts> fonts;
    std::unique_ptr<tvtest::ui::EngineDouble> engine;
    std::unique_ptr<tvtest::ui::RecordingTextSink> texts;
    lua_State* L = nullptr;
};

} // namespace tabletest
