/*
 * Drives a breathing motion by writing a pulsing scale to one joint entry of a bone scaling layer,
 * then has the summed layers written into skin nodes. A state record per id holds phase, expansion
 * and heartrate; the config turns heartrate into rate and size. Both update and kick first wait
 * for the previous batch, then advance the states and sum the layers. After that update writes the
 * nodes itself, while kick leaves the writing to jobs that stay pending until wait.
 */
#include "game/movement/body/CBreatheAnimation.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paElementary.h"
#include "engine/luabind/paLuaBind.h"
#include "game/movement/body/CBoneScaling.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <cmath>

namespace {

// Used both to pick the queue in kick and to help it along in wait, so the two stay matched. The
// tag error text in kick spells the number out and has to change with it.
constexpr int32_t kBreatheQueue = 1;

// ORDER: CBreatheAnimationProcess::Slot.
const paProcessSlot kBreatheSlots[] = {
    {"breatheStatePool", &g_CBreatheAnimationStateClassInfo, nullptr},
    {"boneScalingPool", &g_CBoneScalingRecordClassInfo, nullptr},
};

// Does not clamp t: from 10 to 20, a t of 1.5 gives 25. Results stay between the two ends only
// while the heartrate passed in lies within 0 to 1.
float lerpf(float a, float b, float t) { return a + (b - a) * t; }

} // namespace

// Maps an attribute linearly to 0 at the relaxed value and 1 at the exhausted value, clamped
// outside them. The exhausted value may be the lower one: with relaxed 100 and exhausted 0, an
// attribute of 25 gives -75 / -100 = 0.75.
float CBreatheAnimationConfig::heartrateOf(float attribute) const
{
    const float span = exhaustedBreathAttribute - relaxedBreathAttribute;
    // Equal end points would divide by zero, so they count as fully relaxed.
    if (span == 0.0f)
        return 0.0f;
    const float h = (attribute - relaxedBreathAttribute) / span;
    return h < 0.0f ? 0.0f : (h > 1.0f ? 1.0f : h);
}

// Keeps the layer by index and generation instead of by pointer, so a layer destroyed later
// resolves to null. The joint may come back as -1 for "All", which scales every joint, or as
// kUnknownJoint, which setScale ignores.
void CBreatheAnimationState::init(CBoneScalingLayer* layer, const paString& jointName)
{
    layerIndex = layer->getHandleIndex();
    layerGeneration = layer->getHandleGeneration();
    joint = layer->findJoint(jointName);
    enabled = 1;
}

CBoneScalingLayer* CBreatheAnimationState::getLayer() const
{
    // Generation 0 stands for no layer bound, so resolve is not asked about it.
    return layerGeneration ? CBoneScalingLayer::resolve(layerIndex, layerGeneration) : nullptr;
}

// Advances the motion by dt and returns the scale to store in the layer. The size is blended per
// axis by heartrate, then multiplied by the expansion: a size of 0.2 at expansion 0.5 gives 0.1.
vec4 CBreatheAnimationState::advance(const CBreatheAnimationConfig& cfg, float dt)
{
    // Layers are added together, so zeros in x, y and z make a disabled state contribute nothing
    // there. Phase and expansion stay as they were.
    if (!enabled)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    const float h = heartrate;
    const vec3 size{lerpf(cfg.relaxedExpandSize.x, cfg.exhaustedExpandSize.x, h),
                    lerpf(cfg.relaxedExpandSize.y, cfg.exhaustedExpandSize.y, h),
                    lerpf(cfg.relaxedExpandSize.z, cfg.exhaustedExpandSize.z, h)};
    const float rate = lerpf(cfg.relaxedRate, cfg.exhaustedRate, h);
    float e;
    // Holding the breath lets the expansion fall in a straight line and stop at 0: from 0.5 with a
    // deflate rate of 2 and a dt of 0.1 it becomes 0.3. The phase is left alone, so breathing
    // later goes on from the stored phase.
    if (holdingBreath) {
        e = expansion - cfg.deflateRate * dt;
        if (e < 0.0f)
            e = 0.0f;
    } else {
        phase += rate * dt;
        e = paCos(phase);
    }
    // Stored in both branches, so that a hold starts from the last breathing value.
    expansion = e;
    return {size.x * e, size.y * e, size.z * e, 1.0f};
}

// ---------------------------------------------------------------- the process

CBreatheAnimationProcess::CBreatheAnimationProcess(const CIdManager&) : m_values("CBreatheAnimationProcess", kBreatheSlots)
{
}

CBreatheAnimationProcess::~CBreatheAnimationProcess()
{
    // Objects from the last kick still point at its release job, and wait clears those pointers
    // before the job is deleted.
    wait();
}

