#include "game/physics/ball/CBallPredictionTask.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paRigidBody.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/physics/flight/paPitchEnvironment.h"

#include <lua.hpp>

// ---------------------------------------------------------------- the listener

void CBallPredictionListener::resetForStep(CPhysicsState* state, Time, CPhysicsScene* scene)
{
    m_context.scene = scene;
    m_context.disposalType = state->ballState.disposalType;
    m_context.flags = 0;
    // A prediction reports no crack impacts.
    m_context.listener = nullptr;
    m_onGround = false;
}

uint32_t CBallPredictionListener::onContact(paContactPair* pair, int64_t*)
{
    if (!pair->shapeA || !pair->shapeB || !pair->contact)
        return resolveBallContact(&m_context, pair);
    const bool ballIsA = pair->shapeA->m_collisionType == CPhysicsEnum_Ball;
    const bool ballIsB = !ballIsA && pair->shapeB->m_collisionType == CPhysicsEnum_Ball;
    if (!ballIsA && !ballIsB)
        return resolveBallContact(&m_context, pair);
    const int32_t kind = (ballIsA ? pair->shapeB : pair->shapeA)->m_collisionType;
    if (kind == CPhysicsEnum_Stump || kind == CPhysicsEnum_Bail)
        m_context.flags |= paBallFlags::kHitStumpOrBail;
    // A kind outside the mask is passed through untouched: it neither slows
    // the ball nor holds it up.
    if (kind < 0 || kind >= 32 || !((m_context.mask >> kind) & 1u))
        return 0;
    const uint32_t answer = resolveBallContact(&m_context, pair);
    if (!(answer & kTakeContact))
        return answer;
    const vec3 normalFromOther = ballIsA ? pair->contact->normal : -pair->contact->normal;
    if (isSupportingContact(normalFromOther, kind))
        m_onGround = true;
    // Nothing but the ball moves.
    if (ballIsA)
        pair->immovableB = 1;
    else
        pair->immovableA = 1;
    return answer;
}

void CBallPredictionListener::afterSolve(paRigidBody*, paRigidBody*, paCollisionShape*, paCollisionShape*, float*,
                                         float*, int64_t* timeUs)
{
    // Every bounce has a sample at its exact moment.
    m_task->appendBallSample(Time{*timeUs}, m_context.flags);
}

// ---------------------------------------------------------------- the task

CBallPredictionTask::CBallPredictionTask(double frameRate) : m_listener(this), m_stepLength(0)
{
    if (!CPhysicsSimulationTask::isValidFrameRate(frameRate))
        paFatal("CBallPredictionTask: a frame rate above 0 and at most 1000000");
    m_stepLength = int64_t(1000000.0 / frameRate);
    priority = PRIORITY_IDLE;
}

CBallPredictionTask::~CBallPredictionTask()
{
    // Out of the process before the environment goes.
    CPhysicsProcess::removeTask(this);
    if (m_environment)
        m_environment->release();
}

void CBallPredictionTask::initPhysicsState(const CPhysicsState& state, CGuid disposalId, CBallTrajectory* trajectory,
                                           const paPitchEnvironment* environment, uint32_t mask)
{
    m_seedTime = state.time;
    if (trajectory)
        trajectory->dropSamplesFrom(Time{state.time.microseconds - 1});
    m_disposalId = disposalId;
    m_state = state;
    m_trajectory.reset(trajectory);
    // Callers hand a ring whose header they checked: from now on a header a
    // kernel rewrote is caught against these bytes.
    m_trajectoryRoom = trajectory ? trajectory->getFetchSize() : 0;
    paPitchEnvironment* copy = environment ? environment->clone() : nullptr;
    if (m_environment)
        m_environment->release();
    m_environment = copy;
    m_flags = 0;
    m_previous = state.time;
    m_next = state.time;
    m_listener.setEnvironment(m_environment, mask);
    m_mask = mask;
    m_sceneLoaded = false;
}

bool CBallPredictionTask::ringFits() const { return m_trajectory && m_trajectory->fits(m_trajectoryRoom); }

bool CBallPredictionTask::appendBallSample(Time t, uint32_t flags)
{
    const paRigidBody* ball = m_scene ? m_scene->ballRigidBody() : nullptr;
    if (!ringFits() || !ball)
        return false;
    return m_trajectory->appendSample(t, ball->m_bodyToWorldPosition, ball->m_bodyToWorldOrientation, m_disposalId,
                                      m_flags | flags);
}

