/*
 * Translates fielding inputs between indices, names, bit masks and Lua tables, all through the one
 * name array, whose order fixes the bit order.
 */
#include "game/fielding/input/EFieldingInput.h"

#include <lua.hpp>

#include <cstring>

namespace {

const char* const kFieldingInputNames[kFieldingInputCount] = {"DiveForward", "DiveLeft", "DiveRight",
                                                              "TapOrStopBall", "Slide", "Reflex"};

} // namespace

const char* fieldingInputName(int32_t index)
{
    return index >= 0 && index < kFieldingInputCount ? kFieldingInputNames[index] : "";
}

uint8_t fieldingInputBit(const char* name)
{
    // The match is exact and case-sensitive: "Slide" at index 4 gives 16, an unknown name 0.
    for (int32_t i = 0; i < kFieldingInputCount; ++i)
        if (strcmp(name, kFieldingInputNames[i]) == 0)
            return uint8_t(1u << i);
    return 0;
}

// Leaves a new table on the stack with every name present, false where the bit is clear.
void luaPushFieldingInputs(lua_State* L, uint32_t bits)
{
    lua_createtable(L, 0, kFieldingInputCount);
    for (int32_t i = 0; i < kFieldingInputCount; ++i) {
        lua_pushboolean(L, (bits >> i) & 1u);
        lua_setfield(L, -2, kFieldingInputNames[i]);
    }
}

uint32_t luaAddFieldingInputs(lua_State* L, int table, uint32_t bits)
{
    // Made absolute because the pushes below would shift a relative index; pseudo-indices stay as
    // they are.
    if (table < 0 && table > LUA_REGISTRYINDEX)
        table = lua_gettop(L) + table + 1;
    for (int32_t i = 0; i < kFieldingInputCount; ++i) {
        lua_pushstring(L, kFieldingInputNames[i]);
        lua_rawget(L, table);
        // Bits are only added: 1 with Slide true gives 17, and a false entry clears nothing.
        if (lua_toboolean(L, -1))
            bits |= 1u << i;
        lua_settop(L, -2);
    }
    return bits;
}
