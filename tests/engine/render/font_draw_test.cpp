// Glyph batches on the headless device: one draw per texture in the order
// the textures first appear, the extra symbols blended, and a caller's
// buffer drawn without being emptied.
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "tests/engine/render/font_fixture.h"
#include "tests/engine/render/window_fixture.h"

#include <memory>
#include <vector>

namespace windowtest {
namespace {

namespace gfx = plat::gfx;

// Opens a scene on the headless device with two fonts built from the same glyph table and an icon
// sheet, each with its own texture, so a recorded draw can be traced to its font by texture alone.
class FontDraw : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        open(1280, 720);
        renderer->beginScene(false);
        renderer->getBackEnd()->setViewport(0, 0, 1280, 720);
        textures = std::make_unique<paTextureManager>(nullptr, renderer.get());
        // The order fixes the indexes that deviceTexture takes: 0 for font one, 1 for font two, 2
        // for the icons.
        for (const char* name : {"fonts/one.texture", "fonts/two.texture", "fonts/icons.texture"}) {
            CTextureParams params(name);
            params.width = params.height = 4;
            made.push_back(textures->create(params));
            ASSERT_NE(made.back()->getDeviceTexture(), nullptr) << name;
        }
        fonttest::addFont(blobs, "one", fonttest::fixtureFnt());
        fonttest::addFont(blobs, "two", fonttest::fixtureFnt());
        fonts = std::make_unique<CFontRenderer>(renderer.get(), &blobs, nullptr, textures.get(), 256);
        one = fonts->loadFontAs("one", "One", 1.0f);
        two = fonts->loadFontAs("two", "Two", 1.0f);
        // Completes the loads requested above, so the fonts have their glyphs before a test
        // renders text.
        fonts->updatePendingLoads();
        fonts->loadExtraSymbols(textures.get(), "fonts/icons.texture");
        // Drops whatever the setup recorded, so the tests count only their own draws.
        device()->recorder().clear();
    }
    void TearDown() override
    {
        // Taken down in reverse: the font renderer was given the texture manager's pointer and
        // goes first, then the textures and their manager, and the window last, since the renderer
        // is still needed to end the scene.
        fonts->unloadFont(one);
        fonts->unloadFont(two);
        fonts.reset();
        for (CTexture2* texture : made)
            texture->unload();
        textures.reset();
        renderer->endScene();
        WindowTest::TearDown();
    }
    const gfx::Texture* deviceTexture(int index) const { return made[size_t(index)]->getDeviceTexture(); }

    tvtest::FakeBlobSource blobs;
    std::unique_ptr<paTextureManager> textures;
    std::unique_ptr<CFontRenderer> fonts;
    std::vector<CTexture2*> made;
    CFont* one = nullptr;
    CFont* two = nullptr;
    const float colour[4] = {1, 1, 1, 1};
};

TEST_F(FontDraw, BatchesFollowTheTexturesFirstAppearance)
{
    fonts->renderText("A", 0.1f, 0.1f, 1, 1, 0, colour, two, true, false);
    fonts->renderText("BW", 0.1f, 0.2f, 1, 1, 0, colour, one, true, false);
    // The code 0x84 is an extra symbol, so its quad uses the icon sheet although font two is
    // passed.
    fonts->renderText("\x84", 0.1f, 0.3f, 1, 1, 0, colour, two, true, false);
    fonts->renderText("AB", 0.1f, 0.4f, 1, 1, 0, colour, two, true, false);
    ASSERT_EQ(fonts->getBuffer().getCount(), 6);
    fonts->flushBufferedQuads();
    EXPECT_EQ(fonts->getBuffer().getCount(), 0);
    const std::vector<gfx::DrawRecord>& draws = device()->recorder().draws();
    ASSERT_EQ(draws.size(), 3u) << "one batch per texture";
    // Font two has one quad from the first call and two from the last, joined into one batch of 3
    // that keeps its early place; BW gives 2 and the icon 1, which makes the 6 buffered quads.
    const struct {
        int texture;
        uint32_t quads;
    } expected[] = {{1, 3}, {0, 2}, {2, 1}}; // two's glyphs, one's, the icon
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[i].textures[0], deviceTexture(expected[i].texture)) << "batch " << i;
        // A quad is drawn as two triangles.
        EXPECT_EQ(draws[i].primitiveCount, expected[i].quads * 2) << "batch " << i;
    }
    EXPECT_EQ(fonts->getBatchCount(), 3);
}

TEST_F(FontDraw, ExtraSymbolsAreBlendedAndCallerBuffersStay)
{
    paGlyphQuadBuffer mine(8);
    // The literal is split because a hex escape takes every hex digit that follows: "\x84A" would
    // read the A as part of the number.
    fonts->renderTextInto(mine, "\x84" "A" "\x84", 0.1f, 0.1f, 1, 1, 0, colour, one, true);
    ASSERT_EQ(mine.getCount(), 3);
    fonts->drawQuads(mine);
    const std::vector<gfx::DrawRecord>& draws = device()->recorder().draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].textures[0], deviceTexture(2)) << "the icons came first";
    EXPECT_EQ(draws[0].primitiveCount, 4u) << "both icons in one batch";
    const std::vector<uint32_t> blend = device()->recorder().renderWrites(gfx::RenderState::AlphaBlendEnable);
    // The first recorded write belongs to the first batch, which is the icons here.
    ASSERT_FALSE(blend.empty());
    EXPECT_EQ(blend.front(), 1u) << "the extra batch sets its blend";
    EXPECT_EQ(mine.getCount(), 3) << "a caller's buffer is left as it was";
    EXPECT_EQ(mine[0].texture, made[2]);
    // Emptied so that the count below covers the second pass alone.
    device()->recorder().clear();
    fonts->drawQuads(mine);
    EXPECT_EQ(device()->recorder().draws().size(), 2u) << "and can be drawn again";
}

} // namespace
} // namespace windowtest
