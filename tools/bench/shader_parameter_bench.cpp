// Shader parameter values as the renderer uses them many times a frame:
// setting a vector and reading the value in effect back, and copying the
// values of a 16-parameter material into another. No packaged library keeps
// such values, so the summary holds each row against its budget: at most
// 20 ns for the set and read, at most 1 us for the copy.
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTV_BENCHMARKS=ON
//   build/bench/tools/bench/shader_parameter_bench --benchmark_repetitions=5
#include "engine/core/base/paReleasable.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "tools/bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int32_t kMaterialParameters = 16;
constexpr double kSetAndGetBudgetNs = 20.0;
constexpr double kCopyBudgetNs = 1000.0;

// A texture the library holds references on; it is never destroyed.
class BenchTexture final : public paReleasable {
public:
    void addRef() override { ++m_references; }
    bool release() override
    {
        --m_references;
        return false;
    }

private:
    int32_t m_references = 1;
};

// A material group of eight textures and eight colours, and two instances
// of it, the source with every value set.
struct Materials {
    Materials()
    {
        PSceneLibrary::initialise(PSceneLibrarySettings{});
        database = PDatabase::find(PDatabase::create("bench", nullptr));
        PResult result = kPOk;
        group = asShaderGroup(database->createAndAdd(&PTypes::SHADERGROUP, "material", &result));
        group->setParameterCount(kMaterialParameters);
        for (int32_t i = 0; i < kMaterialParameters; ++i) {
            const std::string name = (i % 2 ? "colour" : "map") + std::to_string(i);
            group->setParameterDefinition(i, name.c_str(), i % 2 ? kPParamColor : kPParamTexture2D, i % 2 ? 3 : 37);
        }
        source = asShaderInstance(database->createAndAdd(&PTypes::SHADERINSTANCE, "source", &result));
        target = asShaderInstance(database->createAndAdd(&PTypes::SHADERINSTANCE, "target", &result));
        source->setShaderGroup(group, plainCloneContext());
        target->setShaderGroup(group, plainCloneContext());
        const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        for (int32_t i = 0; i < kMaterialParameters; ++i) {
            if (i % 2)
                source->getValues().setVector(i, colour, kPParamColor, 3);
            else
                source->setParameter(i, &textures[i / 2], nullptr, 0);
        }
    }
    ~Materials() { PSceneLibrary::shutdown(); }

    BenchTexture textures[kMaterialParameters / 2];
    PDatabase* database = nullptr;
    PShaderGroup* group = nullptr;
    PShaderInstance* source = nullptr;
    PShaderInstance* target = nullptr;
};

Materials& materials()
{
    static Materials made;
    return made;
}

void BM_SetVectorAndGetValue(benchmark::State& state)
{
    Materials& m = materials();
    float colour[4] = {0.0f, 0.5f, 0.5f, 1.0f};
    int32_t index = 1;
    for (auto _ : state) {
        colour[0] += 1.0f;
        m.target->getValues().setVector(index, colour, kPParamColor, 3);
        benchmark::DoNotOptimize(m.target->getParameterValue(index));
        index = (index + 2) & (kMaterialParameters - 1);
    }
}
BENCHMARK(BM_SetVectorAndGetValue);

void BM_CopyParameterValues16(benchmark::State& state)
{
    Materials& m = materials();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.target->copyParameterValues(*m.source, plainCloneContext()));
}
BENCHMARK(BM_CopyParameterValues16);

void printBudgets(const RatioReporter& runs)
{
    struct Row {
        const char* name;
        double budgetNs;
    };
    const Row rows[] = {{"BM_SetVectorAndGetValue", kSetAndGetBudgetNs},
                        {"BM_CopyParameterValues16", kCopyBudgetNs}};
    std::printf("\nshader parameters against their budgets (no packaged peer):\n");
    for (const Row& row : rows) {
        if (!runs.has(row.name))
            continue;
        const double ns = runs.cpuTime(row.name);
        std::printf("  %-28s %9.1f ns  budget %7.1f ns  %s\n", row.name, ns, row.budgetNs,
                    ns <= row.budgetNs ? "within" : "OVER");
    }
}

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithSummary(argc, argv, printBudgets); }
