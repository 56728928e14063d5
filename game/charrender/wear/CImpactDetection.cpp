/*
 * Finds ground contact of six body joints per player in jobs and writes its strength into results
 * records. kick waits for the previous run, rebuilds the job list if it no longer matches,
 * resolves the joints to transform slots and pushes the list; each job then runs
 * impactDetectionStep on one player's records. The jobs hold raw pointers to the config, the
 * slots, the transform record and the pool elements, so wait has to come before these are
 * rewritten, rebuilt or deleted. The last part binds the records and the process to Lua.
 */
#include "game/charrender/wear/CImpactDetection.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/sceneasset/CGameScene.h"
#include "game/movement/body/paJointJob.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kImpactJobName = "paImpactDetectionProcess_job_";
constexpr int32_t kImpactQueue = 1;

// ORDER: CImpactDetectionProcess::Slot.
const paProcessSlot kImpactSlots[] = {
    {"impactResultsPool", &g_CImpactDetectionResultsClassInfo, nullptr},
    {"impactDetectionFetchPool", &g_CImpactDetectionNodeFetchClassInfo, nullptr},
    {"impactDetectionStatePool", &g_CImpactDetectionStateClassInfo, nullptr},
};

// This index is the joint number that slots, stored, world and impact share: 0 and 1 feet, 2 and 3
// hands, 4 and 5 spine. The radius choice in impactDetectionStep depends on it. i must be 0 to 5,
// as nothing checks it.
const CNode& impactJointOf(const CImpactDetectionNodeFetch& fetch, int32_t i)
{
    const CNode* joints[6] = {&fetch.footL, &fetch.footR, &fetch.handL, &fetch.handR, &fetch.spineB, &fetch.spineT};
    return *joints[i];
}

bool impactJointsAllSet(const CImpactDetectionNodeFetch& fetch)
{
    for (int32_t i = 0; i < 6; ++i)
        if (impactJointOf(fetch, i).node == 0)
            return false;
    return true;
}

// The y component of a matrix row made unit length (0 for a zero row).
float impactUnitY(const float* row)
{
    const float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    return length > 0.0f ? row[1] / length : 0.0f;
}

} // namespace

// Refills the same record at each kick, because the jobs were given its address when the list was
// built. A null, invalid or empty cache leaves null and 0 slots, and world then returns null for
// every slot.
void paImpactTransforms::fill(const PTransformCache* cache)
{
    const bool usable = cache && cache->isValid() && cache->slotCount() > 0;
    worldMatrices = usable ? cache->worldMatrix(0) : nullptr;
    slotCount = usable ? cache->slotCount() : 0;
    reserved = 0;
}

const float* paImpactTransforms::world(int32_t slot) const
{
    // The slot is widened before the multiplication, so the offset is computed in 64 bits; slot 3
    // starts at float 48.
    return slot >= 0 && slot < slotCount && worldMatrices ? worldMatrices + int64_t(slot) * 16 : nullptr;
}

