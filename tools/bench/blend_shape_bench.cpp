// Blend shapes on a 5,000-vertex head: 40 shapes of 1,500-vertex ranges.
// The kernel's rate alone (vertex-shape updates a second on one thread),
// beside the same loop written over glm's slerp when glm is there; and the
// scratch pad's whole apply (base copy, chunks on queue 1, copy out) with one
// and two workers, the calling thread helping.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/scalar/paHalf.h"
#include "game/charrender/blendshapes/paBlendShapeFile.h"
#include "game/charrender/blendshapes/paBlendShapeJob.h"
#include "game/charrender/blendshapes/paCharacterScratchPad.h"
#include "tools/charpack/blendshapes_writer.h"

#include <benchmark/benchmark.h>

#if TV_HAVE_GLM
#include <glm/gtc/quaternion.hpp>
#endif

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kVertices = 5000;
constexpr int32_t kShapes = 40;
constexpr int32_t kRange = 1500;
constexpr int32_t kStride = 16; // a half4 position and a half4 normal: 80,000 bytes fit the 87,040 scratch

struct Head {
    charpack::BlendShapeSet set;
    std::vector<uint8_t> bytes;
    paBlendShapeFile file;

    Head()
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
        set.attributes = {{"Position", 3}, {"Normal", 3}};
        set.baseVertices.resize(size_t(kVertices) * kStride);
        for (size_t i = 0; i + 1 < set.baseVertices.size(); i += 2) {
            const uint16_t h = floatToHalf(spread(random));
            memcpy(&set.baseVertices[i], &h, 2);
        }
        for (int32_t s = 0; s < kShapes; ++s) {
            charpack::BlendShape shape{"shape" + std::to_string(s), {{(s * 97) % (kVertices - kRange), kRange}}, {}};
            for (int32_t v = 0; v < kRange; ++v) {
                const float a = spread(random) * 0.3f;
                const float x = spread(random), y = spread(random) + 2.0f, z = spread(random);
                const float l = std::sqrt(x * x + y * y + z * z);
                shape.deltas.push_back({spread(random) * 0.01f, spread(random) * 0.01f, spread(random) * 0.01f,
                                        std::sin(a) * x / l, std::sin(a) * y / l, std::sin(a) * z / l, std::cos(a)});
            }
            set.shapes.push_back(std::move(shape));
        }
        bytes = charpack::writeBlendShapes(set);
        char error[128];
        if (!file.open(bytes.data(), int32_t(bytes.size()), error, int32_t(sizeof(error))))
            abort();
    }
    float weight(int32_t s) const { return 0.1f + 0.02f * float(s); }
};

const Head& head()
{
    static const Head h;
    return h;
}

void BM_BlendKernel(benchmark::State& state)
{
    const Head& h = head();
    std::vector<paBlendShapeActive> active;
    for (int32_t s = 0; s < kShapes; ++s) {
        const paBlendShapeInfo info = h.file.shape(s);
        active.push_back({h.weight(s), info.deltaOffset, info.firstRange, info.rangeCount});
    }
    std::vector<uint8_t> vertices = h.set.baseVertices;
    const paBlendShapeJobParams params{0, kVertices, kShapes, kStride, 0};
    for (auto _ : state) {
        memcpy(vertices.data(), h.set.baseVertices.data(), vertices.size());
        blendShapeChunk(params, active.data(), h.file.ranges(), h.file.data(), vertices.data());
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kShapes * kRange);
}
BENCHMARK(BM_BlendKernel)->Unit(benchmark::kMillisecond);

#if TV_HAVE_GLM
// The same work with glm's slerp and rotation: the comparator.
void BM_BlendGlmPeer(benchmark::State& state)
{
    const Head& h = head();
    std::vector<uint8_t> vertices = h.set.baseVertices;
    for (auto _ : state) {
        memcpy(vertices.data(), h.set.baseVertices.data(), vertices.size());
        for (int32_t s = 0; s < kShapes; ++s) {
            const charpack::BlendShape& shape = h.set.shapes[size_t(s)];
            const float w = h.weight(s);
            for (int32_t i = 0; i < kRange; ++i) {
                const charpack::BlendShapeDelta& d = shape.deltas[size_t(i)];
                uint8_t* v = &vertices[size_t(shape.ranges[0].first + i) * kStride];
                uint16_t q[6];
                memcpy(q, v, sizeof(q));
                const glm::quat turn = glm::slerp(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(d.qw, d.qx, d.qy, d.qz), w);
                const glm::vec3 n = turn * glm::vec3(halfToFloat(q[3]), halfToFloat(q[4]), halfToFloat(q[5]));
                q[0] = floatToHalf(halfToFloat(q[0]) + w * d.dx);
                q[1] = floatToHalf(halfToFloat(q[1]) + w * d.dy);
                q[2] = floatToHalf(halfToFloat(q[2]) + w * d.dz);
                q[3] = floatToHalf(n.x);
                q[4] = floatToHalf(n.y);
                q[5] = floatToHalf(n.z);
                memcpy(v, q, sizeof(q));
            }
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kShapes * kRange);
}
BENCHMARK(BM_BlendGlmPeer)->Unit(benchmark::kMillisecond);
#endif

// One blob, read at once.
class OneBlob : public CBlobManager {
public:
    explicit OneBlob(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    bool exists(const char*) override { return true; }
    uint32_t getSize(const char*) override { return uint32_t(m_bytes.size()); }
    bool getSizes(const char*, uint32_t sizes[2]) override
    {
        sizes[0] = uint32_t(m_bytes.size());
        sizes[1] = 0;
        return true;
    }
    paBlobRequest requestRange(const char*, void* destA, void*, bool, uint32_t, int64_t) override
    {
        memcpy(destA, m_bytes.data(), m_bytes.size());
        return paBlobRequest{this, 1};
    }
    paBlobRequest requestSync() override { return paBlobRequest{this, 0}; }
    int32_t getStatus(uint32_t token) override { return token ? kBlobDone : kBlobCancelled; }
    void cancelAll() override {}

private:
    const std::vector<uint8_t>& m_bytes;
};

// The pad's apply of a cached file: acquire, update (blend and copy out).
void BM_PadApply(benchmark::State& state)
{
    const Head& h = head();
    const int32_t workers = int32_t(state.range(0));
    const CJobQueueConfig configs[2] = {{workers, 0}, {workers, 1}};
    CJobManager jobs(configs, 1024, 256);
    OneBlob blobs(h.bytes);
    paCharacterPrivate::ScratchPad pad;
    pad.init(87040, 1048576 * 2, 3, 128, &blobs, &jobs);
    paBlendWeightMap weights;
    for (int32_t s = 0; s < kShapes; ++s) {
        bool found;
        const int32_t index = weights.insertStringKey(paString::fromCString(h.set.shapes[size_t(s)].name.c_str()), &found);
        weights.slotAt(index).value = h.weight(s);
    }
    std::vector<uint8_t> destination(h.set.baseVertices.size());
    const paString name = paString::fromCString("head.blendshapes");
    for (auto _ : state) {
        pad.acquireEntry(destination.data(), int32_t(destination.size()), name, &weights, paBlobRequest{nullptr, 0});
        pad.update();
        benchmark::DoNotOptimize(destination.data());
    }
    pad.dispose();
    state.SetItemsProcessed(state.iterations() * kShapes * kRange);
}
BENCHMARK(BM_PadApply)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
