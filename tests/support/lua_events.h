#pragma once
// Test scripts record what happened by appending texts to the global table
// `events`; fixtures reset it and read it back.
#include <lua.hpp>

#include <string>
#include <vector>

namespace tvtest {

inline void resetLuaEvents(lua_State* L)
{
    lua_newtable(L);
    lua_setglobal(L, "events");
}

// The texts of `events` in order, up to the first nil; empty when it is not a table.
inline std::vector<std::string> luaEvents(lua_State* L)
{
    std::vector<std::string> out;
    lua_getglobal(L, "events");
    for (int i = 1; lua_istable(L, -1); ++i) {
        lua_rawgeti(L, -1, i);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        const char* text = lua_tostring(L, -1);
        out.push_back(text ? text : "");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
}

} // namespace tvtest
