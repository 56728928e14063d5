#pragma once
// A game scene's skin-node jobs: one "kuSkinNode_job_" per effectively
// enabled skin node, kept as a job list that is built once and pushed every
// frame on job queue 1. The list holds addresses in the transform cache, so
// a skin node enabled or disabled, or slots moved, rebuild it at the next
// run. Main thread only; build runs between runs.
#include "engine/core/containers/paGrowArray.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/sceneasset/detail/paSkinNodeKernel.h"

#include <cstdint>

class CJob;
class CJobList;
class CJobManager;
class PSkinNode;

class paSkinNodeJobs final : public PTransformCacheListener {
public:
    paSkinNodeJobs(CJobManager* jobs, int32_t reserved);
    // Deletes the job list (waiting for its jobs) and gives the release job back.
    ~paSkinNodeJobs() override;
    paSkinNodeJobs(const paSkinNodeJobs&) = delete;
    paSkinNodeJobs& operator=(const paSkinNodeJobs&) = delete;

    void nodeEnabled(PNode* node) override;
    void nodeDisabled(PNode* node) override;
    void slotsMoved() override;

    // Waits for the last run, rebuilds when dirty, then pushes the list on a
    // tag of queue 1 with its synchronisation marker and release job. Null,
    // or why nothing was pushed (no free job record or tag of queue 1).
    const char* run(PTransformCache* cache);
    // Helps run queue 1 until the release job has run.
    void wait();

    int32_t getSkinNodeCount() const { return m_skinNodes.getCount(); }
    PSkinNode* getSkinNode(int32_t index) const { return m_skinNodes[index]; }
    bool isDirty() const { return m_dirty; }
    // Times the list was built, for tests of when it is rebuilt.
    int32_t getBuildCount() const { return m_builds; }
    // The joint count job i runs with (0 for a node it skips).
    int32_t getJobParameter(int32_t index) const;

private:
    void build(PTransformCache* cache);

    paGrowArray<PSkinNode*> m_skinNodes;
    paGrowArray<uint16_t> m_slots; // every job's joint slots, one after the other
    CJobList* m_jobList = nullptr;
    CJobManager* m_jobs;
    CJob* m_releaseJob = nullptr;
    bool m_dirty = true;
    int32_t m_builds = 0;
    paSkinNodeParameters m_parameters{};
};
