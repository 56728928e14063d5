// The fielding knowledge jobs per simulation step, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// The ball's two jobs on the fixture's drive with a 1,024-sample
// high-resolution ring: their kernels' time per step on this thread (aim:
// 25 us), and push-to-done of both jobs on 4 workers and on 1.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "game/fielding/ball/paBallKnowledgeJob.h"
#include "game/fielding/ball/paBallStumpKnowledgeJob.h"
#include "game/players/running/CStump.h"
#include "tests/game/fielding/fielding_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace fieldingtest;

constexpr int kBenchSteps = 120;
constexpr int32_t kBenchRingSamples = 1024;

// The records of the drive's steps, bound once to a job of each kind.
struct BallJobsBench {
    Ring highRes = makeDriveRing(kBenchRingSamples, kBenchRingSamples);
    Ring lowRes = makeDriveRing(kLowResCapacity, kLowResCapacity);
    Drive drive = makeDrive();
    std::unique_ptr<BallJobRecords> records = std::make_unique<BallJobRecords>();

    BallJobsBench()
    {
        records->ball.stumpTarget.present = 1;
        records->ball.stumpTarget.value = kStump_NonStrikerEnd;
    }
    void step(int i) { records->at(drive, kDriveSpan * double(i % kBenchSteps) / double(kBenchSteps)); }
    void bind(CJob* pathJob, CJob* stumpJob) { records->bind(*highRes, *lowRes, pathJob, stumpJob, true); }
};

// Both kernels, checks included, on this thread: one iteration is one step.
// everySample:1 makes every sample the walk examines a node (the most nodes).
void BM_BallJobsKernelsPerStep(benchmark::State& state)
{
    BallJobsBench b;
    if (state.range(0)) {
        b.records->config.minimumDistancePerPathNode = 0.0f;
        b.records->config.maximumTimePerPathNode = 0.0f;
    }
    CJob pathJob, stumpJob;
    pathJob.reset();
    stumpJob.reset();
    b.bind(&pathJob, &stumpJob);
    int i = 0;
    int64_t nodes = 0;
    for (auto _ : state) {
        b.step(i++);
        ballKnowledgeKernel(&pathJob, pathJob.inputs, pathJob.inputCount, pathJob.outputs, pathJob.outputCount);
        ballStumpKnowledgeKernel(&stumpJob, stumpJob.inputs, stumpJob.inputCount, stumpJob.outputs,
                                 stumpJob.outputCount);
        nodes += b.records->path.count;
        benchmark::DoNotOptimize(&b.records->stumps);
    }
    state.counters["nodes/step"] = benchmark::Counter(double(nodes) / double(state.iterations()));
}

// Both jobs pushed together until both are done, on `workers` workers.
void BM_BallJobsPushToDone(benchmark::State& state)
{
    const CJobQueueConfig configs[2] = {{int32_t(state.range(0)), 0}, {1, 1}};
    CJobManager manager(configs, 64, 16);
    paJobType::registerAll();
    BallJobsBench b;
    CJob* pathJob = manager.createJob();
    CJob* stumpJob = manager.createJob();
    b.bind(pathJob, stumpJob);
    CJobQueue* queue = manager.getDefaultJobQueue(0);
    int i = 0;
    for (auto _ : state) {
        b.step(i++);
        const auto start = std::chrono::steady_clock::now();
        queue->pushJob(pathJob, 0);
        queue->pushJob(stumpJob, 0);
        while (pathJob->getState() != CJob::kDone || stumpJob->getState() != CJob::kDone) {
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    manager.deleteJob(pathJob);
    manager.deleteJob(stumpJob);
}

} // namespace

BENCHMARK(BM_BallJobsKernelsPerStep)->Arg(0)->Arg(1)->ArgName("everySample")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BallJobsPushToDone)->Arg(4)->Arg(1)->ArgName("workers")->UseManualTime()->Unit(benchmark::kMicrosecond);
