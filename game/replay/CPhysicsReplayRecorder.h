#pragma once
// Attaches a script's physics replay system to the physics simulation task
// (and its contact listener): the task records each committed step, and the
// listener each event's moment, through the physics' recorder interface,
// which this adapter forwards to the system's recordSnapshot. The replay sits
// above the physics, so the physics only ever sees the interface.
//
// The system is held as the script's value and found again, live, at every
// record; nothing is recorded without a current Lua state (its ring buffer is
// a script object) or once the system is gone. The adapter must outlive its
// attachment to a task.
#include "game/physics/flight/paPhysicsStateRecorder.h"
#include "game/replay/CReplaySystem.h"

class CPhysicsSimulationTask;
struct lua_State;

class CPhysicsReplayRecorder final : public paPhysicsStateRecorder {
public:
    CPhysicsReplayRecorder() = default;
    CPhysicsReplayRecorder(const CPhysicsReplayRecorder&) = delete;
    CPhysicsReplayRecorder& operator=(const CPhysicsReplayRecorder&) = delete;

    // The CPhysicsReplaySystem at index (nil lets go).
    void assign(lua_State* L, int index) { m_system.assign(L, index); }
    // The task, and its listener, record through this adapter from now on.
    void attachTo(CPhysicsSimulationTask* task);

    void recordPhysicsState(const CPhysicsState& state) override;

private:
    CReplayHeld m_system;
};
