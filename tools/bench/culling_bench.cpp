// The order a culling tree draws in, built from a frame of keys where most
// opaque keys are equal (a 0-1 depth truncates to 0): the scene library's
// sort tree beside std::stable_sort of the same entries (the peer) and
// beside a literal unbalanced tree that goes left on equal keys. Print the
// ratios as project / peer for each size.
#include "engine/scene/traversal/PRenderSortTree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Key {
    uint32_t low, high;
};

// Opaque keys of a frame: scene flag and one of four sort values, depth 0;
// one in eight translucent with a depth of its own.
std::vector<Key> frameKeys(int count)
{
    std::mt19937 random(7);
    std::vector<Key> keys(static_cast<size_t>(count));
    for (Key& k : keys) {
        if (random() % 8 == 0) {
            k = {uint32_t(random()) ^ 0x7FFFFFFFu, 0};
        } else {
            const uint64_t key = (uint64_t(1) << 63) | (uint64_t(random() % 4) << 59);
            k = {uint32_t(key), uint32_t(key >> 32)};
        }
    }
    return keys;
}

PRenderInstance* fakeInstance(size_t i) { return reinterpret_cast<PRenderInstance*>((i + 1) * 16); }

void projectSortTree(benchmark::State& state)
{
    const std::vector<Key> keys = frameKeys(int(state.range(0)));
    PRenderSortTree tree;
    for (auto _ : state) {
        for (size_t i = 0; i < keys.size(); ++i)
            tree.insert(fakeInstance(i), keys[i].low, keys[i].high);
        int32_t count = 0;
        benchmark::DoNotOptimize(tree.flatten(&count));
    }
}

void peerStableSort(benchmark::State& state)
{
    const std::vector<Key> keys = frameKeys(int(state.range(0)));
    std::vector<PRenderSortEntry> entries;
    entries.reserve(keys.size());
    for (auto _ : state) {
        entries.clear();
        // Newest first, so the stable sort keeps equal keys newest first.
        for (size_t i = keys.size(); i-- > 0;)
            entries.push_back({fakeInstance(i), keys[i].low, keys[i].high});
        std::stable_sort(entries.begin(), entries.end(), [](const PRenderSortEntry& a, const PRenderSortEntry& b) {
            return a.key2 != b.key2 ? a.key2 < b.key2 : a.key1 < b.key1;
        });
        benchmark::DoNotOptimize(entries.data());
    }
}

// The literal tree: from the root, left when the new key is not greater.
void peerUnbalancedTree(benchmark::State& state)
{
    const std::vector<Key> keys = frameKeys(int(state.range(0)));
    struct Node {
        int32_t left, right;
        uint64_t key;
    };
    std::vector<Node> nodes;
    nodes.reserve(keys.size());
    for (auto _ : state) {
        nodes.clear();
        for (const Key& k : keys) {
            const uint64_t key = (uint64_t(k.high) << 32) | k.low;
            nodes.push_back({-1, -1, key});
            const int32_t added = int32_t(nodes.size()) - 1;
            int32_t at = added == 0 ? -1 : 0;
            while (at >= 0) {
                int32_t& next = key <= nodes[size_t(at)].key ? nodes[size_t(at)].left : nodes[size_t(at)].right;
                if (next < 0) {
                    next = added;
                    break;
                }
                at = next;
            }
        }
        benchmark::DoNotOptimize(nodes.data());
    }
}

BENCHMARK(projectSortTree)->Arg(500)->Arg(4000);
BENCHMARK(peerStableSort)->Arg(500)->Arg(4000);
BENCHMARK(peerUnbalancedTree)->Arg(500)->Arg(4000);

} // namespace

BENCHMARK_MAIN();
