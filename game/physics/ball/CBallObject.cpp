#include "game/physics/ball/CBallObject.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/luabind/paLuaClass.h"
#include "game/physics/flight/paPitchEnvironment.h"
#include "game/physics/ball/CBallPredictionTask.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CCollisionEvent.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/physics/ball/paPhysicsEntity.h"

#include "engine/core/files/paFileSystem.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/text/paHash.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/physics/paTextSink.h"
#include "game/characters/CActorModel.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <algorithm>
#include <cstring>

#include <lua.hpp>

class CBallObject::Log final : public paTextSink {
public:
    Log(paFileSystem* files, const char* path) : m_files(files), m_file(files->open(path, 1, paFileSystem::kModeWrite)) {}
    ~Log() override
    {
        if (m_file)
            m_files->close(m_file);
    }
    void writeLine(const char* text) override
    {
        if (!m_file)
            return;
        m_file->write(text, uint32_t(std::strlen(text)));
        m_file->write("\r\n", 2);
    }

private:
    paFileSystem* m_files;
    paFile* m_file;
};

namespace {

// Its views die and the prediction tasks that were handed it let go of it.
void destroyRing(CBallTrajectory* ring)
{
    if (ring)
        luaForgetObjectPointer(&g_CBallTrajectoryClassInfo, ring);
    CBallTrajectory::destroy(ring);
}

} // namespace

CBallObject::CBallObject(CGuid, uint8_t id, const paBallServices& services)
    : CGameObject(id, kWeakTable), m_services(services)
{
}

// Touches the task only to detach a log or recorder: the ball keeps the
// task's script object until it has gone itself.
CBallObject::~CBallObject()
{
    detachFromTask();
    m_log.reset();
    if (m_recorder)
        m_freeRecorder(m_recorder);
    destroyRing(m_trajectory);
    destroyRing(m_lowResTrajectory);
    // A script may hold views of what goes with the ball (after dispose).
    if (g_luaBridgeState) {
        luaForgetObjectPointer(&g_CPhysicsStateClassInfo, m_physicsState.get());
        luaForgetObjectPointer(&g_CBallVisualClassInfo, &m_ownVisual);
    }
    if (currentLuaState)
        m_kept.release();
}

void CBallObject::initialise(const Settings& settings)
{
    m_prediction.reset(settings.prediction);
    m_lowResPrediction.reset(settings.lowResPrediction);
    if (settings.simulation != m_task.get())
        detachFromTask();
    m_task.reset(settings.simulation);
    m_lookAhead = settings.lookAheadPerFrame;
    m_lowResLookAhead = settings.lowResLookAheadPerFrame;
    destroyRing(m_trajectory);
    destroyRing(m_lowResTrajectory);
    m_trajectory = settings.predictionCapacity > 0 ? CBallTrajectory::create(settings.predictionCapacity) : nullptr;
    m_lowResTrajectory =
        settings.lowResPredictionCapacity > 0 ? CBallTrajectory::create(settings.lowResPredictionCapacity) : nullptr;
    m_trajectoryRoom = m_trajectory ? m_trajectory->getFetchSize() : 0;
    m_lowResTrajectoryRoom = m_lowResTrajectory ? m_lowResTrajectory->getFetchSize() : 0;
    *m_physicsState = CPhysicsState();
    m_holders = settings.holders;
    m_givenVisual.reset(settings.visual);
    m_scale = settings.scale;
    setTransform(settings.position, settings.orientation);
    visual().setTransform(m_position, m_orientation, m_scale);
    m_radius = settings.majorDiameter * 0.5f;
}

const char* CBallObject::findHolderJoint(uint8_t owner, const float** worldMatrix) const
{
    const CAttachmentInfo* attachment = findPoolRecord<CAttachmentInfo>(m_holders.attachments, owner);
    if (!attachment || attachment->ballJointName == 0)
        return nullptr;
    const CActorModel* model = findPoolRecord<CActorModel>(m_holders.actorModels, owner);
    if (!model)
        return nullptr;
    const CCharacterSkeleton* skeleton = model->skeleton();
    if (!skeleton)
        return nullptr;
    const char* name = paPermanentNames::textOf(attachment->ballJointName);
    const int32_t joint = skeleton->getJoint(name);
    if (joint < 0)
        return nullptr;
    if (worldMatrix)
        *worldMatrix = skeleton->worldMatrix(joint);
    return name;
}

void CBallObject::createPhysicsLog(paFileSystem* files, const char* path)
{
    closePhysicsLog();
    m_log = std::make_unique<Log>(files, path);
}

