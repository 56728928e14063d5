// The per-fielder ball rows of the fielding benchmark, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_filter=Reach
// One step of a live ball on an 80-node path for 11 fielders: the path,
// collect-distance, interception and wait jobs of each (44) and the side's
// two list jobs, three job lists with a barrier between them, wall-clock
// per step on 1 and 4 workers (aim: 1.5 ms and 0.5 ms), and the same
// kernels called on this thread; the time-to-reach calls per step as a
// counter.
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/reach_world.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using fieldingtest::ReachWorld;

constexpr int32_t kReachBenchFielders = 11;
constexpr int32_t kReachBenchNodes = 80;

// Side 0's fielders round the ball's path, the primary and backup beside it.
void setUpReachBench(ReachWorld& w)
{
    w.flightStep(0, kReachBenchNodes);
    for (uint8_t id = 0; id < kReachBenchFielders; ++id)
        w.place(id, vec2(4.0f + 5.0f * float(id), id % 2 ? 6.0f : -3.0f - float(id)));
    w.place(0, vec2(12.0f, 1.5f));
    w.place(1, vec2(7.0f, 0.5f));
}

void BM_ReachStageKernels(benchmark::State& state)
{
    ReachWorld w;
    setUpReachBench(w);
    const int64_t before = playerBallTimeToReachCalls();
    for (auto _ : state) {
        for (int32_t i = 0; i < kReachBenchFielders; ++i) {
            w.run([&](CJob* j) { w.bindPath(j, i); });
            w.run([&](CJob* j) { w.bindCollect(j, w.everyone.ids[i]); });
            w.run([&](CJob* j) { w.bindInterception(j, i); });
        }
        for (int32_t i = 0; i < kReachBenchFielders; ++i)
            w.run([&](CJob* j) { w.bindWait(j, i); });
        w.run([&](CJob* j) { w.bindTeamCollects(j); });
        w.run([&](CJob* j) { w.bindTeamWaits(j); });
        benchmark::ClobberMemory();
    }
    state.counters["timeToReach/step"] =
        double(playerBallTimeToReachCalls() - before) / double(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_ReachStageKernels)->Unit(benchmark::kMicrosecond);

void BM_ReachStageOnWorkers(benchmark::State& state)
{
    ReachWorld w;
    setUpReachBench(w);
    const CJobQueueConfig configs[2] = {{int(state.range(0)), 0}, {1, 1}};
    std::unique_ptr<CJobManager> manager(new CJobManager(configs, 1024, 256));
    CJobQueue* queue = manager->getDefaultJobQueue(0);
    CJobList* fielders = manager->createJobList(3 * kReachBenchFielders, "reach");
    CJobList* waits = manager->createJobList(kReachBenchFielders, "waits");
    CJobList* sides = manager->createJobList(2, "side lists");
    for (int32_t i = 0; i < kReachBenchFielders; ++i) {
        w.bindPath(fielders->getJob(3 * i), i);
        w.bindCollect(fielders->getJob(3 * i + 1), w.everyone.ids[i]);
        w.bindInterception(fielders->getJob(3 * i + 2), i);
        w.bindWait(waits->getJob(i), i);
    }
    w.bindTeamCollects(sides->getJob(0));
    w.bindTeamWaits(sides->getJob(1));
    const int64_t before = playerBallTimeToReachCalls();
    for (auto _ : state) {
        queue->pushJobList(fielders, 1);
        queue->pushSyncMask(1u << 1);
        queue->pushJobList(waits, 1);
        queue->pushSyncMask(1u << 1);
        queue->pushJobList(sides, 1);
        queue->pushSyncMask(1u << 1);
        manager->deleteJob(queue->pushNotifyJob(1));
        benchmark::ClobberMemory();
    }
    state.counters["timeToReach/step"] =
        double(playerBallTimeToReachCalls() - before) / double(state.iterations() ? state.iterations() : 1);
    manager->deleteJobList(fielders);
    manager->deleteJobList(waits);
    manager->deleteJobList(sides);
}
BENCHMARK(BM_ReachStageOnWorkers)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
