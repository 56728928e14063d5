// The fielding side's whole knowledge and decision step, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_filter=FieldingStep
// 11 fielders, 2 batters and 2 umpires on the fixture's drive (step_world.h):
// ball, reach, roles, returns, gathers (the gather tests' small library),
// reflexes (the reflex tests' small library), interception, the
// flowcharts, their merge and flags, and every player's choice. One iteration is one step, each stage a job
// list waited for before the next. Aim: mean at most 2 ms on 4 workers and
// 5 ms on 1; p95 beside the mean, with the jobs and time-to-reach calls of
// a step.
#include "tools/bench/fielding_step_runner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

void BM_FieldingStep(benchmark::State& state)
{
    const CJobQueueConfig configs[2] = {{int32_t(state.range(0)), 0}, {1, 1}};
    CJobManager manager(configs, 1024, 512);
    fieldingbench::ListStep step(manager);
    std::vector<double> times;
    int32_t s = 0;
    const int64_t calls = fieldingbench::stepTimeToReachCalls();
    int32_t jobs = 0;
    for (const fieldingtest::StepStage& stage : step.stages)
        jobs += int32_t(stage.jobs.size());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step.run(s++);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    const double n = double(times.empty() ? 1 : times.size());
    state.counters["p95_us"] = times.empty() ? 0.0 : 1e6 * times[size_t(0.95 * double(times.size() - 1))];
    state.counters["jobs/step"] = double(jobs);
    state.counters["timeToReach/step"] = double(fieldingbench::stepTimeToReachCalls() - calls) / n;
}

} // namespace

BENCHMARK(BM_FieldingStep)->Arg(4)->Arg(1)->ArgName("workers")->UseManualTime()->Unit(benchmark::kMicrosecond);