void CBallObject::closePhysicsLog()
{
    if (!m_log)
        return;
    if (m_lending && m_task)
        m_task->setLogSink(nullptr);
    m_log.reset();
}

void CBallObject::lendToTask()
{
    if (!m_task || m_lending)
        return;
    if (CBallObject* other = m_task->lender())
        other->detachFromTask();
    m_task->setLender(this);
    m_lending = true;
}

void CBallObject::detachFromTask()
{
    if (!m_lending || !m_task) {
        m_lending = false;
        return;
    }
    m_task->setLogSink(nullptr);
    m_task->setReplayRecorder(nullptr);
    m_task->setLender(nullptr);
    m_lending = false;
}

void CBallObject::forgetTask(const CPhysicsSimulationTask* task)
{
    // The watched task is cleared already when its finaliser runs first.
    if (m_task && m_task.get() != task)
        return;
    m_task.reset(nullptr);
    m_lending = false;
}

paTextSink* CBallObject::physicsLog() const { return m_log.get(); }

void CBallObject::setReplayRecorder(paPhysicsStateRecorder* recorder, void (*free)(paPhysicsStateRecorder*))
{
    if (recorder)
        lendToTask();
    if (m_lending && m_task)
        m_task->setReplayRecorder(recorder);
    if (m_recorder)
        m_freeRecorder(m_recorder);
    m_recorder = recorder;
    m_freeRecorder = free;
}

void CBallObject::kickJobs(CPhysicsEntity& physics, const paBallOwnership* ball, const paPitchEnvironment* environment,
                           Time now)
{
    Time t = now;
    uint8_t owner = kNoOwner;
    if (ball) {
        const uint8_t atState = ball->ownerIdAt(ball->entity, m_physicsState->time);
        const uint8_t atNow = ball->ownerIdAt(ball->entity, now);
        if (atState == atNow)
            owner = atState;
        else if (atState == kNoOwner)
            t = ball->ownerIdChangeTimeAt(ball->entity, now); // caught: fly only up to the catch
    }
    const CGuid id = physics.getPhysicsStateId(t);
    if (id != m_simulationId) {
        if (id != physics.wipeId)
            m_freeze = false;
        reseed(physics, environment, t);
        m_simulationId = id;
    }
    if (m_task)
        m_task->setBallFrozen(m_freeze);
    if (owner == kNoOwner && !m_freeze) {
        updatePrediction(physics, m_prediction.get(), usableTrajectory(), &m_predictionId, m_lookAhead, environment,
                         paPhysicsMasks::kPredictedBall, t);
        updatePrediction(physics, m_lowResPrediction.get(), usableLowResTrajectory(), &m_lowResPredictionId,
                         m_lowResLookAhead, nullptr, paPhysicsMasks::kPredictedBallGround, t);
    } else {
        holdInHand(owner, id, t);
    }
    if (id.value != 0 && m_task) {
        m_task->setDebugFlags((m_debugRender ? CPhysicsSimulationTask::DEBUG_DRAW_WORLD : 0u) |
                              (m_debugRenderBallOnly ? CPhysicsSimulationTask::DEBUG_DRAW_BALL : 0u));
        m_task->advanceToTime(t);
    }
}

void CBallObject::reseed(CPhysicsEntity& physics, const paPitchEnvironment* environment, Time t)
{
    const CGuid id = physics.getPhysicsStateId(t);
    if (id.value == 0) {
        if (m_lending && m_task)
            m_task->setLogSink(nullptr);
        for (CBallTrajectory* ring : {usableTrajectory(), usableLowResTrajectory()})
            if (ring)
                ring->reset(0.0f);
        return;
    }
    const CPhysicsState* state = physics.getPhysicsState(t);
    *m_physicsState = *state;
    if (m_task)
        m_task->initPhysicsState(*state, environment);
    if (m_log) {
        char text[CGuid::kTextCapacity];
        id.writeText(text, sizeof text);
        const char* rule = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
        m_log->writeLine(rule);
        // The id, not the address: logs of two machines compare line by line.
        m_log->printLine("paBallObject: %d   Physics state: %s", int(this->id()), text);
        m_log->writeLine(rule);
        lendToTask();
        if (m_lending && m_task)
            m_task->setLogSink(m_log.get());
    }
    for (CBallTrajectory* ring : {usableTrajectory(), usableLowResTrajectory()})
        if (ring)
            ring->dropSamplesBefore(state->time);
}

