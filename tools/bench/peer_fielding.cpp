// The fielding side's whole step (fielding_step_bench.cpp) beside oneTBB:
// the same stages in the same order, each a job list on the project's
// queue (the calling thread works while it waits) or one parallel_for over
// the same kernels (oneTBB), on 4 threads, with each stage's glue between.
#include "tools/bench/fielding_step_runner.h"
#include "tools/bench/peer_bench.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

namespace {

void projectFieldingStep(benchmark::State& state)
{
    const CJobQueueConfig configs[2] = {{int(state.range(0)) - 1, 0}, {1, 1}};
    CJobManager manager(configs, 1024, 512);
    fieldingbench::ListStep step(manager);
    int32_t s = 0;
    for (auto _ : state)
        step.run(s++);
}

void tbbFieldingStep(benchmark::State& state)
{
    fieldingbench::OwnedStep step;
    tbb::task_arena arena(int(state.range(0)));
    int32_t s = 0;
    for (auto _ : state) {
        step.begin(s++);
        for (fieldingtest::StepStage& stage : step.stages) {
            arena.execute([&] {
                tbb::parallel_for(size_t(0), stage.jobs.size(),
                                  [&](size_t i) { fieldingtest::runStepJobInline(stage.jobs[i]); });
            });
            if (stage.glue)
                stage.glue();
        }
    }
}

} // namespace

BENCHMARK(projectFieldingStep)->Name("fielding_step/project")->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(tbbFieldingStep)->Name("fielding_step/tbb")->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
PEER_AIM("fielding_step", "tbb", 1.3);
