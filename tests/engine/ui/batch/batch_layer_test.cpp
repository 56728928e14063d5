// The batch layer: glyph ranges kept packed as texts change, in-place moves
// and recolours, alignment, the change counter, its two draws and the
// script-facing checks; and the animator's slides and fades.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/ui/batch/CGameUIBatchAnimator.h"
#include "engine/ui/batch/CGameUIBatchLayer.h"
#include "tests/engine/ui/widget_fixture.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace gfx = plat::gfx;

class BatchLayer : public uitest::WidgetTest {
protected:
    // The base set-up comes first because the fonts need its renderer and textures. The scene
    // stays open for the whole test so that render can draw, and the 64 by 64 viewport is what the
    // render test expects to find in the recorded draw.
    void SetUp() override
    {
        WidgetTest::SetUp();
        fonts = std::make_unique<tvtest::ui::TestFonts>(renderer.get(), &engine->textures());
        renderer->beginScene(false);
        renderer->getBackEnd()->setViewport(0, 0, 64, 64);
    }
    // Undoes the set-up in reverse: the layer goes while the fonts and textures it was given still
    // exist, the Lua state closes before the fonts its globals point to, and the base, which owns
    // the renderer, comes last.
    void TearDown() override
    {
        layer.dispose();
        renderer->endScene();
        if (L)
            tvtest::closeLuaState(L);
        L = nullptr;
        fonts.reset();
        WidgetTest::TearDown();
    }
    void initialise(int32_t glyphs, int32_t labels, int32_t quads)
    {
        layer.initialise(&engine->textures(), fonts->renderer(), &aide(), glyphs, labels, quads);
    }
    // A label's glyphs, copied.
    std::vector<paGlyphQuad> glyphsOf(int32_t label) const
    {
        // All labels share one glyph buffer, and glyphStart and glyphCount mark this label's range
        // in it. Copying lets a test compare the glyphs from before and after a change that moves
        // or edits them in place.
        const CGameUIBatchLayer::Label& l = layer.label(label);
        std::vector<paGlyphQuad> out;
        for (int32_t i = l.glyphStart; i < l.glyphStart + l.glyphCount; ++i)
            out.push_back((*layer.glyphs())[i]);
        return out;
    }
    // The width of a text as the layer measures it.
    float widthOf(const char* text, float scale)
    {
        return fonts->renderer()->measureText(text, 0.0f, 0.0f, scale, scale, nullptr, false).width;
    }
    // Opens a state with the bound classes and publishes the fixture's own objects as the globals
    // textures, fonts, aide and ri. The scripts only borrow them, so the state must be closed
    // before they are destroyed, as TearDown does.
    void openBatchLua()
    {
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRegisterVec4(scope);
            luaRunClassRegistration(scope, g_CTextureManagerRegistration);
            luaRunClassRegistration(scope, g_CFontRendererRegistration);
            luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
            luaRegisterCGameUIBatchAnimator(scope);
        });
        luaPushObjectPointer(L, &g_CTextureManagerClassInfo, &engine->textures());
        lua_setglobal(L, "textures");
        luaPushObjectPointer(L, &g_CFontRendererClassInfo, fonts->renderer());
        lua_setglobal(L, "fonts");
        // The cast makes the pushed address that of the CTextureDrawAide part of the test's aide,
        // the type that the class info names.
        luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&aide()));
        lua_setglobal(L, "aide");
        luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, renderer.get());
        lua_setglobal(L, "ri");
    }

    std::unique_ptr<tvtest::ui::TestFonts> fonts;
    CGameUIBatchLayer layer;
    const vec4 red{1.0f, 0.0f, 0.0f, 1.0f};
};