CBallTrajectory* CBallObject::usableTrajectory() const
{
    return m_trajectory && m_trajectory->fits(m_trajectoryRoom) ? m_trajectory : nullptr;
}

CBallTrajectory* CBallObject::usableLowResTrajectory() const
{
    return m_lowResTrajectory && m_lowResTrajectory->fits(m_lowResTrajectoryRoom) ? m_lowResTrajectory : nullptr;
}

void CBallObject::updatePrediction(CPhysicsEntity& physics, CBallPredictionTask* task, CBallTrajectory* trajectory,
                                   CGuid* stateId, float lookAhead, const paPitchEnvironment* environment,
                                   uint32_t mask, Time t)
{
    if (!task || !trajectory)
        return;
    const int64_t ahead = int64_t(double(lookAhead) * 1000000.0);
    Time target{t.microseconds + ahead};
    if (trajectory->sampleCount() > 0)
        target.microseconds = std::max(target.microseconds, trajectory->headTime().microseconds + ahead);
    const CGuid id = physics.getPhysicsStateId(target);
    if (id != *stateId) {
        if (id.value != 0)
            task->initPhysicsState(*physics.getPhysicsState(target), id, trajectory, environment, mask);
        *stateId = id;
    }
    if (id.value != 0)
        task->setTargetHorizon(target);
}

// The simulated ball is steered to where the ball is shown, and both
// predictions hold just that point.
void CBallObject::holdInHand(uint8_t owner, CGuid id, Time t)
{
    // A holder without a hand joint keeps the ball where it is, touching nothing.
    uint32_t jointHash = 0;
    if (owner != kNoOwner) {
        if (const char* joint = findHolderJoint(owner, nullptr)) {
            m_freeze = false;
            jointHash = fnv1aHashLower(joint, kFnvOffsetBasis);
        } else if (m_task) {
            m_task->setBallFrozen(true);
        }
    }
    CPhysicsState state = m_task ? m_task->committedState() : *m_physicsState;
    CPhysicsObjectState& b = state.ball();
    const vec3 offset = m_position - b.position;
    b.orientation = m_orientation;
    b.linearVelocity = vec3();
    b.angularVelocity = vec3();
    const double d = double(t.microseconds - state.time.microseconds) * 1e-6 * double(state.timeScale);
    if (length3(offset) < 1.0f && d > 0.0)
        b.linearVelocity = offset / float(d);
    else
        b.position = m_position;
    state.ownerId = owner;
    state.jointNameHash = jointHash;
    if (m_task)
        m_task->initPhysicsState(state, nullptr);
    const struct {
        CBallPredictionTask* task;
        CBallTrajectory* ring;
        uint32_t mask;
    } predictions[2] = {{m_prediction.get(), usableTrajectory(), paPhysicsMasks::kPredictedBall},
                        {m_lowResPrediction.get(), usableLowResTrajectory(), paPhysicsMasks::kPredictedBallGround}};
    for (const auto& p : predictions) {
        if (!p.task || !p.ring)
            continue;
        p.task->initPhysicsState(state, id, p.ring, nullptr, p.mask);
        p.task->setTargetHorizon(state.time);
        p.ring->reset(state.ballState.ddy);
        p.ring->appendSample(state.time, b.position, b.orientation, id, 0);
        p.ring->publishPendingSample();
    }
    *m_physicsState = state;
    if (m_lending && m_task)
        m_task->setLogSink(nullptr);
}

void CBallObject::applyJobResults()
{
    if (m_simulationId.value == 0 || !m_task)
        return;
    *m_physicsState = m_task->physicsState();
    m_onGround = m_task->listener().isOnGround();
}

vec3 CBallObject::updatePosition(CPhysicsEntity& physics, const paBallOwnership* ball, Time now)
{
    const uint8_t owner = ball ? ball->ownerIdAt(ball->entity, now) : kNoOwner;
    vec3 p = m_position;
    quat q = m_orientation;
    vec3 v = m_velocity;
    const float* hand = nullptr;
    if (owner != kNoOwner && findHolderJoint(owner, &hand)) {
        const frame joint = frame::fromMatrix(hand);
        p = joint.t;
        q = joint.q;
        const CVelocityInfo* holder = findPoolRecord<CVelocityInfo>(m_holders.velocities, owner);
        v = holder ? vec3(holder->velocity.x, 0.0f, holder->velocity.y) : vec3();
    } else if (owner == kNoOwner && !m_freeze && physics.getPhysicsStateId(now).value != 0) {
        const CPhysicsObjectState& b = m_physicsState->ball();
        p = b.position;
        q = b.orientation;
        v = b.linearVelocity * m_physicsState->timeScale;
    }
    m_velocity = v;
    if (ball) {
        m_degradation = ball->degradation(ball->entity);
        visual().setWear(m_degradation.x, m_degradation.y);
    }
    if (m_lastOwnerId != kNoOwner && owner == kNoOwner) {
        m_releaseOffset = m_position - p;
        m_releaseBlendTime = 0.0f;
        m_releaseBlendDuration = 0.3f;
        m_lastOwnerId = kNoOwner;
    }
    setTransform(p, q);
    visual().setTransform(p, q, m_scale);
    return p;
}

