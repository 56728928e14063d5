// Screenshots, buffer captures and posters over the headless device: the
// frames are painted through clears and locks, and the files are read back
// byte for byte.
#include "engine/core/files/CFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/targets/CScreenshotService.h"
#include "engine/render/targets/CScreenshotTask.h"
#include "platform/gfx/device.h"
#include "platform/sys/shell_testing.h"
#include "tests/support/env.h"
#include "tests/support/log_capture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace gfx = plat::gfx;

namespace {

// Each char goes through uint8_t first: where char is signed, a byte such as 0xFF would otherwise
// widen to 0xFFFFFFFF and swamp the other bytes. The index is unchecked, so callers assert the
// file's size before reading.
uint32_t le32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// SetUp() makes no device; a test that renders calls makeDevice() itself, choosing the size and
// whether target 0 is a texture. Tests of the tile order or the projection alone go without one.
class Screenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        files = paWin32FileSystem::create();
        // Names given to the service resolve inside the temporary folder, the same one that read()
        // looks in.
        files->setRoot((dir.path() + "/").c_str());
    }
    void TearDown() override
    {
        // The service goes before the file system its requests were given, and the colour texture
        // before the device that made it. Tasks returned by screenshotToBuffer() are not covered
        // here: each test deletes its own.
        delete service;
        delete files;
        if (colour)
            colour->release();
        if (device)
            device->release();
    }
    // A device whose back buffer is the frame, or (posters) a w x h target
    // texture bound as target 0.
    void makeDevice(uint32_t w, uint32_t h, bool targetTexture)
    {
        device = gfx::createHeadlessDevice(&system, gfx::DeviceDesc{nullptr, w, h, gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
        if (targetTexture) {
            ASSERT_EQ(device->createTexture(w, h, 1, gfx::kUsageRenderTarget, gfx::Format::A8R8G8B8,
                                            gfx::Pool::Default, &colour),
                      gfx::Result::Ok);
            // Binding the texture's surface makes fill() paint into the very texture that frame()
            // passes on as colour.
            ASSERT_EQ(device->setRenderTarget(0, colour->surface(0, 0)), gfx::Result::Ok);
        }
    }
    // colour is null unless the device was made with a target texture, so plain screenshots pass
    // no texture.
    paScreenshotFrame frame(int32_t w, int32_t h) const { return paScreenshotFrame{device, colour, w, h}; }
    // Clears a rectangle of target 0 to a colour.
    void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t argb)
    {
        // The clear reaches no further than the viewport, so a 1 x 1 viewport paints a single
        // pixel. The viewport stays at the last rectangle filled.
        ASSERT_EQ(device->setViewport(gfx::Viewport{x, y, w, h, 0.0f, 1.0f}), gfx::Result::Ok);
        ASSERT_EQ(device->clear(gfx::kClearTarget, argb, 1.0f, 0), gfx::Result::Ok);
    }
    std::string read(const std::string& name) const { return tvtest::readText(dir / name); }

    tvtest::TempDir dir{"tv_shots"};
    paFileSystem* files = nullptr;
    gfx::System system;
    gfx::Device* device = nullptr;
    gfx::Texture* colour = nullptr;
    CScreenshotService* service = new CScreenshotService();
};

// ---- plain screenshots -----------------------------------------------------------------