TEST_F(BatchLayer, Glyphs)
{
    initialise(64, 3, 0);
    EXPECT_FALSE(layer.isDisposed());
    EXPECT_EQ(layer.changeCount(), 0);

    layer.setLabel(0, "abc", 1.0f, 1.0f, 0.1f, 0.5f, red, 0.0f);
    layer.setLabel(1, "WiW", 1.0f, 1.0f, 0.2f, 0.7f, red, 0.0f);
    const std::vector<paGlyphQuad> second = glyphsOf(1);
    // Setting a label again removes its old range, closes the gap and appends the new text. "abc"
    // held glyphs 0 to 2 and "WiW" 3 to 5; now "WiW" starts at 0 and "hello" fills 3 to 7, eight
    // glyphs in all.
    layer.setLabel(0, "hello", 1.0f, 1.0f, 0.1f, 0.5f, red, 0.0f);
    EXPECT_EQ(layer.glyphCount(), 5 + 3) << "the old text's glyphs are gone";
    EXPECT_EQ(layer.label(1).glyphStart, 0) << "the later label moved down";
    EXPECT_EQ(layer.label(0).glyphStart, 3);
    EXPECT_EQ(layer.label(0).glyphCount, 5);
    const std::vector<paGlyphQuad> secondAfter = glyphsOf(1);
    ASSERT_EQ(secondAfter.size(), second.size());
    for (size_t i = 0; i < second.size(); ++i)
        EXPECT_EQ(secondAfter[i].s0, second[i].s0) << "glyph " << i << " still the label's own";
    // One for each setLabel call; closing the gap adds nothing of its own.
    EXPECT_EQ(layer.changeCount(), 3);

    // A move edits only the label's glyphs, all by the same amount.
    const std::vector<paGlyphQuad> first = glyphsOf(0);
    // From x 0.2 to 0.3 at the same y, so x0 and x1 shift by 0.1 and y0 and y1 stay exactly equal.
    // The x comparison needs a tolerance because the shift is added to floats already in the
    // buffer.
    layer.setLabelPosition(1, 0.3f, 0.7f);
    const std::vector<paGlyphQuad> moved = glyphsOf(1);
    for (size_t i = 0; i < moved.size(); ++i) {
        EXPECT_NEAR(moved[i].x0 - second[i].x0, 0.1f, 1e-6f) << i;
        EXPECT_NEAR(moved[i].x1 - second[i].x1, 0.1f, 1e-6f) << i;
        EXPECT_EQ(moved[i].y0, second[i].y0) << i;
        EXPECT_EQ(moved[i].y1, second[i].y1) << i;
    }
    const std::vector<paGlyphQuad> firstAfter = glyphsOf(0);
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(firstAfter[i].x0, first[i].x0) << "the other label stays, glyph " << i;
    EXPECT_EQ(layer.label(1).x, 0.3f);
    EXPECT_EQ(layer.changeCount(), 4);

    // A recolour writes every glyph of the label; an empty label only stores it.
    const vec4 blue(0.0f, 0.0f, 1.0f, 0.5f);
    layer.setLabelColour(0, blue);
    for (const paGlyphQuad& glyph : glyphsOf(0))
        EXPECT_EQ(glyph.colour[2], 1.0f);
    EXPECT_EQ(layer.changeCount(), 5);
    // Label 2 was never given a text, so it has no glyphs to edit. The colour is still stored, as
    // the last check shows, but the change counter stays at 5.
    layer.setLabelColour(2, blue);
    layer.setLabelPosition(2, 0.5f, 0.5f);
    EXPECT_EQ(layer.changeCount(), 5) << "a label without glyphs changes nothing drawn";
    EXPECT_EQ(layer.label(2).colour.w, 0.5f);
}

TEST_F(BatchLayer, AlignmentAndBounds)
{
    initialise(64, 2, 0);
    const float width = widthOf("WWW", 1.0f);
    ASSERT_GT(width, 0.0f);
    // The last argument is the share of the width that lies left of x: 0 starts the text at x, 0.5
    // centres it and 1 ends it there. The returned vec4 holds left, top, right and bottom.
    const vec4 centred = layer.setLabel(0, "WWW", 1.0f, 1.0f, 0.5f, 0.5f, red, 0.5f);
    EXPECT_FLOAT_EQ(centred.x, 0.5f - width / 2);
    EXPECT_FLOAT_EQ(centred.z, 0.5f + width / 2);
    EXPECT_LT(centred.y, centred.w);
    EXPECT_EQ(layer.label(0).x, 0.5f) << "the position is kept as passed";
    const vec4 right = layer.setLabel(1, "WWW", 1.0f, 1.0f, 0.5f, 0.5f, red, 1.0f);
    EXPECT_FLOAT_EQ(right.z, 0.5f);
    // The left edges are 0.5 - width for the right-aligned label and 0.5 - width / 2 for the
    // centred one, hence a difference of minus half the width.
    EXPECT_FLOAT_EQ(glyphsOf(1).front().x0 - glyphsOf(0).front().x0, -width / 2);
}