void CBallObject::advanceTail(Time now)
{
    if (m_freeze)
        return;
    // Saturates: a script may pass the most negative time.
    const Time oldest{now.microseconds < INT64_MIN + kTailLength ? INT64_MIN : now.microseconds - kTailLength};
    if (CBallTrajectory* ring = usableTrajectory(); ring && m_predictionId.value != 0)
        ring->dropSamplesBefore(oldest);
    if (CBallTrajectory* ring = usableLowResTrajectory(); ring && m_lowResPredictionId.value != 0)
        ring->dropSamplesBefore(oldest);
}

void CBallObject::resetTo3(const vec3& position, const quat* orientation)
{
    vec3 p = position;
    if (p.y < m_radius)
        p.y = m_radius;
    setTransform(p, orientation ? *orientation : quat::identity());
    visual().setTransform(m_position, m_orientation, m_scale);
    m_freeze = true;
    m_onGround = p.y <= m_radius + 0.02f;
    m_velocity = vec3();
    m_lastOwnerId = m_physicsState->ownerId;
    m_releaseBlendTime = 0.0f;
    m_releaseBlendDuration = 0.0f;
    resetEvents();
}

void CBallObject::resetTo(const vec2& groundPoint, const float* height)
{
    resetTo3(vec3(groundPoint.x, height ? *height : m_radius, groundPoint.y), nullptr);
}

bool CBallObject::takeCollisionEvent(CCollisionEvent* out)
{
    return m_task && m_task->listener().takeEvent(out);
}

bool CBallObject::takePitchCrackImpactEvent(CPitchCrackImpactEvent* out)
{
    return m_task && m_task->listener().takeCrackImpact(out);
}

void CBallObject::resetEvents()
{
    if (m_task)
        m_task->resetEvents();
}

// ---------------------------------------------------------------- Lua class "CBallObject"

paLuaClassInfo g_CBallObjectClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallObject, g_CBallObjectRegistration);