TEST_F(Screenshots, TheExtensionChoosesTgaOrPng)
{
    makeDevice(8, 4, false);
    // The alpha of 0x80 here and 0x00 in the marker must not survive: the back buffer reads back
    // opaque, so both come out as 0xFF below.
    fill(0, 0, 8, 4, 0x80102030u);
    fill(7, 3, 1, 1, 0x00C0B0A0u); // bottom-right marker
    // The end of the name decides: "a.png.tga" is a TGA, "png" counts as PNG even without a dot,
    // and a name with neither ending falls back to TGA.
    struct Case {
        const char* name;
        bool png;
    } cases[] = {{"shot.tga", false}, {"shot.png", true}, {"shot", false}, {"png", true}, {"a.png.tga", false},
                 {"tga.png", true}};
    for (const Case& c : cases) {
        service->screenshot(files, c.name, 1);
        service->serviceRequests(frame(8, 4), 0); // another key: stays queued
        EXPECT_EQ(service->requestCount(), 1) << c.name;
        service->serviceRequests(frame(8, 4), 1);
        EXPECT_EQ(service->requestCount(), 0) << c.name;
        const std::string bytes = read(c.name);
        if (!c.png) {
            // An 18-byte header and 8 x 4 pixels of 4 bytes, 146 in all, so nothing follows the
            // pixels.
            ASSERT_EQ(bytes.size(), 18u + 8 * 4 * 4) << c.name;
            // In a TGA header, offset 2 is the image type, 2 being uncompressed true colour; 12
            // and 14 hold the width and height, and 16 the bits per pixel.
            EXPECT_EQ(bytes[2], 2);
            EXPECT_EQ(bytes[7], 32);
            EXPECT_EQ(le16(bytes, 12), 8);
            EXPECT_EQ(le16(bytes, 14), 4);
            EXPECT_EQ(bytes[16], 32);
            // B, G, R and the back buffer's opaque X byte, the top row first.
            EXPECT_EQ(le32(bytes, 18), 0xFF102030u) << c.name;
            // Row 3, column 7 is pixel 31, the last one. Finding the marker there rules out a flip
            // in either direction.
            EXPECT_EQ(le32(bytes, 18 + (3 * 8 + 7) * 4), 0xFFC0B0A0u) << c.name;
            continue;
        }
        png_image image{};
        // libpng rejects the image unless the version is set before the read begins.
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) << c.name;
        // Set between begin and finish: begin fills in the file's own format, and this one asks
        // finish to convert to 8-bit RGBA whatever the file stores.
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> rgba(8 * 4 * 4);
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
        const uint8_t first[4] = {0x10, 0x20, 0x30, 255}, last[4] = {0xC0, 0xB0, 0xA0, 255};
        EXPECT_EQ(memcmp(rgba.data(), first, 4), 0) << c.name;
        EXPECT_EQ(memcmp(rgba.data() + (3 * 8 + 7) * 4, last, 4), 0) << c.name;
    }
}

