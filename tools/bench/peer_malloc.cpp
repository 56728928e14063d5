// The memory system beside mimalloc and glibc. Linking libmimalloc.so
// interposes malloc (and glibc's __libc_malloc) for the whole process, so
// glibc's allocator is looked up in libc itself and mimalloc is called
// through mi_malloc/mi_free.
#include "tools/bench/peer_bench.h"

#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/malloc/paMemory.h"

#include <dlfcn.h>

namespace {

struct Project {
    static void* alloc(size_t size) { return paAlloc(int32_t(size)); }
    static void free(void* block) { paFree(block); }
};

struct Mimalloc {
    static void* alloc(size_t size) { return mi_malloc(size); }
    static void free(void* block) { mi_free(block); }
};

// A symbol looked up through libc's own handle is libc's, whoever interposes.
template <class F>
F libcSymbol(const char* name)
{
    static void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return libc ? reinterpret_cast<F>(dlsym(libc, name)) : nullptr;
}

struct Glibc {
    using Malloc = void* (*)(size_t);
    using Free = void (*)(void*);
    static void* alloc(size_t size)
    {
        static const Malloc malloc = libcSymbol<Malloc>("malloc");
        return malloc(size);
    }
    static void free(void* block)
    {
        static const Free free = libcSymbol<Free>("free");
        free(block);
    }
};

// A fixed xorshift sequence, so that every side does the same work.
struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed | 1u) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Precomputed (slot, size) steps, so the loop measures the allocator alone.
struct Steps {
    static constexpr uint32_t kCount = 4096; // a power of two
    std::vector<uint32_t> slot;
    std::vector<uint32_t> size;
    Steps(uint32_t seed, uint32_t slots, uint32_t low, uint32_t high) : slot(kCount), size(kCount)
    {
        Random random(seed);
        for (uint32_t i = 0; i < kCount; ++i) {
            slot[i] = random.next() % slots;
            size[i] = low + random.next() % (high - low + 1);
        }
    }
};

// `live` blocks stay allocated; each iteration frees one at random and
// allocates another of a random size in its place.
template <class A>
void liveSet(benchmark::State& state, uint32_t live, uint32_t low, uint32_t high)
{
    const Steps steps(0x9E3779B9u + uint32_t(state.thread_index()) * 7919u, live, low, high);
    std::vector<void*> blocks(live);
    for (uint32_t i = 0; i < live; ++i)
        blocks[i] = A::alloc(steps.size[i % Steps::kCount]);
    uint32_t i = 0;
    for (auto _ : state) {
        const uint32_t k = i++ & (Steps::kCount - 1);
        void*& block = blocks[steps.slot[k]];
        A::free(block);
        block = A::alloc(steps.size[k]);
        benchmark::DoNotOptimize(block);
    }
    for (void* block : blocks)
        A::free(block);
}

template <class A>
void smallLive(benchmark::State& state)
{
    liveSet<A>(state, 256, 16, 480);
}

template <class A>
void mediumLive(benchmark::State& state)
{
    liveSet<A>(state, 64, 1024, 90 * 1024);
}

// A block of a random size 16 to 480 allocated and freed at once, over and
// over: every class turns over while at most one block is live.
template <class A>
void randomPairs(benchmark::State& state)
{
    const Steps steps(0x68E31DA4u, 1, 16, 480);
    uint32_t i = 0;
    for (auto _ : state) {
        void* block = A::alloc(steps.size[i++ & (Steps::kCount - 1)]);
        benchmark::DoNotOptimize(block);
        A::free(block);
    }
}

// One block allocated and freed with nothing else of the allocator live: the
// page it lives in empties every time.
template <class A>
void churn(benchmark::State& state)
{
    for (auto _ : state) {
        void* block = A::alloc(64);
        benchmark::DoNotOptimize(block);
        A::free(block);
    }
}

// 10,000 small blocks allocated, then all freed in a random order.
template <class A>
void batch(benchmark::State& state)
{
    constexpr uint32_t kBlocks = 10000;
    std::vector<uint32_t> sizes(kBlocks);
    std::vector<uint32_t> order(kBlocks);
    Random random(0x2545F491u);
    for (uint32_t i = 0; i < kBlocks; ++i) {
        sizes[i] = 16 + random.next() % (480 - 16 + 1);
        order[i] = i;
    }
    for (uint32_t i = kBlocks - 1; i > 0; --i)
        std::swap(order[i], order[random.next() % (i + 1)]);
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBlocks; ++i)
            blocks[i] = A::alloc(sizes[i]);
        benchmark::ClobberMemory();
        for (uint32_t i = 0; i < kBlocks; ++i)
            A::free(blocks[order[i]]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

#define PEER_MALLOC_ROW(fn, row, ...)                                 \
    BENCHMARK(fn<Project>)->Name(row "/project") __VA_ARGS__;        \
    BENCHMARK(fn<Mimalloc>)->Name(row "/mimalloc") __VA_ARGS__;      \
    BENCHMARK(fn<Glibc>)->Name(row "/glibc") __VA_ARGS__

PEER_MALLOC_ROW(smallLive, "malloc_small_256_live");
PEER_MALLOC_ROW(churn, "malloc_small_churn");
PEER_MALLOC_ROW(randomPairs, "malloc_small_random_pairs");
PEER_MALLOC_ROW(batch, "malloc_small_10k_random_free");
PEER_MALLOC_ROW(mediumLive, "malloc_medium_64_live");
PEER_MALLOC_ROW(smallLive, "malloc_small_4_threads", ->Threads(4)->UseRealTime());

} // namespace

PEER_AIM("malloc_small_256_live", "mimalloc", 2.0);
PEER_AIM("malloc_small_churn", "mimalloc", 3.0);
PEER_AIM("malloc_small_random_pairs", "mimalloc", 3.0);
PEER_AIM("malloc_small_10k_random_free", "mimalloc", 2.0);
PEER_AIM("malloc_medium_64_live", "mimalloc", 2.0);
PEER_AIM("malloc_small_4_threads", "mimalloc", 5.0);
