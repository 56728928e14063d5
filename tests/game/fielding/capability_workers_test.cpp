// The capability stage of a step (attribute update, movement attributes,
// running knowledge per batter, time to the stumps per player, then the
// side's running knowledge) run on worker pools of 1, 2 and 4 threads: every
// pool is the same bytes whatever the number of workers.
#include "engine/core/jobs/paJobManager.h"
#include "game/fielding/capability/paPlayerAttributeUpdateJob.h"
#include "tests/game/fielding/capability_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using fieldingtest::CapabilityWorld;

struct CapabilityStepWorld : CapabilityWorld {
    void append(std::vector<uint8_t>* bytes) const
    {
        auto add = [bytes](const void* p, int32_t n) {
            bytes->insert(bytes->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        add(current.pool, current.size());
        add(derived.pool, derived.size());
        add(movement.pool, movement.size());
        add(running.pool, running.size());
        add(stumps.pool, stumps.size());
        add(&teamOut, int32_t(sizeof teamOut));
    }
};

std::vector<uint8_t> runCapabilitySteps(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    CJobManager manager(configs, 128, 64);
    paJobType::registerAll();
    CapabilityStepWorld w;
    std::vector<uint8_t> bytes;
    for (int32_t step = 0; step < 12; ++step) {
        w.step(step);
        w.runners.strikerState = step % 3;
        w.intention.desiredRuns = step % 2 + 1;
        std::vector<CJob*> jobs;
        auto job = [&](const paJobType& type) {
            CJob* j = manager.createJob();
            j->setType(&type);
            jobs.push_back(j);
            return j;
        };
    auto ran = [&] {
        const bool done = fieldingtest::runFieldingJobs(manager, jobs);
        EXPECT_TRUE(done) << "a job never ran";
        return done;
    };
        w.bindAttributes(job(g_playerAttributeUpdateJobType));
        if (!ran())
            return bytes;
        w.bindMovement(job(g_playerMovementAttributesUpdateJobType));
        if (!ran())
            return bytes;
        for (int32_t i = 0; i < w.everyone.count; ++i) {
            w.bindRunning(job(g_runningKnowledgeJobType), i);
            w.bindStumps(job(g_timeToReachStumpsJobType), i);
        }
        if (!ran())
            return bytes;
        w.bindTeam(job(g_teamRunningKnowledgeJobType));
        if (!ran())
            return bytes;
        w.team = w.teamOut;
        w.append(&bytes);
    }
    // The stage did its work.
    EXPECT_EQ(w.running.find(3)->id, 3);
    EXPECT_GT(w.stumps.find(0)->strikerEndTimes.w, 0.0f);
    EXPECT_NE(w.movement.find(30)->maxSpeed, w.mover.attributes.maxSpeed);
    return bytes;
}

class CapabilityWorkers : public ::testing::TestWithParam<int> {};

TEST_P(CapabilityWorkers, GiveTheSameBytesAsOneWorker)
{
    const std::vector<uint8_t> one = runCapabilitySteps(1);
    const std::vector<uint8_t> many = runCapabilitySteps(GetParam());
    ASSERT_EQ(one.size(), many.size());
    EXPECT_TRUE(one == many) << "the pools differ with " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, CapabilityWorkers, ::testing::Values(1, 2, 4));

} // namespace