TEST_F(Screenshots, AFileThatCannotBeOpenedWritesNothing)
{
    makeDevice(8, 4, false);
    std::filesystem::create_directory(dir / "taken.tga"); // a folder where the file would go
    tvtest::LogCapture log;
    service->screenshot(files, "taken.tga", 1);
    service->serviceRequests(frame(8, 4), 1);
    // A failed open still takes the request off the queue; otherwise it would be tried again at
    // each later service with this key.
    EXPECT_EQ(service->requestCount(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.tga"));
}

TEST_F(Screenshots, FloatTargetsAreRefusedWithALogLine)
{
    makeDevice(8, 4, false);
    gfx::Surface* target = nullptr;
    ASSERT_EQ(device->createRenderTarget(8, 4, gfx::Format::A16B16G16R16F, &target), gfx::Result::Ok);
    // Replaces the back buffer as target 0, so the capture meets a format with 16-bit float
    // channels instead of colour bytes.
    ASSERT_EQ(device->setRenderTarget(0, target), gfx::Result::Ok);
    tvtest::LogCapture log;
    service->screenshot(files, "float.tga", 1);
    service->serviceRequests(frame(8, 4), 1);
    // The refusal must leave no partial file behind, not even a header.
    EXPECT_EQ(read("float.tga"), "");
    bool logged = false;
    for (const auto& line : log.lines)
        logged = logged || line.text.find("no colour bytes") != std::string::npos;
    EXPECT_TRUE(logged);
    // Target 0 is changed back before the test gives up its own reference to the surface.
    device->setRenderTarget(0, nullptr);
    target->release();
}

// ---- buffer captures -------------------------------------------------------------------

uint32_t pattern(uint32_t x, uint32_t y)
{
    // Red grows by 7 per column and 1 per row, green by 5 per row, and blue mixes both, each
    // wrapping at 256: pattern(1, 0) is 0xFF070001. Swapped axes, swapped channels or a shifted
    // sample therefore change the result.
    return 0xFF000000u | ((x * 7 + y) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF);
}

TEST_F(Screenshots, ABufferCaptureScalesTheReferenceRectangle)
{
    // The back buffer is only 64 x 64; the captured frame is the separate 1920 x 1080 target bound
    // below.
    makeDevice(64, 64, false);
    // The 1920 x 1080 frame: written through a lock, copied into a target.
    gfx::Texture* painted = nullptr;
    ASSERT_EQ(device->createTexture(1920, 1080, 1, gfx::kUsageDynamic, gfx::Format::A8R8G8B8, gfx::Pool::Default,
                                    &painted),
              gfx::Result::Ok);
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(painted->lockRect(0, &bits, &pitch), gfx::Result::Ok);
    for (uint32_t y = 0; y < 1080; ++y)
        for (uint32_t x = 0; x < 1920; ++x) {
            const uint32_t v = pattern(x, y);
            // Rows advance by the returned pitch, which may be larger than 1920 * 4 bytes.
            memcpy(static_cast<uint8_t*>(bits) + y * pitch + x * 4, &v, 4);
        }
    painted->unlockRect(0);
    gfx::Surface* target = nullptr;
    ASSERT_EQ(device->createRenderTarget(1920, 1080, gfx::Format::A8R8G8B8, &target), gfx::Result::Ok);
    // Both surfaces have the same size, so point filtering copies each pixel exactly and pattern()
    // stays valid as the reference.
    ASSERT_EQ(device->stretchRect(painted->surface(0, 0), nullptr, target, nullptr, gfx::kFilterPoint), gfx::Result::Ok);
    ASSERT_EQ(device->setRenderTarget(0, target), gfx::Result::Ok);

    // The rectangle is given in 1280 x 720 units and the frame is 1.5 times that, so 640 x 360
    // covers 960 x 540 real pixels. The result keeps the rectangle's size, which is why the
    // buffer's size is known before the capture.
    CScreenshotTask* task = service->screenshotToBuffer(1280, 720, 0, 640, 0, 360, 1);
    EXPECT_EQ(task->size(), 640 * 360 * 4);
    EXPECT_FALSE(task->isComplete());
    service->serviceRequests(frame(1920, 1080), 1);
    ASSERT_TRUE(task->isComplete());
    EXPECT_EQ(task->width(), 640);
    EXPECT_EQ(task->height(), 360);
    // 960 x 540 source pixels to 640 x 360: the bilinear reference.
    int worst = 0;
    for (int y = 0; y < 360; y += 7)
        for (int x = 0; x < 640; x += 5) {
            // Maps pixel centres: x = 0 gives 0.25, a blend of 3/4 of source column 0 and 1/4 of
            // column 1. The value is never negative, so the cast rounds down, and even x = 639
            // gives 958.75, which keeps x0 + 1 inside the frame.
            const double u = (x + 0.5) * 1.5 - 0.5, v = (y + 0.5) * 1.5 - 0.5;
            const int x0 = int(u), y0 = int(v);
            const double fx = u - x0, fy = v - y0;
            for (int k = 0; k < 3; ++k) {
                const int shift = 16 - 8 * k; // R, G, B out of A8R8G8B8
                const auto at = [&](int px, int py) { return double((pattern(px, py) >> shift) & 0xFF); };
                // The four weights add up to 1. The blend uses the pattern's wrapped bytes, as a
                // filter over the real pixels would.
                const double want = (1 - fx) * (1 - fy) * at(x0, y0) + fx * (1 - fy) * at(x0 + 1, y0) +
                                    (1 - fx) * fy * at(x0, y0 + 1) + fx * fy * at(x0 + 1, y0 + 1);
                // The task's bytes are in R, G, B, A order, unlike the frame's B, G, R, A in
                // memory, hence the shift counting down while k counts up.
                const int got = task->pixels()[(size_t(y) * 640 + x) * 4 + k];
                worst = std::max(worst, std::abs(got - int(std::lround(want))));
            }
            EXPECT_EQ(task->pixels()[(size_t(y) * 640 + x) * 4 + 3], 255);
        }
    // One level of difference is allowed for rounding in the filter; a half-pixel offset or a
    // wrong scale would exceed it.
    EXPECT_LE(worst, 1);
    delete task;
    device->setRenderTarget(0, nullptr);
    target->release();
    painted->release();
}

TEST_F(Screenshots, AFailedReadBackStillCompletesTheTask)
{
    makeDevice(64, 64, false);
    CScreenshotTask* task = service->screenshotToBuffer(64, 64, 0, 8, 60, 70, 1); // past the bottom
    // A marker in the buffer, to tell a capture that left the pixels alone from one that overwrote
    // them.
    task->pixels()[0] = 0xAB;
    service->serviceRequests(frame(64, 64), 1);
    EXPECT_TRUE(task->isComplete());
    // The size still comes from the requested rectangle, 8 - 0 by 70 - 60, though rows 64 to 69 do
    // not exist in the frame.
    EXPECT_EQ(task->width(), 8);
    EXPECT_EQ(task->height(), 10);
    EXPECT_EQ(task->pixels()[0], 0xAB) << "the buffer keeps what it held";
    delete task;
}

TEST_F(Screenshots, ADisposedQueuedTaskIsNeverWritten)
{
    makeDevice(64, 64, false);
    CScreenshotTask* kept = service->screenshotToBuffer(64, 64, 0, 4, 0, 4, 1);
    CScreenshotTask* gone = service->screenshotToBuffer(64, 64, 0, 4, 0, 4, 1);
    // Queued behind the deleted task, so the pass has to cross the gap and still serve the file
    // request.
    service->screenshot(files, "after.tga", 1);
    delete gone; // its request leaves the queue; ASan sees any write into its pixels
    // Three requests were queued; deleting the task must remove exactly its own.
    EXPECT_EQ(service->requestCount(), 2);
    service->serviceRequests(frame(64, 64), 1);
    EXPECT_TRUE(kept->isComplete());
    EXPECT_EQ(service->requestCount(), 0);
    delete kept;
}

TEST_F(Screenshots, SaveAsPngWritesIntoTheScreenshotFolderAndOpensWhenAsked)
{
    makeDevice(64, 64, false);
    fill(0, 0, 64, 64, 0xFF336699u);
    // Both variables point into the temporary folder, so the pictures folder is looked up there
    // and not in the real home of whoever runs the test.
    tvtest::ScopedEnv home{"HOME", dir.path()};
    tvtest::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
    // Unlike files, this file system gets no root, so the pictures folder's full path is not put
    // below another one.
    paFileSystem* absolute = paWin32FileSystem::create();
    CScreenshotTask* task = service->screenshotToBuffer(64, 64, 0, 4, 0, 2, 1);
    service->serviceRequests(frame(64, 64), 1);
    // Must exist before the save, so that the request to open the picture is recorded.
    plat::testing::ShellRecord shell;
    ASSERT_TRUE(task->saveAsPng(absolute, "mine", true));
    const std::string path = dir / "Pictures/Tervalon/mine.png";
    const std::string bytes = tvtest::readText(path);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.height, 2u);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(4 * 2 * 4);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    const uint8_t want[4] = {0x33, 0x66, 0x99, 255};
    // Byte 28 is the start of pixel 7, the last of the 4 x 2 picture.
    EXPECT_EQ(memcmp(rgba.data() + 28, want, 4), 0);
    EXPECT_EQ(shell.opened(), std::vector<std::string>{path});
    ASSERT_TRUE(task->saveAsPng(absolute, "quiet", false));
    // Still the one entry from the first save: with false the picture is written but not opened.
    EXPECT_EQ(shell.opened().size(), 1u);
    delete task;
    delete absolute;
}

// ---- posters ---------------------------------------------------------------------------

TEST_F(Screenshots, TilesAreVisitedRowByRow)
{
    service->tiledScreenshot(files, "p.bmp", 2, 0, 0);
    EXPECT_TRUE(service->hasTiledRenderRequest());
    // Starting the render needs the request queued above. It selects no tile yet; the first
    // nextTile() moves to tile (0, 0).
    service->beginTiledRender(1280, 720);
    std::vector<std::pair<int, int>> seen;
    while (service->nextTile())
        seen.emplace_back(service->tileColumn(), service->tileRow());
    // The column changes fastest. The poster tests depend on this order only through tileColumn()
    // and tileRow(), which they use for colours and positions.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_FALSE(service->nextTile());
    EXPECT_EQ(service->tileScale()[0], 2.0f);
    service->endTiledRender();
    EXPECT_FALSE(service->isTiledRenderActive());
    EXPECT_FALSE(service->hasTiledRenderRequest());
    // Ending the render removes the request even though no tile was ever serviced, so an abandoned
    // poster does not linger in the queue.
    EXPECT_EQ(service->requestCount(), 0);
}

// A column-major projection with p[8] and p[9] at 0, so whatever is found there after
// adjustProjection() came from the tile. With w = -z, a point at z = -1 has w = 1 and needs no
// division.
void perspective(float p[16])
{
    memset(p, 0, 16 * sizeof(float));
    p[0] = 1.5f;
    p[5] = 2.0f;
    p[10] = -1.0f;
    p[11] = -1.0f; // w = -z
    p[14] = -0.2f;
}

TEST_F(Screenshots, TheProjectionOfTileZeroTakesTheBottomLeftQuarter)
{
    service->tiledScreenshot(files, "p.bmp", 2, 0, 0);
    service->beginTiledRender(1280, 720);
    ASSERT_TRUE(service->nextTile());
    float p[16];
    perspective(p);
    service->adjustProjection(p);
    // Two tiles a side double both scales, 1.5 to 3 and 2 to 4.
    EXPECT_FLOAT_EQ(p[0], 3.0f);
    EXPECT_FLOAT_EQ(p[5], 4.0f);
    // p[8] is multiplied by z, so at z = -1 it adds +1 to x. The left half of the view, -1..0, is
    // doubled to -2..0 and then shifted to -1..1, filling the tile. p[9] does the same for the
    // bottom half.
    EXPECT_FLOAT_EQ(p[8], -1.0f);
    EXPECT_FLOAT_EQ(p[9], -1.0f);
    EXPECT_FLOAT_EQ(p[11], -1.0f) << "the rest is kept";
    // Left, top, right and bottom as fractions of the whole picture, with y running down: the
    // bottom-left quarter has its top at 0.5.
    const float want[4] = {0.0f, 0.5f, 0.5f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(service->tileRect()[i], want[i]) << i;
    service->endTiledRender();
}

TEST_F(Screenshots, EdgePointsProjectIntoTheTilesWhoseRectHoldsThem)
{
    struct Case {
        int tiles, overlap;
    } cases[] = {{2, 0}, {3, 0}, {4, 0}};
    // View-space points at depth 1 whose screen x (and y) sit just inside
    // the left and right (top and bottom) edges.
    const float edges[2] = {-0.99f, 0.99f};
    for (const Case& c : cases) {
        for (float ndcX : edges)
            for (float ndcY : edges) {
                // A fresh matrix gives the untiled scales; adjustProjection() changes its argument
                // in place, so the loop below builds another for each tile.
                float base[16];
                perspective(base);
                // Undoes the projection for w = 1: -0.99 with a scale of 1.5 gives a view x of
                // -0.66.
                const float vx = ndcX / base[0], vy = ndcY / base[5];
                // Screen y runs down while clip y runs up, so a clip y of -0.99 is 0.995 on the
                // screen, near the bottom.
                const float screenX = (ndcX + 1.0f) * 0.5f, screenY = (1.0f - ndcY) * 0.5f;
                service->tiledScreenshot(files, "p.bmp", c.tiles, c.overlap, 0);
                service->beginTiledRender(1280, 720);
                int shownIn = 0;
                while (service->nextTile()) {
                    float p[16];
                    perspective(p);
                    service->adjustProjection(p);
                    const float w = 1.0f; // z = -1
                    // z is -1, so the offsets enter negated. With two tiles, the left point in
                    // column 0 gives -0.66 * 3 + 1 = -0.98, inside the tile.
                    const float x = (vx * p[0] + -1.0f * p[8]) / w, y = (vy * p[5] + -1.0f * p[9]) / w;
                    if (std::fabs(x) > 1.0f || std::fabs(y) > 1.0f)
                        continue;
                    ++shownIn;
                    const float* r = service->tileRect();
                    EXPECT_TRUE(screenX >= r[0] && screenX <= r[2] && screenY >= r[1] && screenY <= r[3])
                        << c.tiles << " tiles, point " << ndcX << "," << ndcY << " in tile " << service->tileColumn()
                        << "," << service->tileRow() << " rect " << r[0] << ".." << r[2] << " x " << r[1] << ".."
                        << r[3];
                }
                // Exactly one tile shows each point: none would be a gap in the poster, two a
                // repeated strip.
                EXPECT_EQ(shownIn, 1);
                service->endTiledRender();
            }
    }
}

// Red encodes the column and blue the row, so a misplaced tile can be recognised: (0, 0) is
// 0xFF400040 and (1, 0) is 0xFF600040.
uint32_t tileColour(int tx, int ty) { return 0xFF000000u | uint32_t(0x40 + tx * 0x20) << 16 | uint32_t(0x40 + ty * 0x20); }

TEST_F(Screenshots, TwoTilesMakeAPosterOfFourQuarters)
{
    makeDevice(1280, 720, true);
    service->tiledScreenshot(files, "poster.bmp", 2, 0, 0);
    service->beginTiledRender(1280, 720);
    while (service->nextTile()) {
        const int tx = service->tileColumn(), ty = service->tileRow();
        fill(0, 0, 1280, 720, tileColour(tx, ty));
        // Painted after the full fill, or it would be lost. The added number differs per tile, so
        // the four markers cannot stand in for one another.
        fill(0, 0, 1, 1, 0xFF0000FFu + uint32_t(tx + 2 * ty)); // the render's top-left pixel
        // Serviced once per tile, after painting and before nextTile() moves on, while the service
        // still points at the tile being shown.
        service->serviceRequests(frame(1280, 720), 0);
    }
    service->endTiledRender();
    const std::string bmp = read("poster.bmp");
    // 2560 x 1440 pixels of 4 bytes are 14745600, and the headers add 122.
    ASSERT_EQ(bmp.size(), 14745722u);
    EXPECT_EQ(le16(bmp, 0), 0x4D42);
    EXPECT_EQ(le32(bmp, 2), 14745722u);
    // The pixels start after the 14-byte file header and the 108-byte information header whose
    // size is read next.
    EXPECT_EQ(le32(bmp, 10), 122u);
    EXPECT_EQ(le32(bmp, 14), 108u);
    EXPECT_EQ(le32(bmp, 18), 2560u);
    EXPECT_EQ(le32(bmp, 22), 1440u);
    EXPECT_EQ(le16(bmp, 28), 32);
    // Compression 3 means the channels are described by bit masks, as this 32-bit layout with
    // alpha needs.
    EXPECT_EQ(le32(bmp, 30), 3u);
    EXPECT_EQ(le32(bmp, 38), 4875u);
    EXPECT_EQ(le32(bmp, 70), 0x206E6957u);
    // BMP rows are stored bottom first, so the row is counted from the bottom of the picture.
    const auto pixel = [&](uint32_t x, uint32_t rowFromBottom) { return le32(bmp, 122 + (rowFromBottom * 2560 + x) * 4); };
    // Tile (0, 0) fills the bottom-left quarter of the rows.
    EXPECT_EQ(pixel(5, 5), tileColour(0, 0));
    // Row 718 is one below the quarter's top row, and column 1279 its last column: together with
    // pixel (5, 5) this reaches both ends of the tile.
    EXPECT_EQ(pixel(1279, 718), tileColour(0, 0));
    EXPECT_EQ(pixel(1280, 0), tileColour(1, 0));
    EXPECT_EQ(pixel(0, 720), tileColour(0, 1));
    EXPECT_EQ(pixel(2559, 1439), tileColour(1, 1));
    // The render's top row is the highest of its 720 rows in the file, row 719 of the tile. The
    // marker of tile (0, 1) is thus at row 1439, which shows that the renders are not upside down.
    for (int ty = 0; ty < 2; ++ty)
        for (int tx = 0; tx < 2; ++tx)
            EXPECT_EQ(pixel(uint32_t(tx) * 1280, uint32_t(ty) * 720 + 719), 0xFF0000FFu + uint32_t(tx + 2 * ty))
                << tx << "," << ty;
}

TEST_F(Screenshots, OverlappingTilesGiveTheirCentres)
{
    makeDevice(1280, 720, true);
    service->tiledScreenshot(files, "overlap.bmp", 3, 64, 0);
    service->beginTiledRender(1280, 720);
    while (service->nextTile()) {
        const int tx = service->tileColumn(), ty = service->tileRow();
        // A black border around the centre: if the margin were cut wrongly, black would turn up at
        // the tile corners checked below.
        fill(0, 0, 1280, 720, 0xFF000000u);
        // The centre starts 32 pixels in from the left and bottom edges.
        fill(32, 32, 1216, 656, tileColour(tx, ty));
        // The centre's last row is 32 + 656 - 1 = 687, which is 720 - 33.
        fill(32, 720 - 33, 1, 1, 0xFFFF0000u + uint32_t(tx + 3 * ty)); // its bottom-left pixel
        service->serviceRequests(frame(1280, 720), 0);
    }
    service->endTiledRender();
    const std::string bmp = read("overlap.bmp");
    // Each tile gives up 64 pixels in both directions, 1280 - 64 = 1216 and 720 - 64 = 656, for a
    // poster of 3648 x 1968.
    const uint32_t W = 3 * 1216, H = 3 * 656;
    ASSERT_EQ(bmp.size(), size_t(W) * H * 4 + 122);
    EXPECT_EQ(le32(bmp, 18), W);
    EXPECT_EQ(le32(bmp, 22), H);
    const auto pixel = [&](uint32_t x, uint32_t rowFromBottom) { return le32(bmp, 122 + (size_t(rowFromBottom) * W + x) * 4); };
    for (int ty = 0; ty < 3; ++ty)
        for (int tx = 0; tx < 3; ++tx) {
            const uint32_t x0 = uint32_t(tx) * 1216, y0 = uint32_t(ty) * 656;
            EXPECT_EQ(pixel(x0, y0), 0xFFFF0000u + uint32_t(tx + 3 * ty)) << tx << "," << ty;
            // The top-right pixel of the tile's area. With the marker at the bottom left, it pins
            // down both the position and the size of the cut.
            EXPECT_EQ(pixel(x0 + 1215, y0 + 655), tileColour(tx, ty)) << "no black border: " << tx << "," << ty;
        }
}

TEST_F(Screenshots, JitteredSamplesInterleave)
{
    makeDevice(1280, 720, true);
    service->jitteredScreenshot(files, "jitter.bmp", 2, 0);
    service->beginTiledRender(1280, 720);
    float p[16];
    while (service->nextTile()) {
        const int tx = service->tileColumn(), ty = service->tileRow();
        perspective(p);
        service->adjustProjection(p);
        // A clip-space pixel is 2 / 1280 wide, so column 0 shifts the view by half a pixel and
        // column 1 by nothing.
        EXPECT_FLOAT_EQ(p[8], -2.0f * float(1 - tx) / (2.0f * 1280.0f));
        EXPECT_FLOAT_EQ(p[9], -2.0f * float(1 - ty) / (2.0f * 720.0f));
        // The scale stays as it was: each sample renders the whole view, unlike a tile, which
        // enlarges a part of it.
        EXPECT_FLOAT_EQ(p[0], 1.5f);
        fill(0, 0, 1280, 720, tileColour(tx, ty));
        fill(0, 719, 1, 1, 0xFF00FF00u + uint32_t(tx + 2 * ty)); // the bottom-left pixel
        service->serviceRequests(frame(1280, 720), 0);
    }
    service->endTiledRender();
    const std::string bmp = read("jitter.bmp");
    ASSERT_EQ(bmp.size(), 14745722u);
    const auto pixel = [&](uint32_t x, uint32_t rowFromBottom) { return le32(bmp, 122 + (size_t(rowFromBottom) * 2560 + x) * 4); };
    // Pixel (X, Y) comes from sample (X mod 2, Y mod 2), pixel (X div 2, Y div 2).
    EXPECT_EQ(pixel(1, 0), 0xFF00FF00u + 1u);
    EXPECT_EQ(pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(pixel(0, 1), 0xFF00FF00u + 2u);
    EXPECT_EQ(pixel(1, 1), 0xFF00FF00u + 3u);
    // Column 3 is pixel 1 of sample (1, 0), just past that sample's marker, so it has the plain
    // colour.
    EXPECT_EQ(pixel(3, 0), tileColour(1, 0));
    // 2558 is even and 1439 odd, which selects sample (0, 1); the source pixel is (1279, 719), its
    // far corner.
    EXPECT_EQ(pixel(2558, 1439), tileColour(0, 1));
}

TEST_F(Screenshots, PostersUseTheRendersRealSize)
{
    makeDevice(1920, 1080, true);
    service->setRenderSize(1920, 1080);
    tvtest::LogCapture log;
    // Set up for 1280 x 720 but rendered at 1920 x 1080: dropped, no file.
    service->tiledScreenshot(files, "wrong.bmp", 1, 0, 0);
    service->beginTiledRender(1280, 720);
    while (service->nextTile())
        service->serviceRequests(frame(1920, 1080), 0);
    // The mismatch drops the request when it is serviced, not when the tiles are set up.
    EXPECT_EQ(service->requestCount(), 0);
    service->endTiledRender();
    EXPECT_FALSE(std::filesystem::exists(dir / "wrong.bmp"));
    bool logged = false;
    for (const auto& line : log.lines)
        logged = logged || line.text.find("tiles were set up for 1280x720") != std::string::npos;
    EXPECT_TRUE(logged);

    // The same service must accept a new poster after dropping one.
    service->tiledScreenshot(files, "real.bmp", 1, 0, 0);
    service->beginTiledRender(1920, 1080);
    while (service->nextTile()) {
        fill(0, 0, 1920, 1080, 0xFF123456u);
        service->serviceRequests(frame(1920, 1080), 0);
    }
    service->endTiledRender();
    const std::string bmp = read("real.bmp");
    ASSERT_EQ(bmp.size(), 1920u * 1080 * 4 + 122);
    EXPECT_EQ(le32(bmp, 18), 1920u);
    EXPECT_EQ(le32(bmp, 22), 1080u);
    // The last of 2073600 pixels, in the top row of the picture, so the file is filled to its end
    // at the larger size.
    EXPECT_EQ(le32(bmp, 122 + 4 * (1920 * 1080 - 1)), 0xFF123456u);
}

TEST_F(Screenshots, APosterWhoseFileCannotBeOpenedIsDropped)
{
    makeDevice(64, 32, true);
    // A folder already has the poster's name, which makes opening the file fail.
    std::filesystem::create_directory(dir / "busy.bmp");
    service->tiledScreenshot(files, "busy.bmp", 2, 0, 0);
    service->beginTiledRender(64, 32);
    ASSERT_TRUE(service->nextTile());
    service->serviceRequests(frame(64, 32), 0);
    // Dropped at the first of four tiles, without waiting for the rest.
    EXPECT_EQ(service->requestCount(), 0);
    // The render itself is still active after the drop and has to be ended as usual.
    service->endTiledRender();
}

// ---- Lua --------------------------------------------------------------------------------

class ScreenshotsLua : public Screenshots {
protected:
    void SetUp() override
    {
        // The service and the file system have to exist before they are pushed as globals. They
        // stay the fixture's to delete; Lua only gets names for them.
        Screenshots::SetUp();
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRunClassRegistration(scope, g_CFileSystemRegistration);
            luaRegisterCScreenshotService(scope);
        });
        luaPushObjectPointer(L, &g_CScreenshotServiceClassInfo, service);
        lua_setglobal(L, "service");
        luaPushObjectPointer(L, &g_CFileSystemClassInfo, files);
        lua_setglobal(L, "files");
    }
    void TearDown() override
    {
        // Closed first, so that no Lua global still refers to the service or the files once the
        // base class deletes them.
        tvtest::closeLuaState(L);
        Screenshots::TearDown();
    }
    lua_State* L = nullptr;
};

TEST_F(ScreenshotsLua, RefusedArgumentsAreLuaErrors)
{
    // error is a piece of the expected message. -2147483648 to 2147483647 checks a width whose
    // subtraction does not fit in 32 bits, and 5 to -5 a negative height. At 1280 x 720, 18 tiles
    // a side make 23040 x 12960 x 4 = 1194393600 bytes, over the 1073741824 of 1 GiB.
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"service:screenshot(files, '../up.tga', 1)", "without folders"},
        {"service:screenshot(files, 'a/b.tga', 1)", "without folders"},
        {"service:screenshot(files, 'a\\\\b.tga', 1)", "without folders"},
        {"service:screenshot(files, '..', 1)", "without folders"},
        {"service:screenshot(files, '', 1)", "empty"},
        {"service:screenshotToBuffer(0, 720, 0, 10, 0, 10, 1)", "reference resolution"},
        {"service:screenshotToBuffer(1280, 720, 10, 10, 0, 10, 1)", "1 to 16384"},
        {"service:screenshotToBuffer(1280, 720, 0, 16385, 0, 10, 1)", "1 to 16384"},
        {"service:screenshotToBuffer(1280, 720, 0, 10, 5, -5, 1)", "1 to 16384"},
        {"service:screenshotToBuffer(1280, 720, -2147483648, 2147483647, 0, 1, 1)", "1 to 16384"},
        {"service:tiledScreenshot(files, 'p.bmp', 0, 0, 0)", "at least 1"},
        {"service:tiledScreenshot(files, 'p.bmp', 2, -1, 0)", "overlap"},
        {"service:tiledScreenshot(files, 'p.bmp', 2, 720, 0)", "overlap"},
        {"service:tiledScreenshot(files, 'p.bmp', 18, 0, 0)", "1 GiB"},
        {"service:jitteredScreenshot(files, 'j.bmp', 65536, 0)", "1 GiB"},
        {"service:jitteredScreenshot(files, 'j.bmp', 0, 0)", "at least 1"},
        {"service:jitteredScreenshot(files, 'j/../k.bmp', 2, 0)", "without folders"},
    };
    for (const Case& c : cases) {
        // The result is the error text, and an empty string when the script succeeds, as the last
        // check here expects.
        const std::string error = tvtest::runLua(L, c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << ": " << error;
    }
    EXPECT_EQ(service->requestCount(), 0) << "nothing refused was queued";
    // Ten tiles stay within the limit, so the refusals above are not simply a refusal of all
    // posters.
    EXPECT_EQ(tvtest::runLua(L, "service:tiledScreenshot(files, 'p.bmp', 10, 0, 0)\n"
                                "assert(service.hasTiledRenderRequest and service.hasRenderRequest)"),
              "");
}

