// The clip rectangle in virtual pixels on the headless window's device: the
// scissor the device holds when buffered text is drawn.
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/ui/paUiTextSink.h"
#include "engine/ui/paVirtualScissor.h"
#include "engine/ui/paVirtualScreenText.h"
#include "tests/engine/render/window_fixture.h"
#include "tests/support/ui/test_fonts.h"

#include <limits>
#include <memory>
#include <vector>

namespace windowtest {
namespace {

class Scissor : public WindowTest {
protected:
    // A window and viewport of that size (the one before closed), the test
    // fonts' textures on its device.
    void openAt(int32_t width, int32_t height)
    {
        closeWindow();
        open(width, height);
        renderer->beginScene(false);
        renderer->getBackEnd()->setViewport(0, 0, width, height);
        textures = std::make_unique<paTextureManager>(nullptr, renderer.get());
        for (const char* name : {"fonts/test10.texture", "fonts/test20.texture"}) {
            CTextureParams params(name);
            params.width = params.height = 4;
            made.push_back(textures->create(params));
        }
        fonts = std::make_unique<tvtest::ui::TestFonts>(renderer.get(), textures.get());
    }
    void closeWindow()
    {
        if (!renderer)
            return;
        fonts.reset();
        for (CTexture2* texture : made)
            texture->unload();
        made.clear();
        textures.reset();
        renderer->endScene();
        renderer.reset();
        window.reset();
    }
    void TearDown() override
    {
        closeWindow();
        WindowTest::TearDown();
    }
    // The device's scissor when a text is drawn now.
    plat::gfx::Rect scissorOfADraw()
    {
        device()->recorder().clear();
        drawTextVirtualScreen(fonts->renderer(), 100, 100, "a", vec4{1, 1, 1, 1}, nullptr, 1.0f, false);
        paUiTextSink::current().flush(fonts->renderer());
        const std::vector<plat::gfx::DrawRecord>& draws = device()->recorder().draws();
        EXPECT_EQ(draws.size(), 1u);
        return draws.empty() ? plat::gfx::Rect{-1, -1, -1, -1} : draws.back().scissor;
    }

    std::unique_ptr<paTextureManager> textures;
    std::vector<CTexture2*> made;
    std::unique_ptr<tvtest::ui::TestFonts> fonts;
};

TEST_F(Scissor, DevicePixels)
{
    const struct {
        int32_t width, height;
        bool hasRect;
        CRectangle rect; // left, top; right, bottom
        plat::gfx::Rect device; // left, top, right, bottom from the top-left
    } cases[] = {
        {1920, 1080, true, {{640, 360}, {1280, 720}}, {960, 540, 1920, 1080}}, // the bottom-right quarter
        {1920, 1080, true, {{0, 0}, {1280, 720}}, {0, 0, 1920, 1080}},
        {1920, 1080, true, {{0, 0}, {640, 360}}, {0, 0, 960, 540}},             // the top-left quarter
        {1920, 1080, false, {}, {0, 0, 1920, 1080}},                            // none: the whole viewport
        // 1.0671875 and 1.0666667 device pixels a virtual one, truncated:
        // x 106, w 106, h 106, and y from the bottom 768 - 106 - 106 = 556.
        {1366, 768, true, {{100, 100}, {200, 200}}, {106, 106, 212, 212}},
        {1366, 768, false, {}, {0, 0, 1366, 768}},
    };
    int32_t width = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " (" << c.rect.min.x << ", "
                                        << c.rect.min.y << ", " << c.rect.max.x << ", " << c.rect.max.y << ")");
        if (c.width != width) {
            openAt(c.width, c.height);
            width = c.width;
        }
        setScissorVirtual(renderer.get(), c.hasRect ? &c.rect : nullptr);
        const plat::gfx::Rect got = scissorOfADraw();
        EXPECT_EQ(got.left, c.device.left);
        EXPECT_EQ(got.top, c.device.top);
        EXPECT_EQ(got.right, c.device.right);
        EXPECT_EQ(got.bottom, c.device.bottom);
    }
}

TEST_F(Scissor, RectanglesNoScreenHoldsAreClampedNotConverted)
{
    openAt(1280, 720);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        CRectangle rect;
        plat::gfx::Rect device;
    } cases[] = {
        {{{-1e30f, -1e30f}, {1e30f, 1e30f}}, {-16777216, -16777216, 0, 0}}, // far beyond the target
        {{{nan, nan}, {nan, nan}}, {0, 0, 0, 0}},                             // not a number: empty
        {{{600, 400}, {500, 300}}, {600, 400, 600, 400}},                     // inverted: empty, no negative size
        {{{1e20f, 0}, {-1e20f, 720}}, {16777216, 0, 16777216, 720}},
    };
    for (const auto& c : cases) {
        setScissorVirtual(renderer.get(), &c.rect);
        const plat::gfx::Rect got = scissorOfADraw();
        EXPECT_EQ(got.left, c.device.left) << c.rect.min.x;
        EXPECT_EQ(got.top, c.device.top) << c.rect.min.y;
        EXPECT_EQ(got.right, c.device.right) << c.rect.max.x;
        EXPECT_EQ(got.bottom, c.device.bottom) << c.rect.max.y;
    }
    setScissorVirtual(nullptr, nullptr); // no renderer: nothing to clip
}

} // namespace
} // namespace windowtest
