#pragma once
// A bridge state with every registration of the list run and the root's
// value types the player classes use (vectors, Time, CRange, the id
// manager), with `native` copied into the globals.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/math/geometry/CRange.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace playertest {

class PlayersLuaTest : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunAllClassRegistrations(scope);
        luaRegisterCIdManager(scope);
        luaRegisterCIdListBase(scope);
        luaRegisterBitMasks(scope);
        luaRegisterVec2(scope);
        luaRegisterTime(scope);
        luaRegisterCRange(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    }
};

} // namespace playertest
