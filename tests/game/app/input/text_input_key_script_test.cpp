// The text input fed by the real key path: keys typed on the headless
// window, the main loop's key events, the script keyboard as the engine's
// "keyboard" text events, then the widget's input pass from a script. One
// table of passes, each typed and pumped before the script's call.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/paWindow.h"
#include "engine/ui/options/CTextInputWidget.h"
#include "engine/ui/options/paTextEventSource.h"
#include "engine/ui/testing/RecordingDrawAide.h"
#include "game/app/input/CLuaKeyboard.h"
#include "game/app/input/paKeyEventBuffer.h"
#include "game/app/program/WinMain.h"
#include "platform/win/keyboard.h"
#include "platform/win/win_testing.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wt = plat::win::testing;
namespace vk = plat::win::vk;

namespace {

// Typed text, or a key pressed (vk when text is null).
struct Typed {
    const char* text;
    uint32_t key;
};

class TextInput : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec4(scope); // the class's colour constants are vec4s
        luaRunClassRegistration(scope, g_CEngineServicesRegistration);
        luaRegisterCTextInputWidget(scope);
    }
    void SetUp() override
    {
        wt::reset();
        LuaStateTest::SetUp();
        ASSERT_TRUE(window.create("D3DWindow", 640, 360));
        keyboard.setEventSource(&keys);
        engine.setService<paTextEventSource>(&keyboard);
        engine.setService("fontRenderer", fonts.renderer());
        luaPushObjectPointer(L, &g_CEngineServicesClassInfo, &engine);
        lua_setglobal(L, "engine");
        luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&aide));
        lua_setglobal(L, "aide");
        ASSERT_EQ(tvtest::runLua(L, "t = native.CTextInputWidget(aide)"), "");
    }
    void TearDown() override
    {
        LuaStateTest::TearDown();
        wt::reset();
    }
    void type(const std::vector<Typed>& typed)
    {
        keys.clearEvents();
        for (const Typed& t : typed) {
            if (t.text)
                ASSERT_TRUE(wt::typeText(t.text)) << t.text;
            else
                wt::keyPress(t.key);
        }
        pumpWindowMessages(&keys);
    }

    paWindow window;
    paKeyEventBuffer keys;
    CLuaKeyboard keyboard;
    CEngineServices engine;
    tvtest::ui::TestFonts fonts;
    tvtest::ui::RecordingDrawAide aide;
};

TEST_F(TextInput, KeyScript)
{
    struct Pass {
        const char* what;
        const char* start; // a script call that starts editing, or null
        std::vector<Typed> typed;
        bool seen, changed;
        const char* text;
        const char* accept; // "" for nil
        int32_t caret;
    };
    const char* name = "t:setActiveTextInput('', 3, true, false, false, false, false)";
    const char* digits = "t:setActiveTextInput('', 8, true, false, false, true, false)";
    const char* upper = "t:setActiveTextInput('', 8, true, true, false, false, true)";
    const char* password = "t:setActiveTextInput('', 8, true, false, true, false, false)";
    const Pass passes[] = {
        {"three letters", name, {{"abc", 0}}, true, true, "abc", "", 3},
        {"a fourth is refused", nullptr, {{"d", 0}}, true, false, "abc", "", 3},
        {"a refused hash uses no length", name, {{"a#b", 0}}, true, true, "ab", "", 2},
        {"backspace", nullptr, {{nullptr, vk::Back}}, true, true, "a", "", 1},
        {"delete at the end", nullptr, {{nullptr, vk::Delete}}, true, false, "a", "", 1},
        {"backspace at 0", nullptr, {{nullptr, vk::Left}, {nullptr, vk::Back}}, true, false, "a", "", 0},
        {"enter, not yet reported", nullptr, {{nullptr, vk::Return}}, false, false, "a", "", 0},
        {"enter reported once it stops", nullptr, {}, false, false, "a", "enter", 0},
        {"then no longer", nullptr, {}, false, false, "a", "", 0},
        {"digits only", digits, {{"x7", 0}}, true, true, "7", "", 1},
        {"forced upper, the at sign refused", upper, {{"ab@", 0}}, true, false, "AB", "", 2},
        {"a password", password, {{"pass", 0}, {nullptr, vk::Left}}, true, true, "pass", "", 3},
    };
    lua_getglobal(L, "t");
    const auto* widget = static_cast<const CTextInputWidget*>(luaToClassInstance(L, &g_CTextInputWidgetClassInfo, -1));
    lua_pop(L, 1);
    ASSERT_NE(widget, nullptr);
    for (const Pass& p : passes) {
        if (p.start)
            ASSERT_EQ(tvtest::runLua(L, p.start), "") << p.what;
        type(p.typed);
        ASSERT_EQ(tvtest::runLua(L, "seen, changed, text, accept, cancel = t:updateTextInput(engine)"), "") << p.what;
        EXPECT_EQ(tvtest::evalLua(L, "seen"), p.seen ? "true" : "false") << p.what;
        EXPECT_EQ(tvtest::evalLua(L, "changed"), p.changed ? "true" : "false") << p.what;
        EXPECT_EQ(tvtest::evalLua(L, "text"), p.text) << p.what;
        EXPECT_EQ(tvtest::evalLua(L, "accept"), *p.accept ? p.accept : "nil") << p.what;
        EXPECT_EQ(tvtest::evalLua(L, "cancel"), "nil") << p.what;
        EXPECT_EQ(tvtest::evalLua(L, "t.text"), p.text) << p.what;
        EXPECT_EQ(widget->getCaret(), p.caret) << p.what;
    }

    // The password shows as asterisks (where the caret sits among them: the
    // widget tests' DrawsBoxTextAndCaretAfterAFlush).
    tvtest::ui::RecordingTextSink sink;
    ASSERT_EQ(tvtest::runLua(L, "t.x = 100; t.y = 50; t.w = 200; t.h = 30; t:update(engine, 0.1)"), "");
    ASSERT_EQ(sink.texts().size(), 1u);
    EXPECT_EQ(sink.texts()[0].text, "****");
}

} // namespace
