/*
 * Advances the real ball flight in fixed steps up to a target time, driving the scene's world
 * through beginStep, step and endStep. Two states carry the work: m_stepState is the end of the
 * last whole step, and m_result is the newest outcome, which may lie part of a step further on. A
 * shortened step updates m_result alone, and the next step starts from m_stepState again, so the
 * times at which results are asked for do not shift the step grid. The contact listener works on
 * m_result during a step, and the optional recorder receives the seed and each whole step.
 * initPhysicsState has to supply the seed first.
 */
#include "game/physics/ball/CPhysicsSimulationTask.h"

#include "engine/core/base/paDebugDraw.h"
#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paRigidBody.h"
#include "engine/physics/paTextSink.h"
#include "game/physics/ball/CBallObject.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/physics/flight/paBallFlight.h"
#include "game/physics/flight/paPhysicsStateRecorder.h"
#include "game/physics/flight/paPitchEnvironment.h"

#include <lua.hpp>

#include <cmath>

namespace {
// The ownerId of a ball that no player holds.
constexpr uint8_t kPhysicsSimulationTaskNoOwner = 128;
} // namespace

CPhysicsSimulationTask::CPhysicsSimulationTask(double frameRate, const CPhysicsSceneParams* params)
    : m_listener(params, this), m_stepLength(0)
{
    // The parameters are required because the listener works with them. The upper limit on the
    // rate keeps the step length from becoming 0.
    if (!isValidFrameRate(frameRate) || !params)
        paFatal("CPhysicsSimulationTask: a frame rate above 0 and at most 1000000, and parameters");
    // The length is cut to whole microseconds: a rate of 60 gives 16666, and the highest rate,
    // 1000000, gives 1.
    m_stepLength = int64_t(1000000.0 / frameRate);
    // An unset priority runs last.
    priority = PRIORITY_IDLE;
}

CPhysicsSimulationTask::~CPhysicsSimulationTask()
{
    // The lender is told before the task is gone, so that it does not go on referring to it.
    if (m_lender)
        m_lender->forgetTask(this);
    if (m_environment)
        m_environment->release();
}

void CPhysicsSimulationTask::setReplayRecorder(paPhysicsStateRecorder* recorder)
{
    // The task and its listener share one recorder, which is not released here. It has to be set
    // before initPhysicsState if the seed is to be recorded.
    m_recorder = recorder;
    m_listener.setRecorder(recorder);
}

void CPhysicsSimulationTask::initPhysicsState(const CPhysicsState& state, const paPitchEnvironment* environment)
{
    // Both states start equal and the target is the seed's own time, so beginStep has nothing to
    // do until the target is moved forward.
    m_result = state;
    m_stepState = state;
    m_firstStep = true;
    if (m_environment)
        m_environment->release();
    // The task flies with its own clone, so wear made during the flight does not go into the
    // caller's object. The listener is given the new pointer below, as its old one has just been
    // released.
    m_environment = environment ? environment->clone() : nullptr;
    m_stepEnd = state.time;
    m_targetTime = state.time;
    m_listener.clearActiveContacts();
    m_listener.setEnvironment(m_environment, m_mask);
    if (m_recorder)
        m_recorder->recordPhysicsState(m_stepState);
}

void CPhysicsSimulationTask::setBallRadius(CPhysicsScene* scene, float radius)
{
    paCollisionShape* shape = scene->ballShape();
    // An unchanged radius returns early, so the ball is marked as moved only when its size really
    // differs.
    if (!shape || shape->sphere.radius == radius)
        return;
    shape->sphere.radius = radius;
    if (paRigidBody* ball = scene->ballRigidBody())
        scene->getWorld()->markMoved(ball);
}

