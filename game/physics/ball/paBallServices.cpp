#include "game/physics/ball/paBallServices.h"

#include <lua.hpp>

namespace {

// The registry key: the address of this byte.
const char kBallServicesKey = 0;

} // namespace

void luaSetBallServices(lua_State* L, const paBallServices& services)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kBallServicesKey));
    *static_cast<paBallServices*>(lua_newuserdata(L, sizeof(paBallServices))) = services;
    lua_rawset(L, LUA_REGISTRYINDEX);
}

paBallServices luaBallServices(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kBallServicesKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    paBallServices services;
    if (const void* stored = lua_touserdata(L, -1))
        services = *static_cast<const paBallServices*>(stored);
    lua_pop(L, 1);
    return services;
}
