#pragma once
// A bridge state with every registration of the list run, for the
// characters' script tests; the natives are also globals.
#include "engine/core/math/geometry/CRange.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace tvtest {

class CharactersLuaTest : public LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunAllClassRegistrations(scope);
        // The registration root's, not the list's.
        luaRegisterVec2(scope);
        luaRegisterVec3(scope);
        luaRegisterVec4(scope);
        luaRegisterTime(scope);
        luaRegisterCRange(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        ASSERT_EQ(loadLuaChecks(L), "");
        ASSERT_EQ(runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    }
};

} // namespace tvtest
