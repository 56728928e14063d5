// scenedraw: draws a scene file from one of its cameras through the
// Direct3D 9 back end over the headless device, and with --dump prints the
// recorded frame.
//
//   scenedraw SCENE --camera ID [--dump]
//
// The scene's textures are made by name as 4 x 4 device textures; the dump
// is tools/scenedraw/scenedump.h's. Exits 0 on success, 1 when the scene
// cannot be loaded or drawn, 2 for bad arguments.
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/files/PFileStream.h"
#include "engine/scene/library/PSceneGlue.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "platform/gfx/device.h"
#include "platform/win/window.h"
#include "tools/scenedraw/scenedump.h"

#include <cstdio>
#include <cstring>

namespace {

namespace gfx = plat::gfx;

intptr_t drawToolWindowProc(plat::win::Window* w, plat::win::MessageKind k, uintptr_t wp, intptr_t lp)
{
    return plat::win::defWindowProc(w, k, wp, lp);
}

int drawToolFailed(const char* what, const char* detail, PResult result)
{
    std::fprintf(stderr, "scenedraw: %s %s: %s (%d)\n", what, detail, PResultText(result), result);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* scene = nullptr;
    const char* cameraId = nullptr;
    bool dump = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--camera") == 0 && i + 1 < argc)
            cameraId = argv[++i];
        else if (std::strcmp(argv[i], "--dump") == 0)
            dump = true;
        else if (!scene && argv[i][0] != '-')
            scene = argv[i];
        else
            scene = nullptr, i = argc;
    }
    if (!scene || !cameraId) {
        std::fprintf(stderr, "usage: scenedraw SCENE --camera ID [--dump]\n");
        return 2;
    }
    PResult result = PSceneLibrary::initialise(PSceneLibrarySettings{});
    if (result != kPOk)
        return drawToolFailed("cannot start", "the scene library", result);
    plat::win::Window* window =
        plat::win::createWindow(plat::win::WindowDesc{"scenedraw", 0, 0, 1280, 720}, drawToolWindowProc);
    gfx::System system;
    gfx::Device* device =
        window ? gfx::createHeadlessDevice(&system, gfx::DeviceDesc{window, 0, 0, gfx::Format::Unknown}) : nullptr;
    if (!device)
        return drawToolFailed("cannot make", "the headless device", kPResourceUnavailable);
    int status = 0;
    {
        scenedump::DrawToolTextures textures(device);
        setSceneTextureSource(&textures);
        PD3DRenderInterface renderer;
        PD3DDeviceRecord record{window, device, 0};
        result = renderer.initialise(&record);
        PDatabase* database = result == kPOk ? PDatabase::find(PDatabase::create(scene, &result)) : nullptr;
        if (database) {
            PFileStream in(scene);
            result = in.getStatus();
            if (result == kPOk)
                result = database->load(in);
        }
        while (result == kPOk && PDatabase::resolveAllLinks(false) == kPOk) {
        }
        if (result == kPOk)
            result = PDatabase::finishLinks(database);
        PCameraNode* camera = result == kPOk ? asCameraNode(database->findObject(cameraId)) : nullptr;
        PNode* root = camera;
        while (root && root->getParent())
            root = root->getParent();
        if (result != kPOk) {
            status = drawToolFailed("cannot load", scene, result);
        } else if (!camera) {
            status = drawToolFailed("no camera", cameraId, kPNotFound);
        } else {
            renderer.setViewport(0, 0, 1280, 720);
            renderer.beginScene(PRenderInterface::kClearColour);
            result = renderSceneFromCamera(&renderer, root, camera, ~0u, nullptr);
            renderer.endScene();
            if (result != kPOk)
                status = drawToolFailed("cannot draw", scene, result);
            else if (dump) {
                const char* slash = std::strrchr(scene, '/');
                std::printf("scene %s camera %s\n", slash ? slash + 1 : scene, cameraId);
                std::fputs(scenedump::dumpFrame(device, textures,
                                                {database, PDatabase::find(PDatabase::internalHandle())},
                                                renderer.getId())
                               .c_str(),
                           stdout);
            }
        }
        PDatabase::destroyAll();
        PSceneLibrary::shutdown();
        setSceneTextureSource(nullptr);
        textures.dropDeviceTextures();
    }
    device->release();
    plat::win::destroyWindow(window);
    return status;
}
