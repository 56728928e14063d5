// The stroke rows of the fielding benchmark, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_filter=Placing
// The fielder ball prediction of one strike (a 256-sample drive, eleven
// fielders, two of them near its path) on this thread; aim at most 1 ms per
// strike (scripts spread strikes over steps); and one influence update.
#include "tests/game/fielding/influence_world.h"
#include "tests/game/fielding/prediction_world.h"

#include <benchmark/benchmark.h>

namespace {

void BM_PlacingPredictionPerStrike(benchmark::State& state)
{
    fieldingtest::PredictionWorld w;
    w.ring = fieldingtest::makeDriveRing(256, 256);
    const fieldingtest::Drive d = fieldingtest::makeDrive();
    const vec3 near = fieldingtest::drivePosition(d, 1.6);
    w.place(3, vec2(near.x + 6.0f, near.z - 4.0f));
    w.place(5, vec2(20.0f, 8.0f));
    for (auto _ : state) {
        w.strike().fielderPredictionComplete = 0;
        w.run();
        benchmark::DoNotOptimize(w.strike().timeUntilReturn);
    }
}
BENCHMARK(BM_PlacingPredictionPerStrike)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// One influence update of a 128 x 128 map with 3 levels for eleven
// fielders; aim at most 0.3 ms.
void BM_PlacingInfluenceUpdate(benchmark::State& state)
{
    fieldingtest::InfluenceWorld w(11, 128, 3);
    for (auto _ : state) {
        w.run();
        benchmark::DoNotOptimize(w.out);
    }
}
BENCHMARK(BM_PlacingInfluenceUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
