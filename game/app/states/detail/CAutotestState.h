#pragma once
// The engine state of automated test scripts: a Lua state with a second,
// inner state machine. While the inner machine's current state is one that
// runs inside another (a transition), each update advances it instead of
// the script's own update, so a test can push a transition and let it run
// to its end.
#include "game/app/states/CState.h"

class CAutotestState : public CLuaState {
public:
    // Drops the inner machine's use of its current state (without exiting it).
    ~CAutotestState() override;

    const paLuaClassInfo* getClassInfo() const override;
    void update(CStateMachine* machine, CGameEngine* engine, Time time, float dt) override;

    // Attaches a new native part to the Lua table `object` (CAutotestState.init).
    static CAutotestState* init(const paLuaTable& object);

    // The inner machine itself, kept from outliving this state by its Lua value.
    int luaPushDummyEngineStateMachine(lua_State* L);

private:
    friend class CAutotestStateTestPeer; // what only tests read
    CStateMachine m_dummyEngineStateMachine;
};
PA_LUA_CLASS(CAutotestState, g_CAutotestStateClassInfo);

// CAutotestState.init(t) and the read-only property "dummyEngineStateMachine";
// enter, exit and update come from CLuaState.
void luaRegisterCAutotestState(paLuaTableScope& scope);
extern int32_t g_CAutotestStateRegistration;
