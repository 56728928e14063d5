// paHashMap with 100,000 int keys (grown from empty, as owners that do not
// size their maps grow them), hits and misses in random order, beside
// absl::flat_hash_map with the same keys.
#include "engine/core/containers/paHashMap.h"
#include "tools/bench/peer_bench.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kKeys = 100000;
// Must stay a power of two, as the lookups wrap their index with kProbes - 1 as a mask.
constexpr int kProbes = 1 << 16; // lookups cycle through this many keys

struct Slot {
    int32_t key;
    int32_t value;
};

struct Keys {
    std::vector<int32_t> stored;
    std::vector<int32_t> hits;
    std::vector<int32_t> misses;
};

const Keys& keys()
{
    static const Keys k = [] {
        Keys out;
        std::mt19937 rng(15);
        std::unordered_set<int32_t> seen;
        std::vector<int32_t> all;
        // Draws 200,000 distinct keys. The first half is stored and the second half kept out of
        // the map, so a miss probe can never hit by chance.
        while (int(all.size()) < 2 * kKeys) {
            const int32_t key = int32_t(rng() & 0x7FFFFFFF);
            if (seen.insert(key).second)
                all.push_back(key);
        }
        out.stored.assign(all.begin(), all.begin() + kKeys);
        // Probes are drawn with repetition, so some keys come up several times and others not at
        // all. Both maps are given the same sequence.
        for (int i = 0; i < kProbes; ++i) {
            out.hits.push_back(all[rng() % kKeys]);
            out.misses.push_back(all[kKeys + rng() % kKeys]);
        }
        return out;
    }();
    return k;
}

template <bool kHit>
void projectLookup(benchmark::State& state)
{
    paHashMap<Slot> map;
    for (int32_t key : keys().stored) {
        bool found;
        // The found result is ignored because the stored keys are distinct.
        map.slotAt(map.insertIntKey(key, &found)).value = key ^ 0x5555;
    }
    const std::vector<int32_t>& probes = kHit ? keys().hits : keys().misses;
    unsigned i = 0;
    for (auto _ : state) {
        // The counter may overflow harmlessly: 2^32 is a multiple of kProbes, so the cycle carries
        // on unbroken.
        const Slot* slot = map.find(probes[i++ & (kProbes - 1)]);
        benchmark::DoNotOptimize(slot);
    }
}

template <bool kHit>
void abslLookup(benchmark::State& state)
{
    absl::flat_hash_map<int32_t, int32_t> map;
    for (int32_t key : keys().stored)
        map[key] = key ^ 0x5555;
    const std::vector<int32_t>& probes = kHit ? keys().hits : keys().misses;
    unsigned i = 0;
    for (auto _ : state) {
        auto it = map.find(probes[i++ & (kProbes - 1)]);
        // Reduces the iterator to a pointer or null, so both sides hand over the same kind of
        // result.
        const int32_t* value = it == map.end() ? nullptr : &it->second;
        benchmark::DoNotOptimize(value);
    }
}

} // namespace

BENCHMARK(projectLookup<true>)->Name("hashmap_hit_100k/project");
BENCHMARK(abslLookup<true>)->Name("hashmap_hit_100k/absl");
BENCHMARK(projectLookup<false>)->Name("hashmap_miss_100k/project");
BENCHMARK(abslLookup<false>)->Name("hashmap_miss_100k/absl");
// The row is the part of the benchmark names before the slash, the peer the part after it.
PEER_AIM("hashmap_hit_100k", "absl", 1.5);
PEER_AIM("hashmap_miss_100k", "absl", 1.5);
