// The per-fielder ball stage over 120 steps of a flight (path, collect
// distance and interception per fielder, then the waits, then the side's
// lists), run through the job system on 1, 2 and 4 workers: every step's
// pools and side pairs are the same bytes as the kernels called one after
// another on this thread.
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/reach_world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fieldingtest::ReachWorld;

constexpr int32_t kReachSteps = 120;

void appendReachBytes(ReachWorld& w, std::vector<uint8_t>* bytes)
{
    const auto add = [bytes](const void* p, int32_t n) { fieldingtest::appendBytes(bytes, p, n); };
    add(w.paths.pool, w.paths.size());
    add(w.collects.pool, w.collects.size());
    add(w.interceptions.pool, w.interceptions.size());
    add(w.waits.pool, w.waits.size());
    add(w.teamCollects.pair, w.teamCollects.size());
    add(w.teamWaits.pair, w.teamWaits.size());
}

void setUpFlight(ReachWorld& w)
{
    w.place(0, vec2(12.0f, 1.5f));
    w.place(1, vec2(7.0f, 0.5f));
}

std::vector<uint8_t> reachStepsInline()
{
    ReachWorld w;
    setUpFlight(w);
    std::vector<uint8_t> bytes;
    int32_t waited = 0;
    int32_t collected = 0;
    for (int32_t s = 0; s < kReachSteps; ++s) {
        w.flightStep(s, 40);
        w.runStage();
        appendReachBytes(w, &bytes);
        waited += w.teamWaits.side(0).waits[3].count > 0 ? 1 : 0;
        collected += w.teamCollects.side(0).withinBoundsCollects[3].count > 0 ? 1 : 0;
    }
    // The stage did its work on most steps.
    EXPECT_GT(waited, kReachSteps / 3);
    EXPECT_GT(collected, kReachSteps / 4);
    return bytes;
}

std::vector<uint8_t> reachStepsOnWorkers(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    CJobManager manager(configs, 512, 256);
    paJobType::registerAll();
    ReachWorld w;
    setUpFlight(w);
    std::vector<uint8_t> bytes;
    fieldingtest::FieldingJobBatch jobs{manager, {}};
    for (int32_t s = 0; s < kReachSteps; ++s) {
        w.flightStep(s, 40);
        for (int32_t i = 0; i < w.everyone.count; ++i) {
            w.bindPath(jobs.add(), i);
            w.bindCollect(jobs.add(), w.everyone.ids[i]);
            w.bindInterception(jobs.add(), i);
        }
        if (!jobs.run())
            return bytes;
        for (int32_t i = 0; i < w.everyone.count; ++i)
            w.bindWait(jobs.add(), i);
        if (!jobs.run())
            return bytes;
        w.bindTeamCollects(jobs.add());
        w.bindTeamWaits(jobs.add());
        if (!jobs.run())
            return bytes;
        appendReachBytes(w, &bytes);
    }
    return bytes;
}

class ReachWorkers : public ::testing::TestWithParam<int> {};

TEST_P(ReachWorkers, EveryStepTheSameBytesAsOnThisThread)
{
    const std::vector<uint8_t> expected = reachStepsInline();
    const std::vector<uint8_t> threaded = reachStepsOnWorkers(GetParam());
    ASSERT_EQ(expected.size(), threaded.size());
    EXPECT_TRUE(expected == threaded) << "the records differ with " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, ReachWorkers, ::testing::Values(1, 2, 4));

} // namespace
