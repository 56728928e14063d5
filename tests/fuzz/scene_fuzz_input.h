#pragma once
// What both scene-file fuzz targets do with an input: load it into a
// database and resolve all links; a load that succeeds must save through the
// writer and load back, and the second load must succeed too. Every data
// block and index source it holds is then bound on the headless device in
// strict mode (any rule the back end breaks stops the run), and the scene is
// drawn from each of its cameras (at most four) through the back end. The
// input also goes through the engine's file load and a database asset's bind
// without a budget, which must finish in the one call. Nothing may read
// outside or stop the program. Every database goes after each input.
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paSceneDatabase.h"
#include "platform/gfx/device.h"
#include "tests/engine/scene/scene_memory_stream.h"
#include "tests/support/recording_render_interface.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace scenefuzz {

inline void trapOnViolation(void*, plat::gfx::Violation violation, const char* message)
{
    fprintf(stderr, "scene fuzz: the back end broke a device rule: %s: %s\n", plat::gfx::violationName(violation),
            message);
    __builtin_trap();
}

struct Backend {
    plat::gfx::System system;
    plat::gfx::Device* device = nullptr;
    PD3DDeviceRecord record{};
    PD3DRenderInterface* renderer = nullptr;
};

inline Backend& backend()
{
    static Backend b;
    return b;
}

inline void startLibrary()
{
    if (PSceneLibrary::initialise(PSceneLibrarySettings{}) != kPOk)
        abort();
    Backend& b = backend();
    b.device = plat::gfx::createHeadlessDevice(&b.system,
                                               plat::gfx::DeviceDesc{nullptr, 64, 64, plat::gfx::Format::Unknown});
    if (!b.device)
        abort();
    b.device->tracker().setHandler(trapOnViolation, nullptr);
    b.device->recorder().setCountOnly(true);
    b.record = PD3DDeviceRecord{nullptr, b.device, 0};
    b.renderer = new PD3DRenderInterface();
    if (b.renderer->initialise(&b.record) != kPOk)
        abort();
}

// Binds, locks and unlocks what the database holds; its platform data goes
// with the database.
inline void bindAll(PDatabase* database)
{
    PD3DRenderInterface* renderer = backend().renderer;
    renderer->beginScene(0);
    PDatabase::ObjectIterator blocks;
    for (PObject* at = blocks.begin(database, &PTypes::DATABLOCK); at; at = blocks.next()) {
        auto* block = static_cast<PDataBlock*>(at);
        renderer->getBoundData(block, nullptr);
        if (renderer->lockDataBlock(block))
            renderer->unlockDataBlock(block, 0);
    }
    PDatabase::ObjectIterator sources;
    for (PObject* at = sources.begin(database, &PTypes::RENDERINDEXSOURCE); at; at = sources.next()) {
        auto* source = static_cast<PRenderIndexSource*>(at);
        renderer->getBoundData(source, nullptr);
        if (renderer->lockIndexSource(source))
            renderer->unlockIndexSource(source);
    }
    renderer->endScene();
}

// Every camera of the database draws its scene from the top of its tree.
inline void drawScene(PDatabase* database)
{
    PD3DRenderInterface* renderer = backend().renderer;
    PDatabase::ObjectIterator it;
    int cameras = 0;
    for (PObject* object = it.begin(database, &PTypes::CAMERANODE); object && cameras < 4; object = it.next()) {
        PCameraNode* camera = asCameraNode(object);
        PNode* root = camera;
        while (root && root->getParent())
            root = root->getParent();
        if (!camera || !root)
            continue;
        ++cameras;
        renderer->beginScene(PRenderInterface::kClearColour);
        renderSceneFromCamera(renderer, root, camera, ~0u, nullptr);
        renderer->endScene();
    }
}

inline void resolveAll()
{
    while (PDatabase::resolveAllLinks(false) != 1) {
    }
}

inline void loadAndBind(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/tv_scene_fuzz_" + std::to_string(getpid());
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return;
    fwrite(data, 1, size, file);
    fclose(file);
    uint32_t handle = 0;
    if (!loadSceneDatabase(nullptr, path.c_str(), &handle))
        return;
    static tvtest::RecordingRenderInterface renderer;
    auto* asset = new CDatabase(CDatabase::kLoadBind);
    asset->adoptDatabase(handle);
    if (asset->bind(paBindBudget{0, 0}, &renderer) != kAssetStepDone) {
        fprintf(stderr, "scene file: a bind without a budget did not finish\n");
        __builtin_trap();
    }
    asset->unload();
    asset->destroy();
}

template <class Writer>
void feedSceneInput(const uint8_t* data, size_t size, const char* encoding)
{
    const uint32_t first = PDatabase::create("fuzz", nullptr);
    SceneMemoryStream in(data, size);
    const PResult loaded = PDatabase::find(first)->load(in);
    resolveAll();
    if (loaded == kPOk) {
        SceneMemoryStream out;
        Writer writer(&out, PDatabase::find(first));
        const PResult saved = PDatabase::find(first)->save(writer);
        out.close();
        if (saved != kPOk) {
            fprintf(stderr, "scene %s: a loaded database did not save (%d)\n", encoding, saved);
            __builtin_trap();
        }
        const uint32_t second = PDatabase::create("fuzz again", nullptr);
        SceneMemoryStream again(out.written());
        const PResult reloaded = PDatabase::find(second)->load(again);
        resolveAll();
        if (reloaded != kPOk) {
            fprintf(stderr, "scene %s: a saved database did not load back (%d)\n", encoding, reloaded);
            __builtin_trap();
        }
        bindAll(PDatabase::find(second));
    }
    if (PDatabase* database = PDatabase::find(first)) {
        bindAll(database);
        if (loaded == kPOk)
            drawScene(database);
    }
    PDatabase::destroyAll();
    loadAndBind(data, size);
    PDatabase::destroyAll();
}

} // namespace scenefuzz
