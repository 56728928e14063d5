/*
 * Moves point coordinates from Lua tables into flat arrays and blend weights back into Lua tables.
 */
#include "engine/animation/blending/detail/paDelaunayLua.h"

int32_t delaunayReadPoints(lua_State* L, int table, const char* who, int32_t max, double* xy)
{
    luaL_checktype(L, table, LUA_TTABLE);
    int32_t count = 0;
    for (;; ++count) {
        lua_rawgeti(L, table, count + 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return count;
        }
        if (!lua_istable(L, -1))
            luaL_error(L, "%s: point %d is not a table", who, int(count + 1));
        // Entries past max are still counted and must be tables, but their fields are not read.
        if (count < max) {
            const char* names[2] = {"x", "y"};
            for (int32_t j = 0; j < 2; ++j) {
                // Unlike the raw read of the entry, this honours __index, so script code can run
                // here.
                lua_getfield(L, -1, names[j]);
                if (lua_type(L, -1) != LUA_TNUMBER)
                    luaL_error(L, "%s: point %d has no number %s", who, int(count + 1), names[j]);
                xy[2 * count + j] = lua_tonumber(L, -1);
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
}

void delaunayFillResult(lua_State* L, int table, const int32_t corners[3], const float weights[3])
{
    for (int32_t k = 0; k < 3; ++k) {
        lua_pushnumber(L, weights[k]);
        // Pops the weight and sets only this key; entries left from an earlier query stay in the
        // table.
        lua_rawseti(L, table, corners[k]);
    }
}
