// The role rows of the fielding benchmark, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_filter=Roles
// One step of the role stage for 11 fielders on an 80-node path, after the
// reach stage has filled the side's waits: will-get-hit and backup knowledge
// per fielder (22 jobs in one list), then the three side jobs and the
// selection one after another, each behind a barrier; wall-clock per step on
// 1 and 4 workers (aim: at most 0.25 ms on 4), and the same kernels called
// on this thread.
#include "engine/core/jobs/paJobManager.h"
#include "tests/game/fielding/roles_world.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using fieldingtest::RolesWorld;

constexpr int32_t kRolesBenchFielders = 11;
constexpr int32_t kRolesBenchNodes = 80;

void setUpRolesBench(RolesWorld& w)
{
    w.flightStep(0, kRolesBenchNodes);
    for (uint8_t id = 0; id < kRolesBenchFielders; ++id)
        w.place(id, vec2(4.0f + 5.0f * float(id), id % 2 ? 6.0f : -3.0f - float(id)));
    w.place(0, vec2(12.0f, 1.5f));
    w.place(1, vec2(7.0f, 0.5f));
    w.runStage();
}

void BM_RolesStageKernels(benchmark::State& state)
{
    RolesWorld w;
    setUpRolesBench(w);
    for (auto _ : state) {
        for (int32_t i = 0; i < kRolesBenchFielders; ++i) {
            w.run([&](CJob* j) { w.bindWillGetHit(j, i); });
            w.run([&](CJob* j) { w.bindPlayerBackup(j, i); });
        }
        w.runSideJobs();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RolesStageKernels)->Unit(benchmark::kMicrosecond);

void BM_RolesStageOnWorkers(benchmark::State& state)
{
    RolesWorld w;
    setUpRolesBench(w);
    const CJobQueueConfig configs[2] = {{int(state.range(0)), 0}, {1, 1}};
    std::unique_ptr<CJobManager> manager(new CJobManager(configs, 1024, 256));
    CJobQueue* queue = manager->getDefaultJobQueue(0);
    CJobList* fielders = manager->createJobList(2 * kRolesBenchFielders, "roles");
    for (int32_t i = 0; i < kRolesBenchFielders; ++i) {
        w.bindWillGetHit(fielders->getJob(2 * i), i);
        w.bindPlayerBackup(fielders->getJob(2 * i + 1), i);
    }
    CJob* side[4];
    for (CJob*& j : side)
        j = manager->createJob();
    w.bindTeamFielder(side[0]);
    w.bindStumpGuards(side[1]);
    w.bindTeamBackups(side[2]);
    w.bindSelection(side[3]);
    w.selected.reset();
    for (auto _ : state) {
        queue->pushJobList(fielders, 1);
        queue->pushSyncMask(1u << 1);
        // The side jobs share their side pair: one after another.
        for (CJob* j : side) {
            queue->pushJob(j, 1);
            queue->pushSyncMask(1u << 1);
        }
        manager->deleteJob(queue->pushNotifyJob(1));
        benchmark::ClobberMemory();
    }
    if (!w.selected.active)
        state.SkipWithError("the selection never ran");
    manager->deleteJobList(fielders);
    for (CJob* j : side)
        manager->deleteJob(j);
}
BENCHMARK(BM_RolesStageOnWorkers)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
