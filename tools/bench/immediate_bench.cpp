// Immediate geometry against its aims, in one run (no packaged library fills
// a device's dynamic buffers through a scene library, so there is no peer):
// - filling 200,000 vertices (50,000 quads, in batches the 16-bit indices
//   reach) in one frame costs at most 2x a memcpy of the same 7.2 MB of
//   positions, colours and texture coordinates: the physical limit;
// - one 4-vertex batch through begin and end, drawn by the count-only
//   recording device, takes at most 1 us.
#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/render/immediate/paShaderDrawScope.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "platform/gfx/device.h"
#include "platform/win/window.h"
#include "tools/bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Also handed to the frame instance as its size, so one frame of BM_FillFrame uses all of it. It
// must stay a multiple of kBatchVertices: the batches start at 0, 50,000, 100,000 and 150,000, and
// a remainder would make the last one overshoot.
constexpr uint32_t kFrameVertices = 200000;
// Must also be a multiple of 4, as the batches are quads: 50,000 vertices make 12,500 of them.
constexpr uint32_t kBatchVertices = 50000; // four batches, each within the 16-bit indices

intptr_t benchWindowProc(plat::win::Window* w, plat::win::MessageKind k, uintptr_t wp, intptr_t lp)
{
    return plat::win::defWindowProc(w, k, wp, lp);
}

// What both drawing benchmarks share, built in the order of use: library, window, device,
// renderer, shaders, material, then the instances. The system and the record are members because
// their addresses are handed to the device and the renderer, and here they stay valid as long as
// the scene does.
struct Scene {
    plat::gfx::System system;
    plat::win::Window* window = nullptr;
    plat::gfx::Device* device = nullptr;
    PD3DRenderInterface* renderer = nullptr;
    PD3DDeviceRecord record{};
    PCameraNode* camera = nullptr;
    PShaderInstance* material = nullptr;
    paImmediateRenderInstance* frame = nullptr;
    paImmediateRenderInstance* small = nullptr;

    Scene()
    {
        PSceneLibrary::initialise(PSceneLibrarySettings{});
        window = plat::win::createWindow(plat::win::WindowDesc{"bench", 0, 0, 1280, 720}, benchWindowProc);
        device = plat::gfx::createHeadlessDevice(&system, plat::gfx::DeviceDesc{window, 0, 0, plat::gfx::Format::Unknown});
        renderer = new PD3DRenderInterface;
        record = PD3DDeviceRecord{window, device, 0};
        renderer->initialise(&record);
        device->recorder().setCountOnly(true);
        PDatabase* db = PDatabase::find(PDatabase::create("immediateBench", nullptr));
        PResult result = kPOk;
        // The three inputs carry the same semantics as the group's three stream definitions below;
        // change them together.
        PShaderProgram* vs = createShaderProgram(
            db, "screenVs",
            "float4 main(float3 p : POSITION, float4 c : COLOR0, float2 uv : TEXCOORD0) : POSITION { return 0; }",
            nullptr, 0, 1, findCodeType("HLSLSource"), &result, 0);
        PShaderProgram* ps = createShaderProgram(db, "screenPs", "float4 main(float4 c : COLOR0) : COLOR { return c; }",
                                                 nullptr, 0, 2, findCodeType("HLSLSource"), &result, 0);
        auto* group = static_cast<PShaderGroup*>(db->createAndAdd(&PTypes::SHADERGROUP, "screenGroup", &result));
        // Ends the whole run, so no benchmark gets to time a scene without its material.
        if (!vs || !ps || !group) {
            std::fprintf(stderr, "immediate_bench: cannot make the shaders (%d)\n", result);
            std::exit(1);
        }
        // The counts come first, since the calls below address pass 0 and streams 0 to 2 by index.
        group->setPassCount(1);
        group->setStreamDefinitionCount(3);
        group->setStreamDefinition(0, "POSITION", PRenderType::find("ScreenVertex"));
        group->setStreamDefinition(1, "COLOR", PRenderType::find("Color"));
        group->setStreamDefinition(2, "TEXCOORD", PRenderType::find("ST"));
        group->getPass(0).setVertexProgram(vs, plainCloneContext());
        group->getPass(0).setFragmentProgram(ps, plainCloneContext());
        // Comes after pass 0 has both its programs and before the material takes the group.
        group->collectProgramDefinitions();
        material = static_cast<PShaderInstance*>(db->createAndAdd(&PTypes::SHADERINSTANCE, "screenMaterial", &result));
        material->setShaderGroup(group, plainCloneContext());
        camera = db->createCameraNode("screenCamera");
        frame = new paImmediateRenderInstance(renderer, "benchFrame", kFrameVertices);
        // BM_SmallBatch adds 1,000 x 4 = 4,000 vertices a frame, which fits in 4,096; raising its
        // batch count means raising this too.
        small = new paImmediateRenderInstance(renderer, "benchSmall", 4096);
        if (!frame->isBuilt() || !small->isBuilt()) {
            std::fprintf(stderr, "immediate_bench: the instances were not built\n");
            std::exit(1);
        }
    }
};

