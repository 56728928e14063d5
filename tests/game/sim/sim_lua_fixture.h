#pragma once
// A bare bridge state with every registration of the list run, for the
// simulation classes' script tests.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace tvtest {

class SimLuaTest : public LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunAllClassRegistrations(scope);
        // The registration root's, not the list's.
        luaRegisterCIdManager(scope);
        luaRegisterCIdListBase(scope);
        luaRegisterBitMasks(scope);
        luaRegisterVec2(scope);
        luaRegisterTime(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        ASSERT_EQ(loadLuaChecks(L), "");
        ASSERT_EQ(runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    }
};

// With a game-state block as the global "state".
class SimStateLuaTest : public SimLuaTest {
protected:
    void SetUp() override
    {
        SimLuaTest::SetUp();
        state = new CGameEntityManager();
        luaPushObjectHandle(L, state);
        lua_setglobal(L, "state");
    }
    void TearDown() override
    {
        delete state;
        SimLuaTest::TearDown();
    }

    CGameEntityManager* state = nullptr;
};

} // namespace tvtest
