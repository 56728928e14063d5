// A sequencer clip output as scripts drive it every frame: a 200-channel
// clip of 8 keys a channel evaluated into an output at a time between its
// keys. No packaged library reads sequencer files, so the summary holds the
// row against its budget of 20 us.
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTV_BENCHMARKS=ON
//   build/bench/tools/bench/model_sequencer_bench --benchmark_repetitions=5
#include "engine/asset/paAssetManager.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/sceneasset/sequencer/CSequencer.h"
#include "engine/sceneasset/sequencer/CSequencerOutput.h"
#include "tests/support/fake_blob_source.h"
#include "tools/bench/ratio_reporter.h"
#include "tools/seqpack/seqpack.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kChannels = 200;
constexpr int32_t kKeys = 8;
constexpr double kOutputBudgetNs = 20000.0;

// 22 transform objects (nine channels each) and two floats: 200 channels.
std::string benchDescription()
{
    static constexpr const char* kParts[9] = {"translateX", "translateY", "translateZ", "rotateX", "rotateY",
                                              "rotateZ",    "scaleX",     "scaleY",     "scaleZ"};
    std::string text;
    for (int32_t o = 0; o < 22; ++o)
        text += "transform joint" + std::to_string(o) + "\n";
    text += "third prop.fade\nthird prop.glow\nclip take 240\n";
    int32_t channels = 0;
    auto keys = [](int32_t channel) {
        std::string k;
        for (int32_t i = 0; i < kKeys; ++i)
            k.append(" ").append(std::to_string(i * 30)).append(" ").append(std::to_string((channel * 7 + i * 3) % 11));
        return k;
    };
    for (int32_t o = 0; o < 22; ++o)
        for (const char* part : kParts)
            text += "channel joint" + std::to_string(o) + "." + part + keys(channels++) + "\n";
    for (const char* name : {"prop.fade", "prop.glow"})
        text += std::string("channel ") + name + keys(channels++) + "\n";
    return text;
}

struct Bench {
    tvtest::FakeBlobSource source;
    paAssetManager* manager = nullptr;
    CSequencer* sequencer = nullptr;
    CSequencerOutput* output = nullptr;

    Bench()
    {
        std::string error;
        std::vector<uint8_t> image;
        if (PSceneLibrary::initialise(PSceneLibrarySettings{}) != kPOk ||
            !seqpack::packSequencer(benchDescription(), &image, &error)) {
            std::fprintf(stderr, "model_sequencer_bench: %s\n", error.c_str());
            std::exit(1);
        }
        source.add("bench.seq", {image, {}, 0});
        manager = new paAssetManager("Bench", nullptr, nullptr, nullptr, &source, nullptr, nullptr);
        sequencer = loadSequencer(manager, "bench.seq");
        manager->waitForAsset(sequencer, nullptr, nullptr);
        if (!sequencer->isReadyForUse() || sequencer->getFile().getClip(0).channelCount != kChannels) {
            std::fprintf(stderr, "model_sequencer_bench: the bench file did not load\n");
            std::exit(1);
        }
        output = CSequencerOutput::create(sequencer);
    }
};

Bench& bench()
{
    static Bench b;
    return b;
}

void BM_OutputClip200Channels(benchmark::State& state)
{
    Bench& b = bench();
    const paSequencerFile& file = b.sequencer->getFile();
    const paSequencerClip& clip = file.getClip(0);
    float time = 0.0f;
    for (auto _ : state) {
        b.output->write(file, clip, time);
        benchmark::ClobberMemory();
        time = time < 200.0f ? time + 0.37f : 0.0f;
    }
    state.counters["channels"] = double(clip.channelCount);
}
BENCHMARK(BM_OutputClip200Channels);

void printBudgets(const RatioReporter& runs)
{
    const char* name = "BM_OutputClip200Channels";
    std::printf("\nsequencer output against its budget (no packaged peer):\n");
    if (!runs.has(name))
        return;
    const double ns = runs.cpuTime(name);
    std::printf("  %-28s %9.1f ns  budget %7.1f ns  %s\n", name, ns, kOutputBudgetNs,
                ns <= kOutputBudgetNs ? "within" : "OVER");
}

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithSummary(argc, argv, printBudgets); }