namespace {

// Slots of the table of script objects the ball object keeps.
enum Kept : int {
    kKeptPrediction = 1,
    kKeptLowResPrediction,
    kKeptSimulation,
    kKeptReplaySystem,
    kKeptVelocities,
    kKeptActorModels,
    kKeptAttachments,
    kKeptVisual,
};

// Pushes the ball's table of kept objects, made on first use.
void pushKept(CBallObject& b, lua_State* L)
{
    paLuaRef& kept = b.keptObjects();
    if (kept.isValid()) {
        kept.push(L);
        return;
    }
    lua_createtable(L, kKeptVisual, 0);
    kept.assignFromStack(L, lua_gettop(L));
}

vec3 position(const CBallObject& b) { return b.position(); }
quat orientation(const CBallObject& b) { return b.orientation(); }
vec2 groundPoint(const CBallObject& b) { return b.groundPoint(); }
void setTransform(CBallObject& b, const vec3& p, const quat& q) { b.setTransform(p, q); }
void setGroundPoint(CBallObject& b, const vec2& p) { b.setGroundPoint(p); }
// The visual initialise was given (its own script value), else the ball's own.
paLuaPushed visual(CBallObject& b, lua_State* L)
{
    if (b.hasOwnVisual())
        return paLuaPushed{luaPushObjectPointer(L, &g_CBallVisualClassInfo, &b.visual())};
    pushKept(b, L);
    lua_rawgeti(L, -1, kKeptVisual);
    lua_replace(L, -2);
    return paLuaPushed{1};
}

// CBallObject(guid or nil, id or nil): the state's owner hands the services.
CBallObject* makeBall(lua_State* L, paLuaOptional<CGuid> guid, paLuaId id)
{
    return new CBallObject(guidOrZero(guid), id.value, luaBallServices(L));
}

template <class T>
T* optionalTask(lua_State* L, int value, const paLuaClassInfo* info, const char* key)
{
    if (lua_isnil(L, value))
        return nullptr;
    T* task = static_cast<T*>(luaToClassInstance(L, info, value));
    if (!task)
        luaL_error(L, "CBallObject.initialise: %s must be a %s or nil, got %s", key, info->name,
                   luaL_typename(L, value));
    return task;
}

// The settings' fields are all read before any is checked (see initialise):
// these take the value's stack index.
int32_t capacity(lua_State* L, int value, const char* key)
{
    const lua_Integer n = lua_isnil(L, value) ? 0 : luaL_checkinteger(L, value);
    if (n != 0 && !CBallTrajectory::isValidCapacity(n))
        luaL_error(L, "CBallObject.initialise: %s must be a power of two up to %d (got %d)", key,
                   CBallTrajectory::kMaxScriptCapacity, int(n));
    return int32_t(n);
}

float number(lua_State* L, int value, float fallback)
{
    return lua_isnil(L, value) ? fallback : float(luaL_checknumber(L, value));
}

// A pool of T, or nil, at the index.
CIdPool* optionalPool(lua_State* L, int value, const paLuaClassInfo* element, const char* key)
{
    if (lua_isnil(L, value))
        return nullptr;
    void* pool = luaToClassInstance(L, &g_CIdPoolBaseClassInfo, value);
    const paLuaClassInfo* info = pool ? luaUserdataClass(L, value) : nullptr;
    if (!info || info->elementClass != element)
        luaL_error(L, "CBallObject.initialise: %s must be a pool of %s or nil, got %s", key, element->name,
                   luaL_typename(L, value));
    return static_cast<CIdPool*>(static_cast<CIdPoolBase*>(pool));
}

// The visual the ball keeps lives inside its own script value: a view of
// another ball's visual would go with that ball and leave this one pointing
// at nothing.
CBallVisual* optionalVisual(lua_State* L, int value)
{
    CBallVisual* visual = optionalTask<CBallVisual>(L, value, &g_CBallVisualClassInfo, "visual");
    const char* block = static_cast<const char*>(lua_touserdata(L, value));
    const char* at = reinterpret_cast<const char*>(visual);
    if (visual && !(at >= block && at < block + lua_objlen(L, value)))
        luaL_error(L, "CBallObject.initialise: visual must be a CBallVisual of its own, not another ball's");
    return visual;
}

// The pools as their kept values stand now: a pool inside a game-state block
// goes with the block, and a pool gone is no pool. A header that does not fit
// its pool (a kernel may have written it) is a Lua error.
void refreshHolderPools(CBallObject& b, lua_State* L)
{
    if (b.keptObjects().isNone())
        return;
    CBallObject::HolderPools pools;
    CIdPool** slots[3] = {&pools.velocities, &pools.actorModels, &pools.attachments};
    pushKept(b, L);
    for (int i = 0; i < 3; ++i) {
        lua_rawgeti(L, -1, kKeptVelocities + i);
        if (void* pool = luaToClassInstance(L, &g_CIdPoolBaseClassInfo, -1)) {
            *slots[i] = static_cast<CIdPool*>(static_cast<CIdPoolBase*>(pool));
            luaCheckIdPoolRoom(L, -1, *slots[i], -1);
        }
        lua_settop(L, -2);
    }
    lua_settop(L, -2);
    b.setHolderPools(pools);
}

// initialise(table): hand-written because the tasks', pools' and visual's
// objects are kept with the ball object.
paLuaPushed initialise(CBallObject& ball, lua_State* L)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    const int base = lua_gettop(L);
    // Every field first: the table's metamethods may run script code, which
    // may dispose the ball or the objects read so far, so everything is
    // checked only once no more script code can run.
    static const char* const kFields[] = {
        "ballPredictionTask", "lowResBallPredictionTask", "physicsSimulationTask", "velocityInfoPool",
        "actorModelPool",     "attachmentInfoPool",       "visual",                "predictionBufferCapacity",
        "predictionSimulationBufferCapacity", "lookAheadPerFrame", "lowResLookAheadPerFrame", "pos",
        "orientation",        "scale",                    "majorDiameter"};
    for (const char* field : kFields)
        lua_getfield(L, 2, field);
    luaCheckStillLive(L, &g_CBallObjectClassInfo, 1, &ball);
    CBallObject::Settings s;
    s.prediction = optionalTask<CBallPredictionTask>(L, base + 1, &g_CBallPredictionTaskClassInfo, "ballPredictionTask");
    s.lowResPrediction =
        optionalTask<CBallPredictionTask>(L, base + 2, &g_CBallPredictionTaskClassInfo, "lowResBallPredictionTask");
    s.simulation =
        optionalTask<CPhysicsSimulationTask>(L, base + 3, &g_CPhysicsSimulationTaskClassInfo, "physicsSimulationTask");
    s.predictionCapacity = capacity(L, base + 8, "predictionBufferCapacity");
    s.lowResPredictionCapacity = capacity(L, base + 9, "predictionSimulationBufferCapacity");
    s.lookAheadPerFrame = number(L, base + 10, 0.0f);
    s.lowResLookAheadPerFrame = number(L, base + 11, 0.0f);
    s.holders.velocities = optionalPool(L, base + 4, &g_CVelocityInfoClassInfo, "velocityInfoPool");
    s.holders.actorModels = optionalPool(L, base + 5, &g_CActorModelClassInfo, "actorModelPool");
    s.holders.attachments = optionalPool(L, base + 6, &g_CAttachmentInfoClassInfo, "attachmentInfoPool");
    s.visual = optionalVisual(L, base + 7);
    if (!lua_isnil(L, base + 12))
        s.position = luaCheckArgument<vec3>(L, base + 12);
    if (!lua_isnil(L, base + 13))
        s.orientation = luaCheckArgument<quat>(L, base + 13);
    s.scale = number(L, base + 14, 0.0f);
    s.majorDiameter = number(L, base + 15, 0.0f);
    pushKept(ball, L);
    const int kept[7] = {kKeptPrediction, kKeptLowResPrediction, kKeptSimulation, kKeptVelocities,
                         kKeptActorModels,  kKeptAttachments,      kKeptVisual};
    for (int i = 0; i < 7; ++i) {
        lua_pushvalue(L, base + 1 + i);
        lua_rawseti(L, -2, kept[i]);
    }
    lua_settop(L, base);
    ball.initialise(s);
    return paLuaPushed{0};
}