TEST_F(BatchLayer, FullGlyphBufferCutsTheText)
{
    initialise(4, 2, 0);
    layer.setLabel(0, "abc", 1.0f, 1.0f, 0.0f, 0.5f, red, 0.0f);
    // "abc" has taken three of the four places, so only the first letter fits. The text is cut
    // without an error, and glyphCount tells how much was kept.
    layer.setLabel(1, "defgh", 1.0f, 1.0f, 0.0f, 0.7f, red, 0.0f);
    EXPECT_EQ(layer.label(1).glyphCount, 1);
    EXPECT_EQ(layer.glyphCount(), 4);
    // Setting the first label again frees its room for the second's next text.
    layer.setLabel(0, "", 1.0f, 1.0f, 0.0f, 0.5f, red, 0.0f);
    // Only this label's single glyph is left in the buffer, and setting the label drops that too,
    // so four of the five letters fit.
    layer.setLabel(1, "defgh", 1.0f, 1.0f, 0.0f, 0.7f, red, 0.0f);
    EXPECT_EQ(layer.label(1).glyphCount, 4);
}

TEST_F(BatchLayer, RenderDrawsQuadsInOneBatchThenGlyphsInOneCall)
{
    tvtest::ui::RecordingTextSink sink;
    // Room for three quads but only two are set; render must still manage with one draw.
    initialise(64, 2, 3);
    layer.setQuad(0, vec4(0.0f, 0.0f, 0.5f, 0.5f), red);
    layer.setQuad(1, vec4(0.5f, 0.5f, 1.0f, 1.0f), red);
    layer.setLabel(0, "ab", 1.0f, 1.0f, 0.1f, 0.5f, red, 0.0f);
    layer.setLabel(1, "cd", 1.0f, 1.0f, 0.1f, 0.7f, red, 0.0f);
    // The layer's sharpness differs from the aide's, and the depth test is on, so that the checks
    // below can tell whether render switched each of them.
    layer.aaWidth = 0.4f;
    aide().setFontAliasSharpness(0.25f);
    fonts->renderer()->setDepthTest(true);
    // Cleared last so that only draws made by render are counted.
    device()->recorder().clear();
    layer.render(renderer.get());

    const std::vector<gfx::DrawRecord>& draws = device()->recorder().draws();
    ASSERT_EQ(draws.size(), 1u) << "all quads in one batch";
    EXPECT_EQ(draws[0].viewport.width, 64u);
    EXPECT_EQ(draws[0].scissor.right, 64);
    ASSERT_EQ(sink.entries.size(), 1u) << "every label's glyphs in one draw";
    EXPECT_TRUE(sink.entries[0].glyphBuffer);
    EXPECT_EQ(sink.entries[0].glyphs.size(), 4u);
    EXPECT_FALSE(fonts->renderer()->getDepthTest());
    const std::vector<float>& sharpness = aide().sharpnessLog();
    // Guards the index below: with fewer than two entries, size() - 2 would wrap round to a huge
    // unsigned number.
    ASSERT_GE(sharpness.size(), 2u);
    // The log ends with two settings made by render: the layer's 0.4 for drawing the glyphs, then
    // the aide's former 0.25.
    EXPECT_EQ(sharpness[sharpness.size() - 2], 0.4f) << "drawn at the layer's sharpness";
    EXPECT_EQ(aide().getFontAliasSharpness(), 0.25f) << "and the aide's put back";
}