void CBreatheAnimationProcess::updateHeartrate(lua_State* L, const CIdList& given, float value)
{
    (void)value; // no attribute reaches this place yet: the constant 1 stands for it
    const CIdList ids = given;
    CIdPool* states = m_values.fetchPool(L, kBreatheStatePool, int32_t(sizeof(CBreatheAnimationState)));
    const float heartrate = m_config.get()->heartrateOf(1.0f);
    for (int32_t i = 0; i < ids.usedCount(); ++i)
        if (CBreatheAnimationState* state = findPoolRecord<CBreatheAnimationState>(states, ids.ids[i]))
            state->heartrate = heartrate;
}

void CBreatheAnimationProcess::breathe(lua_State* L, const CIdList& ids, float dt)
{
    CIdPool* states = m_values.fetchPool(L, kBreatheStatePool, int32_t(sizeof(CBreatheAnimationState)));
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        CBreatheAnimationState* state = findPoolRecord<CBreatheAnimationState>(states, ids.ids[i]);
        if (!state)
            continue;
        // Runs before the layer is looked up, so the phase moves on even when the layer is gone.
        const vec4 scale = state->advance(*m_config.get(), dt);
        if (CBoneScalingLayer* layer = state->getLayer())
            layer->setScale(state->joint, scale);
    }
}

void CBreatheAnimationProcess::update(lua_State* L, const CIdList& given, float dt)
{
    // A pending job reads the tables that sum is about to rewrite, so it has to finish first.
    wait();
    const CIdList ids = given;
    breathe(L, ids, dt);
    CIdPool* scalings = m_values.fetchPool(L, kBoneScalingPool, int32_t(sizeof(CBoneScalingRecord)));
    for (int32_t i = 0; i < ids.usedCount(); ++i)
        if (const CBoneScalingRecord* record = findPoolRecord<CBoneScalingRecord>(scalings, ids.ids[i]))
            if (CBoneScaling* scaling = record->resolve())
                scaling->sum();
    // Writing starts only after the sums above are done. An object named by two ids is written
    // twice here, one after the other on this thread, so update needs no duplicate check.
    for (int32_t i = 0; i < ids.usedCount(); ++i)
        if (const CBoneScalingRecord* record = findPoolRecord<CBoneScalingRecord>(scalings, ids.ids[i]))
            if (CBoneScaling* scaling = record->resolve())
                scaling->write();
}

// Sums on the calling thread and hands only the writing to jobs. With nothing to write it returns
// with no batch pending, and a later wait does nothing.
void CBreatheAnimationProcess::kick(lua_State* L, const CIdList& given, float dt, CJobManager* jobs, int jobsIndex)
{
    wait();
    const CIdList ids = given;
    breathe(L, ids, dt);
    CIdPool* scalings = m_values.fetchPool(L, kBoneScalingPool, int32_t(sizeof(CBoneScalingRecord)));
    CBoneScaling* listed[CIdList::kFetchSize];
    int32_t count = 0;
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const CBoneScalingRecord* record = findPoolRecord<CBoneScalingRecord>(scalings, ids.ids[i]);
        CBoneScaling* scaling = record ? record->resolve() : nullptr;
        // One job per object: two players naming one would write its skin
        // nodes from two workers at once.
        bool seen = false;
        // Records naming objects A, B and A leave two entries in the list.
        for (int32_t j = 0; j < count && !seen; ++j)
            seen = listed[j] == scaling;
        if (!scaling || seen)
            continue;
        scaling->sum();
        listed[count++] = scaling;
    }
    if (count == 0)
        return;
    // The record and the tag first, so that nothing is pushed without its release.
    CJob* release = jobs->tryCreateJob();
    if (!release)
        luaL_error(L, "CBreatheAnimationProcess: every job record is in use");
    CJobQueue* queue = jobs->getDefaultJobQueue(kBreatheQueue);
    const int32_t tag = queue->tryAllocateTag();
    if (tag < 0) {
        // luaL_error does not return, so the release record must be given back before it is
        // raised.
        jobs->deleteJob(release);
        luaL_error(L, "CBreatheAnimationProcess: all tags of job queue 1 are allocated");
    }
    CJobList* list = jobs->createJobList(count, "paBoneScalingApply_job_");
    for (int32_t i = 0; i < count; ++i) {
        // The first fill prepares the object, which fixes its model set from then on.
        listed[i]->fillJob(list->getJob(i));
        listed[i]->setPendingBatch(jobs, release);
        // The raw pointers last only for this call; index and generation let wait skip an object
        // that was collected in the meantime.
        m_kicked[i] = {listed[i]->getHandleIndex(), listed[i]->getHandleGeneration()};
    }
    m_kickedCount = count;
    m_jobs = jobs;
    m_jobsValue.assignFromStack(L, jobsIndex);
    m_list = list;
    m_release = release;
    queue->pushJobList(list, tag);
    // The mask has one bit per tag, so tag 3 gives 8. It goes between the list and the release
    // job, whose completion wait takes as the end of the whole batch.
    queue->pushSyncMask(1u << tag);
    queue->pushReleaseTagWith(tag, release);
}