void impactDetectionStep(const CImpactDetectionConfig& config, const paImpactJointSlots& slots,
                         const CImpactDetectionState& in, const paImpactTransforms& transforms,
                         CImpactDetectionResults* results, CImpactDetectionState* out)
{
    const float* world[6];
    for (int32_t i = 0; i < 6; ++i) {
        world[i] = transforms.world(slots.slots[i]);
        if (!world[i])
            return; // the kick resolves every slot; a record not from it is left alone
    }
    // Read before out is written: the job passes one record as both in and out, so clearing
    // out->wasReset below clears in.wasReset too.
    const bool wasReset = in.wasReset != 0;
    if (out != &in)
        *out = in;
    out->wasReset = 0;
    *results = CImpactDetectionResults();
    // After a reset the stored positions are no basis for a distance; a new record holds zeros and
    // would measure each joint from the origin. This run takes the present positions (floats 12 to
    // 14 of the matrix) and leaves the results at zero.
    if (wasReset) {
        for (int32_t i = 0; i < 6; ++i)
            for (int32_t k = 0; k < 3; ++k)
                out->stored[i][k] = world[i][12 + k];
        return;
    }
    const float dt = config.deltaTime;
    const bool wipe = config.wipePending != 0;
    float impact[6];
    for (int32_t i = 0; i < 6; ++i) {
        const float r = i < 2 ? config.footJointRadius : i < 4 ? config.handJointRadius : config.spineJointRadius;
        const float* cur = world[i] + 12;
        const float dx = cur[0] - out->stored[i][0], dy = cur[1] - out->stored[i][1], dz = cur[2] - out->stored[i][2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Stays 0 unless the joint moved far enough and its height is within the radius; then it
        // is the depth times the distance. A foot of radius 0.2 at height 0.05 that moved 0.1
        // gives 0.15 * 0.1 = 0.015.
        impact[i] = 0.0f;
        bool store = wipe;
        // d counts from the stored position, not from the last step, so slow movement adds up.
        // With dt 0.02 the limit is 0.06: a joint going 0.025 a step in a straight line reads
        // 0.025, 0.05, then 0.075, and the third step passes. A dt of zero gives no impact and
        // stores nothing unless a wipe is pending.
        if (dt > 0.0f && d > 3.0f * dt) {
            // A jump of 3 or more is a teleport, not a contact.
            if (!wipe && cur[1] <= r && d < 3.0f)
                impact[i] = std::max((r - cur[1]) * d, 0.0f);
            // Joints above their radius and teleported ones are stored too, so the next distance
            // starts here and does not count the same movement again.
            store = true;
        }
        if (store)
            for (int32_t k = 0; k < 3; ++k)
                out->stored[i][k] = cur[k];
    }
    results->footL = impact[0];
    results->footR = impact[1];
    results->handL = impact[2];
    results->handR = impact[3];
    // The spine counts only when both of its joints touched.
    const float m = std::min(impact[4], impact[5]);
    if (m <= 0.0f)
        return;
    const float* spineT = world[5];
    const float u = impactUnitY(spineT + 4);
    const float h = config.frontBias * impactUnitY(spineT + 8);
    // At most one spine field is filled. With m 0.02, h 0.25 and u below 0, spineLeft gets 0.75 *
    // 0.02 = 0.015; with h -0.8, spineFront gets 0.8 * 0.02 = 0.016 whatever u is. If h is not
    // negative and u is exactly 0, all three stay 0.
    if (h >= 0.0f) {
        if (u < 0.0f)
            results->spineLeft = (1.0f - std::fabs(h)) * m;
        else if (u > 0.0f)
            results->spineRight = (1.0f - std::fabs(h)) * m;
    } else {
        results->spineFront = -h * m;
    }
}

// ---------------------------------------------------------------- the job

namespace {

// Inputs: config, joint slots, state, transforms; outputs: results, state.
bool impactJobCheck(const CJob& job, paJobFault* fault)
{
    // The sizes are compared through sizeof, but the messages spell out the byte counts, so a
    // record that changes size needs its message changed as well.
    if (job.inputCount != 4 || job.outputCount != 2)
        return fault->set("%s: 4 inputs and 2 outputs", kImpactJobName);
    if (job.inputs[0].size != int32_t(sizeof(CImpactDetectionConfig)) ||
        job.inputs[1].size != int32_t(sizeof(paImpactJointSlots)) ||
        job.inputs[2].size != int32_t(sizeof(CImpactDetectionState)) ||
        job.inputs[3].size != int32_t(sizeof(paImpactTransforms)))
        return fault->set("%s: inputs of 32, 32, 160 and 16 bytes", kImpactJobName);
    if (job.outputs[0].size != int32_t(sizeof(CImpactDetectionResults)) ||
        job.outputs[1].size != int32_t(sizeof(CImpactDetectionState)))
        return fault->set("%s: outputs of 32 and 160 bytes", kImpactJobName);
    return true;
}

void impactJob(CJob* job, CJobBuffer* inputs, int32_t, CJobBuffer* outputs, int32_t)
{
    // kick sets parameter 0 to 0 when one of the player's joints has no slot. The job then ends
    // before touching its outputs, so results and state keep what the last run wrote.
    if (job->getParam(0) == 0)
        return;
    paJobFault fault;
    if (!impactJobCheck(*job, &fault))
        paFatal("%s", fault.text);
    impactDetectionStep(*static_cast<const CImpactDetectionConfig*>(inputs[0].data),
                        *static_cast<const paImpactJointSlots*>(inputs[1].data),
                        *static_cast<const CImpactDetectionState*>(inputs[2].data),
                        *static_cast<const paImpactTransforms*>(inputs[3].data),
                        static_cast<CImpactDetectionResults*>(outputs[0].data),
                        static_cast<CImpactDetectionState*>(outputs[1].data));
}

} // namespace

paJobType g_impactDetectionJobType(&impactJob, kImpactJobName, &impactJobCheck);

// ---------------------------------------------------------------- the process

CImpactDetectionProcess::CImpactDetectionProcess(const CIdManager&) : m_values("CImpactDetectionProcess", kImpactSlots)
{
}

CImpactDetectionProcess::~CImpactDetectionProcess()
{
    wait();
    deleteJobList();
}

// Callers must wait first, because this clears m_jobs, which wait needs to finish a pending kick.
// The stored element pointers stay behind, but a kept count of 0 keeps them from being used.
void CImpactDetectionProcess::deleteJobList()
{
    if (m_list)
        m_jobs->deleteJobList(m_list);
    m_list = nullptr;
    m_jobs = nullptr;
    m_jobsValue.release();
    m_keptCount = 0;
}

void CImpactDetectionProcess::buildJobList(lua_State* L, CJobManager* jobs, int jobsIndex, const CIdList& given)
{
    wait();
    const CIdList ids = given;
    CIdPool* results = m_values.fetchPool(L, kResultsPool, int32_t(sizeof(CImpactDetectionResults)));
    CIdPool* fetches = m_values.fetchPool(L, kFetchPool, int32_t(sizeof(CImpactDetectionNodeFetch)));
    CIdPool* states = m_values.fetchPool(L, kStatePool, int32_t(sizeof(CImpactDetectionState)));
    // Comes after the three pool fetches, so that a Lua error raised in one of them would leave
    // the old list and its manager in place.
    deleteJobList();
    int32_t kept = 0;
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        const CImpactDetectionNodeFetch* fetch = findPoolRecord<CImpactDetectionNodeFetch>(fetches, id);
        CImpactDetectionState* state = findPoolRecord<CImpactDetectionState>(states, id);
        CImpactDetectionResults* result = findPoolRecord<CImpactDetectionResults>(results, id);
        // A player missing from a pool has nothing for its job to write.
        if (!fetch || !state || !result || !impactJointsAllSet(*fetch))
            continue;
        // Kept players are packed, so entry k belongs to job k, not to place k in ids: with ids 4,
        // 7, 9 and 7 skipped, entry 1 is id 9.
        m_kept[kept] = id;
        m_fetchAt[kept] = fetch;
        m_stateAt[kept] = state;
        m_resultsAt[kept] = result;
        m_slots[kept] = paImpactJointSlots();
        ++kept;
    }
    m_keptCount = kept;
    m_jobs = jobs;
    m_jobsValue.assignFromStack(L, jobsIndex);
    if (kept > 0) {
        m_list = jobs->createJobList(kept, kImpactJobName);
        for (int32_t k = 0; k < kept; ++k) {
            CJob* job = m_list->getJob(k);
            job->setTypeWithParam(&g_impactDetectionJobType, kJobParam);
            // The order of these inputs and outputs has to match the casts in impactJob. The state
            // goes in twice with one address, as input 2 and output 1, so each job updates it in
            // place.
            job->addInput(m_config.get(), int32_t(sizeof(CImpactDetectionConfig)));
            job->addInput(&m_slots[k], int32_t(sizeof(paImpactJointSlots)));
            job->addInput(const_cast<void*>(m_stateAt[k]), int32_t(sizeof(CImpactDetectionState)));
            job->addInput(&m_transforms, int32_t(sizeof(paImpactTransforms)));
            job->addOutput(const_cast<void*>(m_resultsAt[k]), int32_t(sizeof(CImpactDetectionResults)));
            job->addOutput(const_cast<void*>(m_stateAt[k]), int32_t(sizeof(CImpactDetectionState)));
        }
    }
    ++m_builds;
    m_dirty = false;
}

