// One in-game frame on the headless device at 1280 x 720: the frame
// renderer with a culling stage over a scene holding a small model and the
// post-processing library over the display's pool (the stages of later
// work are not there yet). Beside it, its physical limit on this machine:
// memset of the bytes the frame clears, target by target, which is what the
// headless device's clears are. The summary prints the frame over the
// memset, and the frame's time beyond the memset (the program's logic and
// the device's recording) per frame; the aim is a frame within 1.25 x the
// memset + 1 ms, the logic within 2 ms.
//
// Each iteration is one frame; the device's recording is dropped between
// frames, as a long headless run does not need it.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/device/paWindow.h"
#include "engine/render/display/CDisplayInfo.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/frame/CRenderer.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/paModelAssets.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "platform/gfx/device.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/render/pool_balance.h"
#include "tests/support/render/post_shaders.h"
#include "tools/bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int32_t kWidth = 1280, kHeight = 720;

// The frame's world, made once: everything the frame renderer is handed.
struct World {
    World()
    {
        if (PSceneLibrary::initialise(PSceneLibrarySettings{}) != kPOk)
            std::abort();
        folder = fs::temp_directory_path() / "tv_headless_frame_bench";
        fs::remove_all(folder);
        fs::create_directories(folder / "shaders");
        fs::current_path(folder);
        std::ofstream("shaders/kupostprocessing.shader.pc.zada") << posttest::shaderDatabaseXml();
        for (const char* name : {"scene.xml", "scene.gz.pc"})
            fs::copy_file(TV_SCENE_FIXTURES "/drawables.xml", name);

        const CJobQueueConfig configs[2] = {{1, 0}, {2, 1}};
        jobs = std::make_unique<CJobManager>(configs, 1024, 256);
        CDisplayInfo info(kWidth, kHeight);
        info.fullScreen = false;
        window = std::make_unique<paWindow>();
        renderInterface = std::make_unique<CRenderInterface>();
        if (!window->create(info, "Tervalon") || !renderInterface->create(window.get(), window->getDisplayInfo()))
            std::abort();
        window->setRenderer(renderInterface.get());
        manager = std::make_unique<paAssetManager>("Game", renderInterface->getBackEnd(), nullptr, nullptr, nullptr,
                                                   &notifier, nullptr);
        globals = PDatabase::create("frame_globals", nullptr);
        createShaderGlobals(PDatabase::find(globals));
        textures = std::make_unique<paTextureManager>(&blobs, nullptr, nullptr, nullptr, window->getDevice());
        pool = tvtest::render::displayPool(textures.get(), kWidth, kHeight);
        screen[0] = pool->acquire(kWidth, kHeight, CRenderInterface::kDisplayFormat, false);
        screen[1] = pool->acquire(kWidth, kHeight, kTexDepth24, false);

        scene = new CGameScene(createScene(manager.get(), "world"), &notifier, jobs.get());
        model = instanceModel(manager.get(), "scene.xml", scene->getSceneAsset(), false, nullptr);
        manager->waitForAsset(model, nullptr, nullptr);
        culling.registerWithScene(scene);
        post = std::make_unique<CPostProcessing>(renderInterface->getBackEnd(), manager.get(), &notifier, nullptr,
                                                 pool.get(), kWidth, kHeight);
        manager->waitForAsset(post->library()->shaderDatabase(), nullptr, nullptr);
        if (!post->library()->isReady() || !post->library()->tryInitializeTargets())
            std::abort();
        CGraphicsSettings::setConfigIniTitle("Tervalon");
        settings = std::make_unique<CGraphicsSettings>(false);
        settings->dof = settings->bloom = settings->antialiasing = 1;
        renderer = std::make_unique<CRenderer>();
        renderer->setCulling(&culling);
        renderer->setGraphicsSettings(settings.get());
        renderer->setRenderTargetPool(pool.get());
        renderer->setPostProcessing(post.get());
        camera.nearPlane = 0.5f;
        camera.farPlane = 500.0f;
    }
    ~World()
    {
        renderer->dispose();
        renderer.reset();
        post->dispose();
        post.reset();
        culling.deregisterFromScene(scene);
        scene->unloadScene();
        for (CTexture2* target : screen)
            pool->release(target);
        pool.reset();
        textures.reset();
        destroyShaderGlobals();
        PDatabase::destroy(globals);
        manager->unloadAll(true);
        manager.reset();
        renderInterface.reset();
        window.reset();
        jobs.reset();
        PSceneLibrary::shutdown();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // One frame with the camera `step` frames along its slide.
    void frame(int64_t step)
    {
        const float x = -4.0f + float(step % 64) * 0.125f;
        camera.set(vec3(x, 2.0f, -10.0f), normalize3(vec3(-x, -2.0f, 10.0f)), vec3(0.0f, 1.0f, 0.0f));
        renderInterface->beginScene(false);
        renderer->render(renderInterface.get(), camera);
        renderInterface->endScene();
    }

    // The bytes each clear of the device's recording filled: its viewport
    // in every bound colour target, and in the depth target for a depth or
    // stencil clear.
    std::vector<size_t> clearedBytes() const
    {
        std::vector<size_t> out;
        for (const plat::gfx::ClearRecord& c : window->getDevice()->recorder().clears()) {
            const size_t area = size_t(c.viewport.width) * c.viewport.height;
            if (c.flags & plat::gfx::kClearTarget)
                for (const plat::gfx::Surface* target : c.targets)
                    if (target)
                        out.push_back(area * plat::gfx::formatBytes(target->desc().format));
            if ((c.flags & (plat::gfx::kClearDepth | plat::gfx::kClearStencil)) && c.depth24)
                out.push_back(area * plat::gfx::formatBytes(c.depth24->desc().format));
        }
        return out;
    }

    fs::path folder;
    paAssetNotifier notifier{"frames"};
    tvtest::FakeBlobSource blobs;
    std::unique_ptr<CJobManager> jobs;
    std::unique_ptr<paWindow> window;
    std::unique_ptr<CRenderInterface> renderInterface;
    std::unique_ptr<paAssetManager> manager;
    uint32_t globals = 0;
    std::unique_ptr<paTextureManager> textures;
    std::unique_ptr<CRendertargetPool> pool;
    CTexture2* screen[2] = {};
    CGameScene* scene = nullptr;
    CModel* model = nullptr;
    CCullingStage culling;
    std::unique_ptr<CPostProcessing> post;
    std::unique_ptr<CGraphicsSettings> settings;
    std::unique_ptr<CRenderer> renderer;
    CCamera camera;
};

World& world()
{
    static World* made = new World(); // lives to the end of the run: the device's targets outlast every benchmark
    return *made;
}

// What one frame clears, measured on a frame of its own.
const std::vector<size_t>& frameClears()
{
    static const std::vector<size_t> bytes = [] {
        World& w = world();
        w.frame(0);
        w.window->getDevice()->recorder().clear();
        w.frame(1);
        std::vector<size_t> cleared = w.clearedBytes();
        w.window->getDevice()->recorder().clear();
        return cleared;
    }();
    return bytes;
}

size_t totalOf(const std::vector<size_t>& bytes)
{
    size_t total = 0;
    for (size_t b : bytes)
        total += b;
    return total;
}

void headlessFrame(benchmark::State& state)
{
    World& w = world();
    const size_t bytes = totalOf(frameClears());
    int64_t step = 0;
    for (auto _ : state) {
        w.frame(step++);
        w.window->getDevice()->recorder().clear();
    }
    state.counters["clearedMB"] = double(bytes) / 1e6;
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}

// The peer: the same clears as memsets into buffers of their sizes.
void memsetPeer(benchmark::State& state)
{
    const std::vector<size_t>& sizes = frameClears();
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    for (size_t size : sizes) {
        buffers.emplace_back(new uint8_t[size]);
        std::memset(buffers.back().get(), 1, size);
    }
    uint8_t value = 0;
    for (auto _ : state) {
        ++value;
        for (size_t i = 0; i < sizes.size(); ++i)
            std::memset(buffers[i].get(), value, sizes[i]);
        benchmark::ClobberMemory();
    }
    state.counters["clearedMB"] = double(totalOf(sizes)) / 1e6;
    state.SetBytesProcessed(int64_t(totalOf(sizes)) * state.iterations());
}

BENCHMARK(headlessFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(memsetPeer)->Unit(benchmark::kMillisecond);

void summary(const RatioReporter& runs)
{
    if (!runs.has("headlessFrame") || !runs.has("memsetPeer"))
        return;
    const double frame = runs.cpuTime("headlessFrame");
    const double peer = runs.cpuTime("memsetPeer");
    if (frame <= 0 || peer <= 0)
        return;
    std::printf("\nheadless frame at %dx%d, %zu clears of %.1f MB: frame / memset of the same bytes = %.2f "
                "(aim <= 1.25 + 1 ms over the memset); frame beyond the memset = %.3f ms (aim <= 2 ms)\n",
                int(kWidth), int(kHeight), frameClears().size(), double(totalOf(frameClears())) / 1e6, frame / peer,
                frame - peer);
}

} // namespace

int main(int argc, char** argv) { return runBenchmarksWithSummary(argc, argv, summary); }