bool CPhysicsSimulationTask::beginStep(CPhysicsScene* scene, float* dt)
{
    // Without a ball shape, a ball body or parameters no step is taken, and dt is left unset.
    paCollisionShape* shape = scene->ballShape();
    if (!shape || !scene->ballRigidBody() || !m_listener.hasParams())
        return false;
    // Kept before anything can enlarge the ball; endStep restores this radius.
    m_savedRadius = shape->sphere.radius;
    // The newest result is compared, not the last whole step, so a part step that already reached
    // the target is not calculated again.
    if (m_result.time.microseconds >= m_targetTime.microseconds)
        return false;
    // Starts from the last whole step. With a length of 10000 and a target of 25000, the steps end
    // at 10000, 20000 and 25000; if the target then becomes 40000, the next step runs from 20000
    // to 30000.
    const int64_t start = m_stepState.time.microseconds;
    int64_t next = start + m_stepLength;
    if (next > m_targetTime.microseconds)
        next = m_targetTime.microseconds;
    *dt = float(Time::toSeconds(Time{next - start}));
    // Set at each step, because the prediction task has a listener of its own and the contacts of
    // this step must reach this one.
    scene->getWorld()->setContactListener(&m_listener);
    const bool full = next - start == m_stepLength;

    // The mask goes into the state before the state is loaded into the scene. The culled mask is
    // then put on the shape alone, so the state keeps the unculled one.
    m_stepState.ball().collisionMask = uint16_t(m_mask);
    scene->readFromPhysicsState(m_stepState);
    shape->m_collisionMask = cullBallColliders(*scene, m_stepState, m_mask);

    if (m_log && full && m_firstStep) {
        m_log->writeLine("------------------------------------------------------------------------------------");
        m_log->printLine("First step starting at %lld", static_cast<long long>(start));
        m_stepState.dump(m_log);
        scene->getWorld()->dumpBodies(m_log, "");
    }
    m_firstStep = false;

    // Forces and surface are applied after the load, so they meet the bodies in the pose this step
    // starts from.
    applyBallForces(scene, m_stepState, Time{next}, *dt);
    copyBallSurfaceToShape(scene, m_stepState);
    // A ball in a player's hand sweeps a fat volume, so the stumps it is
    // carried into are found.
    if (m_stepState.ownerId != kPhysicsSimulationTaskNoOwner)
        setBallRadius(scene, m_savedRadius * 2.0f);

    m_stepEnd = Time{next};
    // The listener gets m_result to work on, filled with the start of the step. m_stepState stays
    // untouched, which is what allows a part step to be done again from the same point.
    m_result = m_stepState;
    scene->writeToPhysicsState(&m_result);
    m_listener.resetForStep(&m_result, m_stepEnd, scene);
    return true;
}

void CPhysicsSimulationTask::step(CPhysicsScene* scene, float dt)
{
    // The time scale slows the bodies but not the clock: with dt 0.01 and a scale of 0.5 they move
    // by 0.005 s, while the state's time still advances by 0.01 s. The scale is blended
    // afterwards, so a change takes effect from the next step.
    scene->getWorld()->stepAllBodies(m_stepState.time.microseconds, dt * m_result.timeScale);
    blendTimeScale(&m_result, dt);
}

void CPhysicsSimulationTask::endStep(CPhysicsScene* scene)
{
    // The velocity before the step is read here, because m_stepState is overwritten below once the
    // step is committed, and the bounce count needs it together with the ground flag.
    const vec3 before = m_stepState.ball().linearVelocity;
    const float timeScale = m_result.timeScale;
    // The result is rebuilt from the start of the step plus what the bodies now hold. The blended
    // time scale is the one value carried over from the old m_result.
    m_result = m_stepState;
    m_result.timeScale = timeScale;
    scene->writeToPhysicsState(&m_result);
    m_result.time = m_stepEnd;
    countBallBounce(&m_result, before, m_listener.isOnGround());
    // Only a step of exactly the full length becomes the new base. One from 20000 to 25000 with a
    // length of 10000 is left as a result only, while a target that falls on the grid still
    // commits.
    const bool committed = m_stepEnd.microseconds - m_stepState.time.microseconds == m_stepLength;
    if (committed) {
        m_stepState = m_result;
        if (m_log) {
            m_log->printLine("Stepped to %lld", static_cast<long long>(m_stepEnd.microseconds));
            scene->getWorld()->dumpBodies(m_log, "");
        }
    }
    // Runs after the commit, so anything the listener changes in m_result now is not in
    // m_stepState. The recorder comes last and takes m_result as the listener left it.
    m_listener.afterStep(&m_result, committed);
    if (committed && m_recorder)
        m_recorder->recordPhysicsState(m_result);
    // Undoes the doubling for a held ball; for a free ball the radius is unchanged and the call
    // returns early.
    setBallRadius(scene, m_savedRadius);
}

void CPhysicsSimulationTask::finish(CPhysicsScene* scene)
{
    // Nothing but debug drawing happens here, so without one of the two flags the scene is left
    // alone.
    if (!(m_debugFlags & (DEBUG_DRAW_WORLD | DEBUG_DRAW_BALL)))
        return;
    paCollisionShape* shape = scene->ballShape();
    paRigidBody* ball = scene->ballRigidBody();
    if (!shape || !ball)
        return;
    const float radius = shape->sphere.radius;
    // A held ball is drawn with the doubled radius that its steps sweep. The normal radius is put
    // back at the end.
    if (m_result.ownerId != kPhysicsSimulationTaskNoOwner)
        setBallRadius(scene, radius * 2.0f);
    if (m_debugFlags & DEBUG_DRAW_WORLD) {
        // The world is drawn from the newest result, loaded into the bodies first. With the ball
        // flag alone, the ball is drawn where its body already is.
        scene->readFromPhysicsState(m_result);
        scene->getWorld()->debugRender(1.0f);
    }
    if (m_debugFlags & DEBUG_DRAW_BALL)
        debugDrawSphere(ball->m_bodyToWorldPosition, shape->sphere.radius, vec4(0.0f, 1.0f, 0.0f, 0.7f), 1.0f);
    setBallRadius(scene, radius);
}

