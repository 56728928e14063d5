/*
 * Adds a small random wander to the animated offset of the listed players' eyes and sends the sum
 * to a shader parameter. kick picks the players that can be served and queues one job, the job
 * runs step on each kept state, and uploadToGpu hands over the outputs. The job works on the
 * configuration, generator and batch of the process itself, so kick, uploadToGpu and the
 * destructor finish a pending job first. The last part binds the types to Lua.
 */
#include "game/movement/body/CEyeAnimation.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "engine/sceneasset/CGameScene.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* kEyeJobName = "paEyeAnimationProcess_job_";

// ORDER: CEyeAnimationProcess::Slot.
const paProcessSlot kEyeSlots[] = {
    {"eyeAnimationNodeFetchPool", &g_CEyeAnimationNodeFetchClassInfo, nullptr},
    {"eyeAnimationStatePool", &g_CEyeAnimationStateClassInfo, nullptr},
    {"eyeAnimationShadersPool", &g_CEyeAnimationShadersClassInfo, nullptr},
};

float draw(Random& random) { return float(random.nextFloat01()); }

// The generator that starts states made outside a process.
Random& startingRandom()
{
    static Random random = Random::fromClock();
    return random;
}

} // namespace

CEyeAnimationState CEyeAnimationState::started(Random& random)
{
    CEyeAnimationState state;
    // The two start equal because step scales a jump by the interval that has just run out. A draw
    // of 0.5 gives a wait of 2 seconds, and with div 1.1 the first jump is scaled by about 1.82.
    state.timer = state.interval = draw(random) * 4.0f;
    return state;
}

// Timer, interval and weights stay, so the rhythm of the jumps goes on; output keeps its old value
// until the next step.
void CEyeAnimationState::onReset()
{
    drift = vec4::Zero();
    animated = vec4::Zero();
}

void CEyeAnimationState::step(const CEyeAnimationConfig& c, const float local[16], Random& random)
{
    timer -= c.dt;
    if (timer <= 0.0f) {
        // A jump grows with the wait before it: with div 1.1 and an interval of 0.55 the factor is
        // 0.5, so driftY 0.03 allows -0.015 to 0.015 in y.
        const float h = interval / c.div;
        // The order of the draws is part of the result for a given seed: y takes the first, x the
        // second, the next interval the third.
        const float r1 = draw(random);
        const float r2 = draw(random);
        drift.y += (r1 * 2.0f * c.driftY - c.driftY) * h;
        drift.x += (r2 * 2.0f * c.driftX - c.driftX) * h;
        timer = interval = draw(random) * (c.div - 0.1f) + 0.1f;
    }
    const float length = std::sqrt(drift.x * drift.x + drift.y * drift.y + drift.z * drift.z + drift.w * drift.w);
    // Shortens the drift to the radius and keeps its direction: (0.3, 0.4) has length 0.5, so
    // extent 0.2 scales it by 0.4 to (0.12, 0.16). With an extent of zero or more, length is above
    // zero here.
    if (length > c.extent) {
        const float k = c.extent / length;
        drift = {drift.x * k, drift.y * k, drift.z * k, drift.w * k};
    }
    // The share of the drift kept in this step, 0.97 for grav 0.3 and dt 0.1. Without the floor at
    // 0, a dt of 4 would give -0.2 and throw the eyes to the other side.
    const float pull = 1.0f - c.grav * c.dt > 0.0f ? 1.0f - c.grav * c.dt : 0.0f;
    drift = {drift.x * pull, drift.y * pull, drift.z * pull, drift.w * pull};
    const float g = c.animStrength * c.exaggerateAnimated * animatedWeight;
    // Elements 12 to 14 are the translation row of the joint's matrix. The w of 1 brings the
    // weight g itself into output.w.
    animated = g == 0.0f ? vec4::Zero() : vec4{local[12], local[13], local[14], 1.0f};
    // The weights act on the output alone; the stored drift stays unweighted, so fading
    // driftWeight to 0 and back resumes the same wander.
    const float d = driftWeight * c.autoStrength;
    output = {animated.x * g + drift.x * d, animated.y * g + drift.y * d, animated.z * g + drift.z * d,
              animated.w * g + drift.w * d};
}

// ---------------------------------------------------------------- the job

