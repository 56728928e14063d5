#include "engine/sceneasset/paSkinNodeJobs.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/scene/skinning/PJointNode.h"
#include "engine/scene/skinning/PSkeleton.h"
#include "engine/scene/skinning/PSkinNode.h"

namespace {

constexpr int32_t kSkinQueue = 1;

// The joint count the node's job runs with: 0 when the job would read
// outside its inputs (a skeleton short of matrices, an unset joint) or a
// joint's slot belongs to another cache than the scene's.
uint32_t jobJointCount(const PSkinNode* skin, const PTransformCache* cache)
{
    const uint32_t n = skin->getJointCount();
    const PSkeleton* skeleton = skin->getSkeleton();
    if (n == 0 || !skeleton || skeleton->getMatrixCount() < n || !skin->hasSlot() ||
        skin->getTransformCache() != cache)
        return 0;
    for (uint32_t j = 0; j < n; ++j) {
        const PJointNode* joint = skin->getJoint(j);
        if (!joint || !joint->hasSlot() || joint->getTransformCache() != cache)
            return 0;
    }
    return n;
}

} // namespace

paSkinNodeJobs::paSkinNodeJobs(CJobManager* jobs, int32_t reserved) : m_skinNodes(-1, reserved), m_jobs(jobs) {}

paSkinNodeJobs::~paSkinNodeJobs()
{
    if (m_releaseJob)
        m_jobs->deleteJob(m_releaseJob);
    if (m_jobList)
        m_jobs->deleteJobList(m_jobList);
}

void paSkinNodeJobs::nodeEnabled(PNode* node)
{
    PSkinNode** cell = m_skinNodes.pushBack();
    if (!cell)
        paFatal("skin-node jobs: no room for another skin node");
    *cell = static_cast<PSkinNode*>(node);
    m_dirty = true;
}

void paSkinNodeJobs::nodeDisabled(PNode* node)
{
    for (int32_t i = 0; i < m_skinNodes.getCount(); ++i) {
        if (m_skinNodes[i] == node) {
            m_skinNodes.removeAt(i);
            break;
        }
    }
    m_dirty = true;
}

void paSkinNodeJobs::slotsMoved()
{
    m_dirty = true;
}

int32_t paSkinNodeJobs::getJobParameter(int32_t index) const
{
    return m_jobList ? int32_t(m_jobList->getJob(index)->getParam(0)) : 0;
}

void paSkinNodeJobs::build(PTransformCache* cache)
{
    const int32_t count = m_skinNodes.getCount();
    // Every joint's slot first, so the array is not moved while jobs point into it.
    int32_t slotCount = 0;
    for (int32_t i = 0; i < count; ++i)
        slotCount += int32_t(jobJointCount(m_skinNodes[i], cache));
    m_slots.clear();
    if (!m_slots.setCapacity(slotCount > 0 ? slotCount : 1))
        paFatal("skin-node jobs: no room for %d joint slots", slotCount);
    m_jobList = count > 0 ? m_jobs->createJobList(count, "kuSkinNode_job_") : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        PSkinNode* skin = m_skinNodes[i];
        const uint32_t n = jobJointCount(skin, cache);
        uint16_t* slots = nullptr;
        for (uint32_t j = 0; j < n; ++j) {
            uint16_t* cell = m_slots.pushBack();
            if (j == 0)
                slots = cell;
            *cell = skin->getJoint(j)->getTransformSlot();
        }
        CJob* job = m_jobList->getJob(i);
        job->setTypeWithParam(&g_skinNodeJobType, paJobWord(n));
        const int32_t slot = skin->getTransformSlot();
        job->addInput(n ? slots : nullptr, int32_t(n * 2));
        job->addInput(&m_parameters, int32_t(sizeof m_parameters));
        job->addInput(n ? const_cast<float*>(cache->worldMatrix(slot)) : nullptr, n ? 64 : 0);
        job->addInput(n ? skin->getSkeleton()->getMatrix(0) : nullptr, int32_t(n * 64));
        job->addInput(n ? skin->getScaleVector(0) : nullptr, int32_t(n * 16));
        job->addOutput(n ? const_cast<float*>(skin->getSkinMatrix(0)) : nullptr, int32_t(n * 48));
        job->addOutput(n ? const_cast<float*>(cache->bounds(slot)) : nullptr, n ? 32 : 0);
    }
    ++m_builds;
}

const char* paSkinNodeJobs::run(PTransformCache* cache)
{
    // The last run's list must have finished before it is pushed again, and
    // its release job is a record this run may need.
    wait();
    if (m_dirty) {
        if (m_jobList)
            m_jobs->deleteJobList(m_jobList);
        m_jobList = nullptr;
        build(cache);
        m_dirty = false;
    }
    // The record and the tag are both taken before anything is pushed, so a
    // run that finds either used up leaves no tag allocated and no list
    // pushed without its release.
    CJob* release = m_jobs->tryCreateJob();
    if (!release)
        return "no free job record: every job record is in use";
    CJobQueue* queue = m_jobs->getDefaultJobQueue(kSkinQueue);
    const int32_t tag = queue->tryAllocateTag();
    if (tag < 0) {
        m_jobs->deleteJob(release);
        return "no free tag on job queue 1: all its tags are allocated";
    }
    m_parameters.localMatrices = cache->localMatrix(0);
    m_parameters.worldMatrices = cache->worldMatrix(0);
    m_parameters.boxes = const_cast<float*>(cache->bounds(0));
    if (m_jobList)
        queue->pushJobList(m_jobList, tag);
    queue->pushSyncMask(1u << tag);
    queue->pushReleaseTagWith(tag, release);
    m_releaseJob = release;
    return nullptr;
}

void paSkinNodeJobs::wait()
{
    if (!m_releaseJob)
        return;
    m_jobs->waitHelping(m_releaseJob, kSkinQueue);
    m_jobs->deleteJob(m_releaseJob);
    m_releaseJob = nullptr;
}