// A record the ball object holds apart, pushed so that it keeps the ball
// object (argument 1) alive.
paLuaPushed pushHeld(lua_State* L, const paLuaClassInfo* info, const void* object)
{
    if (!object) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    luaPushObjectPointer(L, info, object);
    luaKeepWith(L, -1, 1, 1);
    return paLuaPushed{1};
}

// A ring the ball made, pushed with the bytes it was made with; a header that
// no longer fits them is a Lua error.
paLuaPushed ring(lua_State* L, CBallTrajectory* r, int32_t room, paLuaOptional<Time> at)
{
    if (r)
        luaCheckTrajectoryFits(L, *r, room);
    if (!r || r->isEmpty() || (at.present && r->headTime().microseconds < at.value.microseconds))
        return pushHeld(L, nullptr, nullptr);
    pushHeld(L, &g_CBallTrajectoryClassInfo, r);
    luaSetViewRoom(L, -1, room);
    return paLuaPushed{1};
}
paLuaPushed ballTrajectory(CBallObject& b, lua_State* L, paLuaOptional<Time> at)
{
    return ring(L, b.trajectory(), b.trajectoryRoom(), at);
}
paLuaPushed lowResBallTrajectory(CBallObject& b, lua_State* L, paLuaOptional<Time> at)
{
    return ring(L, b.lowResTrajectory(), b.lowResTrajectoryRoom(), at);
}
paLuaPushed physicsState(CBallObject& b, lua_State* L)
{
    return pushHeld(L, &g_CPhysicsStateClassInfo, &b.physicsState());
}

// The entities above the physics come through the services the ball's
// maker handed it; a value handed without its service is an error.
void missingService(lua_State* L, const char* what)
{
    luaL_error(L, "CBallObject: its maker handed it no %s service", what);
}
bool ownership(const CBallObject& b, lua_State* L, int index, paBallOwnership* out)
{
    if (lua_isnoneornil(L, index))
        return false;
    const paBallEntityService* service = b.services().ballEntity;
    if (!service)
        missingService(L, "ball entity (CBallEntity)");
    service->ownership(service->checkEntity(L, index), out);
    return true;
}

