#pragma once
// A bare Lua state with the bridge's registries and an empty global table
// `native` left on the stack, ready for registrations through a scope:
//     lua_State* L = tvtest::newBridgeState();
//     { paLuaTableScope scope(L); register...(scope); }   // pops `native`
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <lua.hpp>

namespace tvtest {

inline lua_State* newBridgeState()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaCreateBridgeRegistries(L);
    luaCreateBoundTypeRegistry(L);
    currentLuaState = L;
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "native");
    return L;
}

} // namespace tvtest
