#include "game/app/states/detail/CAutotestState.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CAutotestStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAutotestState, g_CAutotestStateRegistration);

CAutotestState::~CAutotestState()
{
    // A script may still hold the inner machine (its state finalised by
    // hand): every later use of it raises.
    luaForgetObjectPointer(&g_CStateMachineClassInfo, &m_dummyEngineStateMachine);
    if (CState* inner = m_dummyEngineStateMachine.current) {
        m_dummyEngineStateMachine.current = nullptr;
        inner->drop();
    }
}

const paLuaClassInfo* CAutotestState::getClassInfo() const { return &g_CAutotestStateClassInfo; }

void CAutotestState::update(CStateMachine* machine, CGameEngine* engine, Time time, float dt)
{
    CState* inner = m_dummyEngineStateMachine.getCurrentState();
    if (inner && inner->canRunInInnerStateMachine())
        m_dummyEngineStateMachine.update(engine, time, dt);
    else
        CLuaState::update(machine, engine, time, dt);
}

CAutotestState* CAutotestState::init(const paLuaTable& object)
{
    CAutotestState* state = new CAutotestState();
    state->bindToTable(object, &g_CAutotestStateClassInfo);
    return state;
}

// Hand-written (a raw property): the machine's userdata must hold this
// state's own Lua value, which only the state can push.
int CAutotestState::luaPushDummyEngineStateMachine(lua_State* L)
{
    // The machine's one userdata (the destructor forgets it) keeps this
    // state's Lua value alive, so a script holding only the machine keeps it.
    luaPushObjectPointer(L, &g_CStateMachineClassInfo, &m_dummyEngineStateMachine);
    lua_createtable(L, 1, 0);
    push(L);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
    return 1;
}

void luaRegisterCAutotestState(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CLuaStateRegistration);
    luaRunClassRegistration(scope, g_CStateMachineRegistration);
    luaBeginClass<CAutotestState, CLuaState>(scope, "CAutotestState")
        .function("init", +[](paLuaTable object) { CAutotestState::init(object); })
        .rawProperty("dummyEngineStateMachine", &CAutotestState::luaPushDummyEngineStateMachine);
}