// kickJobs(physics entity, ball entity or nil, pitch entity or nil, cracks
// shape or nil, now): hand-written for the optional entities of the
// libraries above.
paLuaPushed kickJobs(CBallObject& b, lua_State* L)
{
    auto* physics = static_cast<CPhysicsEntity*>(luaCheckClassArgument(L, &g_CPhysicsEntityClassInfo, 2));
    paBallOwnership owner;
    const bool held = ownership(b, L, 3, &owner);
    const bool pitched = !lua_isnoneornil(L, 4) || !lua_isnoneornil(L, 5);
    if (pitched && !b.services().pitch)
        missingService(L, "pitch (CPitchEntity, CPitchCracksShape)");
    const Time now = luaCheckArgument<Time>(L, 6);
    refreshHolderPools(b, L);
    paPitchEnvironment* environment = pitched ? b.services().pitch->environment(L, 4, 5) : nullptr;
    b.kickJobs(*physics, held ? &owner : nullptr, environment, now);
    if (environment)
        environment->release();
    return paLuaPushed{0};
}
void applyJobResults(CBallObject& b) { b.applyJobResults(); }
// createPhysicsLog(engine, path): the engine's class sits above the physics.
void createPhysicsLog(CBallObject& b, lua_State* L)
{
    if (!b.services().files)
        missingService(L, "engine files (CGameEngine)");
    paFileSystem* files = b.services().files->files(L, 2);
    const char* path = luaL_checkstring(L, 3);
    if (!files)
        luaL_error(L, "CBallObject.createPhysicsLog: the engine has no file system \"file\"");
    b.createPhysicsLog(files, path);
}
// dispose(engine or nil): the log closes, then the game object's dispose
// raises "onDispose" (when the script class gives a raiseEvent) and the
// native part goes; views of what it owned die with it.
void dispose(CBallObject& b, lua_State* L)
{
    lua_settop(L, 2);
    b.closePhysicsLog();
    lua_getfield(L, 1, "raiseEvent");
    const bool raises = !lua_isnil(L, -1);
    lua_settop(L, 2);
    if (raises)
        b.CGameObject::dispose(L, 2);
    else
        delete &b;
}
// setPhysicsReplaySystem(system): the replay sits above the physics; the
// ball object keeps the system's object.
void setPhysicsReplaySystem(CBallObject& b, lua_State* L)
{
    const paReplayService* replay = b.services().replay;
    if (!replay)
        missingService(L, "replay (CPhysicsReplaySystem)");
    b.setReplayRecorder(replay->newRecorder(L, 2), replay->freeRecorder());
    pushKept(b, L);
    lua_pushvalue(L, 2);
    lua_rawseti(L, -2, kKeptReplaySystem);
    lua_pop(L, 1);
}
// updatePosition(physics entity, ball entity or nil, manager (unused),
// number (unused), now).
vec3 updatePosition(CBallObject& b, lua_State* L)
{
    auto* physics = static_cast<CPhysicsEntity*>(luaCheckClassArgument(L, &g_CPhysicsEntityClassInfo, 2));
    paBallOwnership owner;
    const bool held = ownership(b, L, 3, &owner);
    const Time now = luaCheckArgument<Time>(L, 6);
    refreshHolderPools(b, L);
    return b.updatePosition(*physics, held ? &owner : nullptr, now);
}
void advanceTail(CBallObject& b, Time now) { b.advanceTail(now); }
void resetTo(CBallObject& b, const vec2& p, paLuaOptional<float> height)
{
    b.resetTo(p, height.present ? &height.value : nullptr);
}
void resetTo3(CBallObject& b, const vec3& p, paLuaOptional<quat> q) { b.resetTo3(p, q.present ? &q.value : nullptr); }
bool inInitialArc(const CBallObject& b)
{
    return b.physicsState().ownerId == CBallObject::kNoOwner && b.physicsState().ballState.bounceCount == 0;
}
int32_t bounceCount(const CBallObject& b) { return int32_t(b.physicsState().ballState.bounceCount); }
bool onGround(const CBallObject& b) { return b.isOnGround(); }
float scale(const CBallObject& b) { return b.scale(); }
float height(const CBallObject& b) { return b.position().y; }
vec3 velocity(const CBallObject& b) { return b.velocity(); }
vec2 groundVelocity(const CBallObject& b) { return b.groundVelocity(); }
bool frozen(const CBallObject& b) { return b.isFrozen(); }
CGuid simulationId(const CBallObject& b) { return b.simulationPhysicsStateId(); }
bool debugRender(const CBallObject& b) { return b.debugRenderEnabled(); }
void setDebugRender(CBallObject& b, bool on) { b.setDebugRenderEnabled(on); }
bool debugRenderBallOnly(const CBallObject& b) { return b.debugRenderBallOnlyEnabled(); }
void setDebugRenderBallOnly(CBallObject& b, bool on) { b.setDebugRenderBallOnlyEnabled(on); }

