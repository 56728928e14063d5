#include "game/physics/ball/CBallPrediction.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/physics/CPhysicsWorld.h"
#include "game/physics/ball/CBallPredictionTask.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/flight/paPitchEnvironment.h"

#include <lua.hpp>

CBallPrediction::~CBallPrediction() { dropTask(); }

uint32_t CBallPrediction::predictionMask(bool cheap, bool extended)
{
    return (cheap ? CBallPredictionTask::CHEAP_PREDICTION_MASK : CBallPredictionTask::DEFAULT_PREDICTION_MASK) |
           (extended ? CBallPredictionTask::EXTENDED_PREDICTION_MASK : 0u);
}

void CBallPrediction::dropTask()
{
    if (!m_task)
        return;
    CPhysicsProcess::removeTask(m_task);
    delete m_task;
    m_task = nullptr;
}

void CBallPrediction::seed(CBallPredictionTask* task, const CPhysicsState& state, Time horizon,
                           const paPitchEnvironment* environment, bool cheap, CBallTrajectory* trajectory, bool extended)
{
    trajectory->reset(state.ballState.ddy);
    task->initPhysicsState(state, CGuid(), trajectory, environment, predictionMask(cheap, extended));
    task->setTargetHorizon(horizon);
}

void CBallPrediction::submit(CPhysicsProcess* process, double frameRate, const CPhysicsState& state, Time horizon,
                             const paPitchEnvironment* environment, bool cheap, CBallTrajectory* trajectory,
                             bool extended, int32_t priority)
{
    // The earlier task must not go on writing into a ring nobody tracks.
    dropTask();
    m_process = process;
    m_trajectory.reset(trajectory);
    m_task = new CBallPredictionTask(frameRate);
    m_task->priority = priority;
    seed(m_task, state, horizon, environment, cheap, trajectory, extended);
    m_done = false;
    process->addTask(m_task);
}

bool CBallPrediction::checkCompletion()
{
    if (!m_task)
        return false;
    const bool reached = m_task->simulatedTime().microseconds >= m_task->targetHorizon().microseconds;
    // A ring that ended ends the prediction: the task has nothing to fill.
    if (!reached && m_trajectory && !m_trajectory->isFull())
        return false;
    dropTask();
    m_process = nullptr;
    m_trajectory.reset(nullptr);
    m_done = true;
    return true;
}

bool CBallPrediction::isDone()
{
    checkCompletion();
    return m_done;
}

bool CBallPrediction::isBusy()
{
    checkCompletion();
    return !m_done && m_task;
}

void CBallPrediction::simulateImmediate(CPhysicsScene* scene, double frameRate, const CPhysicsState& state,
                                        Time horizon, const paPitchEnvironment* environment, bool cheap,
                                        CBallTrajectory* trajectory, bool extended)
{
    CBallPredictionTask task(frameRate);
    seed(&task, state, horizon, environment, cheap, trajectory, extended);
    float dt = 0.0f;
    while (task.beginStep(scene, &dt)) {
        task.step(scene, dt);
        task.endStep(scene);
    }
    task.finish(scene);
    // The world keeps no listener of a task that is going.
    scene->getWorld()->setContactListener(nullptr);
}

// ---------------------------------------------------------------- Lua class "CBallPrediction"

paLuaClassInfo g_CBallPredictionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallPrediction, g_CBallPredictionRegistration);

namespace {

using BallPrediction = CBallPrediction;

// While busy, the userdata's environment table keeps the process (slot 1),
// the trajectory (2) and the environment (3), whose cracks shape the task's
// copy refers to: none of them may be collected under the running task.
void ballPredictionConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    new (storage) BallPrediction();
    luaMarkInstanceOwned(L, instance);
}

void keep(lua_State* L, int process, int trajectory, int environment)
{
    luaKeepWith(L, 1, 1, process);
    luaKeepWith(L, 1, 2, trajectory);
    luaKeepWith(L, 1, 3, environment);
}

double checkFrameRate(lua_State* L, int index) { return luaCheckFrameRate(L, index, "CBallPrediction"); }

const paPitchEnvironment* optionalEnvironment(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index))
        return nullptr;
    return static_cast<paPitchEnvironment*>(luaCheckClassArgument(L, &g_paPitchEnvironmentClassInfo, index));
}

// submit(process, frameRate, state, horizon, environment or nil, cheap,
// trajectory, extended, priority): hand-written because the process,
// trajectory and environment objects are kept with the handle.
paLuaPushed submit(BallPrediction& prediction, lua_State* L)
{
    auto* process = static_cast<CPhysicsProcess*>(luaCheckClassArgument(L, &g_CPhysicsProcessClassInfo, 2));
    const double rate = checkFrameRate(L, 3);
    const auto* state = static_cast<CPhysicsState*>(luaCheckClassArgument(L, &g_CPhysicsStateClassInfo, 4));
    const Time horizon = luaCheckArgument<Time>(L, 5);
    const paPitchEnvironment* environment = optionalEnvironment(L, 6);
    const bool cheap = lua_toboolean(L, 7) != 0;
    auto* trajectory = static_cast<CBallTrajectory*>(luaCheckClassArgument(L, &g_CBallTrajectoryClassInfo, 8));
    luaCheckTrajectoryRoom(L, 8, *trajectory);
    const bool extended = lua_toboolean(L, 9) != 0;
    const int32_t priority = int32_t(luaL_optinteger(L, 10, CPhysicsTask::PRIORITY_IDLE));
    prediction.submit(process, rate, *state, horizon, environment, cheap, trajectory, extended, priority);
    keep(L, 2, 8, environment ? 6 : 0);
    return paLuaPushed{0};
}

// The completion check lets go of what the finished task needed.
bool isDone(BallPrediction& prediction, lua_State* L)
{
    const bool done = prediction.isDone();
    if (!prediction.task())
        keep(L, 0, 0, 0);
    return done;
}
bool isBusy(BallPrediction& prediction, lua_State* L)
{
    const bool busy = prediction.isBusy();
    if (!prediction.task())
        keep(L, 0, 0, 0);
    return busy;
}

void simulateImmediate(CPhysicsScene& scene, paLuaChecked<checkFrameRate> rate, const CPhysicsState& state,
                       Time horizon, paLuaChecked<optionalEnvironment> environment, bool cheap,
                       CBallTrajectory& trajectory, bool extended, lua_State* L)
{
    if (scene.isDisposed())
        luaL_error(L, "CBallPrediction.simulateImmediate: the scene was disposed");
    luaCheckTrajectoryRoom(L, 7, trajectory);
    BallPrediction::simulateImmediate(&scene, rate, state, horizon, environment, cheap, &trajectory, extended);
}

} // namespace

void luaRegisterCBallPrediction(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBallPredictionTaskRegistration);
    luaRunClassRegistration(scope, g_CPhysicsProcessRegistration);
    luaRunClassRegistration(scope, g_CPhysicsSceneRegistration);
    luaBeginClass<BallPrediction>(scope, "CBallPrediction")
        .ownedConstructor(ballPredictionConstruct, 0)
        .method("submit", &submit)
        .property("isDone", &isDone)
        .property("isBusy", &isBusy)
        .function("simulateImmediate", &simulateImmediate);
}