TEST_F(ScreenshotsLua, ATaskIsReadThenDisposedAndDead)
{
    makeDevice(64, 64, false);
    fill(0, 0, 64, 64, 0xFF102030u);
    // Before the capture, width is still the reference width of 64, while bufferSize already
    // follows from the rectangle: 4 x 2 x 4 = 32. task is a Lua global so that the later scripts
    // can reach it.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        task = service:screenshotToBuffer(64, 64, 2, 6, 1, 3, 7)
        assert(not task.complete and task.width == 64 and task.bufferSize == 32)
        assert(task.left == 2 and task.right == 6 and task.top == 1 and task.bottom == 3)
        assert(service.hasRenderRequest)
    )lua"),
              "");
    // The key must match the 7 given in the script, or the task would stay queued and incomplete.
    service->serviceRequests(frame(64, 64), 7);
    // Once complete, width and height are those of the capture, 4 x 2. The refused save runs under
    // pcall so that the script goes on to dispose() the task.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(task.complete and task.width == 4 and task.height == 2, tostring(task.width))
        assert(task.buffer == task)
        local ok, why = pcall(task.saveAsPng, task, files, '../out', false)
        assert(not ok and why:find('without folders'), why)
        task:dispose()
    )lua"),
              "");
    // The global still exists but its object has been disposed, so reading a property must raise
    // an error instead of returning a stale width.
    EXPECT_NE(tvtest::runLua(L, "return task.width"), "");
    // A queued task disposed from Lua leaves the queue.
    EXPECT_EQ(tvtest::runLua(L, "local t = service:screenshotToBuffer(64, 64, 0, 4, 0, 4, 7)\nt:dispose()"), "");
    EXPECT_EQ(service->requestCount(), 0);
}

} // namespace
