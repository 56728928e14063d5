#include "game/app/states/CState.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"
#include "game/app/states/CGameEngine.h"

paLuaClassInfo g_CStateClassInfo;
paLuaClassInfo g_CLuaStateClassInfo;
paLuaClassInfo g_CStateMachineClassInfo;

PA_LUA_REGISTRATION(luaRegisterCState, g_CStateRegistration);
PA_LUA_REGISTRATION(luaRegisterCLuaState, g_CLuaStateRegistration);
PA_LUA_REGISTRATION(luaRegisterCStateMachine, g_CStateMachineRegistration);

// ---- CState -----------------------------------------------------------------------------

const paLuaClassInfo* CState::getClassInfo() const { return &g_CStateClassInfo; }

void CState::enter(CStateMachine*, CGameEngine*, Time, const paLuaRef&, const paLuaRef&) {}

void CState::exit(CGameEngine*, bool) {}

void CState::update(CStateMachine*, CGameEngine*, Time, float) {}

// ---- CLuaState --------------------------------------------------------------------------

namespace {

// Pushes the function `name` of the state's Lua object and the object after
// it; false, with nothing pushed, when the object has no such function. The
// bound method of the same name (reached through a class that derives from
// CLuaState) would only call back here, so it counts as none.
bool pushLuaMethod(CLuaState* state, lua_State* L, const char* name)
{
    const int top = lua_gettop(L);
    state->push(L);
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_settop(L, top);
        return false;
    }
    lua_getfield(L, -1, name);
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    luaPushClassMetatable(&g_CLuaStateClassInfo, L);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        const bool bound = lua_rawequal(L, -1, -3) != 0;
        lua_settop(L, -3);
        if (bound) {
            lua_settop(L, top);
            return false;
        }
    } else {
        lua_settop(L, -2);
    }
    lua_insert(L, -2);
    return true;
}

void pushTime(lua_State* L, Time time) { g_TimeClassInfo.push(L, &g_TimeClassInfo, &time); }

// State functions running on the native stack now, one inside another. Lua
// runs on the main thread only, so a plain counter serves.
int32_t s_stateCallDepth = 0;

// Calls the state's Lua function `name` on the current Lua state with the
// object and the values pushArguments pushes (it answers how many); nothing
// when there is no current state or the object has no such function.
template <class PushArguments>
void callLuaMethod(CLuaState* state, const char* name, PushArguments pushArguments)
{
    lua_State* L = currentLuaState;
    if (!L)
        return;
    const int top = lua_gettop(L);
    if (!pushLuaMethod(state, L, name))
        return;
    const int count = pushArguments(L);
    // Errors stop at this protected call, so the count is always put back.
    ++s_stateCallDepth;
    paLuaHost::protectedCall(L, 1 + count, 0);
    --s_stateCallDepth;
    lua_settop(L, top);
}

} // namespace

void luaCheckStateNesting(lua_State* L)
{
    if (s_stateCallDepth >= kMaxNestedStateCalls)
        luaL_error(L, "state functions nested %d deep: a state's enter, exit or update changes or runs states "
                      "without end", int(s_stateCallDepth));
}

int luaPushStateMachineReference(lua_State* L, CStateMachine* machine)
{
    if (!machine) {
        lua_pushnil(L);
        return 1;
    }
    newPointerUserdata(L, machine, &g_CStateMachineClassInfo, 0);
    return 1;
}

const paLuaClassInfo* CLuaState::getClassInfo() const { return &g_CLuaStateClassInfo; }

void* CLuaState::operator new(size_t size)
{
    // The heap "lua" when there is one, else the global heap.
    return paAllocObject(size, CMemory::findHeap("lua"), "a Lua state");
}

void CLuaState::enter(CStateMachine* machine, CGameEngine* engine, Time time, const paLuaRef& argumentsA,
                      const paLuaRef& argumentsB)
{
    callLuaMethod(this, "enter", [&](lua_State* L) {
        luaPushStateMachineReference(L, machine);
        luaPushObjectPointer(L, &g_CGameEngineClassInfo, engine);
        pushTime(L, time);
        argumentsA.push(L);
        argumentsB.push(L);
        return 5;
    });
}

void CLuaState::exit(CGameEngine* engine, bool changing)
{
    callLuaMethod(this, "exit", [&](lua_State* L) {
        luaPushObjectPointer(L, &g_CGameEngineClassInfo, engine);
        lua_pushboolean(L, changing);
        return 2;
    });
}

