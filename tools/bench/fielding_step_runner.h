#pragma once
// The whole fielding step (tests/game/fielding/step_world.h) on the driven
// ball for the benchmarks: its stages as job lists on a manager, each stage pushed as one
// list and waited for through a notify job (the calling thread works while
// it waits), then the stage's glue; and the same jobs owned here, for a
// peer that runs them its own way. Per step: the jobs run and the
// time-to-reach calls made.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "game/fielding/capability/paCapabilityJobs.h"
#include "game/fielding/gather/paGatherKnowledgeJobs.h"
#include "game/fielding/reach/paPlayerBallJobs.h"
#include "tests/game/fielding/step_world.h"

#include <memory>
#include <vector>

namespace fieldingbench {

constexpr int32_t kStepBenchSteps = 40;

// Time-to-reach calls of every stage so far (process-wide).
inline int64_t stepTimeToReachCalls()
{
    return playerBallTimeToReachCalls() + timeToReachStumpsCalls() + int64_t(gatherTimeToReachCalls());
}

// The stages bound to jobs owned here.
struct OwnedStep {
    std::unique_ptr<fieldingtest::StepWorld> world = std::make_unique<fieldingtest::StepWorld>(12.0f, 0.0f, true);
    std::vector<std::unique_ptr<CJob>> owned;
    std::vector<fieldingtest::StepStage> stages;
    int32_t jobCount = 0;

    OwnedStep()
    {
        paJobType::registerAll();
        stages = world->buildStages([this] {
            owned.push_back(std::make_unique<CJob>());
            owned.back()->reset();
            return owned.back().get();
        });
        jobCount = int32_t(owned.size());
    }
    void begin(int32_t s)
    {
        world->step(s % kStepBenchSteps);
        world->beforeBall();
    }
};

// The stages as job lists on `manager`'s queue 0.
struct ListStep {
    CJobManager& manager;
    std::unique_ptr<fieldingtest::StepWorld> world = std::make_unique<fieldingtest::StepWorld>(12.0f, 0.0f, true);
    std::vector<fieldingtest::StepStage> stages;
    std::vector<CJobList*> lists;

    explicit ListStep(CJobManager& m) : manager(m)
    {
        paJobType::registerAll();
        // The stages' sizes first (bound to throwaway records), then each
        // stage's list handed out in the same order.
        std::vector<std::unique_ptr<CJob>> scratch;
        for (const fieldingtest::StepStage& stage : world->buildStages([&] {
                 scratch.push_back(std::make_unique<CJob>());
                 scratch.back()->reset();
                 return scratch.back().get();
             }))
            lists.push_back(manager.createJobList(int32_t(stage.jobs.size()), "fielding step"));
        size_t stage = 0;
        int32_t next = 0;
        stages = world->buildStages([&] {
            while (next == lists[stage]->getCount()) {
                ++stage;
                next = 0;
            }
            return lists[stage]->getJob(next++);
        });
    }
    ~ListStep()
    {
        for (CJobList* list : lists)
            manager.deleteJobList(list);
    }
    void run(int32_t s)
    {
        world->step(s % kStepBenchSteps);
        world->beforeBall();
        CJobQueue* queue = manager.getDefaultJobQueue(0);
        for (size_t i = 0; i < stages.size(); ++i) {
            queue->pushJobList(lists[i], 1);
            queue->pushSyncMask(1u << 1);
            manager.deleteJob(queue->pushNotifyJob(1));
            if (stages[i].glue)
                stages[i].glue();
        }
    }
};

} // namespace fieldingbench