void resetEvents(CBallObject& b) { b.resetEvents(); }

// The event iterators: a position is the running index, from 1; at takes
// the oldest event out, so next only says whether one is waiting.
int32_t nextCollision(CBallObject& b, int32_t previous)
{
    CPhysicsSimulationTask* task = b.simulationTask();
    if (!task || task->listener().eventCount() == 0)
        return -1;
    return previous < 0 ? 1 : previous + 1;
}
CCollisionEvent collisionAt(CBallObject& b, int32_t)
{
    CCollisionEvent e;
    b.takeCollisionEvent(&e);
    return e;
}
// The event's class is registered by the match rules: a state without them
// gets an error rather than an event it cannot hold.
int32_t nextCrackImpact(CBallObject& b, int32_t previous)
{
    CPhysicsSimulationTask* task = b.simulationTask();
    if (!task || task->listener().crackImpactCount() == 0)
        return -1;
    if (!luaIsClassRegistered(g_CPitchCrackImpactEventClassInfo))
        luaL_error(currentLuaState, "CBallObject.iterPitchCrackImpactEvents: CPitchCrackImpactEvent is not registered");
    return previous < 0 ? 1 : previous + 1;
}
CPitchCrackImpactEvent crackImpactAt(CBallObject& b, int32_t)
{
    CPitchCrackImpactEvent e;
    b.takePitchCrackImpactEvent(&e);
    return e;
}

} // namespace

void luaRegisterCBallObject(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBallVisualRegistration);
    luaRunClassRegistration(scope, g_CCollisionEventRegistration);
    luaRunClassRegistration(scope, g_CPhysicsSimulationTaskRegistration);
    luaRunClassRegistration(scope, g_CBallPredictionTaskRegistration);
    luaRunClassRegistration(scope, g_CBallTrajectoryRegistration);
    luaRunClassRegistration(scope, g_CPhysicsStateRegistration);
    luaRunClassRegistration(scope, g_CPhysicsEntityRegistration);
    luaRunClassRegistration(scope, g_CGameObjectRegistration);
    luaRunClassRegistration(scope, g_CIdPoolRegistration);
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CActorModelRegistration);
    luaRunClassRegistration(scope, g_CAttachmentInfoRegistration);
    luaBeginClass<CBallObject, CGameObject>(scope, "CBallObject")
        .handleFactory<&makeBall>()
        .method("initialise", &initialise)
        .method("resetEvents", &resetEvents)
        .iterator("iterCollisionEvents", nextCollision, collisionAt)
        .iterator("iterPitchCrackImpactEvents", nextCrackImpact, crackImpactAt)
        .method("setTransform", &setTransform)
        .method("getVisual", &visual)
        .property("position", &position)
        .property("orientation", &orientation)
        .property("groundPoint", &groundPoint)
        .method("kickJobs", &kickJobs)
        .method("applyJobResults", &applyJobResults)
        .method("createPhysicsLog", &createPhysicsLog)
        .method("dispose", &dispose)
        .method("setPhysicsReplaySystem", &setPhysicsReplaySystem)
        .method("updatePosition", &updatePosition)
        .method("advanceTail", &advanceTail)
        .method("resetTo", &resetTo)
        .method("resetTo3", &resetTo3)
        .method("inInitialArc", &inInitialArc)
        .method("getBounceCount", &bounceCount)
        .method("isOnGround", &onGround)
        .method("getPos2", &groundPoint)
        .method("getPos3", &position)
        .method("getOrientation", &orientation)
        .method("getScale", &scale)
        .method("getGroundVelocity", &groundVelocity)
        .method("getPhysicsState", &physicsState)
        .property("physicsState", &physicsState)
        .method("getBallTrajectory", &ballTrajectory)
        .method("getLowResBallTrajectory", &lowResBallTrajectory)
        .property("visual", &visual)
        .property("pos3", &position)
        .property("pos2", &groundPoint)
        .property("pos", &groundPoint, &setGroundPoint)
        .property("velocity", &velocity)
        .property("height", &height)
        .property("scale", &scale)
        .property("freezeToPosition", &frozen)
        .property("simulationPhysicsStateId", &simulationId)
        .property("debugRenderEnabled", &debugRender, &setDebugRender)
        .property("debugRenderBallOnlyEnabled", &debugRenderBallOnly, &setDebugRenderBallOnly);
}
