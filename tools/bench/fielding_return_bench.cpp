// The return rows of the fielding benchmark, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_filter=Return
// Rating a held ball's eight throws (aim: 5 us a call), and one step of the
// two prediction jobs on this thread for a side of 11 with nobody holding
// the ball, so the return job weighs every fielder's collect and throw
// (aim: 30 us of kernel time).
#include "game/fielding/capability/CRunningKnowledge.h"
#include "game/fielding/returns/CReturnThrow.h"
#include "tests/game/fielding/returns_jobs_world.h"

#include <benchmark/benchmark.h>

namespace {

using fieldingtest::ReturnsWorld;

void BM_ReturnSortedThrowResults(benchmark::State& state)
{
    const CThrowConfig config = fieldingtest::makeThrowConfig();
    const CBoundaryConfig ground = fieldingtest::makeGround();
    CTeamRunningKnowledge running{};
    running.strikerEndOutOfCrease = true;
    running.timeToSafetyAtStrikerEnd = 2.5f;
    running.timeForTwoRunsToStrikerCrease = 6.0f;
    running.timeForTwoRunsToNonStrikerCrease = 6.0f;
    running.strikerTimeToCompleteOneRun = 3.5f;
    running.nonStrikerTimeToCompleteOneRun = 3.2f;
    float x = 0.0f;
    for (auto _ : state) {
        CReturnThrowResult result;
        getSortedThrowResults(config, ground, running, 1, vec2(20.0f + x, 14.0f), 1.0f, &result);
        benchmark::DoNotOptimize(result);
        x = x > 20.0f ? 0.0f : x + 0.37f;
    }
}
BENCHMARK(BM_ReturnSortedThrowResults)->Unit(benchmark::kMicrosecond);

void BM_ReturnPredictionJobsKernels(benchmark::State& state)
{
    ReturnsWorld w;
    w.flightStep(3, 80);
    w.runStage();
    const Ring ring = fieldingtest::makeBounceRing(vec2(50.0f, 30.0f));
    for (auto _ : state) {
        w.clock.time = Time{w.clock.time.microseconds + 40000}; // an entry every step
        w.runScore(*ring);
        w.runReturn();
        benchmark::ClobberMemory();
    }
    state.counters["entries"] = double(w.returnEntries());
}
BENCHMARK(BM_ReturnPredictionJobsKernels)->Unit(benchmark::kMicrosecond);

} // namespace
