#include "game/charrender/wear/CWrinkleMap.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "engine/sceneasset/CGameScene.h"
#include "game/movement/body/paJointJob.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kWrinkleJobName = "paWrinkleMapProcess_job_";
constexpr int32_t kWrinkleQueue = 1;
constexpr float kWrinklePi = 3.14159265358979f;

// ORDER: CWrinkleMapProcess::Slot.
const paProcessSlot kWrinkleSlots[] = {
    {"wrinkleMapNodeFetchPool", &g_CWrinkleMapNodeFetchClassInfo, nullptr},
    {"wrinkleMapStatePool", &g_CWrinkleMapStateClassInfo, nullptr},
    {"wrinkleMapShadersPool", &g_CWrinkleMapShadersClassInfo, nullptr},
};

// Unit length; a zero vector stays zero.
vec3 wrinkleRow(const float* m, int32_t row)
{
    return safenormalize3(vec3(m[row * 4], m[row * 4 + 1], m[row * 4 + 2]), vec3(0.0f, 0.0f, 0.0f));
}
vec3 wrinkleFromTo(const float* from, const float* to)
{
    return safenormalize3(vec3(to[12] - from[12], to[13] - from[13], to[14] - from[14]), vec3(0.0f, 0.0f, 0.0f));
}
// A dot product a rounding past 1 would make acos NaN, which the spring
// would keep for ever.
float wrinkleAngle(const vec3& a, const vec3& b)
{
    return paAcos(std::max(-1.0f, std::min(1.0f, dot3(a, b))));
}

} // namespace

void wrinkleMapStep(const CWrinkleMapConfig& config, const float* const matrices[4], CWrinkleMapState* state)
{
    const float* B = matrices[0];
    const float* T = matrices[1];
    const vec3 s = wrinkleFromTo(B, T);
    const float angles[3] = {
        wrinkleAngle(wrinkleFromTo(B, matrices[2]), s),
        wrinkleAngle(wrinkleFromTo(B, matrices[3]), s),
        0.0f,
    };
    const vec3 zT = wrinkleRow(T, 2);
    const float side = dot3(wrinkleRow(B, 0), zT) < 0.0f ? 1.0f : 0.0f;
    const float q = dot3(wrinkleRow(B, 2), zT) * side;
    const float spineAngle = q == 0.0f ? kWrinklePi : 0.0f;
    const float current[3] = {angles[0], angles[1], spineAngle};
    CWrinkleMapState& st = *state;
    if (st.reset) {
        for (int32_t i = 0; i < 3; ++i) {
            st.previousAngles[i] = current[i];
            st.velocities[i] = 0.0f;
        }
        st.value = 0.0f;
        st.reset = 0;
    }
    const float gains[3] = {config.legAngleInfluence, config.legAngleInfluence, config.spineInfluence};
    const float dt = config.deltaTime;
    const float d = paPow(config.damping, dt);
    for (int32_t i = 0; i < 3; ++i) {
        const float push = (current[i] - st.previousAngles[i]) * gains[i];
        st.previousAngles[i] = current[i];
        st.velocities[i] = std::max(-config.maxForce, std::min(config.maxForce, st.velocities[i] * d + push));
    }
    const float e = paPow(config.elasticity, dt);
    st.value = e * st.value + (st.velocities[0] - st.velocities[1] + st.velocities[2]) * dt;
}

// ---------------------------------------------------------------- the job

