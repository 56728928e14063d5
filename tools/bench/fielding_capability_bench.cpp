// The player-capability rows of the fielding benchmark, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_filter=Capability
// - timeToReach per call, straight, with a turn motion and strafing, each
//   unit holding 16 motions of one key (aim: 0.5 us);
// - both attribute jobs for 22 players, kernel time on this thread (aim:
//   30 us), and push to done on one worker;
// - time to the stumps for 13 players, kernel time (aim: 40 us), and push
//   to done on one worker; the time-to-reach calls per step as a counter.
#include "engine/core/jobs/paJobManager.h"
#include "game/fielding/capability/paPlayerAttributeUpdateJob.h"
#include "tests/game/fielding/capability_world.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using fieldingtest::CapabilityPlayer;
using fieldingtest::CapabilityWorld;

// The fixture's player with every unit at 16 motions of one key, speeds 1
// to 16 m/s: the lookup collects all 16 and searches them.
struct CapabilityBenchPlayer : CapabilityPlayer {
    CapabilityBenchPlayer()
    {
        std::vector<animblob::Unit> unitList;
        std::vector<animblob::Motion> motionList;
        const char* names[4] = {"StartFace_L", "StartFace_R", "Turn", "StrafeStart"};
        const int16_t keys[4] = {-90, 0, -90, 0};
        for (int u = 0; u < 4; ++u) {
            animblob::Unit unit;
            unit.name = names[u];
            for (int m = 0; m < 16; ++m) {
                animblob::UnitEntry e;
                e.clip = std::string(names[u]) + std::to_string(m);
                e.keyValue = keys[u];
                e.speed = uint8_t(16 * (m + 1) - 1);
                e.motionIndex = int16_t(motionList.size());
                unit.entries.push_back(e);
                animblob::Motion motion;
                motion.clip = e.clip;
                motion.endMovementZ = 0.5f + 0.1f * float(m);
                motion.frames = uint8_t(10 + m);
                motionList.push_back(motion);
            }
            unitList.push_back(unit);
        }
        unitBytes = animblob::writeUnits(unitList);
        motionBytes = animblob::writeMotionSet(motionList);
        units = CAnimUnits::fromBlob(unitBytes.data(), uint32_t(unitBytes.size()));
        motions = CMotionSet::fromBlob(motionBytes.data(), uint32_t(motionBytes.size()));
    }
};

// 0 straight at a far target, 1 from rest with a turn motion, 2 strafing
// backwards with a strafe start.
void BM_CapabilityTimeToReach(benchmark::State& state)
{
    CapabilityBenchPlayer p;
    vec2 target(0, 60), direction(0, 1), arrival(0, 8);
    float closeRange = 3.0f;
    if (state.range(0) == 0) {
        p.velocity.velocity = vec2(0, 1);
    } else if (state.range(0) == 1) {
        target = vec2(40, 5);
        direction = vec2(1, 0);
        arrival = vec2(8, 0);
    } else {
        p.velocity.velocity = vec2(0, 0.5f);
        target = vec2(0.5f, -10);
        arrival = vec2(0, -5);
        closeRange = 20.0f;
    }
    const paTimeToReachPlayer view = p.view();
    int32_t counter = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(target);
        benchmark::DoNotOptimize(
            timeToReach(view, target, direction, arrival, closeRange, kTimeToReachNever, kTimeToReachNever, &counter));
    }
    state.counters["calls"] = double(counter);
}
BENCHMARK(BM_CapabilityTimeToReach)->Arg(0)->Arg(1)->Arg(2);

CJob* capabilityBound(const paJobType& type)
{
    static CJob records[64];
    static int next = 0;
    CJob* job = &records[next++ % 64];
    job->reset();
    job->setType(&type);
    return job;
}

void runCapabilityJob(CJob* job) { job->entry(job, job->inputs, job->inputCount, job->outputs, job->outputCount); }

void BM_CapabilityAttributeJobs(benchmark::State& state)
{
    CapabilityWorld w;
    CJob* attributes = capabilityBound(g_playerAttributeUpdateJobType);
    w.bindAttributes(attributes);
    CJob* movement = capabilityBound(g_playerMovementAttributesUpdateJobType);
    w.bindMovement(movement);
    for (auto _ : state) {
        runCapabilityJob(attributes);
        runCapabilityJob(movement);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CapabilityAttributeJobs)->Unit(benchmark::kMicrosecond);

// 13 players: the 11 of side 0 and the two batters' ids of side 1.
constexpr int32_t kCapabilityStumpPlayers = 13;

void BM_CapabilityTimeToStumps(benchmark::State& state)
{
    CapabilityWorld w;
    CJob* jobs[kCapabilityStumpPlayers];
    for (int32_t i = 0; i < kCapabilityStumpPlayers; ++i) {
        jobs[i] = capabilityBound(g_timeToReachStumpsJobType);
        w.bindStumps(jobs[i], i);
    }
    const int64_t before = timeToReachStumpsCalls();
    for (auto _ : state) {
        for (CJob* job : jobs)
            runCapabilityJob(job);
        benchmark::ClobberMemory();
    }
    state.counters["timeToReach/step"] =
        double(timeToReachStumpsCalls() - before) / double(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_CapabilityTimeToStumps)->Unit(benchmark::kMicrosecond);

// Push to done on one worker: the two attribute jobs one after the other
// (the second reads the first), or the 13 time-to-stumps jobs at once.
void BM_CapabilityOneWorker(benchmark::State& state)
{
    const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
    CJobManager manager(configs, 128, 64);
    paJobType::registerAll();
    CapabilityWorld w;
    CJobQueue* queue = manager.getDefaultJobQueue(0);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            CJob* attributes = manager.createJob();
            attributes->setType(&g_playerAttributeUpdateJobType);
            w.bindAttributes(attributes);
            queue->pushJob(attributes, 0);
            attributes->waitJob();
            CJob* movement = manager.createJob();
            movement->setType(&g_playerMovementAttributesUpdateJobType);
            w.bindMovement(movement);
            queue->pushJob(movement, 0);
            movement->waitJob();
            manager.deleteJob(attributes);
            manager.deleteJob(movement);
        } else {
            CJob* jobs[kCapabilityStumpPlayers];
            for (int32_t i = 0; i < kCapabilityStumpPlayers; ++i) {
                jobs[i] = manager.createJob();
                jobs[i]->setType(&g_timeToReachStumpsJobType);
                w.bindStumps(jobs[i], i);
                queue->pushJob(jobs[i], 1);
            }
            for (CJob* job : jobs) {
                job->waitJob();
                manager.deleteJob(job);
            }
        }
    }
}
BENCHMARK(BM_CapabilityOneWorker)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
