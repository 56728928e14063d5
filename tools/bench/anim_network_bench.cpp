// Animation networks against their aims, in one run: 24 networks of a
// player's shape (25 operations, 6 samplers active, a 70-channel skeleton)
// kicked and synchronised through a group on 4 workers at most 1 ms wall
// and 3 ms CPU a frame; the same kernels run through oneTBB's parallel_for
// (the peer) at most 1.3x faster than the group; and the blend kernels'
// slerp per slot beside Eigen's Quaternionf::slerp in the same loop, at most
// 1.2x Eigen's time and 30 ns a slot.
#include "engine/animation/graph/CAnimationBlendNode.h"
#include "engine/animation/graph/CAnimationLayerNode.h"
#include "engine/animation/graph/CAnimationRootNode.h"
#include "engine/animation/graph/CAnimationSampleNode.h"
#include "engine/animation/graph/CAnimationTopNode.h"
#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/animation/network/CAnimationNetworkInstance.h"
#include "engine/animation/network/CAnimationNetworkInstanceGroup.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paQuat.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "tools/bench/anim_bench_players.h"
#include "tools/blobpack/animblob.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kNetworks = 24;

// The body channel's kind-1 node as a player has it: n weights, then n
// priorities.
class CrossFade final : public CAnimationNode {
public:
    int32_t getParameterBlockSize(const CAnimationProvider*) const override { return size(); }
    void* buildParameterBlock(const CAnimationProvider*, paAnimationScratch* scratch, int32_t* out) const override
    {
        paParameterBlockHeader* block = allocParameterBlock(scratch, size(), 0);
        if (!block) {
            *out = -1;
            return nullptr;
        }
        float* w = reinterpret_cast<float*>(blockParameters(block));
        for (int32_t i = 0; i < 4; ++i) {
            w[i] = weights[i];
            reinterpret_cast<int32_t*>(w + 4)[i] = i;
        }
        *out = size();
        return block;
    }
    void collect(paAnimationNodeList& list, int32_t flags) override
    {
        list.append(this, isCollectActive(flags));
        for (int32_t i = 0; i < 4; ++i)
            inputs[i]->collect(list, withCollectActive(flags, isCollectActive(flags) && weights[i] > 0.0f));
    }
    int32_t getInputCount() const override { return 4; }
    CAnimationNode* getInput(int32_t i) const override { return inputs[i]; }
    void writeState(paByteStream&) const override {}
    void readState(paByteStream&, CAnimationStateBlend&, const CAnimationProvider*) override {}
    void markStateAbsent() override {}
    void propagateDepth(int32_t) override {}
    int32_t getOperationKind() const override { return kOperationPriorityCrossFade; }

    CAnimationNode* inputs[4] = {};
    float weights[4] = {};

private:
    static int32_t size() { return 48; }
};

// One player's graph: a root reset over a layer of the body (a cross-fade of
// four two-clip blends, two of them weighted), the blend channel and the
// emotion channel (each two slots, one playing).
struct PlayerGraph {
    CAnimationSampleNode samples[12];
    CAnimationBlendNode blends[6];
    CrossFade body;
    CAnimationLayerNode layer;
    CAnimationRootNode root;
    CAnimationTopNode top;

    void wire(CAnimationProvider* provider, CJointClassSet* classes, int32_t seed)
    {
        for (int32_t i = 0; i < 12; ++i) {
            samples[i].handle = provider->getAnimationHandle(("clip" + std::to_string((seed + i) % 8)).c_str());
            samples[i].time = 0.1f * float((seed + i) % 17);
        }
        for (int32_t b = 0; b < 6; ++b) {
            blends[b].setInput(0, &samples[2 * b]);
            blends[b].setInput(1, &samples[2 * b + 1]);
        }
        // Body: blends 0 and 1 cross-fade, both inputs of each playing.
        for (int32_t b = 0; b < 4; ++b) {
            body.inputs[b] = &blends[b];
            const bool playing = b < 2;
            blends[b].setWeight(0, playing ? 0.6f : 0.0f);
            blends[b].setWeight(1, playing ? 0.4f : 0.0f);
            body.weights[b] = b == 0 ? 0.7f : (b == 1 ? 0.3f : 0.0f);
        }
        // The blend and emotion channels: one slot each.
        for (int32_t b = 4; b < 6; ++b) {
            blends[b].setWeight(0, 1.0f);
            blends[b].setWeight(1, 0.0f);
        }
        layer.init(provider, classes, 3);
        layer.setInput(0, &body);
        layer.setInput(1, &blends[4]);
        layer.setInput(2, &blends[5]);
        layer.setWeight(1, 0.8f);
        layer.setWeight(2, 0.5f);
        layer.setJointClassByHash(1, paString::fromCString("upper").hash());
        layer.setJointClassByHash(2, paString::fromCString("face").hash());
        root.input = &layer;
        root.jointNameIndex = 0;
        top.input = &root;
    }
};

struct Bench {
    std::vector<uint8_t> bytes;
    CAnimationSet* set = nullptr;
    CAnimationProvider provider;
    CJointClassSet classes;
    std::unique_ptr<CJobManager> jobs;
    PlayerGraph graphs[kNetworks];
    CAnimationNetworkInstance instances[kNetworks];
    std::unique_ptr<CAnimationNetworkInstanceGroup> group;

