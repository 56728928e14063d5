// The memory system's medium and large blocks, which the free-block tree
// serves: a working set of live blocks of mixed sizes, each iteration freeing
// one at random and allocating another in its place, so that the tree splits,
// merges, inserts and erases all the time. Run by hand:
//   build/bench/tools/bench/malloc_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "engine/core/malloc/paMemory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kLiveBlocks = 512;
constexpr int kChurn = 4096;

// A fixed xorshift sequence, so that every run does the same work.
struct Random {
    uint32_t state = 0x9E3779B9u;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Sizes from `low` to `high` bytes, 16-byte steps.
void churn(benchmark::State& state, int32_t low, int32_t high)
{
    Random random;
    const auto size = [&] { return low + int32_t(random.next() % uint32_t((high - low) / 16 + 1)) * 16; };
    std::vector<void*> live(kLiveBlocks);
    for (void*& block : live)
        block = paAlloc(size());
    // Untimed rounds first: the blocks' first touch of fresh arena pages
    // costs page faults that a short run would otherwise time.
    for (int i = 0; i < kChurn * 64; ++i) {
        void*& block = live[random.next() % kLiveBlocks];
        paFree(block);
        block = paAlloc(size());
        benchmark::DoNotOptimize(block);
    }
    for (auto _ : state) {
        for (int i = 0; i < kChurn; ++i) {
            void*& block = live[random.next() % kLiveBlocks];
            paFree(block);
            block = paAlloc(size());
            benchmark::DoNotOptimize(block);
        }
    }
    for (void* block : live)
        paFree(block);
    state.SetItemsProcessed(state.iterations() * kChurn);
}

} // namespace

// Medium blocks: above the size classes, inside a 128 KB segment.
BENCHMARK_CAPTURE(churn, Medium, 512, 16 * 1024);
// Large blocks, served from the arena's tree.
BENCHMARK_CAPTURE(churn, Large, 96 * 1024, 256 * 1024);

BENCHMARK_MAIN();