// Looks up only the kept ids. Players skipped at the build, or added to the id list since, do not
// make the list stale; they get a job only after markJoblistDirty or a rebuild for another cause.
bool CImpactDetectionProcess::listIsCurrent(lua_State* L, CJobManager* jobs) const
{
    if (jobs != m_jobs)
        return false;
    CIdPool* results = m_values.fetchPool(L, kResultsPool, int32_t(sizeof(CImpactDetectionResults)));
    CIdPool* fetches = m_values.fetchPool(L, kFetchPool, int32_t(sizeof(CImpactDetectionNodeFetch)));
    CIdPool* states = m_values.fetchPool(L, kStatePool, int32_t(sizeof(CImpactDetectionState)));
    for (int32_t k = 0; k < m_keptCount; ++k) {
        const uint8_t id = m_kept[k];
        if (findPoolRecord<CImpactDetectionNodeFetch>(fetches, id) != m_fetchAt[k] ||
            findPoolRecord<CImpactDetectionState>(states, id) != m_stateAt[k] ||
            findPoolRecord<CImpactDetectionResults>(results, id) != m_resultsAt[k])
            return false;
    }
    return true;
}

void CImpactDetectionProcess::kick(lua_State* L, const CIdList& ids, float dt, CJobManager* jobs, int jobsIndex,
                                   CGameScene* scene)
{
    // Has to come first: the last kick's jobs may still be reading m_config, m_transforms and
    // m_slots, which are written below.
    wait();
    // The jobs' inputs and outputs are the config the list was built with.
    if (m_dirty || !listIsCurrent(L, jobs) || (m_list && m_list->getJob(0)->inputs[0].data != m_config.get()))
        buildJobList(L, jobs, jobsIndex, ids);
    const PTransformCache* cache = scene ? scene->getTransformCache() : nullptr;
    m_transforms.fill(cache);
    m_config.get()->deltaTime = dt;
    m_config.get()->wipePending = m_wipe ? 1 : 0;
    // A wipe lasts one kick, whose jobs read it from the config. m_wipe starts true, so the first
    // kick stores positions without reporting impacts.
    m_wipe = false;
    if (!m_list)
        return;
    // The release job and the tag are both taken before anything is pushed, so running out of
    // either raises the error with no kick pending.
    CJob* release = jobs->tryCreateJob();
    if (!release)
        luaL_error(L, "CImpactDetectionProcess: every job record is in use");
    CJobQueue* queue = jobs->getDefaultJobQueue(kImpactQueue);
    const int32_t tag = queue->tryAllocateTag();
    if (tag < 0) {
        // luaL_error does not return, so the unused release job is given back before it.
        jobs->deleteJob(release);
        luaL_error(L, "CImpactDetectionProcess: all tags of job queue 1 are allocated");
    }
    for (int32_t k = 0; k < m_keptCount; ++k) {
        const auto* fetch = static_cast<const CImpactDetectionNodeFetch*>(m_fetchAt[k]);
        bool resolved = true;
        for (int32_t i = 0; i < 6; ++i) {
            const uint16_t slot = paJointSlots::slotOf(impactJointOf(*fetch, i), cache);
            m_slots[k].slots[i] = slot == paJointSlots::kNoSlot ? -1 : int32_t(slot);
            resolved = resolved && slot != paJointSlots::kNoSlot;
        }
        // One missing joint turns the whole player off for this step. The job is still pushed, so
        // the list needs no rebuild when the joint comes back; the next kick sets the parameter
        // again.
        m_list->getJob(k)->setParam(0, resolved ? kJobParam : 0);
    }
    m_release = release;
    // The release job goes in behind the list and the sync on its tag, so its completion tells
    // wait that the list's jobs have run.
    queue->pushJobList(m_list, tag);
    queue->pushSyncMask(1u << tag);
    queue->pushReleaseTagWith(tag, release);
}