namespace {

// Inputs: config, joint slots, state pool, transforms, id list; output: the
// state pool.
bool wrinkleJobCheck(const CJob& job, paJobFault* fault)
{
    if (job.inputCount != 5 || job.outputCount != 1)
        return fault->set("%s: 5 inputs and 1 output", kWrinkleJobName);
    if (job.inputs[0].size != int32_t(sizeof(CWrinkleMapConfig)) ||
        job.inputs[1].size != int32_t(sizeof(paWrinkleJointSlots)) ||
        job.inputs[3].size != int32_t(sizeof(paImpactTransforms)) || job.inputs[4].size != CIdList::kFetchSize)
        return fault->set("%s: inputs of 32, %d, a pool, 16 and 144 bytes", kWrinkleJobName,
                          int32_t(sizeof(paWrinkleJointSlots)));
    for (const CJobBuffer* buffer : {&job.inputs[2], &job.outputs[0]}) {
        const auto* pool = static_cast<const CIdPool*>(buffer->data);
        if (buffer->size < CIdPool::kHeaderSize || !pool->fits(buffer->size, int32_t(sizeof(CWrinkleMapState))))
            return fault->set("%s: no pool of wrinkle states that fits its %d bytes", kWrinkleJobName, buffer->size);
    }
    if (job.inputs[2].size != job.outputs[0].size)
        return fault->set("%s: the state pools differ in size", kWrinkleJobName);
    return true;
}

void wrinkleJob(CJob* job, CJobBuffer* inputs, int32_t, CJobBuffer* outputs, int32_t)
{
    paJobFault fault;
    if (!wrinkleJobCheck(*job, &fault))
        paFatal("%s", fault.text);
    const auto& config = *static_cast<const CWrinkleMapConfig*>(inputs[0].data);
    const auto& slots = *static_cast<const paWrinkleJointSlots*>(inputs[1].data);
    const auto* in = static_cast<const CIdPool*>(inputs[2].data);
    const auto& transforms = *static_cast<const paImpactTransforms*>(inputs[3].data);
    const auto& ids = *static_cast<const CIdList*>(inputs[4].data);
    auto* out = static_cast<CIdPool*>(outputs[0].data);
    if (inputs[2].data != outputs[0].data)
        std::memcpy(out, in, size_t(outputs[0].size));
    // Two gather buffers: the next player's matrices are copied in while
    // this one's are in use.
    float gathered[2][4][16];
    bool present[2] = {false, false};
    const auto gather = [&](int32_t i, int32_t buffer) {
        present[buffer] = false;
        const uint8_t id = ids.ids[i];
        if (id >= 128)
            return;
        for (int32_t j = 0; j < 4; ++j) {
            const float* world = transforms.world(slots.slots[id][j]);
            if (!world)
                return;
            std::memcpy(gathered[buffer][j], world, sizeof gathered[buffer][j]);
        }
        present[buffer] = true;
    };
    const int32_t count = ids.usedCount();
    if (count > 0)
        gather(0, 0);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t buffer = i & 1;
        if (i + 1 < count)
            gather(i + 1, buffer ^ 1);
        CWrinkleMapState* state = findPoolRecord<CWrinkleMapState>(out, ids.ids[i]);
        if (!state || !present[buffer])
            continue;
        const float* matrices[4] = {gathered[buffer][0], gathered[buffer][1], gathered[buffer][2],
                                    gathered[buffer][3]};
        wrinkleMapStep(config, matrices, state);
    }
}

} // namespace

paJobType g_wrinkleMapJobType(&wrinkleJob, kWrinkleJobName, &wrinkleJobCheck);

// ---------------------------------------------------------------- the process

CWrinkleMapProcess::CWrinkleMapProcess(const CIdManager&) : m_values("CWrinkleMapProcess", kWrinkleSlots)
{
    m_ids = CIdList();
}

CWrinkleMapProcess::~CWrinkleMapProcess()
{
    wait();
}

void CWrinkleMapProcess::kick(lua_State* L, const CIdList& given, float dt, CJobManager* jobs, int jobsIndex,
                              CGameScene* scene)
{
    wait();
    const CIdList ids = given;
    if (ids.usedCount() == 0)
        return;
    CIdPool* fetches = m_values.fetchPool(L, kFetchPool, int32_t(sizeof(CWrinkleMapNodeFetch)));
    CIdPool* states = m_values.fetchPool(L, kStatePool, int32_t(sizeof(CWrinkleMapState)));
    CJob* job = jobs->tryCreateJob();
    if (!job)
        luaL_error(L, "CWrinkleMapProcess: every job record is in use");
    const PTransformCache* cache = scene ? scene->getTransformCache() : nullptr;
    m_ids = ids; // a list is in its manager's order
    for (int32_t i = 0; i < m_ids.usedCount(); ++i) {
        const uint8_t id = m_ids.ids[i];
        if (id >= 128)
            continue;
        const CWrinkleMapNodeFetch* fetch = findPoolRecord<CWrinkleMapNodeFetch>(fetches, id);
        const CNode* joints[4] = {nullptr, nullptr, nullptr, nullptr};
        if (fetch) {
            joints[0] = &fetch->spineB;
            joints[1] = &fetch->spineT;
            joints[2] = &fetch->kneeL;
            joints[3] = &fetch->kneeR;
        }
        for (int32_t j = 0; j < 4; ++j) {
            const uint16_t slot = joints[j] ? paJointSlots::slotOf(*joints[j], cache) : paJointSlots::kNoSlot;
            m_slots.slots[id][j] = slot == paJointSlots::kNoSlot ? -1 : int32_t(slot);
        }
    }
    m_config.get()->deltaTime = dt;
    m_transforms.fill(cache);
    job->setType(&g_wrinkleMapJobType);
    job->addInput(m_config.get(), int32_t(sizeof(CWrinkleMapConfig)));
    job->addInput(&m_slots, int32_t(sizeof(paWrinkleJointSlots)));
    job->addInput(states, states->getTotalSize());
    job->addInput(&m_transforms, int32_t(sizeof(paImpactTransforms)));
    job->addInput(&m_ids, CIdList::kFetchSize);
    job->addOutput(states, states->getTotalSize());
    m_job = job;
    m_jobs = jobs;
    m_jobsValue.assignFromStack(L, jobsIndex);
    jobs->getDefaultJobQueue(kWrinkleQueue)->pushJob(job, 0);
}

void CWrinkleMapProcess::wait()
{
    if (!m_job)
        return;
    m_jobs->waitHelping(m_job, kWrinkleQueue);
    m_jobs->deleteJob(m_job);
    m_job = nullptr;
    m_jobs = nullptr;
    m_jobsValue.release();
}

