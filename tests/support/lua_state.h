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
// paLuaTableScope&. globalObject reads a global's native object. The state's
// functions without the test classes (for benchmarks) are
// lua_bridge_state.h's.
#include "tests/support/lua_bridge_state.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace tvtest {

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

} // namespace tvtest
