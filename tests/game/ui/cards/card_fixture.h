#pragma once
// The match cards' fixture: the headless renderer, the engine double with
// its recording aide, the test fonts as the engine's "fontRenderer", a text
// recorder, and on request a Lua state with every class of the start-up
// list and the globals "engine" and "aide".
#include "engine/core/base/CEngineServices.h"
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/testing/EngineDouble.h"
#include "tests/engine/render/window_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <memory>
#include <string>
#include <vector>

namespace cardtest {

using tvtest::ui::RecordedDraw;
using tvtest::ui::RecordedText;

class CardTest : public windowtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        open(64, 64);
        engine = std::make_unique<tvtest::ui::EngineDouble>(renderer.get());
        fonts = std::make_unique<tvtest::ui::TestFonts>(renderer.get(), &engine->textures());
        engine->engine()->setService("fontRenderer", fonts->renderer());
        sink = std::make_unique<tvtest::ui::RecordingTextSink>();
    }
    void TearDown() override
    {
        if (L)
            tvtest::closeLuaState(L);
        sink.reset();
        fonts.reset();
        engine.reset();
        WindowTest::TearDown();
    }
    void openLua()
    {
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            // The registration root's, not the list's.
            luaRegisterVec2(scope);
            luaRegisterVec4(scope);
            luaRegisterCRectangle(scope);
            luaRunAllClassRegistrations(scope);
        });
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        engine->push(L);
        lua_setglobal(L, "engine");
        luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&aide()));
        lua_setglobal(L, "aide");
        luaPushObjectPointer(L, &g_CFontClassInfo, fonts->test10);
        lua_setglobal(L, "test10");
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
    // A texture of that size that has loaded, with a reference for the caller.
    CTexture2* loaded(const char* name, int32_t width, int32_t height)
    {
        engine->loadedTexture(name, width, height);
        return engine->textures().load(name);
    }
    tvtest::ui::RecordingDrawAide& aide() { return engine->aide(); }
    CEngineServices* services() { return engine->engine(); }
    // What one update drew: quads through the aide, texts through the sink.
    template <class W>
    void draw(W& widget, float dt = 0.0f)
    {
        aide().clear();
        sink->entries.clear();
        widget.update(services(), dt);
    }
    const std::vector<RecordedDraw>& quads() { return aide().draws(); }
    std::vector<RecordedText> texts() { return sink->texts(); }

    std::unique_ptr<tvtest::ui::EngineDouble> engine;
    std::unique_ptr<tvtest::ui::TestFonts> fonts;
    std::unique_ptr<tvtest::ui::RecordingTextSink> sink;
    lua_State* L = nullptr;
};

// A widget made natively, disposed (its textures given back) before it goes.
template <class W>
struct Disposing {
    std::unique_ptr<W> widget;
    explicit Disposing(W* made) : widget(made) {}
    ~Disposing() { widget->dispose(); }
    W* operator->() const { return widget.get(); }
    W& operator*() const { return *widget; }
};

} // namespace cardtest
