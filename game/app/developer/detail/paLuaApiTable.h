#pragma once
// The Lua API handed to the editor library, so that it drives the program's
// Lua state without linking a Lua of its own: a constant table of entry
// points, each forwarding to the LuaJIT function of its name with the same
// arguments and result, in a fixed order that the library indexes.
//
// The holder is one process-wide record: its first word points at the table
// once it has been set on first use, which its second word records.
#include <lua.hpp>

#include <cstdint>

// ORDER: the editor library reads the entries by position.
struct paLuaApiTable {
    decltype(&::lua_gc) lua_gc; // 0
    int (*luaL_error)(lua_State* L, const char* message); // 1: the message only, never a format
    decltype(&::luaL_where) luaL_where; // 2
    decltype(&::luaL_newstate) luaL_newstate; // 3
    decltype(&::luaL_openlibs) luaL_openlibs; // 4
    decltype(&::luaL_loadstring) luaL_loadstring; // 5
    decltype(&::luaL_loadfile) luaL_loadfile; // 6
    decltype(&::luaL_loadbuffer) luaL_loadbuffer; // 7
    decltype(&::lua_atpanic) lua_atpanic; // 8
    decltype(&::lua_pcall) lua_pcall; // 9
    decltype(&::lua_call) lua_call; // 10
    decltype(&::lua_settable) lua_settable; // 11
    decltype(&::lua_setfield) lua_setfield; // 12
    decltype(&::lua_rawset) lua_rawset; // 13
    decltype(&::lua_rawseti) lua_rawseti; // 14
    decltype(&::lua_setmetatable) lua_setmetatable; // 15
    decltype(&::lua_setfenv) lua_setfenv; // 16
    decltype(&::lua_gettop) lua_gettop; // 17
    decltype(&::lua_settop) lua_settop; // 18
    decltype(&::lua_pushvalue) lua_pushvalue; // 19
    decltype(&::lua_remove) lua_remove; // 20
    decltype(&::lua_insert) lua_insert; // 21
    decltype(&::lua_replace) lua_replace; // 22
    decltype(&::lua_checkstack) lua_checkstack; // 23
    decltype(&::lua_gettable) lua_gettable; // 24
    decltype(&::lua_getfield) lua_getfield; // 25
    decltype(&::lua_rawget) lua_rawget; // 26
    decltype(&::lua_rawgeti) lua_rawgeti; // 27
    decltype(&::lua_createtable) lua_createtable; // 28
    decltype(&::lua_newuserdata) lua_newuserdata; // 29
    decltype(&::lua_getmetatable) lua_getmetatable; // 30
    decltype(&::lua_getfenv) lua_getfenv; // 31
    decltype(&::lua_isnumber) lua_isnumber; // 32
    decltype(&::lua_isstring) lua_isstring; // 33
    decltype(&::lua_iscfunction) lua_iscfunction; // 34
    decltype(&::lua_isuserdata) lua_isuserdata; // 35
    decltype(&::lua_type) lua_type; // 36
    decltype(&::lua_typename) lua_typename; // 37
    decltype(&::lua_equal) lua_equal; // 38
    decltype(&::lua_rawequal) lua_rawequal; // 39
    decltype(&::lua_lessthan) lua_lessthan; // 40
    decltype(&::lua_tonumber) lua_tonumber; // 41
    decltype(&::lua_tointeger) lua_tointeger; // 42
    decltype(&::lua_toboolean) lua_toboolean; // 43
    decltype(&::lua_tolstring) lua_tolstring; // 44
    decltype(&::lua_objlen) lua_objlen; // 45
    decltype(&::lua_tocfunction) lua_tocfunction; // 46
    decltype(&::lua_touserdata) lua_touserdata; // 47
    decltype(&::lua_tothread) lua_tothread; // 48
    decltype(&::lua_topointer) lua_topointer; // 49
    decltype(&::lua_pushnil) lua_pushnil; // 50
    decltype(&::lua_pushnumber) lua_pushnumber; // 51
    decltype(&::lua_pushinteger) lua_pushinteger; // 52
    decltype(&::lua_pushlstring) lua_pushlstring; // 53
    decltype(&::lua_pushstring) lua_pushstring; // 54
    decltype(&::lua_pushcclosure) lua_pushcclosure; // 55
    decltype(&::lua_pushboolean) lua_pushboolean; // 56
    decltype(&::lua_pushlightuserdata) lua_pushlightuserdata; // 57
    decltype(&::lua_pushthread) lua_pushthread; // 58
    decltype(&::luaL_newmetatable) luaL_newmetatable; // 59
    decltype(&::luaL_checkudata) luaL_checkudata; // 60
    decltype(&::luaL_getmetafield) luaL_getmetafield; // 61
    decltype(&::lua_error) lua_error; // 62
    decltype(&::lua_next) lua_next; // 63
    decltype(&::luaL_ref) luaL_ref; // 64
    decltype(&::luaL_unref) luaL_unref; // 65
};
static_assert(sizeof(paLuaApiTable) == 66 * sizeof(void*), "66 entries, one pointer each");

struct paLuaApiTableHolder {
    const paLuaApiTable* table;
    uint32_t isSet;
};

// The holder, its table set on the first call.
paLuaApiTableHolder* luaApiTableHolder();
