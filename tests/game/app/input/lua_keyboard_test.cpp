// CLuaKeyboard from scripts: event names, peek and consume, key states, with
// events put into the buffer directly and typed on the headless window.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/paWindow.h"
#include "game/app/input/CLuaKeyboard.h"
#include "game/app/input/paKeyEventBuffer.h"
#include "game/app/program/WinMain.h"
#include "game/app/program/detail/CApplication.h"
#include "platform/win/keyboard.h"
#include "platform/win/win_testing.h"
#include "tests/game/app/input/key_event_buffer_test_peer.h"
#include "tests/game/app/input/lua_keyboard_test_peer.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace wt = plat::win::testing;
namespace vk = plat::win::vk;

namespace {

class LuaKeyboardTest : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCLuaKeyboard(scope);
    }
    void SetUp() override
    {
        wt::reset();
        LuaStateTest::SetUp();
        keyboard.setEventSource(&keys);
        luaPushObjectPointer(L, &g_CLuaKeyboardClassInfo, &keyboard);
        lua_setglobal(L, "kb");
        ASSERT_EQ(lua_gettop(L), 0);
    }
    void TearDown() override
    {
        LuaStateTest::TearDown();
        wt::reset();
    }

    // "" on success, else the error.
    std::string run(const char* code)
    {
        std::string error;
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }
    paKeyEventBuffer keys;
    CLuaKeyboard keyboard;
};

TEST_F(LuaKeyboardTest, EventNames)
{
    struct Case {
        int32_t event;
        const char* name;
    };
    const Case cases[] = {
        {'a', "a"},           {'Z', "Z"},         {8, "backspace"},   {9, "tab"},
        {10, "enter"},        {13, "enter"},      {27, "escape"},     {32, "space"},
        {127, "\x7f"},        {233, ""},          {128, ""},          {256 + 37, "left"},
        {256 + 120, "f9"},    {256 + 112, ""},    {256 + 8, ""},      {256 + 160, "lshift"},
    };
    for (const Case& c : cases) {
        keys.clearEvents();
        keys.append(c.event);
        keys.append('x');
        lua_pushstring(L, c.name);
        lua_setglobal(L, "want");
        // Consumed even when nameless: the next event follows.
        EXPECT_EQ(run("assert(kb:peekEvent() == want); assert(kb:consumeEvent() == want);"
                      "assert(kb:consumeEvent() == 'x')"),
                  "")
            << c.event;
        EXPECT_EQ(paKeyEventBufferTestPeer(keys).getEventCount(), 0);
    }
}

TEST_F(LuaKeyboardTest, TypedKeysArriveInOrderAndPeekLeavesThem)
{
    paWindow window;
    ASSERT_TRUE(window.create("D3DWindow", 640, 360));
    ASSERT_TRUE(wt::typeText("a"));
    wt::keyPress(vk::Back);
    wt::keyPress(vk::Return);
    wt::typeCharacter(233);
    wt::keyPress(vk::Left);
    wt::keyPress(vk::F1);
    EXPECT_TRUE(pumpWindowMessages(&keys));
    EXPECT_EQ(run(R"(
        assert(kb:peekEvent() == "a" and kb:peekEvent() == "a")
        local names = {}
        for i = 1, 7 do names[i] = kb:consumeEvent() end
        local want = { "a", "backspace", "enter", "", "left", "", "" }
        for i = 1, 7 do assert(names[i] == want[i], i .. ": " .. names[i]) end
        assert(kb:peekEvent() == "")
    )"),
              "");
}

TEST_F(LuaKeyboardTest, KeyStateByNameOrFirstCharacter)
{
    uint8_t* state = keys.getKeyState();
    state[16] = 0x80; // shift
    state[17] = 0x01; // control: toggled, not down
    state[uint8_t('A')] = 0x81;
    EXPECT_EQ(run(R"(
        assert(kb:getKeyState("shift") == true)
        assert(kb:getKeyState("control") == false)
        assert(kb:getKeyState("lshift") == false)
        assert(kb:getKeyState("A") and kb:getKeyState("Apple"))
        assert(not kb:getKeyState("a"))
        assert(not pcall(kb.getKeyState, kb))
    )"),
              "");
}

TEST_F(LuaKeyboardTest, NamesFromHighOrEmptyBytesIndexOnlyTheKeyStateArray)
{
    uint8_t* state = keys.getKeyState();
    state[200] = 0x00;
    state[0] = 0x80;
    // A first byte of 200 is key 200, not a negative index before the array.
    EXPECT_EQ(run("assert(kb:getKeyState('\\200abc') == false)"), "");
    state[200] = 0x80;
    EXPECT_EQ(run("assert(kb:getKeyState('\\200') == true)"), "");
    EXPECT_EQ(run("assert(kb:getKeyState('\\255') == false and kb:getKeyState('') == true)"), "");
}

TEST_F(LuaKeyboardTest, HeldShiftFromTheWindow)
{
    paWindow window;
    ASSERT_TRUE(window.create("D3DWindow", 640, 360));
    wt::keyDown(vk::Shift);
    EXPECT_TRUE(pumpWindowMessages(&keys));
    EXPECT_EQ(run("assert(kb:getKeyState('shift'))"), "");
    wt::keyUp(vk::Shift);
    EXPECT_TRUE(pumpWindowMessages(&keys));
    keys.readKeyboardState();
    EXPECT_EQ(run("assert(not kb:getKeyState('shift'))"), "");
}

TEST_F(LuaKeyboardTest, WithoutABufferEverythingIsEmpty)
{
    keys.append('q');
    keys.getKeyState()[16] = 0x80;
    keyboard.setEventSource(nullptr);
    EXPECT_EQ(run(R"(
        assert(kb:consumeEvent() == "" and kb:peekEvent() == "")
        assert(kb:getKeyState("shift") == false)
    )"),
              "");
    EXPECT_EQ(paKeyEventBufferTestPeer(keys).getEventCount(), 1);
    EXPECT_NE(run("native.CLuaKeyboard()").find("attempt to call"), std::string::npos);
}

TEST(LuaKeyboardApplication, TheApplicationHandsItEachPassBuffer)
{
    CApplication app;
    paKeyEventBuffer first, second;
    EXPECT_EQ(CLuaKeyboardTestPeer(*app.getKeyboard()).getEventSource(), nullptr);
    app.tick(&first);
    EXPECT_EQ(CLuaKeyboardTestPeer(*app.getKeyboard()).getEventSource(), &first);
    first.append('k');
    EXPECT_STREQ(app.getKeyboard()->peekEvent().c_str(), "k");
    app.tick(&second);
    EXPECT_EQ(CLuaKeyboardTestPeer(*app.getKeyboard()).getEventSource(), &second);
    app.shutdown();
    EXPECT_EQ(CLuaKeyboardTestPeer(*app.getKeyboard()).getEventSource(), nullptr);
}

} // namespace
