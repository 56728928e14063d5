// Shader parameter writes: a collection's setFloat over 1,000 bound
// instances (per binding), material groups' applyAll over 500 instances of
// 30 parameters, and a shader global's setter. No packaged peer fits; the
// raw store (PShaderParameterArray::setFloat on the same slots) is the
// figure the collection is read against.
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct Materials {
    explicit Materials(int32_t count, int32_t parameters)
    {
        PSceneLibrarySettings settings;
        PSceneLibrary::initialise(settings);
        db = PDatabase::find(PDatabase::create("bench", nullptr));
        group = asShaderGroup(db->createAndAdd(&PTypes::SHADERGROUP, "group", nullptr));
        group->setParameterCount(parameters);
        group->setPassCount(1);
        for (int32_t i = 0; i < parameters; ++i) {
            names.push_back("p" + std::to_string(i));
            group->setParameterDefinition(i, names.back().c_str(), 0, i % 2 ? 3 : 0);
        }
        for (int32_t i = 0; i < count; ++i) {
            auto* instance = asShaderInstance(
                db->createAndAdd(&PTypes::SHADERINSTANCE, ("m" + std::to_string(i)).c_str(), nullptr));
            instance->setShaderGroup(group, plainCloneContext());
            instances.push_back(instance);
        }
    }
    ~Materials()
    {
        PDatabase::destroy(db->getHandle());
        PSceneLibrary::shutdown();
    }
    PDatabase* db;
    PShaderGroup* group;
    std::vector<std::string> names;
    std::vector<PShaderInstance*> instances;
};

void RawStoreOver1000(benchmark::State& state)
{
    Materials m(1000, 1);
    float v = 0.0f;
    for (auto _ : state) {
        v += 1.0f;
        for (PShaderInstance* instance : m.instances)
            instance->getValues().setFloat(0, v, 0, 0);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(RawStoreOver1000);

void CollectionSetFloatOver1000(benchmark::State& state)
{
    Materials m(1000, 1);
    CShaderParameterCollection collection("p0");
    for (PShaderInstance* instance : m.instances)
        collection.add(instance);
    float v = 0.0f;
    for (auto _ : state)
        collection.setFloat(v += 1.0f);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(CollectionSetFloatOver1000);

// What applyAll does: every instance bound again to a group's 30
// collections (one per parameter).
void BindAll500x30(benchmark::State& state)
{
    Materials m(500, 30);
    std::vector<std::unique_ptr<CShaderParameterCollection>> collections;
    for (const std::string& name : m.names) {
        collections.push_back(std::make_unique<CShaderParameterCollection>(name.c_str()));
        collections.back()->setFloat(1.0f);
    }
    for (auto _ : state)
        for (PShaderInstance* instance : m.instances)
            for (auto& collection : collections)
                collection->add(instance);
    state.SetItemsProcessed(state.iterations() * 500 * 30);
}
BENCHMARK(BindAll500x30)->Unit(benchmark::kMicrosecond);

void GlobalSetter(benchmark::State& state)
{
    Materials m(0, 0);
    createShaderGlobals(m.db);
    float v = 0.0f;
    for (auto _ : state)
        setShaderGlobalFloat("DebugValue", v += 1.0f);
    destroyShaderGlobals();
}
BENCHMARK(GlobalSetter);

} // namespace

BENCHMARK_MAIN();
