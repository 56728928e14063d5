// The simulation framework's per-step budgets, with no peer: queue push and
// active-command lookup for 22 players (aim: at most 2 us a step) and a
// flowchart of 128 predicates evaluated to its last one (aim: at most
// 0.5 us). Run in a Release tree:
//     build/bench/tools/bench/sim_bench
#include "engine/core/text/paPermanentNames.h"
#include "game/sim/actions/CFlowchart.h"
#include "game/sim/movement/CMovementCommandQueue.h"
#include "game/sim/movement/CMovementCommandQueueConfig.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

constexpr int32_t kPlayers = 22;

// Each step every player gets a command 0.1 s after the last and the active
// one is looked up; the queues prune as they would in a match.
void BM_QueuePushAndActive22Players(benchmark::State& state)
{
    CMovementCommandQueueConfig config;
    config.validityDelay = 0.25f;
    CMovementCommandQueue queues[kPlayers];
    int64_t now = 0;
    uint64_t guid = 1;
    uint64_t seen = 0;
    for (auto _ : state) {
        now += 100000;
        for (CMovementCommandQueue& queue : queues) {
            CMovementCommandReleased released;
            queue.push(CGuid(guid++), Time{now}, config, &released);
            seen += queue.getActive(Time{now + 50000}).value + uint64_t(released.count);
        }
    }
    benchmark::DoNotOptimize(seen);
    state.counters["aim_us"] = 2.0;
}
BENCHMARK(BM_QueuePushAndActive22Players)->Unit(benchmark::kMicrosecond);

void BM_Flowchart128Predicates(benchmark::State& state)
{
    std::unique_ptr<CFlowchart> chart(new CFlowchart);
    chart->reset();
    // Every predicate tests bit 127 true except the last, which has no conditions.
    for (int32_t p = 0; p < CFlowchart::kMaxPredicates; ++p) {
        chart->addPredicate(paPermanentNames::idOf(p + 1 < CFlowchart::kMaxPredicates ? "Chase" : "Wait"));
        if (p + 1 < CFlowchart::kMaxPredicates)
            chart->setCondition(p, 128, true);
    }
    CFlowchartMask flags;
    flags.bits[0] = 0x12345678u;
    uint32_t chosen = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(flags);
        chosen += chart->evaluate(flags, 0);
    }
    benchmark::DoNotOptimize(chosen);
    state.counters["aim_us"] = 0.5;
}
BENCHMARK(BM_Flowchart128Predicates)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