TEST_F(BatchLayer, LuaLifecycleAndScriptMistakes)
{
    openBatchLua();
    // An empty result from run means that the script raised no error. Scripts count labels and
    // quads from 1, where the C++ calls count from 0, and setLabel takes one scale instead of two.
    // isDisposed reads true before initialise as well as after dispose, and colour.y comes from
    // label 2, which has a colour but no text.
    EXPECT_EQ(run("layer = native.CGameUIBatchLayer()\n"
                  "local a = layer.isDisposed\n"
                  "layer:initialise(textures, fonts, aide, 32, 2, 1)\n"
                  "local b = layer.isDisposed\n"
                  "layer.aaWidth = 0.5\n"
                  "local bounds = layer:setLabel(1, 'ab', 1, 0.5, 0.5, native.vec4(1, 0, 0, 1), 0.5)\n"
                  "layer:setLabelColour(2, native.vec4(0, 1, 0, 1))\n"
                  "local colour = layer:luaGetLabelColour(2)\n"
                  "layer:setQuad(1, native.vec4(0, 0, 1, 1), native.vec4(1, 1, 1, 1))\n"
                  "layer:render(ri)\n"
                  "layer:dispose()\n"
                  "result = tostring(a) .. ' ' .. tostring(b) .. ' ' .. tostring(layer.isDisposed) .. ' '"
                  " .. tostring(bounds.x < 0.5 and bounds.z > 0.5) .. ' ' .. colour.y"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "result"), "true false true true 1");
    // Each script must fail with a message containing the given text. A layer that was never
    // initialised has no labels, so its valid range is the empty "1 to 0", and the index is
    // reported as the script passed it. The slideLabel case shows that the animator checks its
    // label against the layer's range too.
    const struct {
        const char* code;
        const char* error;
    } mistakes[] = {
        {"native.CGameUIBatchLayer():setLabel(1, 'a', 1, 0, 0, native.vec4(1, 1, 1, 1), 0)", "the label 1 is outside 1 to 0"},
        {"local l = native.CGameUIBatchLayer() l:initialise(textures, fonts, aide, 8, 2, 1) "
         "l:setLabel(3, 'a', 1, 0, 0, native.vec4(1, 1, 1, 1), 0)",
         "the label 3 is outside 1 to 2"},
        {"local l = native.CGameUIBatchLayer() l:initialise(textures, fonts, aide, 8, 2, 1) l:setQuad(0, native.vec4(0, 0, 0, 0), native.vec4(0, 0, 0, 0))",
         "the quad 0 is outside 1 to 1"},
        {"local l = native.CGameUIBatchLayer() l:initialise(textures, fonts, aide, 8, 2, 1) l:luaGetLabelColour(-1)",
         "the label -1 is outside 1 to 2"},
        {"native.CGameUIBatchLayer():initialise(textures, fonts, aide, -1, 2, 1)", "the glyph capacity -1 is outside"},
        {"native.CGameUIBatchLayer():render(ri)", "the layer is not initialised"},
        {"native.CGameUIBatchAnimator(native.CGameUIBatchLayer(), 2, 2):slideLabel(1, 0, 0, 1, 1, 1, 0)",
         "the label 1 is outside 1 to 0"},
        {"native.CGameUIBatchAnimator(native.CGameUIBatchLayer(), -2, 2)", "bad argument"},
    };
    for (const auto& mistake : mistakes) {
        const std::string result = run(mistake.code);
        // Searched as a part of the result, so whatever else the Lua error contains does not
        // matter.
        EXPECT_NE(result.find(mistake.error), std::string::npos) << mistake.code << "\n" << result;
    }
}

TEST_F(BatchLayer, AnimatorOutlivingItsLayerIsALuaError)
{
    openBatchLua();
    // The queued slide gives update something to apply to the layer. Calling __gc by hand destroys
    // the layer at a known point instead of waiting for the collector, and the animator must then
    // raise an error rather than reach the dead object.
    const std::string result = run("local l = native.CGameUIBatchLayer() l:initialise(textures, fonts, aide, 8, 2, 1)\n"
                                   "local a = native.CGameUIBatchAnimator(l, 1, 1)\n"
                                   "a:slideLabel(1, 0, 0, 1, 1, 1, 0)\n"
                                   "l:dispose()\n"
                                   "getmetatable(l).__gc(l)\n"
                                   "a:update(0.1)");
    EXPECT_NE(result.find("CGameUIBatchAnimator"), std::string::npos) << result;
}

// Adds nothing to the fixture; it only gives the animator's tests a suite name of their own.
class BatchAnimator : public BatchLayer {};