void CImpactDetectionProcess::wait()
{
    if (!m_release)
        return;
    m_jobs->waitHelping(m_release, kImpactQueue);
    m_jobs->deleteJob(m_release);
    m_release = nullptr;
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CImpactDetectionConfigClassInfo;
paLuaClassInfo g_CImpactDetectionNodeFetchClassInfo;
paLuaClassInfo g_CImpactDetectionResultsClassInfo;
paLuaClassInfo g_CImpactDetectionStateClassInfo;
paLuaClassInfo g_CImpactDetectionProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCImpactDetectionProcess, g_CImpactDetectionProcessRegistration);

namespace {

// The reset word as the scripts' boolean, and the request to record afresh.
bool impactWasReset(const CImpactDetectionState& state) { return state.wasReset != 0; }
// Only sets the mark; impactDetectionStep acts on it and clears it in the player's next run that
// finds all six joints.
void impactReset(CImpactDetectionState& state) { state.wasReset = 1; }
// The assigned record's value, else a view of the process's own.
paLuaPushed impactConfigOf(CImpactDetectionProcess& process, lua_State* L)
{
    return process.config().push(L);
}
// Holds the assigned record's value while the process reads it.
void impactSetConfig(CImpactDetectionProcess& process, lua_State* L, paLuaAny value)
{
    process.config().assign(L, value.index);
}
// The manager is argument 2.
void impactBuild(CImpactDetectionProcess& process, lua_State* L, CJobManager* jobs, CIdList* ids)
{
    process.buildJobList(L, jobs, 2, *ids);
}
// The manager is argument 4.
void impactKick(CImpactDetectionProcess& process, lua_State* L, CIdList* ids, float dt, CJobManager* jobs,
                CGameScene* scene)
{
    // The process is Lua argument 1, the list 2 and dt 3, which puts the manager at 4. Reordering
    // the parameters means changing this index.
    process.kick(L, *ids, dt, jobs, 4, scene);
}

} // namespace

