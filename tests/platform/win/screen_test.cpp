// A window on a real X display (the window test runs this under Xvfb with
// TV_WINDOW_TEST=1; elsewhere it is skipped): what the X server holds in
// the window after a present is the back buffer as drawn.
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "platform/win/screen.h"
#include "platform/win/window.h"

#include <gtest/gtest.h>

#if __has_include(<SDL.h>)
#include <SDL.h>
// Compiles the display event test below only where the SDL header is found.
#define TV_SCREEN_TEST_SDL 1
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace plat {
namespace {

intptr_t screenTestProc(win::Window* window, win::MessageKind kind, uintptr_t wparam, intptr_t lparam)
{
    return win::defWindowProc(window, kind, wparam, lparam);
}

// Reads a 32-bit header field, most significant byte first: 00 00 00 40 gives 64. The caller must
// make sure that four bytes exist at the offset.
uint32_t bigEndian(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The window's pixels as 0xRRGGBB through the X server (xwd's dump of a
// 24- or 32-bit TrueColor window); empty when xwd failed.
std::vector<uint32_t> windowThroughX(const char* title, uint32_t* width, uint32_t* height)
{
    const std::string file = std::string(::testing::TempDir()) + "tv_window.xwd";
    const std::string command = "xwd -silent -name '" + std::string(title) + "' -out '" + file + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::vector<uint8_t> bytes;
    if (FILE* f = fopen(file.c_str(), "rb")) {
        uint8_t chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(f);
    }
    remove(file.c_str());
    // The header fields read below reach up to byte 79, so a shorter file is refused before any of
    // them is touched.
    if (bytes.size() < 100)
        return {};
    const uint32_t headerSize = bigEndian(bytes, 0), w = bigEndian(bytes, 16), h = bigEndian(bytes, 20);
    const uint32_t byteOrder = bigEndian(bytes, 28), bitsPerPixel = bigEndian(bytes, 44);
    const uint32_t bytesPerLine = bigEndian(bytes, 48), colours = bigEndian(bytes, 76);
    // The pixels follow the header and the colour table, whose entries take 12 bytes each. A
    // header of 115 bytes with 256 colours puts the first pixel at 115 + 3072 = 3187.
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (bitsPerPixel != 32 || bytes.size() < start + size_t(bytesPerLine) * h)
        return {};
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &bytes[start + size_t(y) * bytesPerLine + size_t(x) * 4];
            // Byte order 0 means least significant first, so the bytes run blue, green, red,
            // unused; otherwise the unused byte leads. The colour 0xD02010 is stored as 10 20 D0
            // 00 or as 00 D0 20 10, and both give the same value here.
            pixels[size_t(y) * w + x] = byteOrder == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                                                       : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16;
        }
    *width = w;
    *height = h;
    return pixels;
}

TEST(ScreenWindowTest, TheWindowShowsTheBackBufferAsDrawn)
{
    if (!getenv("TV_WINDOW_TEST"))
        GTEST_SKIP() << "runs under Xvfb in the window test (TV_WINDOW_TEST=1)";
    ASSERT_TRUE(win::startScreen());
    const char* title = "tv window test";
    win::Window* window = win::createWindow(win::WindowDesc{title, 0, 0, 64, 48, 0}, screenTestProc);
    ASSERT_NE(window, nullptr);
    win::showWindow(window, win::ShowMode::Normal);
    gfx::System system;
    std::string why;
    ASSERT_TRUE(gfx::startGraphics("gl"));
    gfx::Device* device = gfx::createGlDevice(&system, gfx::DeviceDesc{window, 64, 48, gfx::Format::X8R8G8B8}, &why);
    ASSERT_NE(device, nullptr) << why;
    // Four quadrants of their own colours, so a flip or a shift shows.
    const uint32_t colours[4] = {0xFFD02010u, 0xFF10C040u, 0xFF2040E0u, 0xFFF0E030u};
    ASSERT_EQ(device->beginScene(), gfx::Result::Ok);
    for (uint32_t i = 0; i < 4; ++i) {
        // A clear fills only the viewport, which is how each quadrant gets its colour. For i = 3
        // the column is 1 and the row is 1, so the corner is at 32, 24.
        ASSERT_EQ(device->setViewport(gfx::Viewport{(i % 2) * 32, (i / 2) * 24, 32, 24, 0.0f, 1.0f}), gfx::Result::Ok);
        ASSERT_EQ(device->clear(gfx::kClearTarget, colours[i], 1.0f, 0), gfx::Result::Ok);
    }
    ASSERT_EQ(device->endScene(), gfx::Result::Ok);
    // The X server takes the picture in its own time: presents go on until
    // it shows, within a deadline.
    gfx::Surface* back = gfx::testing::backBuffer(device);
    std::vector<uint32_t> seen;
    uint32_t width = 0, height = 0;
    bool same = false;
    for (int attempt = 0; attempt < 100 && !same; ++attempt) {
        ASSERT_EQ(device->present(), gfx::Result::Ok);
        seen = windowThroughX(title, &width, &height);
        // A failed dump or a window of another size counts as not ready yet and leads to another
        // present, not to a failure.
        if (seen.empty() || width != 64 || height != 48)
            continue;
        same = true;
        // Both loops stop at the first pixel that differs, and the next attempt compares a new
        // dump from the start.
        for (uint32_t y = 0; y < 48 && same; ++y)
            for (uint32_t x = 0; x < 64 && same; ++x)
                same = seen[y * 64 + x] == (back->pixel32(x, y) & 0xFFFFFFu);
    }
    EXPECT_TRUE(same) << "window " << width << "x" << height << ", first pixel "
                      << (seen.empty() ? 0u : seen[0]) << ", back buffer " << (back->pixel32(0, 0) & 0xFFFFFFu);
    // The comparison above would also pass if window and back buffer were wrong in the same way.
    // This ties one pixel to what was drawn: 40, 30 lies in the last quadrant, so it must be
    // 0xF0E030.
    EXPECT_EQ(back->pixel32(40, 30) & 0xFFFFFFu, colours[3] & 0xFFFFFFu);
    device->release();
    win::destroyWindow(window);
    // Goes back to the headless graphics, so that tests run later in this process do not start
    // with gl selected.
    gfx::startGraphics("headless");
}

#ifdef TV_SCREEN_TEST_SDL
// What the display tells the window (here pushed as the display would)
// reaches the window layer as the test hooks' messages and sizes do.
TEST(ScreenWindowTest, DisplayEventsReachTheWindowLayer)
{
    if (!getenv("TV_WINDOW_TEST"))
        GTEST_SKIP() << "runs under Xvfb in the window test (TV_WINDOW_TEST=1)";
    ASSERT_TRUE(win::startScreen());
    const char* title = "tv window events";
    win::Window* window = win::createWindow(win::WindowDesc{title, 0, 0, 320, 200, 0}, screenTestProc);
    ASSERT_NE(window, nullptr);
    win::showWindow(window, win::ShowMode::Normal);
    // The SDL window is found by its title, as the pushed events need its id. SDL ids start at 1,
    // so 0 can stand for not found.
    uint32_t id = 0;
    for (uint32_t i = 1; i < 64 && !id; ++i)
        if (SDL_Window* w = SDL_GetWindowFromID(i); w && std::string(SDL_GetWindowTitle(w)) == title)
            id = i;
    ASSERT_NE(id, 0u);
    win::Message msg;
    // Takes what creating and showing the window queued, so that the cases see only their own
    // messages.
    while (win::peekMessage(msg, win::PeekMode::Remove)) {
    }
    // A pushed event does not resize the real SDL window. After Restored the client size is
    // therefore expected to be this one again, not the 400 by 300 that the Resized case announced.
    int restoredWidth = 0, restoredHeight = 0;
    SDL_GetWindowSize(SDL_GetWindowFromID(id), &restoredWidth, &restoredHeight);
    // The cases share one window and build on each other: Restored needs the Minimised before it,
    // and CloseButton expects the size that Restored left.
    struct Case {
        const char* name;
        uint8_t event;
        int data1, data2;
        bool closes;
        int width, height; // the client size after
    } cases[] = {
        {"Resized", SDL_WINDOWEVENT_SIZE_CHANGED, 400, 300, false, 400, 300},
        {"Minimised", SDL_WINDOWEVENT_MINIMIZED, 0, 0, false, 0, 0},
        {"Restored", SDL_WINDOWEVENT_RESTORED, 0, 0, false, restoredWidth, restoredHeight},
        {"CloseButton", SDL_WINDOWEVENT_CLOSE, 0, 0, true, restoredWidth, restoredHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = id;
        event.window.event = c.event;
        event.window.data1 = c.data1;
        event.window.data2 = c.data2;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        bool closed = false;
        // SDL_PushEvent only queues the event, so the messages are drained before the size is
        // checked. The close is noted but not dispatched, which keeps the window alive for
        // getClientSize and for destroyWindow at the end.
        while (win::peekMessage(msg, win::PeekMode::Remove))
            closed = closed || (msg.kind == win::MessageKind::Close && msg.window == window);
        EXPECT_EQ(closed, c.closes);
        // Starting at -1 lets the minimised case tell a real 0 by 0 from values that were never
        // written.
        int width = -1, height = -1;
        win::getClientSize(window, &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    win::destroyWindow(window);
}
#endif

} // namespace
} // namespace plat
