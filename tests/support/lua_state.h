#pragma once
// The tests' one Lua state: the bridge's registries, the standard libraries
// and a global table `native` that the test's registrations fill. A test
// says which registrations it needs, and the state closes itself:
//     tvtest::LuaState L(luaRegisterCRGB, luaRegisterTime);   // in a test body
//     class Colour : public tvtest::LuaStateTest {             // a fixture's hook
//         void registerClasses(paLuaTableScope& scope) override { luaRegisterCRGB(scope); }
//     };
// A fixture over another base opens and closes its state with openLuaState
// and closeLuaState. A registration is any callable taking a
// paLuaTableScope&. globalObject reads a global's native object.
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <gtest/gtest.h>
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

class LuaState {
public:
    template <class... Registrations>
    explicit LuaState(Registrations&&... registrations) : m_L(openLuaState(registrations...))
    {
    }
    ~LuaState() { closeLuaState(m_L); }
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // Closes early, where what the state's values point at goes first.
    void close() { closeLuaState(m_L); }

    operator lua_State*() const { return m_L; }

private:
    lua_State* m_L;
};

// A test fixture owning a state: registerClasses, the hook, binds what the
// tests need. A derived SetUp calls this one first; a derived TearDown calls
// this one where the state must close (before what its values point at goes).
class LuaStateTest : public ::testing::Test {
protected:
    virtual void registerClasses(paLuaTableScope&) {}

    void SetUp() override
    {
        L = openLuaState([this](paLuaTableScope& scope) { registerClasses(scope); });
    }
    void TearDown() override { closeLuaState(L); }

    lua_State* L = nullptr;
};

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