bool CBallPredictionTask::beginStep(CPhysicsScene* scene, float* dt)
{
    if (!ringFits() || m_trajectory->isFullForWriter() || m_next.microseconds >= m_horizon.microseconds)
        return false;
    paCollisionShape* shape = scene->ballShape();
    if (!shape || !scene->ballRigidBody())
        return false;
    m_next = Time{m_previous.microseconds + m_stepLength};
    *dt = float(Time::toSeconds(Time{m_stepLength}));
    scene->getWorld()->setContactListener(&m_listener);
    if (scene != m_scene)
        m_sceneLoaded = false;
    m_scene = scene;
    m_state.ball().collisionMask = uint16_t(m_mask | kTouchedKinds);
    if (m_sceneLoaded && scene == m_scene) {
        scene->getWorld()->setGravity(vec3(0.0f, m_state.ballState.ddy, 0.0f));
        m_state.ball().writeToRigidBody(scene->ballRigidBody());
    } else {
        scene->readFromPhysicsState(m_state);
        m_sceneLoaded = true;
    }
    shape->m_collisionMask = cullBallColliders(*scene, m_state, m_mask | kTouchedKinds);
    applyBallForces(scene, m_state, m_next, *dt);
    copyBallSurfaceToShape(scene, m_state);
    m_listener.resetForStep(&m_state, m_next, scene);
    if (m_seedTime.microseconds == m_previous.microseconds)
        appendBallSample(m_seedTime, 0);
    return true;
}

void CBallPredictionTask::step(CPhysicsScene* scene, float dt)
{
    scene->getWorld()->stepOneBody(scene->ballRigidBody(), m_previous.microseconds, dt * m_state.timeScale);
    blendTimeScale(&m_state, dt);
}

void CBallPredictionTask::endStep(CPhysicsScene* scene)
{
    m_flags |= m_listener.flags();
    appendBallSample(m_next, 0);
    const vec3 before = m_state.ball().linearVelocity;
    m_previous = m_next;
    m_state.time = m_next;
    // Only the ball moved.
    m_state.ballState.ddy = scene->getWorld()->gravity().y;
    m_state.ball().readFromRigidBody(scene->ballRigidBody());
    countBallBounce(&m_state, before, m_listener.isOnGround());
}

void CBallPredictionTask::finish(CPhysicsScene*)
{
    // Other tasks may move the scene's bodies before the next update.
    m_sceneLoaded = false;
    if (ringFits())
        m_trajectory->publishPendingSample();
}

// ---------------------------------------------------------------- Lua class "CBallPredictionTask"

paLuaClassInfo g_CBallPredictionTaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallPredictionTask, g_CBallPredictionTaskRegistration);

namespace {

using T = CBallPredictionTask;

// (frameRate): the userdata's environment table keeps, in slot 1, the
// trajectory the task writes into and, in slot 2, the environment whose
// cracks shape the task's copy refers to.
void ballPredictionTaskConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const paLuaCurrentState current(L);
    const double rate = luaCheckFrameRate(L, 2, "CBallPredictionTask");
    new (storage) T(rate);
    luaMarkInstanceOwned(L, instance);
}

// initPhysicsState(state, disposalId, trajectory, environment or nil, mask):
// hand-written because the trajectory and environment objects must be kept
// with the task.
paLuaPushed initPhysicsState(T& task, lua_State* L)
{
    const auto* state = static_cast<CPhysicsState*>(luaCheckClassArgument(L, &g_CPhysicsStateClassInfo, 2));
    const CGuid id = lua_isnoneornil(L, 3) ? CGuid() : luaCheckArgument<CGuid>(L, 3);
    auto* trajectory = static_cast<CBallTrajectory*>(luaCheckClassArgument(L, &g_CBallTrajectoryClassInfo, 4));
    luaCheckTrajectoryRoom(L, 4, *trajectory);
    const paPitchEnvironment* environment = nullptr;
    if (!lua_isnoneornil(L, 5))
        environment = static_cast<paPitchEnvironment*>(luaCheckClassArgument(L, &g_paPitchEnvironmentClassInfo, 5));
    const uint32_t mask = uint32_t(luaL_checkinteger(L, 6));
    task.initPhysicsState(*state, id, trajectory, environment, mask);
    luaKeepWith(L, 1, 1, 4);
    luaKeepWith(L, 1, 2, environment ? 5 : 0);
    return paLuaPushed{0};
}
void setTargetHorizon(T& task, Time t) { task.setTargetHorizon(t); }

} // namespace

void luaRegisterCBallPredictionTask(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPhysicsTaskRegistration);
    luaRunClassRegistration(scope, g_CPhysicsStateRegistration);
    luaRunClassRegistration(scope, g_paPitchEnvironmentRegistration);
    luaRunClassRegistration(scope, g_CBallTrajectoryRegistration);
    auto c = luaBeginClass<T, CPhysicsTask>(scope, "CBallPredictionTask");
    c.ownedConstructor(ballPredictionTaskConstruct, 1)
        .method("initPhysicsState", &initPhysicsState)
        .method("setTargetHorizon", &setTargetHorizon)
        .number("DEFAULT_PREDICTION_MASK", T::DEFAULT_PREDICTION_MASK)
        .number("CHEAP_PREDICTION_MASK", T::CHEAP_PREDICTION_MASK);
}