namespace {

// Inputs: the configuration, the joint slots, the transform-cache block,
// the id list, the generator; outputs: the state pool, the generator.
bool eyeJobCheck(const CJob& job, paJobFault* fault)
{
    if (job.inputCount != 5 || job.outputCount != 2)
        return fault->set("%s: 5 inputs and 2 outputs", kEyeJobName);
    // The generator has to be one object on both sides, since eyeJob advances it in place and the
    // process draws on from there at the next kick.
    if (job.inputs[0].size != int32_t(sizeof(CEyeAnimationConfig)) ||
        job.inputs[1].size != int32_t(sizeof(paJointSlots)) ||
        job.inputs[2].size != int32_t(sizeof(paTransformCacheBlock)) || job.inputs[3].size != CIdList::kFetchSize ||
        job.inputs[4].size != int32_t(sizeof(Random)) || job.outputs[1].data != job.inputs[4].data)
        return fault->set("%s: inputs of 36, 256, 24, 144 and 4 bytes, the generator also the second output",
                          kEyeJobName);
    // The size is tested first, so that fits is not asked of a buffer too small for a pool header.
    const auto* pool = static_cast<const CIdPool*>(job.outputs[0].data);
    if (job.outputs[0].size < CIdPool::kHeaderSize ||
        !pool->fits(job.outputs[0].size, int32_t(sizeof(CEyeAnimationState))))
        return fault->set("%s: output 0 is no pool of eye states that fits its %d bytes", kEyeJobName,
                          job.outputs[0].size);
    return true;
}

void eyeJob(CJob* job, CJobBuffer* inputs, int32_t, CJobBuffer* outputs, int32_t)
{
    paJobFault fault;
    if (!eyeJobCheck(*job, &fault))
        paFatal("%s", fault.text);
    const auto& config = *static_cast<const CEyeAnimationConfig*>(inputs[0].data);
    const auto& slots = *static_cast<const paJointSlots*>(inputs[1].data);
    const auto& block = *static_cast<const paTransformCacheBlock*>(inputs[2].data);
    const auto& ids = *static_cast<const CIdList*>(inputs[3].data);
    auto& random = *static_cast<Random*>(outputs[1].data);
    auto* states = static_cast<CIdPool*>(outputs[0].data);
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        auto* state = static_cast<CEyeAnimationState*>(states->find(id));
        // An id is a byte and can reach 255, so it is tested before it indexes the slot table.
        const float* local = id < 128 ? block.local(slots.slots[id]) : nullptr;
        if (state && local)
            state->step(config, local, random);
    }
}

} // namespace

paJobType g_eyeAnimationJobType(&eyeJob, kEyeJobName, &eyeJobCheck);

// ---------------------------------------------------------------- the process

CEyeAnimationProcess::CEyeAnimationProcess(const CIdManager&) : m_values("CEyeAnimationProcess", kEyeSlots) {}

// The job holds addresses of this object's members, so they have to outlive it.
CEyeAnimationProcess::~CEyeAnimationProcess() { wait(); }

void CEyeAnimationProcess::kick(lua_State* L, const CIdList& given, float dt, CJobManager* jobs, int jobsIndex,
                                CGameScene* scene)
{
    wait();
    // Copied because the caller may pass getKickedIds, a reference into the batch that is refilled
    // below.
    const CIdList ids = given;
    CIdPool* fetches = m_values.fetchPool(L, kNodeFetchPool, int32_t(sizeof(CEyeAnimationNodeFetch)));
    CIdPool* states = m_values.fetchPool(L, kStatePool, int32_t(sizeof(CEyeAnimationState)));
    CIdPool* shaders = m_values.fetchPool(L, kShadersPool, int32_t(sizeof(CEyeAnimationShaders)));
    m_batch.begin(scene ? scene->getTransformCache() : nullptr);
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        const CEyeAnimationNodeFetch* fetch = findPoolRecord<CEyeAnimationNodeFetch>(fetches, id);
        const CEyeAnimationShaders* shader = findPoolRecord<CEyeAnimationShaders>(shaders, id);
        if (fetch && shader && shader->parameter.resolve() && findPoolRecord<CEyeAnimationState>(states, id))
            m_batch.keep(id, fetch->eyeJoint);
    }
    config.dt = dt;
    CJob* job = m_batch.takeJob(L, jobs, jobsIndex, "CEyeAnimationProcess");
    job->setType(&g_eyeAnimationJobType);
    // eyeJobCheck and eyeJob go by this order and these sizes, so the three change together.
    job->addInput(&config, int32_t(sizeof config));
    job->addInput(&m_batch.slots(), int32_t(sizeof(paJointSlots)));
    job->addInput(&m_batch.block(), int32_t(sizeof(paTransformCacheBlock)));
    job->addInput(&m_batch.ids(), CIdList::kFetchSize);
    job->addInput(&random, int32_t(sizeof random));
    job->addOutput(states, states->getTotalSize());
    job->addOutput(&random, int32_t(sizeof random));
    m_batch.push();
}

void CEyeAnimationProcess::wait() { m_batch.finish(true); }

