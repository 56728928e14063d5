// The interception stage over 60 steps (each fielder's knowledge job, then
// the side's arbitration over the pool the records are gathered into), run
// through the job system on 1, 2 and 4 workers: every step's records and pool
// are the same bytes as the kernels called one after another on this thread.
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/interception_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using fieldingtest::InterceptionWorld;

// Sixty steps take in the phases that step() produces: the bowler's delivery for steps 0 to 9, the
// ball bounced from step 41, and fielder 2's gather held in use from steps 5, 25 and 45 for ten
// steps at a time.
constexpr int32_t kInterceptionSteps = 60;

void appendInterceptionBytes(InterceptionWorld& w, std::vector<uint8_t>* bytes)
{
    fieldingtest::appendBytes(bytes, w.interceptions.pool, w.interceptions.size());
}

std::vector<uint8_t> interceptionStepsInline()
{
    InterceptionWorld w;
    std::vector<uint8_t> bytes;
    int32_t blocked = 0;
    int32_t setCatches = 0;
    for (int32_t s = 0; s < kInterceptionSteps; ++s) {
        w.step(s);
        for (int32_t i = 0; i < InterceptionWorld::kFielders; ++i)
            fieldingtest::runCapabilityKernel(g_interceptionKnowledgeJobType,
                                              [&](CJob* job) { w.bindKnowledge(job, i); });
        // Arbitration reads the pool and not the fielders' own records, so the copy has to come
        // after the last knowledge kernel and before the arbitration.
        w.gatherRecords();
        fieldingtest::runCapabilityKernel(g_interceptionArbitrationJobType,
                                          [&](CJob* job) { w.bindArbitration(job); });
        // The arbitrated records go back to the fielders because the next step's knowledge kernel
        // takes them as its previous state.
        w.scatterRecords();
        appendInterceptionBytes(w, &bytes);
        for (uint8_t n = 1; n <= InterceptionWorld::kFielders; ++n) {
            for (const CInterceptAttempt& a : w.of(n).attempts)
                blocked += a.valid && a.blocked ? 1 : 0;
            setCatches += w.of(n).setCatch().valid ? 1 : 0;
        }
    }
    // The steps offered and ruled out attempts.
    EXPECT_GT(blocked, kInterceptionSteps);
    EXPECT_GT(setCatches, kInterceptionSteps / 2);
    return bytes;
}

std::vector<uint8_t> interceptionStepsOnWorkers(int32_t workers)
{
    const CJobQueueConfig configs[2] = {{workers, 0}, {1, 1}};
    CJobManager manager(configs, 64, 64);
    paJobType::registerAll();
    InterceptionWorld w;
    std::vector<uint8_t> bytes;
    fieldingtest::FieldingJobBatch jobs{manager, {}};
    for (int32_t s = 0; s < kInterceptionSteps; ++s) {
        w.step(s);
        for (int32_t i = 0; i < InterceptionWorld::kFielders; ++i) {
            w.bindKnowledge(jobs.add(), i);
        }
        // The batch has to finish before gatherRecords reads what its jobs write. When a run
        // fails, the bytes so far are returned, and the shorter vector makes the size comparison
        // in the test fail.
        if (!jobs.run())
            return bytes;
        w.gatherRecords();
        w.bindArbitration(jobs.add());
        if (!jobs.run())
            return bytes;
        w.scatterRecords();
        appendInterceptionBytes(w, &bytes);
    }
    return bytes;
}

class InterceptionWorkers : public ::testing::TestWithParam<int> {};

TEST_P(InterceptionWorkers, EveryStepTheSameBytesAsOnThisThread)
{
    const std::vector<uint8_t> expected = interceptionStepsInline();
    const std::vector<uint8_t> threaded = interceptionStepsOnWorkers(GetParam());
    // Sizes are asserted first, so a run that stopped early is reported as a length difference.
    // The contents are compared as one boolean, which keeps a mismatch to one line.
    ASSERT_EQ(expected.size(), threaded.size());
    EXPECT_TRUE(expected == threaded) << "the records differ with " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, InterceptionWorkers, ::testing::Values(1, 2, 4));

} // namespace
