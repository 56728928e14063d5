#include "game/fielding/control/paIdleRequestService.h"

#include <lua.hpp>

namespace {

// Its address is the registry key.
const char kIdleRequestServiceKey = 0;

} // namespace

void luaSetIdleRequestService(lua_State* L, const paIdleRequestService* service)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kIdleRequestServiceKey));
    if (service)
        lua_pushlightuserdata(L, const_cast<paIdleRequestService*>(service));
    else
        lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

const paIdleRequestService* luaIdleRequestService(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kIdleRequestServiceKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const auto* service = static_cast<const paIdleRequestService*>(lua_touserdata(L, -1));
    lua_settop(L, -2);
    return service;
}
