// The renderer debugger: capture sizes, the texture pool reused by exact
// size, borrowed textures and the tile layout (the script surface is the
// holder sweep's, which builds it over the application's managers).
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/sceneasset/frame/CRendererDebugger.h"
#include "tests/support/render/headless_back_end.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records copies and target changes; its current colour is a texture the
// test chose.
class RecordingContext final : public IRendererDebugContext {
public:
    // Reported by both currentColour and getTargets, and matched by setTargets to recognise a
    // restore, so a test sets it before calling captureCurrent.
    CTexture2* colour = nullptr;
    // Destination first, source second, in call order; the tests read the source through .second.
    std::vector<std::pair<CTexture2*, CTexture2*>> copies;
    // Runs parallel to copies: entry i is the flag that came with copy i.
    std::vector<bool> options;
    int32_t restores = 0;

    CTexture2* currentColour() override { return colour; }
    void getTargets(PTexture** c, PTexture** d) override
    {
        *c = colour;
        *d = nullptr;
    }
    void setTargets(PTexture* c, PTexture*) override
    {
        // Only a return to the chosen colour texture counts, so binding a capture texture in
        // between leaves the counter alone. The depth target is ignored.
        if (c == colour)
            ++restores;
    }
    void copy(CTexture2* destination, CTexture2* source, bool option) override
    {
        copies.emplace_back(destination, source);
        options.push_back(option);
    }
};

// Each test builds its debugger as a local, so it is destroyed before the texture manager and the
// back end held here.
class RendererDebugger : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The back end has to exist first because the manager is built on its device.
        gpu = std::make_unique<tvtest::render::HeadlessBackEnd>();
        textures = std::make_unique<paTextureManager>(nullptr, nullptr, nullptr, nullptr, gpu->device());
    }
    // Makes a render target through the same manager the debugger draws its capture textures from.
    CTexture2* source(const char* name, int32_t w, int32_t h)
    {
        CTextureParams params(name);
        params.width = w;
        params.height = h;
        params.isRenderTarget = true;
        return textures->create(params);
    }

    // Declared ahead of the manager: members are destroyed in reverse order, so the manager goes
    // while its device still exists.
    std::unique_ptr<tvtest::render::HeadlessBackEnd> gpu;
    std::unique_ptr<paTextureManager> textures;
    RecordingContext context;
};

TEST_F(RendererDebugger, CaptureSizesAndLayout)
{
    // The size is shifted right and kept at one or more: 1280 >> 2 is 320, while 1280 >> 12 would
    // be 0 and becomes 1. The shift of 40 is wider than an int32_t, where a plain >> has no
    // defined result, yet 1 is still expected.
    const struct {
        int32_t size, shift, want;
    } sizes[] = {{1280, 2, 320}, {720, 2, 180}, {1280, 12, 1}, {720, 12, 1}, {1280, 0, 1280}, {3, 40, 1}};
    for (const auto& s : sizes)
        EXPECT_EQ(CRendererDebugger::captureSize(s.size, s.shift), s.want) << s.size << " >> " << s.shift;

    // The height is divided by the number of captures, but by no less than five: 720 / 5 = 144 for
    // 0, 3 and 5 captures, 720 / 8 = 90 for eight. The floor also avoids dividing by zero, and 700
    // / 6 is truncated to 116.
    const struct {
        int32_t height, count, row;
    } rows[] = {{720, 3, 144}, {720, 0, 144}, {720, 5, 144}, {720, 8, 90}, {700, 6, 116}};
    for (const auto& r : rows)
        EXPECT_EQ(CRendererDebugger::rowHeight(r.height, r.count), r.row) << r.count;

    // The third capture of a 320 x 180 texture on rows of 144: 143 pixels
    // high, 254 wide (truncated from 254.2), its alpha one pixel to the right.
    CRendererDebugger::Tile picture, alpha;
    // Index 2 starts at 2 * 144 = 288, and one pixel of the row is left free below the tile.
    CRendererDebugger::tilesOf(2, 144, 320, 180, &picture, &alpha);
    EXPECT_EQ(picture.y0, 288.0f);
    EXPECT_EQ(picture.y1 - picture.y0, 143.0f);
    EXPECT_EQ(picture.x0, 0.0f);
    EXPECT_EQ(picture.x1, 254.0f);
    // The alpha tile has the picture's width again: 254 + 1 = 255 on the left, 255 + 254 = 509 on
    // the right.
    EXPECT_EQ(alpha.x0, 255.0f);
    EXPECT_EQ(alpha.x1, 509.0f);
    EXPECT_EQ(alpha.y0, picture.y0);
}

