#pragma once
// The task that moves the real ball and everything it meets: the whole
// physics world in fixed steps up to a target time. The last step before the
// target may be partial: it is published in the result state but never
// committed, so the next update starts again from the last full step and the
// physics is always a sequence of equal steps, whatever the display's rate.
//
// The ball object seeds it from the current disposal's physics state and
// moves its target every frame; its contact listener collects the collision
// events the scripts judge.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/scene/CPhysicsTask.h"
#include "game/physics/flight/CSimulationContactListener.h"

#include <cstdint>

struct CPhysicsSceneParams;
class CBallObject;
class paPhysicsStateRecorder;
class paPitchEnvironment;
class paTextSink;

class CPhysicsSimulationTask final : public CPhysicsTask {
public:
    static constexpr int64_t kMaxFrameRate = 1000000;
    enum DebugFlags : uint32_t { DEBUG_DRAW_WORLD = 1, DEBUG_DRAW_BALL = 2 };

    // Whether a frame rate gives a step of at least 1 µs (scripts are
    // refused otherwise).
    static bool isValidFrameRate(double rate) { return rate > 0.0 && rate <= double(kMaxFrameRate); }
    // Native contract: a valid frame rate and the parameters, which outlive
    // the task.
    CPhysicsSimulationTask(double frameRate, const CPhysicsSceneParams* params);
    ~CPhysicsSimulationTask() override;

    // Restarts from the state; without an environment the pitch has no wear
    // and no cracks. The task keeps its own copy of the environment.
    void initPhysicsState(const CPhysicsState& state, const paPitchEnvironment* environment);
    void advanceToTime(Time target) { m_targetTime = target; }
    // Empties the event list and the active contacts.
    void resetEvents() { m_listener.resetEvents(); }

    bool beginStep(CPhysicsScene* scene, float* dt) override;
    void step(CPhysicsScene* scene, float dt) override;
    void endStep(CPhysicsScene* scene) override;
    void finish(CPhysicsScene* scene) override;

    // The state at the last step taken, full or partial.
    const CPhysicsState& physicsState() const { return m_result; }
    CPhysicsState& physicsStateRecord() { return m_result; }
    // The state at the last committed step.
    const CPhysicsState& committedState() const { return m_stepState; }
    CSimulationContactListener& listener() { return m_listener; }
    int64_t stepLength() const { return m_stepLength; }
    Time targetTime() const { return m_targetTime; }

    // None of these is owned.
    void setLogSink(paTextSink* sink) { m_log = sink; }
    // The ball object whose log and recorder the task holds. The collector
    // may finalise the two in either order, so the first to go unlinks the
    // other.
    CBallObject* lender() const { return m_lender; }
    void setLender(CBallObject* ball) { m_lender = ball; }
    void setReplayRecorder(paPhysicsStateRecorder* recorder);
    void setDebugFlags(uint32_t flags) { m_debugFlags = flags; }
    uint32_t debugFlags() const { return m_debugFlags; }
    // While the ball object holds the ball still it meets nothing.
    void setBallFrozen(bool frozen) { m_mask = frozen ? 0u : paPhysicsMasks::kSimulatedBall; }

private:
    void setBallRadius(CPhysicsScene* scene, float radius);

    CSimulationContactListener m_listener;
    paPitchEnvironment* m_environment = nullptr; // owned copy
    paTextSink* m_log = nullptr;
    paPhysicsStateRecorder* m_recorder = nullptr;
    CBallObject* m_lender = nullptr;
    Time m_stepEnd;
    Time m_targetTime;
    int64_t m_stepLength;
    bool m_firstStep = false;
    CPhysicsState m_stepState;
    CPhysicsState m_result;
    uint32_t m_mask = paPhysicsMasks::kSimulatedBall;
    float m_savedRadius = 0.0f;
    uint32_t m_debugFlags = 0;
};

PA_LUA_CLASS(CPhysicsSimulationTask, g_CPhysicsSimulationTaskClassInfo);

// The frame rate a script gives at the index: a number isValidFrameRate
// accepts, else the Lua error "<caller>: the frame rate must be ...".
double luaCheckFrameRate(lua_State* L, int index, const char* caller);
extern int32_t g_CPhysicsSimulationTaskRegistration;
// "CPhysicsSimulationTask"(frameRate, params), a CPhysicsTask: a frame rate
// that is not above 0 and at most 1,000,000 is an error.
void luaRegisterCPhysicsSimulationTask(paLuaTableScope& scope);