void luaRegisterCImpactDetectionProcess(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CNodeRegistration);
    using C = CImpactDetectionConfig;
    // deltaTime and wipePending are not bound, since kick overwrites both each time.
    luaBeginClass<C>(scope, "CImpactDetectionConfig")
        .ownedConstructor<>()
        .field("footJointRadius", &C::footJointRadius)
        .field("handJointRadius", &C::handJointRadius)
        .field("spineJointRadius", &C::spineJointRadius)
        .field("frontBias", &C::frontBias);
    using F = CImpactDetectionNodeFetch;
    luaBeginValueClass<F>(scope, "CImpactDetectionNodeFetch", 0, luaConstructValue<F>)
        .fetchSize()
        .field("footL", &F::footL)
        .field("footR", &F::footR)
        .field("handL", &F::handL)
        .field("handR", &F::handR)
        .field("spineB", &F::spineB)
        .field("spineT", &F::spineT);
    using R = CImpactDetectionResults;
    luaBeginValueClass<R>(scope, "CImpactDetectionResults", 0, luaConstructValue<R>)
        .fetchSize()
        .readOnlyField("footL", &R::footL)
        .readOnlyField("footR", &R::footR)
        .readOnlyField("handL", &R::handL)
        .readOnlyField("handR", &R::handR)
        .readOnlyField("spineLeft", &R::spineLeft)
        .readOnlyField("spineRight", &R::spineRight)
        .readOnlyField("spineFront", &R::spineFront);
    luaBeginValueClass<CImpactDetectionState>(scope, "CImpactDetectionState", 0,
                                              luaConstructValue<CImpactDetectionState>)
        .fetchSize()
        .property("wasReset", &impactWasReset)
        .method("reset", &impactReset);
    using P = CImpactDetectionProcess; // the class TV_PROCESS_SLOT binds
    luaBeginClass<P>(scope, "CImpactDetectionProcess")
        .ownedConstructor<const CIdManager&>()
        TV_PROCESS_SLOT("impactResultsPool", P::kResultsPool)
        TV_PROCESS_SLOT("impactDetectionFetchPool", P::kFetchPool)
        TV_PROCESS_SLOT("impactDetectionStatePool", P::kStatePool)
        .property("config", &impactConfigOf, &impactSetConfig)
        .method("buildJobList", &impactBuild)
        .method("kick", &impactKick)
        .method("wait", &P::wait)
        .method("onPreWipe", &P::onPreWipe)
        .method("markJoblistDirty", &P::markJoblistDirty);
}
