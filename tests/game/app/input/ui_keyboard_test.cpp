// The on-screen keyboard task from scripts: complete and successful from the
// start with an empty text; its flags are stored.
#include "engine/core/tasks/CTask.h"
#include "engine/luabind/paLuaBind.h"
#include "game/app/input/CUIKeyboard.h"
#include "game/online/CSystemEventManager.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class UIKeyboardTest : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCUIKeyboard(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        events.clear();
        luaPushObjectPointer(L, &g_CSystemEventManagerClassInfo, &events);
        lua_setglobal(L, "events");
    }
    std::string run(const char* code)
    {
        std::string error;
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }

    CSystemEventManager events;
};

TEST_F(UIKeyboardTest, CompleteAndSuccessfulWithAnEmptyText)
{
    EXPECT_EQ(run(R"(
        local k = native.CUIKeyboard(events, "Name", "Type a name", "Bob", 15)
        assert(k:isComplete())
        assert(k:getStatus() == native.ETaskStatus.success)
        assert(k:getResult() == "")
        k:update(0.1)
        k:kick()
        k:kick(2)
        k:dispose()
        assert(k:isComplete() and k:getResult() == "")
        assert(k:cancel() == true)
        assert(k.isPassword == 0 and k.isNumeric == 0)
        k.isPassword = 1
        k.isNumeric = 1
        assert(k.isPassword == 1 and k.isNumeric == 1)
    )"),
              "");
    CUIKeyboard keyboard(&events, "", "", "", 0);
    const CPANetErrorInfo error = keyboard.getLastError();
    EXPECT_EQ(error.errorCode, 0u);
    EXPECT_EQ(error.nativeErrorCode, 0u);
    EXPECT_TRUE(keyboard.isComplete());
}

TEST_F(UIKeyboardTest, TheFirstArgumentMustBeTheEventManager)
{
    EXPECT_NE(run("native.CUIKeyboard({}, 'a', 'b', 'c', 1)"), "");
    EXPECT_NE(run("native.CUIKeyboard(events, 'a', 'b', 'c', 'many')"), "");
}

} // namespace
