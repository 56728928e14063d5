#pragma once
// The player classes' script state with the root's ellipse and vec4 too,
// which the field's and the runners' records use.
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/paVector.h"
#include "tests/game/players/players_lua_fixture.h"

namespace playertest {

class FieldLuaTest : public PlayersLuaTest {
protected:
    void SetUp() override
    {
        PlayersLuaTest::SetUp();
        lua_getglobal(L, "native");
        {
            paLuaTableScope scope(L);
            luaRegisterCEllipse(scope);
            luaRegisterVec4(scope);
        }
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
    }
};

} // namespace playertest
