// Placeholder row so the program links before the real rows land.
#include "tools/bench/peer_bench.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void projectSelf(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(std::rand());
}

} // namespace

BENCHMARK(projectSelf)->Name("example/project");
BENCHMARK(projectSelf)->Name("example/glibc");
PEER_AIM("example", "glibc", 1.5);