// Ends the pending batch, and does nothing when there is none, so it can be called repeatedly.
void CBreatheAnimationProcess::wait()
{
    if (!m_release)
        return;
    m_jobs->waitHelping(m_release, kBreatheQueue);
    // Must come before the release job is deleted: an object's destructor waits for the job it
    // points to.
    for (int32_t i = 0; i < m_kickedCount; ++i)
        if (CBoneScaling* scaling = m_kicked[i].resolve())
            scaling->setPendingBatch(nullptr, nullptr);
    m_kickedCount = 0;
    m_jobs->deleteJobList(m_list);
    m_jobs->deleteJob(m_release);
    m_list = nullptr;
    m_release = nullptr;
    m_jobs = nullptr;
    // Released last, once the manager has taken back the list and the release job.
    m_jobsValue.release();
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CBreatheAnimationConfigClassInfo;
paLuaClassInfo g_CBreatheAnimationStateClassInfo;
paLuaClassInfo g_CBreatheAnimationProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBreatheAnimationProcess, g_CBreatheAnimationProcessRegistration);

namespace {

paLuaPushed breatheConfigOf(CBreatheAnimationProcess& process, lua_State* L)
{
    return process.config().push(L);
}
void breatheSetConfig(CBreatheAnimationProcess& process, lua_State* L, paLuaAny value)
{
    process.config().assign(L, value.index);
}
void breatheUpdateHeartrate(CBreatheAnimationProcess& process, lua_State* L, CIdList* ids, float value)
{
    process.updateHeartrate(L, *ids, value);
}
void breatheUpdate(CBreatheAnimationProcess& process, lua_State* L, CIdList* ids, float dt)
{
    process.update(L, *ids, dt);
}
// The manager is argument 4.
void breatheKick(CBreatheAnimationProcess& process, lua_State* L, CIdList* ids, float dt, CJobManager* jobs)
{
    process.kick(L, *ids, dt, jobs, 4);
}
void breatheWait(CBreatheAnimationProcess& process) { process.wait(); }
void breatheInit(CBreatheAnimationState& state, CBoneScalingLayer* layer, paString joint) { state.init(layer, joint); }

} // namespace

void luaRegisterCBreatheAnimationProcess(paLuaTableScope& scope)
{
    // The bone scaling classes come first, because init takes a layer and one of the pool slots
    // uses the scaling record's class.
    luaRunClassRegistration(scope, g_CBoneScalingRegistration);
    luaBeginClass<CBreatheAnimationConfig>(scope, "CBreatheAnimationConfig")
        .field("relaxedRate", &CBreatheAnimationConfig::relaxedRate)
        .field("exhaustedRate", &CBreatheAnimationConfig::exhaustedRate)
        .field("relaxedBreathAttribute", &CBreatheAnimationConfig::relaxedBreathAttribute)
        .field("exhaustedBreathAttribute", &CBreatheAnimationConfig::exhaustedBreathAttribute)
        .field("deflateRate", &CBreatheAnimationConfig::deflateRate)
        .field("relaxedExpandSize", &CBreatheAnimationConfig::relaxedExpandSize)
        .field("exhaustedExpandSize", &CBreatheAnimationConfig::exhaustedExpandSize);
    luaBeginValueClass<CBreatheAnimationState>(scope, "CBreatheAnimationState", 0,
                                               luaConstructValue<CBreatheAnimationState>)
        .fetchSize()
        .method("init", &breatheInit)
        .byteFlag<&CBreatheAnimationState::enabled>("enabled")
        .byteFlag<&CBreatheAnimationState::holdingBreath>("holdingBreath")
        .field("heartrate", &CBreatheAnimationState::heartrate);
    using P = CBreatheAnimationProcess; // the class TV_PROCESS_SLOT binds
    luaBeginClass<P>(scope, "CBreatheAnimationProcess")
        .ownedConstructor<const CIdManager&>()
        TV_PROCESS_SLOT("breatheStatePool", P::kBreatheStatePool)
        TV_PROCESS_SLOT("boneScalingPool", P::kBoneScalingPool)
        .property("config", &breatheConfigOf, &breatheSetConfig)
        .method("updateHeartrate", &breatheUpdateHeartrate)
        .method("update", &breatheUpdate)
        .method("kick", &breatheKick)
        .method("wait", &breatheWait);
}
