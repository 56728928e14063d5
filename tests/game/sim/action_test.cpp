#include "game/sim/actions/CActionContext.h"
#include "game/sim/actions/CActionFactory.h"
#include "game/sim/actions/CActionName.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/sim/movement_test_command.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

class ActionLua : public tvtest::SimStateLuaTest {
protected:
    void SetUp() override
    {
        tvtest::SimStateLuaTest::SetUp();
        lua_getglobal(L, "native");
        {
            paLuaTableScope scope(L);
            simtest::luaRegisterTestMoveCommand(scope);
        }
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    }
};

TEST_F(ActionLua, ContextsHoldOneActionInTheState)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local context = CActionContext()
        assert(context.guid == nil and context.locked == false)
        assert(select("#", context:getAction(state)) == 0)
        context:clearAction(state)
        local first = {__type_id = 3, n = 1}
        local second = {__type_id = 3, n = 2}
        context:setAction(testGuid(11), first, state)
        assert(context.guid == testGuid(11) and context:getAction(state) == first)
        context:setAction(testGuid(12), second, state)
        assert(context:getAction(state) == second)
    )"), "");
    EXPECT_EQ(state->referenceCount(), 1);
    EXPECT_EQ(tvtest::runLua(L, R"(
        local context = CActionContext()
        context:setAction(testGuid(20), {__type_id = 1}, state)
        -- A table that cannot travel is refused before anything changes.
        expectError(function() context:setAction(testGuid(21), {}, state) end,
                    "Lua pushable must be a registered serialisable object!")
        assert(context.guid == testGuid(20))
        expectError(function() context:setAction(testGuid(0), {__type_id = 1}, state) end, "zero guid")
        context:clearAction(state)
        assert(context.guid == nil)
        context.locked = true
        assert(context.locked)
    )"), "");
    EXPECT_EQ(state->referenceCount(), 1);
}

TEST_F(ActionLua, NamesKeepAtMost32Bytes)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local name = CActionName()
        assert(name.name == "")
        local cases = {
            {string.rep("a", 31), string.rep("a", 31)},
            {string.rep("b", 32), string.rep("b", 32)},
            {string.rep("c", 40), string.rep("c", 32)},
            {"Run", "Run"},
        }
        for _, case in ipairs(cases) do
            name.name = case[1]
            assert(name.name == case[2], name.name)
        end
    )"), "");
}

TEST_F(ActionLua, FactoriesInitialiseActions)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        calls = {}
        factory = CActionFactory(function(name) return {name = name} end,
                                 function(s, id, guid, action) calls[#calls + 1] = {s, id, guid, action} end)
        action = {}
        expectError(function() CActionFactory(1, 2) end)
    )"), "");
    lua_getglobal(L, "factory");
    CActionFactory* factory = static_cast<CActionFactory*>(luaToClassInstance(L, &g_CActionFactoryClassInfo, -1));
    ASSERT_NE(factory, nullptr);
    lua_getglobal(L, "action");
    const int action = lua_gettop(L);
    factory->initialiseAction(L, state, 4, CGuid(9), action);
    factory->initialiseAction(L, state, 128, CGuid(), action);
    lua_settop(L, 0);
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(#calls == 2)
        assert(calls[1][1] == state and calls[1][2] == 4 and calls[1][3] == testGuid(9) and calls[1][4] == action)
        assert(calls[2][2] == nil and calls[2][3] == nil)
    )"), "");
}

} // namespace
