#pragma once
// A bare Lua state with the bridge's registries and an empty global table
// `native` left on the stack, ready for registrations through a scope:
//     lua_State* L = tvtest::newBridgeState();
//     { paLuaTableScope scope(L); register...(scope); }   // pops `native`
// and globalObject, a global's native object.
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

// The native object of the global's value as a T (a bound class), or null.
template <class T>
T* globalObject(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    T* object = static_cast<T*>(luaToClassInstance(L, paLuaClassOf<T>::info(), -1));
    lua_settop(L, -2);
    return object;
}

} // namespace tvtest