TEST_F(RendererDebugger, CapturesArePooledByExactSize)
{
    // The last argument is the shift applied to both sides, so 1280 x 720 is captured at 320 x
    // 180.
    CRendererDebugger debugger(textures.get(), nullptr, 2);
    CTexture2* scene = source("scene", 1280, 720);
    ASSERT_NE(scene, nullptr);
    context.colour = scene;

    debugger.captureCurrent("ignored", &context, false); // disabled: nothing
    EXPECT_TRUE(debugger.captures().empty());
    EXPECT_TRUE(context.copies.empty());

    debugger.setEnabled(true);
    debugger.captureCurrent("first", &context, false);
    debugger.capture(scene, "second", &context, true);
    ASSERT_EQ(debugger.captures().size(), 2u);
    // Kept so that the textures handed out after clear can be compared with these two.
    CTexture2* a = debugger.captures()[0].texture;
    CTexture2* b = debugger.captures()[1].texture;
    // Two captures alive in one frame need separate textures even at the same size, or the second
    // copy would overwrite the first.
    ASSERT_NE(a, b);
    EXPECT_EQ(a->getWidth(), 320);
    EXPECT_EQ(a->getHeight(), 180);
    // The texture name comes from a running number, not from the label passed with the capture.
    EXPECT_STREQ(a->getName(), "renderdebug0");
    EXPECT_STREQ(b->getName(), "renderdebug1");
    ASSERT_EQ(context.copies.size(), 2u);
    EXPECT_EQ(context.copies[0].second, scene);
    EXPECT_TRUE(context.options[0]); // the flag negated
    EXPECT_FALSE(context.options[1]);
    // Each of the two captures puts the colour target back once.
    EXPECT_EQ(context.restores, 2);

    debugger.clear();
    EXPECT_TRUE(debugger.captures().empty());
    EXPECT_EQ(debugger.pooledCount(), 2);
    // The next frame takes both back; a new size makes a new texture.
    debugger.captureCurrent("first", &context, false);
    debugger.captureCurrent("second", &context, false);
    CTexture2* small = source("small", 64, 64);
    debugger.capture(small, "small", &context, false);
    ASSERT_EQ(debugger.captures().size(), 3u);
    // Either order is accepted, since which of two equal textures leaves the pool first does not
    // matter.
    EXPECT_TRUE((debugger.captures()[0].texture == a && debugger.captures()[1].texture == b) ||
                (debugger.captures()[0].texture == b && debugger.captures()[1].texture == a));
    EXPECT_EQ(debugger.pooledCount(), 0);
    // The number goes on from 2 because the two reused textures did not use up new ones.
    EXPECT_STREQ(debugger.captures()[2].texture->getName(), "renderdebug2");
    EXPECT_EQ(debugger.captures()[2].texture->getWidth(), 16);
    // Only the exact size is reused: the same width with another height is new.
    debugger.clear();
    // Captured at 320 x 90, while the pool holds two textures of 320 x 180 and one of 16 x 16.
    // None fits, so all three stay pooled.
    CTexture2* wide = source("wide", 1280, 360);
    debugger.capture(wide, "wide", &context, false);
    ASSERT_EQ(debugger.captures().size(), 1u);
    EXPECT_EQ(debugger.captures()[0].texture->getHeight(), 90);
    EXPECT_EQ(debugger.pooledCount(), 3);
}

TEST_F(RendererDebugger, BorrowedTexturesAreListedButNeverPooled)
{
    CRendererDebugger debugger(textures.get(), nullptr, 1);
    CTexture2* scene = source("scene", 256, 128);
    debugger.addTexture("off", scene);
    EXPECT_TRUE(debugger.captures().empty());
    debugger.setEnabled(true);
    debugger.addTexture("depth", scene);
    ASSERT_EQ(debugger.captures().size(), 1u);
    EXPECT_TRUE(debugger.captures()[0].borrowed);
    EXPECT_EQ(debugger.captures()[0].texture, scene);
    // The entry goes but the texture is not pooled: it belongs to the caller, and a later capture
    // of that size would draw over it.
    debugger.clear();
    EXPECT_EQ(debugger.pooledCount(), 0);
    // Without a context nothing is captured.
    debugger.capture(scene, "none", nullptr, false);
    EXPECT_TRUE(debugger.captures().empty());
}

TEST_F(RendererDebugger, DisposeReleasesThePool)
{
    CRendererDebugger debugger(textures.get(), nullptr, 2);
    CTexture2* scene = source("scene", 1280, 720);
    context.colour = scene;
    debugger.setEnabled(true);
    debugger.captureCurrent("a", &context, false);
    CTexture2* captured = debugger.captures()[0].texture;
    const int32_t refs = captured->getRefCount();
    // Called with a capture still listed, so both the list and the pool have to end up empty
    // without a clear beforehand.
    debugger.dispose();
    EXPECT_TRUE(debugger.isDisposed());
    EXPECT_EQ(debugger.pooledCount(), 0);
    EXPECT_TRUE(debugger.captures().empty());
    (void)refs;
    // A disposed debugger captures nothing.
    debugger.captureCurrent("b", &context, false);
    EXPECT_TRUE(debugger.captures().empty());
}

} // namespace
