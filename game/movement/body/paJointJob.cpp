/*
 * Runs one job over the players whose joint lies in a given transform cache. A kick goes begin,
 * keep for each candidate, takeJob, then push; finish waits for the job and gives its record back.
 * The job reads the ids, the matrix addresses and the slots in place, so they must not change
 * between push and finish.
 */
#include "game/movement/body/paJointJob.h"

#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"

#include <lua.hpp>

void paTransformCacheBlock::fill(const PTransformCache* cache)
{
    // Slot 0 is asked for only when the cache has slots. Otherwise the block holds nulls and a
    // count of 0, and local and world answer null for any slot.
    const bool usable = cache && cache->isValid() && cache->slotCount() > 0;
    localMatrices = usable ? cache->localMatrix(0) : nullptr;
    worldMatrices = usable ? cache->worldMatrix(0) : nullptr;
    slotCount = usable ? cache->slotCount() : 0;
    tag = kTag;
}

const float* paTransformCacheBlock::local(int32_t slot) const
{
    return slot >= 0 && slot < slotCount && localMatrices ? localMatrices + int64_t(slot) * 16 : nullptr;
}

const float* paTransformCacheBlock::world(int32_t slot) const
{
    return slot >= 0 && slot < slotCount && worldMatrices ? worldMatrices + int64_t(slot) * 16 : nullptr;
}

void paJointSlots::clear()
{
    for (uint16_t& slot : slots)
        slot = kNoSlot;
}

uint16_t paJointSlots::slotOf(const CNode& node, const PTransformCache* cache)
{
    const PNode* joint = node.resolve();
    if (!joint || !cache || !joint->hasSlot() || joint->getTransformCache() != cache)
        return kNoSlot;
    const int32_t slot = joint->getTransformSlot();
    return slot < cache->slotCount() && !cache->isReleased(slot) ? uint16_t(slot) : kNoSlot;
}

void paJointJob::begin(const PTransformCache* cache)
{
    m_cache = cache;
    m_block.fill(cache);
    m_slots.clear();
    m_ids = CIdList();
}

bool paJointJob::keep(uint8_t id, const CNode& joint)
{
    // The slot array has 128 entries, so an id of 128 or more is refused before it could index it.
    const uint16_t slot = id < 128 ? paJointSlots::slotOf(joint, m_cache) : paJointSlots::kNoSlot;
    if (slot == paJointSlots::kNoSlot)
        return false;
    m_slots.slots[id] = slot;
    m_ids.ids[m_ids.count++] = id; // the order given, which is the manager's
    return true;
}

CJob* paJointJob::takeJob(lua_State* L, CJobManager* jobs, int jobsIndex, const char* who)
{
    // Nothing is stored until a record is there, so the Lua error leaves the members as they were.
    CJob* job = jobs->tryCreateJob();
    if (!job)
        luaL_error(L, "%s: every job record is in use", who);
    m_job = job;
    m_jobs = jobs;
    m_jobsValue.assignFromStack(L, jobsIndex);
    return job;
}

void paJointJob::push()
{
    m_jobs->getDefaultJobQueue(1)->pushJob(m_job, 0);
}

void paJointJob::finish(bool help)
{
    if (!m_job)
        return;
    if (help)
        m_jobs->waitHelping(m_job, 1);
    else
        m_job->waitJob();
    // The reference in m_jobsValue goes last, because it keeps the manager alive while the record
    // is given back.
    m_jobs->deleteJob(m_job);
    m_job = nullptr;
    m_jobs = nullptr;
    m_jobsValue.release();
}