void CLuaState::update(CStateMachine* machine, CGameEngine* engine, Time time, float dt)
{
    callLuaMethod(this, "update", [&](lua_State* L) {
        luaPushStateMachineReference(L, machine);
        luaPushObjectPointer(L, &g_CGameEngineClassInfo, engine);
        pushTime(L, time);
        lua_pushnumber(L, dt);
        return 4;
    });
}

CLuaState* CLuaState::init(const paLuaTable& object)
{
    CLuaState* state = new CLuaState();
    state->bindToTable(object, &g_CLuaStateClassInfo);
    return state;
}

// ---- CStateMachine ----------------------------------------------------------------------

void CStateMachine::changeState(CGameEngine* engine, CState* newState, bool hasNew, Time time,
                                const paLuaRef& argumentsA, const paLuaRef& argumentsB)
{
    CState* old = current;
    if (old) {
        old->exit(engine, hasNew);
        // The exit changed or cleared the machine itself: that later change
        // stands, and the use of `old` is gone with it.
        if (current != old)
            return;
    }
    if (hasNew && newState)
        newState->hold();
    current = hasNew ? newState : nullptr;
    if (old)
        old->drop();
    if (current)
        current->enter(this, engine, time, argumentsA, argumentsB);
}

void CStateMachine::clearState(CGameEngine* engine)
{
    CState* old = current;
    if (!old)
        return;
    old->exit(engine, false);
    if (current != old) // the exit changed or cleared the machine itself
        return;
    current = nullptr;
    old->drop();
}

void CStateMachine::update(CGameEngine* engine, Time time, float dt)
{
    if (current)
        current->update(this, engine, time, dt);
}

// The references are taken once every argument is checked and released
// after the call (paLuaRef arguments).
void luaStateEnter(CState* state, lua_State* L, CStateMachine* machine, CGameEngine* engine, paLuaOptional<Time> time,
                   const paLuaRef& argumentsA, const paLuaRef& argumentsB)
{
    luaCheckStateNesting(L);
    state->enter(machine, engine, time.value, argumentsA, argumentsB);
}

void luaStateExit(CState* state, lua_State* L, CGameEngine* engine, bool changing)
{
    luaCheckStateNesting(L);
    state->exit(engine, changing);
}

void luaStateUpdate(CState* state, lua_State* L, CStateMachine* machine, CGameEngine* engine, Time time, float dt)
{
    luaCheckStateNesting(L);
    state->update(machine, engine, time, dt);
}

namespace {

// changeState(engine [, state] [, time] [, argumentsA] [, argumentsB]): nil clears.
void machineChangeState(CStateMachine* machine, lua_State* L, CGameEngine* engine, paLuaOptional<CState*> state,
                        paLuaOptional<Time> time, const paLuaRef& argumentsA, const paLuaRef& argumentsB)
{
    luaCheckStateNesting(L);
    machine->changeState(engine, state.value, state.present, time.value, argumentsA, argumentsB);
}

void machineClearState(CStateMachine* machine, lua_State* L, CGameEngine* engine)
{
    luaCheckStateNesting(L);
    machine->clearState(engine);
}

void machineUpdate(CStateMachine* machine, lua_State* L, CGameEngine* engine, Time time, float dt)
{
    luaCheckStateNesting(L);
    machine->update(engine, time, dt);
}

} // namespace

void luaRegisterCState(paLuaTableScope& scope) { luaBeginClass<CState>(scope, "CState"); }

void luaRegisterCLuaState(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CStateRegistration);
    luaBeginClass<CLuaState, CState>(scope, "CLuaState")
        .function("init", +[](paLuaTable object) { CLuaState::init(object); })
        .method("enter", &luaStateEnter)
        .method("exit", &luaStateExit)
        .method("update", &luaStateUpdate);
}

void luaRegisterCStateMachine(paLuaTableScope& scope)
{
    luaBeginValueClass<CStateMachine>(scope, "CStateMachine")
        .method("changeState", &machineChangeState)
        .method("clearState", &machineClearState)
        .method("update", &machineUpdate)
        .method("getCurrentState", &CStateMachine::getCurrentState)
        .property("currentState", &CStateMachine::getCurrentState);
}
