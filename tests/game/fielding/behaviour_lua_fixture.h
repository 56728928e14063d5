#pragma once
// A game-state script fixture with the flowchart and behaviour table pools
// bound (their registration is the root's, not the list's); the controller
// registry goes with the test.
#include "game/sim/actions/CFlowchartPool.h"
#include "game/sim/objects/CController.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

namespace behaviourtest {

class BehaviourLuaTest : public tvtest::SimStateLuaTest {
protected:
    void SetUp() override
    {
        tvtest::SimStateLuaTest::SetUp();
        lua_getglobal(L, "native");
        {
            paLuaTableScope scope(L);
            luaRegisterFlowchartPools(scope);
        }
        lua_settop(L, 0);
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    }
    void TearDown() override
    {
        CController::destroyRegistry();
        tvtest::SimStateLuaTest::TearDown();
    }
};

} // namespace behaviourtest
