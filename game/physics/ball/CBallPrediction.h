#pragma once
// The scripts' handle on one asynchronous prediction of the ball's flight: a
// ball prediction task handed to a physics process fills a trajectory from a
// physics state up to a horizon; isDone and isBusy run the completion check,
// which takes the task back once it reached the horizon or filled the ring.
// simulateImmediate runs the same prediction to its end at once.
//
// A submit while busy first takes back and destroys the running task, so no
// task is left stepping without a handle; destroying the handle does the same.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>

class CBallPredictionTask;
class CBallTrajectory;
class CPhysicsProcess;
class CPhysicsScene;
class CPhysicsState;
class paPitchEnvironment;

class CBallPrediction {
public:
    CBallPrediction() = default;
    ~CBallPrediction();
    CBallPrediction(const CBallPrediction&) = delete;
    CBallPrediction& operator=(const CBallPrediction&) = delete;

    // The collider kinds a prediction solves.
    static uint32_t predictionMask(bool cheap, bool extended);

    // Native contracts: a valid frame rate (CPhysicsSimulationTask::isValidFrameRate);
    // the process, trajectory and environment outlive the prediction while it
    // is busy (the environment's cracks shape too; the task copies the rest).
    void submit(CPhysicsProcess* process, double frameRate, const CPhysicsState& state, Time horizon,
                const paPitchEnvironment* environment, bool cheap, CBallTrajectory* trajectory, bool extended,
                int32_t priority);
    // Both run the completion check first.
    bool isDone();
    bool isBusy();
    // Steps, with the same seeding as submit, until the horizon or a full ring.
    static void simulateImmediate(CPhysicsScene* scene, double frameRate, const CPhysicsState& state, Time horizon,
                                  const paPitchEnvironment* environment, bool cheap, CBallTrajectory* trajectory,
                                  bool extended);

    CBallPredictionTask* task() const { return m_task; }
    CBallTrajectory* trajectory() const { return m_trajectory.get(); }

private:
    static void seed(CBallPredictionTask* task, const CPhysicsState& state, Time horizon,
                     const paPitchEnvironment* environment, bool cheap, CBallTrajectory* trajectory, bool extended);
    void dropTask();
    // True when this check found the prediction complete.
    bool checkCompletion();

    CBallPredictionTask* m_task = nullptr;
    bool m_done = false;
    CPhysicsProcess* m_process = nullptr;
    // Watched: the ring may be a ball's or sit in a game-state block.
    paLuaWatched<CBallTrajectory> m_trajectory;
};

PA_LUA_CLASS(CBallPrediction, g_CBallPredictionClassInfo);
extern int32_t g_CBallPredictionRegistration;
// "CBallPrediction"(): submit, isDone, isBusy and the class function
// simulateImmediate; a frame rate that is not above 0 and at most 1,000,000
// is an error.
void luaRegisterCBallPrediction(paLuaTableScope& scope);
