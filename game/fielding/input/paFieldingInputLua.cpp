/*
 * Turns a set of fielding inputs into a Lua table and back, one bit per name in the order of
 * fieldingInputName.
 */
#include "game/fielding/input/paFieldingInputLua.h"

#include "game/fielding/input/EFieldingInput.h"

void luaPushFieldingInputs(lua_State* L, uint8_t inputs)
{
    lua_createtable(L, 0, kFieldingInputCount);
    for (int32_t i = 0; i < kFieldingInputCount; ++i) {
        lua_pushboolean(L, (inputs >> i) & 1);
        lua_setfield(L, -2, fieldingInputName(i));
    }
}

uint8_t luaAddFieldingInputs(lua_State* L, int index, uint8_t inputs)
{
    luaL_checktype(L, index, LUA_TTABLE);
    for (int32_t i = 0; i < kFieldingInputCount; ++i) {
        lua_pushstring(L, fieldingInputName(i));
        // The key just pushed moves a table at a negative index one further down, so -1 is read as
        // -2.
        lua_rawget(L, index < 0 ? index - 1 : index);
        if (lua_toboolean(L, -1) && lua_type(L, -1) == LUA_TBOOLEAN)
            inputs = uint8_t(inputs | (1u << i));
        lua_pop(L, 1);
    }
    return inputs;
}
