// scenedraw: draws a scene file from one of its cameras through the
// Direct3D 9 back end over the headless device, and with --dump prints the
// recorded frame. With --png it draws through the OpenGL device instead and
// writes the back buffer as a PNG picture.
//
//   scenedraw SCENE --camera ID [--dump] [--png FILE]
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
#include "platform/gfx/gl/gl_device.h"
#include "platform/win/window.h"
#include "tools/scenedraw/scenedump.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace gfx = plat::gfx;

// Leaves every message to the default handling; the window is there only because the device needs
// one.
intptr_t drawToolWindowProc(plat::win::Window* w, plat::win::MessageKind k, uintptr_t wp, intptr_t lp)
{
    return plat::win::defWindowProc(w, k, wp, lp);
}

// Returns 1, the exit status for a failure, so that a caller can report and set its status in one
// expression.
int drawToolFailed(const char* what, const char* detail, PResult result)
{
    std::fprintf(stderr, "scenedraw: %s %s: %s (%d)\n", what, detail, PResultText(result), result);
    return 1;
}

// The back buffer (X8R8G8B8 or A8R8G8B8) as an RGB PNG.
bool writeBackBufferPng(const gfx::Surface* surface, const char* path)
{
    const gfx::SurfaceDesc& desc = surface->desc();
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    // If this fails, info stays null as well and the drawing branch is skipped, but the cleanup at
    // the end still runs.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // libpng reports its failures by longjmp; nothing here needs unwinding.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, desc.width, desc.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Unfiltered rows: a test reads the picture back with a few lines
        // of script.
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_write_info(png, info);
        // Three bytes a pixel with no padding, matching the 8-bit RGB header; the one buffer is
        // refilled for each row.
        std::vector<png_byte> row(size_t(desc.width) * 3);
        for (uint32_t y = 0; y < desc.height; ++y) {
            for (uint32_t x = 0; x < desc.width; ++x) {
                // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, and the top byte
                // is dropped. 0xFF336699 is written as 33 66 99.
                const uint32_t p = surface->pixel32(x, y);
                row[x * 3] = png_byte(p >> 16);
                row[x * 3 + 1] = png_byte(p >> 8);
                row[x * 3 + 2] = png_byte(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose stands first so that the file is closed even when ok is already false. Its result
    // counts because buffered data may only reach the disk here.
    return std::fclose(file) == 0 && ok;
}

} // namespace

// Loads the scene, settles its links, finds the camera and draws one frame, then writes the
// picture, the dump or both. Once the device exists, failures are kept in status instead of
// returning, so that the teardown at the end always runs.
int main(int argc, char** argv)
{
    const char* scene = nullptr;
    const char* cameraId = nullptr;
    bool dump = false;
    const char* pngPath = nullptr;
    // An unknown option, a second scene name, or --camera or --png without a value lands in the
    // last branch. That clears scene and ends the loop, so the usage text follows.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--camera") == 0 && i + 1 < argc)
            cameraId = argv[++i];
        else if (std::strcmp(argv[i], "--dump") == 0)
            dump = true;
        else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            pngPath = argv[++i];
        else if (!scene && argv[i][0] != '-')
            scene = argv[i];
        else
            scene = nullptr, i = argc;
    }
    if (!scene || !cameraId) {
        std::fprintf(stderr, "usage: scenedraw SCENE --camera ID [--dump] [--png FILE]\n");
        return 2;
    }
    PResult result = PSceneLibrary::initialise(PSceneLibrarySettings{});
    if (result != kPOk)
        return drawToolFailed("cannot start", "the scene library", result);
    plat::win::Window* window =
        plat::win::createWindow(plat::win::WindowDesc{"scenedraw", 0, 0, 1280, 720}, drawToolWindowProc);
    gfx::System system;
    const gfx::DeviceDesc deviceDesc{window, 0, 0, gfx::Format::Unknown};
    std::string why;
    // A picture needs the OpenGL device, chosen for the process so that the
    // scene's programs are given their GLSL.
    if (pngPath && !gfx::startGraphics("gl")) {
        std::fprintf(stderr, "scenedraw: --png needs OpenGL\n");
        return 1;
    }
    // With no window the device stays null, so one test below covers both failures.
    gfx::Device* device = !window ? nullptr
                          : pngPath ? gfx::createGlDevice(&system, deviceDesc, &why)
                                    : gfx::createHeadlessDevice(&system, deviceDesc);
    if (!device)
        return drawToolFailed("cannot make", pngPath ? "the OpenGL device" : "the headless device",
                              kPResourceUnavailable);
    // The inner block makes the renderer and the textures go out of scope before the device is
    // released. The renderer is declared after the textures and so is destroyed before them.
    int status = 0;
    {
        scenedump::DrawToolTextures textures(device);
        setSceneTextureSource(&textures);
        PD3DRenderInterface renderer;
        PD3DDeviceRecord record{window, device, 0};
        result = renderer.initialise(&record);
        // Stays null when the renderer did not start, in which case loading is skipped and result
        // still holds the renderer's error.
        PDatabase* database = result == kPOk ? PDatabase::find(PDatabase::create(scene, &result)) : nullptr;
        if (database) {
            PFileStream in(scene);
            result = in.getStatus();
            if (result == kPOk)
                result = database->load(in);
        }
        // Repeats the pass for as long as it reports kPOk. The value that ends the loop is not
        // stored in result, so it does not count as a failure; finishLinks below decides that.
        while (result == kPOk && PDatabase::resolveAllLinks(false) == kPOk) {
        }
        if (result == kPOk)
            result = PDatabase::finishLinks(database);
        PCameraNode* camera = result == kPOk ? asCameraNode(database->findObject(cameraId)) : nullptr;
        // Climbs to the topmost ancestor so that the whole tree the camera hangs in is drawn, not
        // just what lies beneath the camera. A camera without a parent is its own root.
        PNode* root = camera;
        while (root && root->getParent())
            root = root->getParent();
        if (result != kPOk) {
            status = drawToolFailed("cannot load", scene, result);
        } else if (!camera) {
            status = drawToolFailed("no camera", cameraId, kPNotFound);
        } else {
            // The same size as the window made above; the two have to be changed together.
            renderer.setViewport(0, 0, 1280, 720);
            renderer.beginScene(PRenderInterface::kClearColour);
            result = renderSceneFromCamera(&renderer, root, camera, ~0u, nullptr);
            // Called before result is looked at, so that beginScene is matched even when the draw
            // fails.
            renderer.endScene();
            if (result != kPOk) {
                status = drawToolFailed("cannot draw", scene, result);
            } else if (pngPath) {
                // Stays null if no render target is handed back. The tests below run in order: the
                // surface must exist and be read back before its pixels are written out.
                gfx::Surface* back = nullptr;
                device->getRenderTarget(0, &back);
                if (!back || gfx::readBackSurface(device, back) != gfx::Result::Ok ||
                    !writeBackBufferPng(back, pngPath))
                    status = drawToolFailed("cannot write", pngPath, kPResourceUnavailable);
                if (back)
                    back->release();
            }
            // Skipped if the picture could not be written, so a dump on standard output means that
            // the steps before it succeeded.
            if (status == 0 && dump) {
                // Prints only the name after the last slash, "a/b/c" giving "c", so the heading
                // does not depend on the directory the scene was read from.
                const char* slash = std::strrchr(scene, '/');
                std::printf("scene %s camera %s\n", slash ? slash + 1 : scene, cameraId);
                std::fputs(scenedump::dumpFrame(device, textures,
                                                {database, PDatabase::find(PDatabase::internalHandle())},
                                                renderer.getId())
                               .c_str(),
                           stdout);
            }
        }
        // Order matters here: the databases go first and the library is shut down while the
        // texture source is still in place. The device textures are dropped last, while the device
        // is still alive.
        PDatabase::destroyAll();
        PSceneLibrary::shutdown();
        setSceneTextureSource(nullptr);
        textures.dropDeviceTextures();
    }
    // Only now is nothing in the block above left to use the device, and the window outlives the
    // device made for it.
    device->release();
    plat::win::destroyWindow(window);
    return status;
}
