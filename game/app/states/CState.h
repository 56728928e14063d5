#pragma once
// Engine states: the game is a sequence of them (front end, match,
// transition, ...), exactly one current at a time and ticked once a frame.
// CState is the base; CLuaState forwards enter, exit and update to functions
// of those names in its Lua object; CStateMachine holds the current state.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaMarshal.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaTable.h"

#include <cstddef>
#include <cstdint>

class CGameEngine;
struct CStateMachine;

// Holders keep a state through hold() and drop(): the first use makes its Lua
// value strong, dropping the last makes it weak and destroys a state that has
// no Lua value.
class CState : public paLuaRefCountedHandle {
public:
    CState() : paLuaRefCountedHandle(this) {}

    // The descriptor of the state's bound class.
    virtual const paLuaClassInfo* getClassInfo() const;
    // argumentsA and argumentsB are Lua tables (or none) owned by the caller.
    virtual void enter(CStateMachine* machine, CGameEngine* engine, Time time, const paLuaRef& argumentsA,
                       const paLuaRef& argumentsB);
    // changing: another state follows.
    virtual void exit(CGameEngine* engine, bool changing);
    virtual void update(CStateMachine* machine, CGameEngine* engine, Time time, float dt);
    // Whether the state may run inside another state's inner state machine.
    virtual bool canRunInInnerStateMachine() const { return false; }

    const paLuaClassInfo* pushClassTable(lua_State* L) override { return luaPushHandleClassTable(L, getClassInfo()); }
};

// A state defined by a script. Its native part lives in the heap "lua".
class CLuaState : public CState {
public:
    const paLuaClassInfo* getClassInfo() const override;
    void enter(CStateMachine* machine, CGameEngine* engine, Time time, const paLuaRef& argumentsA,
               const paLuaRef& argumentsB) override;
    void exit(CGameEngine* engine, bool changing) override;
    void update(CStateMachine* machine, CGameEngine* engine, Time time, float dt) override;

    // Attaches a new native part to the Lua table `object`, which becomes the
    // state's Lua object (CLuaState.init in scripts).
    static CLuaState* init(const paLuaTable& object);

    static void* operator new(size_t size);
    static void* operator new(size_t, void* where) { return where; }
    using CState::operator delete;
};

// Holds the current state (with one use of it) or none.
struct CStateMachine {
    CState* current = nullptr;

    // Exits the current state (changing = hasNew), takes a use of the new
    // one, drops the old one's use (which may destroy it) and enters the new
    // one. Without hasNew no state is left.
    void changeState(CGameEngine* engine, CState* newState, bool hasNew, Time time, const paLuaRef& argumentsA,
                     const paLuaRef& argumentsB);
    // Exits the current state (changing false) and drops it.
    void clearState(CGameEngine* engine);
    void update(CGameEngine* engine, Time time, float dt);
    CState* getCurrentState() const { return current; }
};

PA_LUA_CLASS(CState, g_CStateClassInfo);
PA_LUA_CLASS(CLuaState, g_CLuaStateClassInfo);
PA_LUA_VALUE_CLASS(CStateMachine, g_CStateMachineClassInfo);

// State functions may change or run states, but only so many inside one
// another: a state that changes to itself from its own enter would otherwise
// use up the native stack. Scripts that go deeper get a Lua error from
// luaCheckStateNesting, which every state entry point bound to Lua calls
// first; native callers keep to the limit by design.
constexpr int32_t kMaxNestedStateCalls = 32;
void luaCheckStateNesting(lua_State* L);

// The Lua methods enter, exit and update of the bound state classes: the
// nesting check, then the state's own.
void luaStateEnter(CState* state, lua_State* L, CStateMachine* machine, CGameEngine* engine, paLuaOptional<Time> time,
                   const paLuaRef& argumentsA, const paLuaRef& argumentsB);
void luaStateExit(CState* state, lua_State* L, CGameEngine* engine, bool changing);
void luaStateUpdate(CState* state, lua_State* L, CStateMachine* machine, CGameEngine* engine, Time time, float dt);

// Pushes the machine itself (not a copy), so that changes made through it
// from Lua reach the owner's machine.
int luaPushStateMachineReference(lua_State* L, CStateMachine* machine);

// On the registration list: CState, then CLuaState (init, enter, exit,
// update) and CStateMachine (changeState, clearState, update,
// getCurrentState, property currentState).
void luaRegisterCState(paLuaTableScope& scope);
void luaRegisterCLuaState(paLuaTableScope& scope);
void luaRegisterCStateMachine(paLuaTableScope& scope);
extern int32_t g_CStateRegistration;
extern int32_t g_CLuaStateRegistration;
extern int32_t g_CStateMachineRegistration;
