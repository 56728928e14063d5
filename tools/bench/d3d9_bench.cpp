// The Direct3D 9 back end over the headless device: a frame of 3,000
// recorded draws with their state writes, with the full log and count-only
// (the full log is to cost at most 3x), and index upload with restart
// stitching beside memcpy of the same bytes (at least 0.5x its speed).
#include "engine/scene/d3d9/PD3DIndexStitch.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "platform/gfx/device.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

struct BenchBackEnd {
    plat::gfx::System system;
    plat::gfx::Device* device = nullptr;
    PD3DDeviceRecord record{};
    PD3DRenderInterface* renderer = nullptr;
    plat::gfx::Shader* vs = nullptr;
    plat::gfx::Shader* ps = nullptr;
    PD3DVertexDeclaration* declaration = nullptr;

    BenchBackEnd()
    {
        PSceneLibrary::initialise(PSceneLibrarySettings{});
        device = plat::gfx::createHeadlessDevice(&system,
                                                 plat::gfx::DeviceDesc{nullptr, 1280, 720, plat::gfx::Format::Unknown});
        record = PD3DDeviceRecord{nullptr, device, 0};
        renderer = new PD3DRenderInterface();
        renderer->initialise(&record);
        const uint8_t code[4] = {0, 3, 0xFE, 0xFF};
        device->createVertexShader(code, 4, &vs);
        device->createPixelShader(code, 4, &ps);
        const plat::gfx::VertexElement e{0, 0, plat::gfx::DeclType::Float3, 0, plat::gfx::DeclUsage::Position, 0};
        declaration = renderer->findVertexDeclaration(1, 0, &e, nullptr, nullptr);
    }
};

BenchBackEnd& backEnd()
{
    static BenchBackEnd b;
    return b;
}

void runFrame(BenchBackEnd& b)
{
    b.renderer->beginScene(0);
    for (int i = 0; i < 3000; ++i) {
        PD3DBindingState& binding = b.renderer->binding();
        binding.vertexShader = b.vs;
        binding.pixelShader = b.ps;
        binding.vertexDeclaration = b.declaration->declaration;
        b.renderer->setBlendFunc((i & 1) != 0, 6, 7);
        b.renderer->setDepthMask((i & 2) != 0);
        b.renderer->setCullFace(i % 3);
        b.renderer->setAlphaTest(true, 4, float(i % 10) / 10.0f);
        b.renderer->drawArrays(4, 0, 3);
    }
    b.renderer->endScene();
}

void frame(benchmark::State& state, bool countOnly)
{
    BenchBackEnd& b = backEnd();
    b.device->recorder().setCountOnly(countOnly);
    for (auto _ : state) {
        runFrame(b);
        b.device->recorder().clear();
    }
    state.SetItemsProcessed(state.iterations() * 3000);
}

void BM_FrameFullLog(benchmark::State& state) { frame(state, false); }
void BM_FrameCountOnly(benchmark::State& state) { frame(state, true); }
BENCHMARK(BM_FrameFullLog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCountOnly)->Unit(benchmark::kMicrosecond);

// One million 16-bit strip indices with a restart every 64.
std::vector<uint16_t> stripIndices()
{
    std::vector<uint16_t> indices(1 << 20);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = (i % 64) == 63 ? 0xFFFF : uint16_t(i & 0x7FFF);
    return indices;
}

void BM_IndexStitch(benchmark::State& state)
{
    const std::vector<uint16_t> source = stripIndices();
    const uint64_t room = PD3DIndexStitch::capacityFor(source.data(), uint32_t(source.size()), 2, 0xFFFFFFFFu);
    std::vector<uint16_t> out(room);
    for (auto _ : state) {
        const uint32_t written =
            PD3DIndexStitch::stitch(source.data(), uint32_t(source.size()), 2, 0xFFFFFFFFu, out.data(), 2, room);
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size() * 2));
}

void BM_IndexMemcpy(benchmark::State& state)
{
    const std::vector<uint16_t> source = stripIndices();
    std::vector<uint16_t> out(source.size());
    for (auto _ : state) {
        memcpy(out.data(), source.data(), source.size() * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size() * 2));
}

BENCHMARK(BM_IndexStitch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
