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

// Collects what the stage writes, whole pools at a time, so a stray write to another player's
// record shows up as well.
struct CapabilityStepWorld : CapabilityWorld {
    void append(std::vector<uint8_t>* bytes) const
    {
        fieldingtest::appendBytes(bytes, current.pool, current.size());
        fieldingtest::appendBytes(bytes, derived.pool, derived.size());
        fieldingtest::appendBytes(bytes, movement.pool, movement.size());
        fieldingtest::appendBytes(bytes, running.pool, running.size());
        fieldingtest::appendBytes(bytes, stumps.pool, stumps.size());
        fieldingtest::appendBytes(bytes, &teamOut, int32_t(sizeof teamOut));
    }
};

// Returns the bytes of 12 steps joined together. If a batch fails it returns early with fewer,
// which the caller sees as a difference in size.
std::vector<uint8_t> runCapabilitySteps(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    CJobManager manager(configs, 128, 64);
    paJobType::registerAll();
    CapabilityStepWorld w;
    std::vector<uint8_t> bytes;
    fieldingtest::FieldingJobBatch jobs{manager, {}};
    for (int32_t step = 0; step < 12; ++step) {
        w.step(step);
        w.runners.strikerState = step % 3;
        w.intention.desiredRuns = step % 2 + 1;
        // This job rewrites the current and derived pools that the later jobs read, so it runs
        // alone and finishes first.
        w.bindAttributes(jobs.add(&g_playerAttributeUpdateJobType));
        if (!jobs.run())
            return bytes;
        // The times to the stumps read the movement pool, so this too must finish before they are
        // pushed.
        w.bindMovement(jobs.add(&g_playerMovementAttributesUpdateJobType));
        if (!jobs.run())
            return bytes;
        // These 44 jobs run together: each writes only the record of its own index, and neither
        // kind reads the other's pool.
        for (int32_t i = 0; i < w.everyone.count; ++i) {
            w.bindRunning(jobs.add(&g_runningKnowledgeJobType), i);
            w.bindStumps(jobs.add(&g_timeToReachStumpsJobType), i);
        }
        if (!jobs.run())
            return bytes;
        // The side's knowledge reads every batter's record, so it waits for the batch above.
        w.bindTeam(jobs.add(&g_teamRunningKnowledgeJobType));
        if (!jobs.run())
            return bytes;
        // This step's result is the next step's previous record, so a difference would carry
        // forward.
        w.team = w.teamOut;
        w.append(&bytes);
    }
    // The stage did its work.
    EXPECT_EQ(w.running.find(3)->id, 3);
    EXPECT_GT(w.stumps.find(0)->strikerEndTimes.w, 0.0f);
    // The pool started with the synthetic top speed of 8, so another value proves the update ran.
    EXPECT_NE(w.movement.find(30)->maxSpeed, w.mover.attributes.maxSpeed);
    return bytes;
}

class CapabilityWorkers : public ::testing::TestWithParam<int> {};

TEST_P(CapabilityWorkers, GiveTheSameBytesAsOneWorker)
{
    // With a parameter of 1 this compares two separate runs on one worker, which checks that the
    // stage is repeatable at all.
    const std::vector<uint8_t> one = runCapabilitySteps(1);
    const std::vector<uint8_t> many = runCapabilitySteps(GetParam());
    ASSERT_EQ(one.size(), many.size());
    EXPECT_TRUE(one == many) << "the pools differ with " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, CapabilityWorkers, ::testing::Values(1, 2, 4));

} // namespace
