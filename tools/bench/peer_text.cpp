// Interning a text that is already in the pool, beside a lookup in an
// absl::flat_hash_set<std::string> of the same texts. The project's side
// drops the handle again, as every caller's handle is dropped.
#include "engine/core/text/paString.h"
#include "tools/bench/peer_bench.h"

#include <absl/container/flat_hash_set.h>
#include <absl/strings/string_view.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kTexts = 1024; // a power of two: the loop masks its index

const std::vector<std::string>& texts()
{
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (int i = 0; i < kTexts; ++i) {
            char text[17];
            std::snprintf(text, sizeof text, "entity.name%05d", i * 7919 % 100000);
            out.emplace_back(text, 16);
        }
        return out;
    }();
    return list;
}

void internExisting(benchmark::State& state)
{
    std::vector<paString> held;
    for (const std::string& text : texts())
        held.push_back(paString::fromChars(text.data(), 16));
    unsigned i = 0;
    for (auto _ : state) {
        const std::string& text = texts()[i++ & (kTexts - 1)];
        paString s = paString::fromChars(text.data(), 16);
        benchmark::DoNotOptimize(s.record());
    }
}

void absLookup(benchmark::State& state)
{
    absl::flat_hash_set<std::string> set(texts().begin(), texts().end());
    unsigned i = 0;
    for (auto _ : state) {
        const std::string& text = texts()[i++ & (kTexts - 1)];
        auto it = set.find(absl::string_view(text.data(), 16));
        benchmark::DoNotOptimize(it);
    }
}

} // namespace

BENCHMARK(internExisting)->Name("intern_16/project");
BENCHMARK(absLookup)->Name("intern_16/absl");
PEER_AIM("intern_16", "absl", 1.5);