void CEyeAnimationProcess::uploadToGpu(lua_State* L)
{
    wait();
    CIdPool* states = m_values.fetchPool(L, kStatePool, int32_t(sizeof(CEyeAnimationState)));
    CIdPool* shaders = m_values.fetchPool(L, kShadersPool, int32_t(sizeof(CEyeAnimationShaders)));
    // These are the ids kick kept, not the list it was given. Records and parameters are looked up
    // again, because they may have gone since then; such a player is skipped.
    const CIdList& ids = m_batch.ids();
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const CEyeAnimationState* state = findPoolRecord<CEyeAnimationState>(states, ids.ids[i]);
        const CEyeAnimationShaders* shader = findPoolRecord<CEyeAnimationShaders>(shaders, ids.ids[i]);
        CShaderParameterCollection* parameter = shader ? shader->parameter.resolve() : nullptr;
        if (state && parameter)
            parameter->setVec4(state->output);
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CEyeAnimationConfigClassInfo;
paLuaClassInfo g_CEyeAnimationStateClassInfo;
paLuaClassInfo g_CEyeAnimationNodeFetchClassInfo;
paLuaClassInfo g_CEyeAnimationShadersClassInfo;
paLuaClassInfo g_CEyeAnimationProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCEyeAnimationProcess, g_CEyeAnimationProcessRegistration);

namespace {

// Takes the place of luaConstructValue, so that states made by a script begin with different
// waits.
void eyeStateConstruct(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    new (storage) CEyeAnimationState(CEyeAnimationState::started(startingRandom()));
}
void eyeStateReset(CEyeAnimationState& state) { state.onReset(); }
// A view of the member itself, so a script's changes reach the next kick.
paLuaView<CEyeAnimationConfig> eyeConfigOf(CEyeAnimationProcess& process) { return {&process.config}; }
// The manager is argument 4.
void eyeKick(CEyeAnimationProcess& process, lua_State* L, CIdList* ids, float dt, CJobManager* jobs, CGameScene* scene)
{
    process.kick(L, *ids, dt, jobs, 4, scene);
}
void eyeWait(CEyeAnimationProcess& process) { process.wait(); }
void eyeUpload(CEyeAnimationProcess& process, lua_State* L) { process.uploadToGpu(L); }
CShaderParameterCollection* eyeParameterOf(CEyeAnimationShaders& shaders) { return shaders.parameter.resolve(); }
void eyeSetParameter(CEyeAnimationShaders& shaders, CShaderParameterCollection* parameter)
{
    shaders.parameter = paShaderParameterRef::of(parameter);
}

} // namespace

void luaRegisterCEyeAnimationProcess(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CNodeRegistration);
    luaRunClassRegistration(scope, g_CShaderParameterCollectionRegistration);
    // dt is not bound, since kick overwrites it each time.
    luaBeginClass<CEyeAnimationConfig>(scope, "CEyeAnimationConfig")
        .field("div", &CEyeAnimationConfig::div)
        .field("driftX", &CEyeAnimationConfig::driftX)
        .field("driftY", &CEyeAnimationConfig::driftY)
        .field("grav", &CEyeAnimationConfig::grav)
        .field("extent", &CEyeAnimationConfig::extent)
        .field("exaggerateAnimated", &CEyeAnimationConfig::exaggerateAnimated)
        .field("autoStrength", &CEyeAnimationConfig::autoStrength)
        .field("animStrength", &CEyeAnimationConfig::animStrength);
    luaBeginValueClass<CEyeAnimationState>(scope, "CEyeAnimationState", 0, &eyeStateConstruct)
        .fetchSize()
        .method("onReset", &eyeStateReset);
    luaBeginValueClass<CEyeAnimationNodeFetch>(scope, "CEyeAnimationNodeFetch", 0,
                                               luaConstructValue<CEyeAnimationNodeFetch>)
        .fetchSize()
        .field("eyeJoint", &CEyeAnimationNodeFetch::eyeJoint);
    luaBeginValueClass<CEyeAnimationShaders>(scope, "CEyeAnimationShaders", 0, luaConstructValue<CEyeAnimationShaders>)
        .fetchSize()
        .property("parameter", &eyeParameterOf, &eyeSetParameter);
    using P = CEyeAnimationProcess; // the class TV_PROCESS_SLOT binds
    // The names and indices repeat kEyeSlots and Slot, so a new pool needs an entry in all three.
    luaBeginClass<P>(scope, "CEyeAnimationProcess")
        .ownedConstructor<const CIdManager&>()
        TV_PROCESS_SLOT("eyeAnimationNodeFetchPool", P::kNodeFetchPool)
        TV_PROCESS_SLOT("eyeAnimationStatePool", P::kStatePool)
        TV_PROCESS_SLOT("eyeAnimationShadersPool", P::kShadersPool)
        .property("config", &eyeConfigOf)
        .method("kick", &eyeKick)
        .method("wait", &eyeWait)
        .method("uploadToGpu", &eyeUpload);
}