TEST_F(BatchAnimator, SlideHoldsMovesLinearlyAndEndsExactly)
{
    initialise(64, 1, 0);
    layer.setLabel(0, "ab", 1.0f, 1.0f, 0.1f, 0.2f, red, 0.0f);
    const float startX = glyphsOf(0).front().x0;
    CGameUIBatchAnimator animator(&layer, 1, 1);
    // Start x and y, target x and y, one second of movement, then half a second of delay, so the
    // slide ends 1.5 seconds after it was queued.
    animator.slideLabel(0, 0.1f, 0.2f, 0.6f, 0.4f, 1.0f, 0.5f);
    const struct {
        float x, y;
    } expected[] = {
        {0.1f, 0.2f},   {0.1f, 0.2f},   // 0.25 s, 0.5 s: the delay
        {0.225f, 0.25f}, {0.35f, 0.3f}, // a quarter, half way
        {0.475f, 0.35f}, {0.6f, 0.4f},  // three quarters, the end
        {0.6f, 0.4f},                   // and it stays
    };
    for (size_t step = 0; step < sizeof expected / sizeof expected[0]; ++step) {
        animator.update(0.25f);
        EXPECT_NEAR(layer.label(0).x, expected[step].x, 1e-6f) << "step " << step;
        EXPECT_NEAR(layer.label(0).y, expected[step].y, 1e-6f) << "step " << step;
    }
    // Compared without tolerance: the end must be the target itself, not an interpolated value
    // that may be off by rounding.
    EXPECT_EQ(layer.label(0).x, 0.6f) << "exactly at the target";
    EXPECT_EQ(layer.label(0).y, 0.4f);
    EXPECT_TRUE(animator.slides().empty());
    // The glyphs were shifted by a small amount in several steps, so their rounding adds up and
    // the tolerance is wider than the label's.
    EXPECT_NEAR(glyphsOf(0).front().x0 - startX, 0.5f, 1e-5f) << "the glyphs went with it";
}

TEST_F(BatchAnimator, FadeInKeepsTheColourAndEndsOpaque)
{
    initialise(64, 1, 0);
    layer.setLabel(0, "ab", 1.0f, 1.0f, 0.1f, 0.2f, red, 0.0f);
    CGameUIBatchAnimator animator(&layer, 1, 1);
    animator.fadeInLabel(0, 1.0f, 0.0f);
    // A step of zero seconds already applies the starting alpha, so the label goes from opaque to
    // invisible at the first update. Red stays at 1, since only the alpha is faded.
    animator.update(0.0f);
    EXPECT_EQ(layer.label(0).colour.w, 0.0f);
    EXPECT_EQ(glyphsOf(0).front().colour[3], 0.0f);
    EXPECT_EQ(glyphsOf(0).front().colour[0], 1.0f);
    animator.update(0.5f);
    EXPECT_EQ(layer.label(0).colour.w, 0.5f);
    // Brings the total to 1.25 s of a one-second fade; the alpha must stop at 1 and the finished
    // entry must leave the list.
    animator.update(0.75f);
    EXPECT_EQ(layer.label(0).colour.w, 1.0f);
    EXPECT_EQ(layer.label(0).colour.x, 1.0f);
    EXPECT_EQ(layer.label(0).colour.y, 0.0f);
    EXPECT_TRUE(animator.fades().empty());
}

TEST_F(BatchAnimator, AFinishedEntrysReplacementRunsInTheSameUpdate)
{
    initialise(64, 3, 0);
    for (int32_t i = 0; i < 3; ++i)
        layer.setLabel(i, "a", 1.0f, 1.0f, 0.0f, 0.0f, red, 0.0f);
    CGameUIBatchAnimator animator(&layer, 1, 1); // grows past its capacity
    animator.slideLabel(0, 0.0f, 0.0f, 1.0f, 0.0f, 0.1f, 0.0f);
    animator.slideLabel(1, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    animator.slideLabel(2, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    // Slide 0 lasts 0.1 s and finishes here. Its place is taken by the last entry, label 2's, so
    // the loop has to visit the same index again; stepping on would leave label 2 at 0 for this
    // update. Labels 1 and 2 are both half way, at 0.5.
    animator.update(0.5f);
    EXPECT_EQ(layer.label(0).x, 1.0f);
    EXPECT_FLOAT_EQ(layer.label(1).x, 0.5f);
    EXPECT_FLOAT_EQ(layer.label(2).x, 0.5f) << "moved into the finished slide's place and still updated";
    EXPECT_EQ(animator.slides().size(), 2u);
    animator.clear();
    // Long enough to finish both remaining slides had they not been cleared.
    animator.update(1.0f);
    EXPECT_FLOAT_EQ(layer.label(1).x, 0.5f) << "cleared slides leave the labels where they are";
}

} // namespace
