/*
 * Offers the program's own Lua functions to another module as one constant table of pointers, so
 * that both work on a state with the same Lua code. luaApiTableHolder fills a static holder on its
 * first call and returns the same address each time.
 */
#include "game/app/developer/detail/paLuaApiTable.h"

#include <mutex>

namespace {

// luaL_error takes a format; the library's message is passed on as text.
int errorWithMessage(lua_State* L, const char* message)
{
    return luaL_error(L, "%s", message ? message : "");
}

// The entries are matched to the table's fields by position alone. Swapping two of the same
// signature, such as lua_isnumber and lua_isstring, would still compile but call the wrong
// function.
constexpr paLuaApiTable kTable = {
    &::lua_gc,
    &errorWithMessage,
    &::luaL_where,
    &::luaL_newstate,
    &::luaL_openlibs,
    &::luaL_loadstring,
    &::luaL_loadfile,
    &::luaL_loadbuffer,
    &::lua_atpanic,
    &::lua_pcall,
    &::lua_call,
    &::lua_settable,
    &::lua_setfield,
    &::lua_rawset,
    &::lua_rawseti,
    &::lua_setmetatable,
    &::lua_setfenv,
    &::lua_gettop,
    &::lua_settop,
    &::lua_pushvalue,
    &::lua_remove,
    &::lua_insert,
    &::lua_replace,
    &::lua_checkstack,
    &::lua_gettable,
    &::lua_getfield,
    &::lua_rawget,
    &::lua_rawgeti,
    &::lua_createtable,
    &::lua_newuserdata,
    &::lua_getmetatable,
    &::lua_getfenv,
    &::lua_isnumber,
    &::lua_isstring,
    &::lua_iscfunction,
    &::lua_isuserdata,
    &::lua_type,
    &::lua_typename,
    &::lua_equal,
    &::lua_rawequal,
    &::lua_lessthan,
    &::lua_tonumber,
    &::lua_tointeger,
    &::lua_toboolean,
    &::lua_tolstring,
    &::lua_objlen,
    &::lua_tocfunction,
    &::lua_touserdata,
    &::lua_tothread,
    &::lua_topointer,
    &::lua_pushnil,
    &::lua_pushnumber,
    &::lua_pushinteger,
    &::lua_pushlstring,
    &::lua_pushstring,
    &::lua_pushcclosure,
    &::lua_pushboolean,
    &::lua_pushlightuserdata,
    &::lua_pushthread,
    &::luaL_newmetatable,
    &::luaL_checkudata,
    &::luaL_getmetafield,
    &::lua_error,
    &::lua_next,
    &::luaL_ref,
    &::luaL_unref,
};

paLuaApiTableHolder s_holder = {nullptr, 0};
std::once_flag s_setOnce;

} // namespace

paLuaApiTableHolder* luaApiTableHolder()
{
    // Callers on several threads may arrive together: one fills the holder while the others wait,
    // so none gets it half set.
    std::call_once(s_setOnce, [] {
        s_holder.table = &kTable;
        s_holder.isSet = 1;
    });
    return &s_holder;
}
