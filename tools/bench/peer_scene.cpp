// The scene library's database: 100,000 objects created and registered by
// id, each found again, then the database destroyed; beside an
// absl::flat_hash_map<std::string, T*> whose objects come from mimalloc
// doing the same. The library's index is an ordered tree against a hash, so
// the aim allows twice the time. Also the kind test, one 64-bit remainder.
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PBinaryObject.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/types/PElementTypes.h"
#include "tools/bench/peer_bench.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSceneObjects = 100000;

const std::vector<std::string>& sceneIds()
{
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        char text[32];
        for (int i = 0; i < kSceneObjects; ++i) {
            std::snprintf(text, sizeof text, "node_%d_mesh", (i * 7919) % kSceneObjects);
            out.emplace_back(text);
        }
        return out;
    }();
    return ids;
}

void startSceneLibrary()
{
    static const bool started = PSceneLibrary::initialise(PSceneLibrarySettings{}) == kPOk;
    if (!started)
        std::abort();
}

void projectSceneDatabase(benchmark::State& state)
{
    startSceneLibrary();
    const std::vector<std::string>& ids = sceneIds();
    for (auto _ : state) {
        const uint32_t handle = PDatabase::create("bench", nullptr);
        PDatabase* db = PDatabase::find(handle);
        PResult result;
        for (const std::string& id : ids) {
            PObject* object = db->createObject(&PTypes::BINARYOBJECT, id.c_str(), &result);
            if (!object || db->addObject(object) != kPOk)
                state.SkipWithError("create failed");
        }
        uintptr_t sum = 0;
        for (const std::string& id : ids)
            sum += reinterpret_cast<uintptr_t>(db->findObject(id.c_str()));
        benchmark::DoNotOptimize(sum);
        PDatabase::destroy(handle);
    }
    state.SetItemsProcessed(state.iterations() * kSceneObjects);
}

// As big as the library's binary object, from mimalloc.
struct PeerObject {
    std::string id;
    void* data = nullptr;
    uint32_t size = 0;
    void* links[6] = {};

    static void* operator new(size_t size) { return mi_malloc(size); }
    static void operator delete(void* block) { mi_free(block); }
};

void abslSceneDatabase(benchmark::State& state)
{
    const std::vector<std::string>& ids = sceneIds();
    for (auto _ : state) {
        auto map = std::make_unique<absl::flat_hash_map<std::string, PeerObject*>>();
        for (const std::string& id : ids) {
            auto* object = new PeerObject;
            object->id = id;
            if (!map->emplace(id, object).second)
                delete object;
        }
        uintptr_t sum = 0;
        for (const std::string& id : ids) {
            auto it = map->find(id);
            sum += it == map->end() ? 0 : reinterpret_cast<uintptr_t>(it->second);
        }
        benchmark::DoNotOptimize(sum);
        for (auto& entry : *map)
            delete entry.second;
        map.reset();
    }
    state.SetItemsProcessed(state.iterations() * kSceneObjects);
}

BENCHMARK(projectSceneDatabase)->Name("scene_database_100k/project")->Unit(benchmark::kMillisecond);
BENCHMARK(abslSceneDatabase)->Name("scene_database_100k/absl")->Unit(benchmark::kMillisecond);
PEER_AIM("scene_database_100k", "absl", 2.0);

// Kind tests over every pair of the library's types, 64 pairs an iteration;
// "per_test" is the time of one (aim: at most 2 ns).
void projectSceneKindTest(benchmark::State& state)
{
    startSceneLibrary();
    std::vector<const PElementType*> types;
    for (const PElementType* t = PTypeRegistry::global().head(); t; t = t->getNext())
        types.push_back(t);
    std::vector<std::pair<const PElementType*, const PElementType*>> pairs;
    for (const PElementType* a : types)
        for (const PElementType* b : types)
            pairs.emplace_back(a, b);
    constexpr size_t kBatch = 64;
    pairs.resize(pairs.size() / kBatch * kBatch);
    size_t at = 0;
    for (auto _ : state) {
        int64_t kinds = 0;
        for (size_t i = 0; i < kBatch; ++i)
            kinds += pairs[at + i].first->isKindOf(pairs[at + i].second);
        benchmark::DoNotOptimize(kinds);
        at = at + kBatch == pairs.size() ? 0 : at + kBatch;
    }
    state.counters["per_test"] =
        benchmark::Counter(double(kBatch), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(projectSceneKindTest)->Name("scene_kind_test/project");

} // namespace
