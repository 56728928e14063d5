#pragma once
// The tests' Lua state without GoogleTest, for benchmarks too: a bridge
// state with the standard libraries and a global table `native` that
// registrations fill (openLuaState), served again (serveLuaState) and
// closed (closeLuaState), and a global's native object (globalObject).
// lua_state.h adds the owning LuaState and the fixture LuaStateTest.
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <lua.hpp>

namespace tvtest {

// A bare bridge state with an empty global table `native` left on the
// stack (a scope over it pops it): openLuaState's first step.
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

// A state with the registrations run into `native`, in order, and the stack
// left empty; closeLuaState closes it (finalisers run) and clears the
// current state. LuaState and LuaStateTest own one.
template <class... Registrations>
lua_State* openLuaState(Registrations&&... registrations)
{
    lua_State* L = newBridgeState();
    {
        paLuaTableScope scope(L);
        (registrations(scope), ...);
    }
    return L;
}

// Serves a state kept for a whole program as the current one again: a test
// that opened and closed a state of its own since left no bridge context
// served.
inline lua_State* serveLuaState(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "paLuaBridgeState");
    g_luaBridgeState = static_cast<paLuaBridgeState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    currentLuaState = L;
    return L;
}

inline void closeLuaState(lua_State*& L)
{
    if (!L)
        return;
    luaCloseBridgedState(L);
    L = nullptr;
    currentLuaState = nullptr;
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
