// Draw execution through the Direct3D 9 back end over the headless device:
// a scene of 3,000 render nodes, each with one quad instance of one shader
// group, traversed, sorted and drawn from a camera per iteration.
//   draw/count-only: the device keeps counters only (aim: at most 1.5 us a
//     drawn instance);
//   draw/full-log: every draw recorded with its bindings and registers (aim:
//     at most 3x count-only).
// No packaged library draws a scene graph through a recording device, so
// there is no peer: the figures stand against their budgets.
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "platform/gfx/device.h"
#include "platform/win/window.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kInstances = 3000;

intptr_t benchWindowProc(plat::win::Window* w, plat::win::MessageKind k, uintptr_t wp, intptr_t lp)
{
    return plat::win::defWindowProc(w, k, wp, lp);
}

template <class T>
T* make(PDatabase* db, const PElementType& type, const std::string& id)
{
    PResult result = kPOk;
    PObject* object = db->createAndAdd(&type, id.c_str(), &result);
    if (!object) {
        std::fprintf(stderr, "d3d_draw_bench: cannot make %s (%d)\n", id.c_str(), result);
        std::exit(1);
    }
    return static_cast<T*>(object);
}

struct DrawScene {
    plat::gfx::System system;
    plat::win::Window* window = nullptr;
    plat::gfx::Device* device = nullptr;
    PD3DRenderInterface* renderer = nullptr;
    PD3DDeviceRecord record{};
    PRootNode* root = nullptr;
    PCameraNode* camera = nullptr;

    DrawScene()
    {
        PSceneLibrary::initialise(PSceneLibrarySettings{});
        window = plat::win::createWindow(plat::win::WindowDesc{"bench", 0, 0, 1280, 720}, benchWindowProc);
        device = plat::gfx::createHeadlessDevice(&system, plat::gfx::DeviceDesc{window, 0, 0, plat::gfx::Format::Unknown});
        renderer = new PD3DRenderInterface;
        record = PD3DDeviceRecord{window, device, 0};
        renderer->initialise(&record);
        PDatabase* db = PDatabase::find(PDatabase::create("bench", nullptr));
        PResult result = kPOk;
        PShaderProgram* vs = createShaderProgram(
            db, "benchVs",
            "float4x4 worldViewProj; float4 tint;\n"
            "float4 main(float3 p : POSITION, float2 uv : TEXCOORD0) : POSITION { return 0; }",
            nullptr, 0, 1, findCodeType("HLSLSource"), &result, 0);
        PShaderProgram* ps = createShaderProgram(db, "benchPs", "float4 main(float2 uv : TEXCOORD0) : COLOR { return 0; }",
                                                 nullptr, 0, 2, findCodeType("HLSLSource"), &result, 0);
        auto* group = make<PShaderGroup>(db, PTypes::SHADERGROUP, "benchGroup");
        group->setPassCount(1);
        group->setStreamDefinitionCount(2);
        group->setStreamDefinition(0, "POSITION", PRenderType::find("Vertex"));
        group->setStreamDefinition(1, "TEXCOORD", PRenderType::find("ST"));
        group->getPass(0).setVertexProgram(vs, plainCloneContext());
        group->getPass(0).setFragmentProgram(ps, plainCloneContext());
        group->collectProgramDefinitions();
        auto* material = make<PShaderInstance>(db, PTypes::SHADERINSTANCE, "benchMaterial");
        material->setShaderGroup(group, plainCloneContext());
        auto* source = make<PRenderDataSource>(db, PTypes::RENDERDATASOURCE, "benchSource");
        const PStreamTypeIdLayout pairs[] = {{PDataType::findByName("float3"), PRenderType::find("Vertex")},
                                           {PDataType::findByName("float2"), PRenderType::find("ST")}};
        source->createStreamsInOneBlock(2, pairs, 4);
        auto* indices = make<PRenderIndexSource>(db, PTypes::RENDERINDEXSOURCE, "benchIndices");
        indices->setup(PDataType::get(PDataType::findByName("ushort")), 4, PPrimitive::kTriangleStrip);
        auto* bytes = static_cast<uint16_t*>(indices->getLocalBuffer());
        for (uint16_t i = 0; i < 4; ++i)
            bytes[i] = i;
        source->setIndexSource(indices);
        root = make<PRootNode>(db, PTypes::ROOTNODE, "root");
        camera = make<PCameraNode>(db, PTypes::CAMERANODE, "camera");
        root->addChild(camera);
        camera->setClipPlanes(0.5f, 500.0f);
        const float lo[3] = {-1, -1, -0.1f}, hi[3] = {1, 1, 0.1f};
        for (int i = 0; i < kInstances; ++i) {
            char id[16], instanceId[16];
            std::snprintf(id, sizeof id, "n%d", i);
            std::snprintf(instanceId, sizeof instanceId, "n%di", i);
            auto* node = make<PRenderNode>(db, PTypes::RENDERNODE, id);
            root->addChild(node);
            float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % 60 - 30) * 0.1f, float(i / 60 % 50 - 25) * 0.1f,
                               -5.0f - float(i % 7), 1};
            node->setLocalMatrix(local);
            node->setBounds(lo, hi);
            PRenderStreamInstance* instance = db->createRenderStreamInstance(instanceId, &result);
            instance->addStream(source);
            instance->setIndexHolder(source);
            instance->setShaderInstance(material, false);
            instance->bindStreamsToShader(true);
            node->addRenderInstance(instance);
        }
    }
    ~DrawScene()
    {
        PDatabase::destroyAll();
        PSceneLibrary::shutdown();
        delete renderer;
        device->release();
        plat::win::destroyWindow(window);
    }
};

DrawScene& drawScene()
{
    static DrawScene scene;
    return scene;
}

void drawFrames(benchmark::State& state, bool countOnly)
{
    DrawScene& scene = drawScene();
    scene.device->recorder().setCountOnly(countOnly);
    uint64_t drawn = 0;
    for (auto _ : state) {
        scene.device->recorder().clear();
        scene.renderer->beginScene(PRenderInterface::kClearColour);
        renderSceneFromCamera(scene.renderer, scene.root, scene.camera, ~0u, nullptr);
        scene.renderer->endScene();
        drawn += scene.device->recorder().drawCount();
    }
    state.counters["drawn/frame"] = double(drawn) / double(state.iterations());
    state.counters["per_instance"] =
        benchmark::Counter(double(state.iterations()) * kInstances, benchmark::Counter::kIsRate |
                                                                    benchmark::Counter::kInvert);
}

void countOnlyDraws(benchmark::State& state) { drawFrames(state, true); }
void fullLogDraws(benchmark::State& state) { drawFrames(state, false); }

BENCHMARK(countOnlyDraws)->Name("draw/count-only")->Unit(benchmark::kMillisecond);
BENCHMARK(fullLogDraws)->Name("draw/full-log")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
