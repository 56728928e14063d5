// The interception rows of the fielding benchmark, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_filter=Interception
// One step for 11 fielders: each fielder's interception knowledge job, then
// the side's arbitration over the pool the records are gathered into; the
// kernels called on this thread, and the two job lists with a barrier
// between them on 1 and 4 workers (wall-clock per step); the attempts
// arbitrated per step as a counter.
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/interception_world.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using fieldingtest::InterceptionWorld;

// A step in which most fielders offer a gather and a reflex and two a catch.
constexpr int32_t kInterceptionBenchStep = 12;

int32_t interceptionCandidates(InterceptionWorld& w)
{
    int32_t n = 0;
    for (uint8_t id = 1; id <= InterceptionWorld::kFielders; ++id)
        for (const CInterceptAttempt& a : w.of(id).attempts)
            n += a.valid ? 1 : 0;
    return n;
}

void BM_InterceptionStageKernels(benchmark::State& state)
{
    std::unique_ptr<InterceptionWorld> w(new InterceptionWorld());
    w->step(kInterceptionBenchStep);
    for (auto _ : state) {
        for (int32_t i = 0; i < InterceptionWorld::kFielders; ++i)
            fieldingtest::runCapabilityKernel(g_interceptionKnowledgeJobType,
                                              [&](CJob* job) { w->bindKnowledge(job, i); });
        w->gatherRecords();
        fieldingtest::runCapabilityKernel(g_interceptionArbitrationJobType,
                                          [&](CJob* job) { w->bindArbitration(job); });
        benchmark::ClobberMemory();
    }
    state.counters["attempts/step"] = double(interceptionCandidates(*w));
}
BENCHMARK(BM_InterceptionStageKernels)->Unit(benchmark::kMicrosecond);

void BM_InterceptionStageOnWorkers(benchmark::State& state)
{
    std::unique_ptr<InterceptionWorld> w(new InterceptionWorld());
    w->step(kInterceptionBenchStep);
    const CJobQueueConfig configs[2] = {{int(state.range(0)), 0}, {1, 1}};
    std::unique_ptr<CJobManager> manager(new CJobManager(configs, 256, 64));
    CJobQueue* queue = manager->getDefaultJobQueue(0);
    CJobList* fielders = manager->createJobList(InterceptionWorld::kFielders, "interception");
    CJobList* side = manager->createJobList(1, "arbitration");
    for (int32_t i = 0; i < InterceptionWorld::kFielders; ++i)
        w->bindKnowledge(fielders->getJob(i), i);
    w->bindArbitration(side->getJob(0));
    for (auto _ : state) {
        queue->pushJobList(fielders, 1);
        queue->pushSyncMask(1u << 1);
        manager->deleteJob(queue->pushNotifyJob(1));
        w->gatherRecords(); // the scripts' copy into the pool
        queue->pushJobList(side, 1);
        queue->pushSyncMask(1u << 1);
        manager->deleteJob(queue->pushNotifyJob(1));
        benchmark::ClobberMemory();
    }
    state.counters["attempts/step"] = double(interceptionCandidates(*w));
    manager->deleteJobList(fielders);
    manager->deleteJobList(side);
}
BENCHMARK(BM_InterceptionStageOnWorkers)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
