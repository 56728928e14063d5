/*
 * Reads one key of a Lua table into a C++ value, or measures an array, and raises a Lua error on a
 * mismatch. The readers push the key's value, and on nil they restore the stack, leave the output
 * untouched and answer false, so a caller's default survives. pushTable alone leaves its value on
 * the stack, for the caller to pop.
 */
#include "game/characters/appearance/paAppearanceTableRead.h"

#include <cmath>

namespace paAppearanceRead
{

bool integer(lua_State* L, int table, const char* key, lua_Integer lo, lua_Integer hi, const char* what,
             lua_Integer& out)
{
    lua_getfield(L, table, key);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    // The exact type is tested because lua_isnumber would also accept a string such as "12".
    if (lua_type(L, -1) != LUA_TNUMBER)
        luaL_error(L, "%s: \"%s\" must be an integer, not a %s", what, key, luaL_typename(L, -1));
    const lua_Number value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    // The comparisons are false for NaN, so it falls into the error too.
    if (!(value == std::floor(value) && value >= lua_Number(lo) && value <= lua_Number(hi)))
        luaL_error(L, "%s: \"%s\" must be a whole number from %d to %d, not %f", what, key, int(lo), int(hi),
                   double(value));
    // With lo 0 and hi 254, 254.0 arrives here as 254, while 3.5 fails the floor test and 255 the
    // range test.
    out = lua_Integer(value);
    return true;
}

bool boolean(lua_State* L, int table, const char* key, const char* what, bool& out)
{
    lua_getfield(L, table, key);
    const int type = lua_type(L, -1);
    if (type == LUA_TNIL) {
        lua_pop(L, 1);
        return false;
    }
    // Strict on purpose: by Lua's truth rule the number 0 would count as true.
    if (type != LUA_TBOOLEAN)
        luaL_error(L, "%s: \"%s\" must be a boolean, not a %s", what, key, luaL_typename(L, -1));
    out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

bool text(lua_State* L, int table, const char* key, const char* what, const char*& out, size_t& length)
{
    lua_getfield(L, table, key);
    const int type = lua_type(L, -1);
    if (type == LUA_TNIL) {
        lua_pop(L, 1);
        return false;
    }
    if (type != LUA_TSTRING)
        luaL_error(L, "%s: \"%s\" must be a string, not a %s", what, key, luaL_typename(L, -1));
    out = lua_tolstring(L, -1, &length);
    lua_pop(L, 1);
    return true;
}

bool pushTable(lua_State* L, int table, const char* key, const char* what)
{
    lua_getfield(L, table, key);
    const int type = lua_type(L, -1);
    if (type == LUA_TNIL) {
        lua_pop(L, 1);
        return false;
    }
    if (type != LUA_TTABLE)
        luaL_error(L, "%s: \"%s\" must be a table, not a %s", what, key, luaL_typename(L, -1));
    return true;
}

int32_t arrayLength(lua_State* L, int table, int32_t limit, const char* what)
{
    // The length is compared before it is narrowed, so the cast below cannot overflow. In an array
    // with holes it may stop at any border.
    const size_t length = lua_objlen(L, table);
    if (length > size_t(limit))
        luaL_error(L, "%s: %d entries, at most %d allowed", what, int(length > 0x7fffffff ? 0x7fffffff : length),
                   int(limit));
    return int32_t(length);
}

} // namespace paAppearanceRead
