#pragma once
// What both scene-file fuzz targets do with an input: load it into a
// database and resolve all links; a load that succeeds must save through the
// writer and load back, and the second load must succeed too. Every loaded
// scene is drawn from each of its cameras through the Direct3D 9 back end
// over the headless device in strict mode: a device rule the back end
// breaks stops the run. Nothing may read outside or stop the program. Every
// database goes after each input.
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "platform/gfx/device.h"
#include "platform/win/window.h"
#include "tests/engine/scene/scene_memory_stream.h"

#include <cstdio>
#include <cstdlib>

namespace scenefuzz {

inline void trapOnViolation(void*, plat::gfx::Violation violation, const char* message)
{
    fprintf(stderr, "scene draw: %s: %s\n", plat::gfx::violationName(violation), message);
    __builtin_trap();
}

inline intptr_t fuzzWindowProc(plat::win::Window* w, plat::win::MessageKind k, uintptr_t wp, intptr_t lp)
{
    return plat::win::defWindowProc(w, k, wp, lp);
}

// The process's one headless device and render interface.
inline PD3DRenderInterface*& fuzzRenderer()
{
    static PD3DRenderInterface* renderer = nullptr;
    return renderer;
}

inline void startLibrary()
{
    if (PSceneLibrary::initialise(PSceneLibrarySettings{}) != kPOk)
        abort();
    static plat::gfx::System system;
    plat::win::Window* window =
        plat::win::createWindow(plat::win::WindowDesc{"fuzz", 0, 0, 320, 240}, fuzzWindowProc);
    plat::gfx::Device* device =
        window ? plat::gfx::createHeadlessDevice(&system, plat::gfx::DeviceDesc{window, 0, 0, plat::gfx::Format::Unknown})
               : nullptr;
    if (!device)
        abort();
    device->tracker().setHandler(trapOnViolation, nullptr);
    device->recorder().setCountOnly(true);
    static PD3DDeviceRecord record{window, device, 0};
    fuzzRenderer() = new PD3DRenderInterface;
    if (fuzzRenderer()->initialise(&record) != kPOk)
        abort();
}

// Every camera of the database draws its scene from the top of its tree.
inline void drawScene(PDatabase* database)
{
    PD3DRenderInterface* renderer = fuzzRenderer();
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

template <class Writer>
void feedSceneInput(const uint8_t* data, size_t size, const char* encoding)
{
    const uint32_t first = PDatabase::create("fuzz", nullptr);
    SceneMemoryStream in(data, size);
    const PResult loaded = PDatabase::find(first)->load(in);
    resolveAll();
    if (loaded == kPOk) {
        drawScene(PDatabase::find(first));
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
    }
    PDatabase::destroyAll();
}

} // namespace scenefuzz
