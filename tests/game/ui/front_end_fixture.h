#pragma once
// The front-end widgets' fixture: the drawing widgets' fixture with the test
// fonts as the engine's "fontRenderer" (so texts measure), a recording text
// sink, and on request a Lua state with the classes the program registers
// before and through the game widget hub, and the globals "engine", "aide"
// and the fonts "test10" and "test20".
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/ui/CUIShader.h"
#include "game/ui/paGameUIWidgets.h"
#include "tests/engine/ui/widget_fixture.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <memory>
#include <string>
#include <vector>

namespace frontendtest {

class FrontEndTest : public uitest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        fonts = std::make_unique<tvtest::ui::TestFonts>(renderer.get(), &engine->textures());
        services()->setService("fontRenderer", fonts->renderer());
        sink = std::make_unique<tvtest::ui::RecordingTextSink>();
    }
    void TearDown() override
    {
        if (L)
            tvtest::closeLuaState(L);
        L = nullptr;
        sink.reset();
        fonts.reset();
        WidgetTest::TearDown();
    }
    void openHub()
    {
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRegisterVec2(scope);
            luaRegisterVec4(scope);
            luaRegisterCUIShader(scope);
            luaRunAllClassRegistrations(scope);
            registerGameWidgetClasses(scope);
        });
        engine->push(L);
        lua_setglobal(L, "engine");
        luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&engine->aide()));
        lua_setglobal(L, "aide");
        luaPushObjectPointer(L, &g_CFontClassInfo, fonts->test10);
        lua_setglobal(L, "test10");
        luaPushObjectPointer(L, &g_CFontClassInfo, fonts->test20);
        lua_setglobal(L, "test20");
    }
    std::vector<tvtest::ui::RecordedText> texts() const { return sink->texts(); }
    // Starts a new record (the old sink goes first: each puts back the one before it).
    void clearTexts()
    {
        sink.reset();
        sink = std::make_unique<tvtest::ui::RecordingTextSink>();
    }
    // A texture's references now, less the one this look-up takes.
    int32_t refsOf(const char* name)
    {
        CTexture2* t = engine->textures().getByCString(name, 1);
        const int32_t refs = t->getRefCount() - 1;
        t->unload();
        return refs;
    }

    std::unique_ptr<tvtest::ui::TestFonts> fonts;
    std::unique_ptr<tvtest::ui::RecordingTextSink> sink;
};

} // namespace frontendtest