    Bench()
    {
        PSceneLibrary::initialise(PSceneLibrarySettings{});
        createAnimationScratch(kAnimationScratchBytes);
        // 70 channels: 23 nodes with all three, one with a rotation.
        animblob::Set description;
        for (int32_t n = 0; n < 24; ++n)
            description.nodes.push_back({"joint" + std::to_string(n), uint16_t(n < 23 ? 7 : 1)});
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int32_t c = 0; c < 8; ++c) {
            animblob::Clip clip;
            clip.name = "clip" + std::to_string(c);
            clip.duration = 2.0f;
            clip.sampleRate = 30;
            clip.keyCount = 61;
            for (const animblob::Node& node : description.nodes) {
                const float a = unit(random), b = unit(random);
                clip.channels.push_back(animbench::rotationChannel(node.name, clip.keyCount, a, b));
                if (node.name == "joint0") {
                    animblob::Channel move;
                    move.node = node.name;
                    move.kind = animblob::Translation;
                    move.format = 4;
                    move.range = 4.0f;
                    for (uint16_t k = 0; k < clip.keyCount; ++k)
                        move.values.push_back({float(k) / 30.0f, 0.9f, 0.1f * a, 0});
                    clip.channels.push_back(move);
                }
            }
            description.clips.push_back(clip);
        }
        bytes = animblob::writeSet(description);
        set = animbench::loadSet(bytes, "network bench", &provider);
        for (const char* name : {"upper", "face"}) {
            classes.registerJointClass(set, name);
            for (int32_t n = 8; n < 24; ++n)
                classes.setJointWeight(set, name, ("joint" + std::to_string(n)).c_str(), 1.0f);
        }
        const CJobQueueConfig queues[CJobManager::kQueueCount] = {{1, 0}, {4, 1}};
        jobs = std::make_unique<CJobManager>(queues, 1024, 256);
        group = std::make_unique<CAnimationNetworkInstanceGroup>(jobs.get());
        for (int32_t i = 0; i < kNetworks; ++i) {
            PNode* sceneRoot = animbench::chainedScene(description, "player" + std::to_string(i));
            graphs[i].wire(&provider, &classes, i);
            instances[i].init(&provider, &graphs[i].top, sceneRoot);
            group->addInstance(&instances[i]);
        }
    }
};

Bench& bench()
{
    static Bench* b = new Bench();
    return *b;
}

double processCpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void BM_GroupKickAndSync(benchmark::State& state)
{
    Bench& b = bench();
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        b.group->kickInstanceProcessing();
        b.group->syncInstanceProcessing();
    }
    state.counters["cpu_ms_per_frame"] = 1e3 * (processCpuSeconds() - cpu0) / double(state.iterations());
    state.counters["operations"] = b.instances[0].getOperationCount();
    state.counters["active"] = b.instances[0].getActiveCount();
    state.counters["skipped"] = b.group->getSkippedCount();
}
BENCHMARK(BM_GroupKickAndSync)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The peer: the same programs and kernels, run by oneTBB's parallel_for on
// four threads instead of the job queue.
void BM_TbbParallelFor(benchmark::State& state)
{
    Bench& b = bench();
    std::vector<CAnimationNetworkInstance*> networks;
    for (CAnimationNetworkInstance& instance : b.instances)
        networks.push_back(&instance);
    animbench::TbbPeer peer(std::move(networks));
    const double cpu0 = processCpuSeconds();
    for (auto _ : state)
        peer.run();
    state.counters["cpu_ms_per_frame"] = 1e3 * (processCpuSeconds() - cpu0) / double(state.iterations());
}
BENCHMARK(BM_TbbParallelFor)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Slerp per slot: ours (the blend kernels' slerpQ) and Eigen's, the same loop.
struct Slots {
    std::vector<quat> a, b, out;
    std::vector<Eigen::Quaternionf> ea, eb, eout;
    explicit Slots(int32_t n)
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int32_t i = 0; i < n; ++i) {
            quat p = normalizeQ(quat(unit(random), unit(random), unit(random), unit(random)));
            quat q = normalizeQ(quat(p.x + 0.3f * unit(random), p.y, p.z + 0.3f * unit(random), p.w));
            a.push_back(p);
            b.push_back(q);
            ea.emplace_back(p.w, p.x, p.y, p.z);
            eb.emplace_back(q.w, q.x, q.y, q.z);
        }
        out.resize(size_t(n));
        eout.resize(size_t(n));
    }
};

void BM_SlerpSlotOurs(benchmark::State& state)
{
    Slots s(1024);
    float t = 0.25f;
    for (auto _ : state) {
        for (size_t i = 0; i < s.a.size(); ++i)
            s.out[i] = slerpQ(t, s.a[i], s.b[i]);
        benchmark::DoNotOptimize(s.out.data());
        t = t == 0.25f ? 0.75f : 0.25f;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.a.size()));
}
BENCHMARK(BM_SlerpSlotOurs);

void BM_SlerpSlotEigen(benchmark::State& state)
{
    Slots s(1024);
    float t = 0.25f;
    for (auto _ : state) {
        for (size_t i = 0; i < s.ea.size(); ++i)
            s.eout[i] = s.ea[i].slerp(t, s.eb[i]);
        benchmark::DoNotOptimize(s.eout.data());
        t = t == 0.25f ? 0.75f : 0.25f;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.ea.size()));
}
BENCHMARK(BM_SlerpSlotEigen);

} // namespace

BENCHMARK_MAIN();
