// The interception stage over 60 steps (each fielder's knowledge job, then
// the side's arbitration over the pool the records are gathered into), run
// through the job system on 1, 2 and 4 workers: every step's records and pool
// are the same bytes as the kernels called one after another on this thread.
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/text/paPermanentNames.h"
#include "tests/game/fielding/interception_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using fieldingtest::InterceptionFielder;
using fieldingtest::InterceptionWorld;

constexpr int32_t kInterceptionSteps = 60;

// What the sources offer at step s: gathers, reflexes ranked in turn, catches
// on the full for two fielders until the ball bounces, and a script holding
// fielder 2's gather in use for a while.
void interceptionStep(InterceptionWorld& w, int32_t s)
{
    const int64_t now = 1000000 + int64_t(s) * 50000;
    w.clock.time = Time{now};
    w.ball.position = vec2(0.5f * float(s), 30.0f - 0.4f * float(s));
    w.ball.height = 3.0f - 0.05f * float(s);
    w.ball.groundVelocity = vec2(1.0f, -12.0f + 0.2f * float(s));
    w.ball.hasBounced = s > 40 ? 1 : 0;
    w.ball.disposalId = CGuid{77};
    w.setDelivery(s < 10);
    for (uint8_t n = 1; n <= InterceptionWorld::kFielders; ++n) {
        InterceptionFielder& f = w.fielder(n);
        f.position.set(vec2(3.0f * float(n) - 9.0f, 20.0f + 0.1f * float(s)), vec2(0.0f, 1.0f));
        CGatherAttemptResult& g = f.gather.bestAttemptResult;
        g.valid = (s + n) % 3 != 0;
        g.interceptionPosition = vec2(2.0f * float(n) - 6.0f, 18.0f + 0.15f * float(s));
        g.interceptTime = Time{now + 300000 + 50000 * n};
        g.priority = uint8_t(n % 3);
        g.resultName = paPermanentNames::idOf(n % 2 ? "GatherLow" : "GatherHigh");
        f.gather.bestUnit = paPermanentNames::idOf("Unit");
        f.reflexQuery.reset();
        if ((s + n) % 4 != 1) {
            CReflexAnimationWeight weight;
            weight.planePriority = n;
            weight.interceptTime = Time{now + 200000 + 30000 * ((s * n) % 5)};
            weight.isDivePlane = n % 2;
            f.reflexQuery.setResult(paPermanentNames::idOf("Dive"), weight);
            f.reflexQuery.position = f.position.position;
        }
        f.reflexBest.name = paPermanentNames::idOf("Dive");
        f.reflexBest.rank = int16_t((n + s) % 3);
        f.reflexBest.success = (n + s) % 2;
        f.reflexBest.timeUntilStart = Time{100000};
        if (n == 3 || n == 4) {
            CIntercept c;
            c.interceptTime = Time{now + 400000 + 100000 * n};
            c.interceptPosition = vec2(float(n), 19.0f);
            c.caughtOnFull = 1;
            c.disposalId = CGuid{77};
            f.intercept.setActiveIntercept(c);
        }
    }
    CInterceptAttempt& held = w.fielder(2).knowledge.gather();
    if (s % 20 == 5)
        held.inUse = 1;
    if (s % 20 == 15)
        held.inUse = 0;
}

// The scripts' part between the jobs: the records into the pool, and the
// arbitrated pool back into the records.
void gatherInterceptions(InterceptionWorld& w)
{
    for (uint8_t n = 1; n <= InterceptionWorld::kFielders; ++n)
        w.of(n) = w.fielder(n).knowledge;
}
void scatterInterceptions(InterceptionWorld& w)
{
    for (uint8_t n = 1; n <= InterceptionWorld::kFielders; ++n)
        w.fielder(n).knowledge = w.of(n);
}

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
        interceptionStep(w, s);
        for (int32_t i = 0; i < InterceptionWorld::kFielders; ++i)
            fieldingtest::runCapabilityKernel(g_interceptionKnowledgeJobType,
                                              [&](CJob* job) { w.bindKnowledge(job, i); });
        gatherInterceptions(w);
        fieldingtest::runCapabilityKernel(g_interceptionArbitrationJobType,
                                          [&](CJob* job) { w.bindArbitration(job); });
        scatterInterceptions(w);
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
        interceptionStep(w, s);
        for (int32_t i = 0; i < InterceptionWorld::kFielders; ++i) {
            CJob* job = jobs.add(&g_interceptionKnowledgeJobType);
            w.bindKnowledge(job, i);
        }
        if (!jobs.run())
            return bytes;
        gatherInterceptions(w);
        w.bindArbitration(jobs.add(&g_interceptionArbitrationJobType));
        if (!jobs.run())
            return bytes;
        scatterInterceptions(w);
        appendInterceptionBytes(w, &bytes);
    }
    return bytes;
}

class InterceptionWorkers : public ::testing::TestWithParam<int> {};

TEST_P(InterceptionWorkers, EveryStepTheSameBytesAsOnThisThread)
{
    const std::vector<uint8_t> expected = interceptionStepsInline();
    const std::vector<uint8_t> threaded = interceptionStepsOnWorkers(GetParam());
    ASSERT_EQ(expected.size(), threaded.size());
    EXPECT_TRUE(expected == threaded) << "the records differ with " << GetParam() << " workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, InterceptionWorkers, ::testing::Values(1, 2, 4));

} // namespace