Scene& scene()
{
    // Built on the first call and never deleted, so no teardown runs at exit. The benchmarks call
    // this before their loops, which keeps the construction out of the timings.
    static Scene* s = new Scene();
    return *s;
}

void BM_FillFrame(benchmark::State& state)
{
    Scene& s = scene();
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    for (auto _ : state) {
        s.renderer->beginScene(0);
        // Made anew for each frame after beginScene; being local to the loop body, it is destroyed
        // after endScene has run.
        paShaderDrawScope scope(s.renderer, s.camera, s.material, -1);
        // Set once a frame, while texture coordinates are set for each vertex. The memcpy floor
        // still counts four colour floats per vertex.
        s.frame->setColour(colour);
        for (uint32_t first = 0; first < kFrameVertices; first += kBatchVertices) {
            s.frame->begin(&scope, paImmediateRenderInstance::kQuads, kBatchVertices);
            for (uint32_t v = 0; v < kBatchVertices; ++v) {
                // The low two bits of v walk the corners (0,0), (1,0), (0,1), (1,1), and x keeps
                // rising across batches: vertex 5 of the third batch is at 100,005.
                s.frame->setTexCoord(float(v & 1), float((v >> 1) & 1));
                s.frame->addVertex(float(first + v), float(v & 3), 0.0f);
            }
            s.frame->end();
        }
        s.renderer->endScene();
    }
    state.counters["vertices/frame"] = double(s.frame->getFrameVertexCount());
}
BENCHMARK(BM_FillFrame)->Unit(benchmark::kMicrosecond);

// The floor: the same bytes (3 + 4 + 2 floats a vertex) copied whole.
void BM_MemcpyFrame(benchmark::State& state)
{
    // 200,000 x 9 x 4 = 7,200,000 bytes. A vertex format with other attributes needs another
    // factor than 9, or the floor no longer matches the fill.
    const size_t bytes = size_t(kFrameVertices) * 9 * sizeof(float);
    // Both vectors are written as they are constructed, so the first touch of their pages is not
    // timed.
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // Nothing reads the copy, so without these two calls the compiler could drop the memcpy.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

// 1,000 batches of 4 vertices a frame, drawn by the count-only device.
void BM_SmallBatch(benchmark::State& state)
{
    Scene& s = scene();
    constexpr int kBatches = 1000;
    for (auto _ : state) {
        // Dropping the previous frame's records here, not after the loop, leaves the last frame's
        // draws to be counted below.
        s.device->recorder().clear();
        s.renderer->beginScene(0);
        paShaderDrawScope scope(s.renderer, s.camera, s.material, -1);
        for (int b = 0; b < kBatches; ++b) {
            s.small->begin(&scope, paImmediateRenderInstance::kQuads, 4);
            for (int v = 0; v < 4; ++v)
                s.small->addVertex(float(v), float(b), 0.0f);
            s.small->end();
        }
        s.renderer->endScene();
    }
    state.counters["draws/frame"] = double(s.device->recorder().drawCount()); // of the last frame
    // An item is one batch, so the reported rate is batches per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatches);
}
BENCHMARK(BM_SmallBatch)->Unit(benchmark::kMicrosecond);

void printRatios(const RatioReporter& runs)
{
    // The 200,000 and 7.2 MB in the text are typed in, so they must be edited along with
    // kFrameVertices.
    if (runs.has("BM_FillFrame") && runs.has("BM_MemcpyFrame"))
        std::printf("\n200,000 vertices in one frame / memcpy of their 7.2 MB, same run: %.2f (aim <= 2.00)\n",
                    runs.cpuTime("BM_FillFrame") / runs.cpuTime("BM_MemcpyFrame"));
    // Takes the time as microseconds per frame and divides by the 1,000 batches in it: 800 us a
    // frame prints 0.800. The divisor has to follow kBatches, which is local to BM_SmallBatch, and
    // the benchmark's unit has to stay microseconds.
    if (runs.has("BM_SmallBatch"))
        std::printf("one 4-vertex batch through begin and end: %.3f us (aim <= 1.000)\n",
                    runs.cpuTime("BM_SmallBatch") / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithSummary(argc, argv, printRatios);
}
