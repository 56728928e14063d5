#pragma once
// A ball prediction task: flies the ball ahead of time from a seeded physics
// state in fixed steps, moving only the ball, and appends a sample per step
// and one at every solved contact to a trajectory ring that the fielding jobs
// read meanwhile. It runs the same flight model as the simulation task, so a
// prediction matches the real flight until something it does not solve
// intervenes. Every other body is immovable to it, and only the collider
// kinds in its prediction mask deflect the ball; it still touches stumps and
// bails (whatever the mask), so that its samples can say the ball hit them.
//
// The sample at the end of the task's update is published when the update
// ends (finish), so that readers see the whole horizon.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/scene/CPhysicsTask.h"
#include "game/physics/flight/paBallFlight.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>

class CBallPredictionTask;
class CBallTrajectory;
class paPitchEnvironment;

// The prediction's listener: the ball's contact response for the kinds it
// solves, the on-ground flag for the bounce count, the step's flags, and the
// sample at each solved contact. Produces no events.
class CBallPredictionListener final : public CPhysicsTaskListener {
public:
    explicit CBallPredictionListener(CBallPredictionTask* task) : m_task(task) {}

    uint32_t onContact(paContactPair* pair, int64_t* timeUs) override;
    void afterSolve(paRigidBody* bodyA, paRigidBody* bodyB, paCollisionShape* shapeA, paCollisionShape* shapeB,
                    float* normalImpulse, float* normalVelocity, int64_t* timeUs) override;
    void resetForStep(CPhysicsState* state, Time stepEnd, CPhysicsScene* scene) override;
    void afterStep(CPhysicsState*, bool) override {}
    bool isOnGround() const override { return m_onGround; }
    void reportCrackImpact(const paCrackHit&, float) override {}

    void setEnvironment(const paPitchEnvironment* environment, uint32_t mask)
    {
        m_context.environment = environment;
        m_context.mask = mask;
    }
    uint32_t flags() const { return m_context.flags; }

private:
    paBallContactContext m_context;
    CBallPredictionTask* m_task;
    bool m_onGround = false;
};

class CBallPredictionTask final : public CPhysicsTask {
public:
    // Ground, boundary rope, stadium wall, sight screen and net.
    static constexpr uint32_t DEFAULT_PREDICTION_MASK = 124;
    // The ground alone.
    static constexpr uint32_t CHEAP_PREDICTION_MASK = 4;
    // Stumps and bails, added for an extended prediction.
    static constexpr uint32_t EXTENDED_PREDICTION_MASK = 3072;
    // The kinds the ball always touches, to flag them.
    static constexpr uint32_t kTouchedKinds = 3072;

    // Native contract: a valid frame rate (CPhysicsSimulationTask::isValidFrameRate).
    explicit CBallPredictionTask(double frameRate);
    ~CBallPredictionTask() override;

    // Restarts from the state: the trajectory drops every sample from the
    // state's time less 1 µs. Neither the trajectory nor the environment is
    // owned; the task flies with its own copy of the environment (none: no
    // wear, no cracks). The target horizon stays.
    void initPhysicsState(const CPhysicsState& state, CGuid disposalId, CBallTrajectory* trajectory,
                          const paPitchEnvironment* environment, uint32_t mask);
    void setTargetHorizon(Time horizon) { m_horizon = horizon; }

    bool beginStep(CPhysicsScene* scene, float* dt) override;
    void step(CPhysicsScene* scene, float dt) override;
    void endStep(CPhysicsScene* scene) override;
    // Publishes the newest sample.
    void finish(CPhysicsScene* scene) override;

    // Appends a sample of the ball body's pose with the accumulated flags and
    // these; false when the ring dropped it.
    bool appendBallSample(Time t, uint32_t flags);

    Time targetHorizon() const { return m_horizon; }
    // The time of the last step taken (the seed's time before any).
    Time simulatedTime() const { return m_previous; }
    Time seedTime() const { return m_seedTime; }
    int64_t stepLength() const { return m_stepLength; }
    uint32_t mask() const { return m_mask; }
    uint32_t accumulatedFlags() const { return m_flags; }
    // Null once the ring ended (its ball disposed or re-initialised, its
    // block freed): the task then stops.
    CBallTrajectory* trajectory() const { return m_trajectory.get(); }
    const CPhysicsState& physicsState() const { return m_state; }
    // The scene of the step in progress.
    CPhysicsScene* scene() const { return m_scene; }

private:
    CBallPredictionListener m_listener;
    paPitchEnvironment* m_environment = nullptr; // owned copy
    // Watched, not owned: the ring may belong to a ball or sit in a
    // game-state block that moves.
    paLuaWatched<CBallTrajectory> m_trajectory;
    // The ring's bytes when it was handed over: a header that no longer fits
    // them (a kernel may have written it) stops the task's writes.
    int32_t m_trajectoryRoom = 0;
    bool ringFits() const;
    CPhysicsState m_state;
    CGuid m_disposalId;
    Time m_seedTime;
    Time m_previous;
    Time m_next;
    int64_t m_stepLength;
    Time m_horizon;
    uint32_t m_mask = DEFAULT_PREDICTION_MASK;
    uint32_t m_flags = 0;
    CPhysicsScene* m_scene = nullptr;
    // The scene's other bodies hold the state's poses: within one update
    // only the ball moves, so later steps load and save the ball alone.
    bool m_sceneLoaded = false;
};

PA_LUA_CLASS(CBallPredictionTask, g_CBallPredictionTaskClassInfo);
extern int32_t g_CBallPredictionTaskRegistration;
// "CBallPredictionTask"(frameRate), a CPhysicsTask: a frame rate that is not
// above 0 and at most 1,000,000 is an error.
void luaRegisterCBallPredictionTask(paLuaTableScope& scope);