// ---------------------------------------------------------------- Lua class "CPhysicsSimulationTask"

paLuaClassInfo g_CPhysicsSimulationTaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsSimulationTask, g_CPhysicsSimulationTaskRegistration);

double luaCheckFrameRate(lua_State* L, int index, const char* caller)
{
    // A value that is not a number raises Lua's own error first; the caller's name appears only in
    // the range error.
    const double rate = luaL_checknumber(L, index);
    if (!CPhysicsSimulationTask::isValidFrameRate(rate))
        luaL_error(L, "%s: the frame rate must be above 0 and at most 1000000 (got %f)", caller, rate);
    return rate;
}

namespace {

using PhysicsSimulationTask = CPhysicsSimulationTask;

// (frameRate, params): the parameters' object is kept in slot 1 of the
// userdata's environment table (the task reads them while stepping); slot 2
// keeps the environment last given, whose cracks shape the copy refers to.
void physicsSimulationTaskConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const paLuaCurrentState current(L);
    // Both arguments are checked before the object is built, so a bad one ends in a script error
    // and never reaches the fatal check in the constructor. The instance is marked as owned only
    // once it exists.
    const double rate = luaCheckFrameRate(L, 2, "CPhysicsSimulationTask");
    const auto* params = static_cast<CPhysicsSceneParams*>(luaCheckClassArgument(L, &g_CPhysicsSceneParamsClassInfo, 3));
    new (storage) PhysicsSimulationTask(rate, params);
    luaMarkInstanceOwned(L, instance);
    luaKeepWith(L, instance, 1, 3);
}

// initPhysicsState(state, environment or nil): a hand-written function
// because the environment's object must be kept with the task.
paLuaPushed physicsSimulationTaskInitPhysicsState(PhysicsSimulationTask& task, lua_State* L)
{
    const auto* state = static_cast<CPhysicsState*>(luaCheckClassArgument(L, &g_CPhysicsStateClassInfo, 2));
    const paPitchEnvironment* environment = nullptr;
    if (!lua_isnoneornil(L, 3))
        environment = static_cast<paPitchEnvironment*>(luaCheckClassArgument(L, &g_paPitchEnvironmentClassInfo, 3));
    task.initPhysicsState(*state, environment);
    // The new environment replaces the kept one only after the task has released its old copy,
    // which until then may still refer to the old crack shapes. The state needs no keeping, since
    // the task copies it.
    luaKeepWith(L, 1, 2, environment ? 3 : 0);
    return paLuaPushed{0};
}
void advanceToTime(PhysicsSimulationTask& task, Time t) { task.advanceToTime(t); }
void physicsSimulationTaskResetEvents(PhysicsSimulationTask& task) { task.resetEvents(); }
// Scripts get a view of the task's own record and not a copy, so what they read changes as the
// task goes on.
paLuaView<CPhysicsState> physicsSimulationTaskPhysicsState(PhysicsSimulationTask& task, lua_State*) { return paLuaView<CPhysicsState>{&task.physicsStateRecord()}; }

} // namespace

void luaRegisterCPhysicsSimulationTask(paLuaTableScope& scope)
{
    // The base class and the classes used as arguments or results are registered before the class
    // that refers to them.
    luaRunClassRegistration(scope, g_CPhysicsTaskRegistration);
    luaRunClassRegistration(scope, g_CPhysicsSceneParamsRegistration);
    luaRunClassRegistration(scope, g_CPhysicsStateRegistration);
    luaRunClassRegistration(scope, g_paPitchEnvironmentRegistration);
    luaBeginClass<PhysicsSimulationTask, CPhysicsTask>(scope, "CPhysicsSimulationTask")
        .ownedConstructor(physicsSimulationTaskConstruct, 2)
        .method("initPhysicsState", &physicsSimulationTaskInitPhysicsState)
        .method("advanceToTime", &advanceToTime)
        .property("physicsState", &physicsSimulationTaskPhysicsState)
        .method("getPhysicsState", &physicsSimulationTaskPhysicsState)
        .method("resetEvents", &physicsSimulationTaskResetEvents);
}