void CWrinkleMapProcess::uploadToGpu(lua_State* L)
{
    wait();
    if (m_ids.usedCount() == 0)
        return;
    CIdPool* states = m_values.fetchPool(L, kStatePool, int32_t(sizeof(CWrinkleMapState)));
    CIdPool* shaders = m_values.fetchPool(L, kShadersPool, int32_t(sizeof(CWrinkleMapShaders)));
    for (int32_t i = 0; i < m_ids.usedCount(); ++i) {
        const CWrinkleMapState* state = findPoolRecord<CWrinkleMapState>(states, m_ids.ids[i]);
        const CWrinkleMapShaders* shader = findPoolRecord<CWrinkleMapShaders>(shaders, m_ids.ids[i]);
        CShaderParameterCollection* parameter = shader ? shader->parameter.resolve() : nullptr;
        if (state && parameter)
            parameter->setFloat(std::max(-1.0f, std::min(1.0f, state->value)));
    }
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CWrinkleMapConfigClassInfo;
paLuaClassInfo g_CWrinkleMapNodeFetchClassInfo;
paLuaClassInfo g_CWrinkleMapStateClassInfo;
paLuaClassInfo g_CWrinkleMapShadersClassInfo;
paLuaClassInfo g_CWrinkleMapProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCWrinkleMapProcess, g_CWrinkleMapProcessRegistration);

namespace {

// The assigned record's value, else a view of the process's own.
paLuaPushed wrinkleConfigOf(CWrinkleMapProcess& process, lua_State* L)
{
    return process.config().push(L);
}
// Holds the assigned record's value while the process reads it.
void wrinkleSetConfig(CWrinkleMapProcess& process, lua_State* L, paLuaAny value) { process.config().assign(L, value.index); }
// The manager is argument 4.
void wrinkleKick(CWrinkleMapProcess& process, lua_State* L, CIdList* ids, float dt, CJobManager* jobs,
                 CGameScene* scene)
{
    process.kick(L, *ids, dt, jobs, 4, scene);
}
// The state pool is fetched, and checked, from the script's state.
void wrinkleUpload(CWrinkleMapProcess& process, lua_State* L) { process.uploadToGpu(L); }
// The reset flag is a byte of the record.
bool wrinkleResetOf(const CWrinkleMapState& state) { return state.reset != 0; }
void wrinkleSetReset(CWrinkleMapState& state, bool reset) { state.reset = reset ? 1 : 0; }
// A record's parameter as its collection (null once it ended).
CShaderParameterCollection* wrinkleParameterOf(CWrinkleMapShaders& shaders) { return shaders.parameter.resolve(); }
void wrinkleSetParameter(CWrinkleMapShaders& shaders, CShaderParameterCollection* parameter)
{
    shaders.parameter = paShaderParameterRef::of(parameter);
}

} // namespace

void luaRegisterCWrinkleMapProcess(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CNodeRegistration);
    luaRunClassRegistration(scope, g_CShaderParameterCollectionRegistration);
    using C = CWrinkleMapConfig;
    luaBeginClass<C>(scope, "CWrinkleMapConfig")
        .field("damping", &C::damping)
        .field("elasticity", &C::elasticity)
        .field("legAngleInfluence", &C::legAngleInfluence)
        .field("spineInfluence", &C::spineInfluence)
        .field("maxForce", &C::maxForce);
    using F = CWrinkleMapNodeFetch;
    luaBeginValueClass<F>(scope, "CWrinkleMapNodeFetch", 0, luaConstructValue<F>)
        .fetchSize()
        .field("spineB", &F::spineB)
        .field("spineT", &F::spineT)
        .field("kneeL", &F::kneeL)
        .field("kneeR", &F::kneeR);
    luaBeginValueClass<CWrinkleMapState>(scope, "CWrinkleMapState", 0, luaConstructValue<CWrinkleMapState>)
        .fetchSize()
        .property("reset", &wrinkleResetOf, &wrinkleSetReset);
    luaBeginValueClass<CWrinkleMapShaders>(scope, "CWrinkleMapShaders", 0, luaConstructValue<CWrinkleMapShaders>)
        .fetchSize()
        .property("parameter", &wrinkleParameterOf, &wrinkleSetParameter);
    using P = CWrinkleMapProcess; // the class TV_PROCESS_SLOT binds
    luaBeginClass<P>(scope, "CWrinkleMapProcess")
        .ownedConstructor<const CIdManager&>()
        TV_PROCESS_SLOT("wrinkleMapNodeFetchPool", P::kFetchPool)
        TV_PROCESS_SLOT("wrinkleMapStatePool", P::kStatePool)
        TV_PROCESS_SLOT("wrinkleMapShadersPool", P::kShadersPool)
        .property("config", &wrinkleConfigOf, &wrinkleSetConfig)
        .method("kick", &wrinkleKick)
        .method("wait", &P::wait)
        .method("uploadToGpu", &wrinkleUpload);
}
