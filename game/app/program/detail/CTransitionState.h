#pragma once
// The engine state scripts put between two states (front end and match): it
// lets outstanding asynchronous work finish, collects the Lua garbage
// completely, optionally stops on a memory inspection screen, and then
// enters the next state with the argument tables it was entered with.
//
// Stages, one unit of work per update: 0 wait until nothing is busy; 1 Lua
// collection steps until one frees nothing; 2 and 3 full collections; 4 the
// inspection screen (only with "transitionInput"); 5 the change of state.
#include "game/app/states/CState.h"

#include <cstdint>

class CTransitionState : public CState {
public:
    enum : int32_t {
        kStageWaitForIdle = 0,
        kStageGcSteps = 1,
        kStageFullGc = 2,
        kStageSecondFullGc = 3,
        kStageInspect = 4,
        kStageChange = 5,
    };
    static constexpr int32_t kGcStepSize = 256;

    // Takes a use of next and starts an allocation checkpoint.
    explicit CTransitionState(CState* next);
    // Releases the argument tables and drops the use of the next state.
    ~CTransitionState() override;

    const paLuaClassInfo* getClassInfo() const override;
    void enter(CStateMachine* machine, CGameEngine* engine, Time time, const paLuaRef& argumentsA,
               const paLuaRef& argumentsB) override;
    void update(CStateMachine* machine, CGameEngine* engine, Time time, float dt) override;
    bool canRunInInnerStateMachine() const override { return true; }

private:
    friend class CTransitionStateTestPeer; // what only tests read
    bool anythingBusy(CGameEngine* engine) const;
    void inspect(CGameEngine* engine);
    void changeToNext(CStateMachine* machine, CGameEngine* engine, Time time);

    CState* m_next;
    paLuaRef m_argumentsA;
    paLuaRef m_argumentsB;
    int32_t m_dumpCheckpoint = 0;
    int32_t m_startCheckpoint;
    int32_t m_stage = kStageWaitForIdle;
    bool m_transitionInput = false;
};
PA_LUA_CLASS(CTransitionState, g_CTransitionStateClassInfo);

// Makes the names the game looks up all the time permanent interned strings,
// once per process; the init thread calls it at start-up.
void internStartupNames();

// CTransitionState(nextState) with enter, exit and update.
void luaRegisterCTransitionState(paLuaTableScope& scope);
extern int32_t g_CTransitionStateRegistration;
