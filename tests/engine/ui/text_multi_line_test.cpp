// The multi-line text widget over the real font renderer and the test
// fonts: the height setLines answers (line step, blank-row gap, wrap), where
// each line's glyphs lie for each alignment, the layout fixed at setLines,
// the colours each update writes (shadow black at the faded alpha), the
// 512-byte cut, and through Lua, its errors included.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/math/paVector.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/text/CTextMultiLineWidget.h"
#include "tests/engine/ui/text_widget_test_peer.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Peer = CTextMultiLineWidgetTestPeer;
using tvtest::ui::RecordedText;
using tvtest::ui::RecordingTextSink;
using tvtest::ui::TestFonts;

// Frees a widget made with plain new, as widget() makes it; unique_ptr does not call it for a null
// pointer.
struct MultiLineDeleter {
    void operator()(CTextMultiLineWidget* widget) const { delete widget; }
};
using MultiLinePtr = std::unique_ptr<CTextMultiLineWidget, MultiLineDeleter>;

// A glyph's left edge is 1 pixel right of the pen; its top is the
// baseline (16) and its yOffset (14) above the line's y (test10).
float penX(const paGlyphQuad& quad) { return quad.x0 * 1280.0f - 1.0f; }
// A line at y 50 has its glyph tops at pixel 20, stored as 20 / 720; adding 16 + 14 gives the 50
// back. The tests use both helpers for test10 at scale 1 only.
float lineY(const paGlyphQuad& quad) { return quad.y0 * 720.0f + 30.0f; }

// Each test lays text out with setLines(), then reads the lines through Peer or from the sink
// after drawn(). The engine is given the address of the renderer in fonts, so fonts is declared
// before it and destroyed after it.
class TextMultiLine : public ::testing::Test {
protected:
    void SetUp() override { engine.setService("fontRenderer", fonts.renderer()); }

    MultiLinePtr widget()
    {
        MultiLinePtr w(new CTextMultiLineWidget());
        w->setX(100.0f);
        w->setY(50.0f);
        w->setFont(fonts.test10);
        return w;
    }
    float setLines(CTextMultiLineWidget& w, const char* text)
    {
        // No layout answers -1, so an output that setLines leaves unwritten shows up in the
        // caller's comparison.
        float height = -1.0f;
        EXPECT_TRUE(w.setLines(&engine, text, &height)) << text;
        return height;
    }
    // The glyph buffers one update draws.
    std::vector<RecordedText> drawn(CTextMultiLineWidget& w, float dt = 0.0f)
    {
        // Cleared first so that the result holds this update's draws alone. The lines must reach
        // the sink as finished glyph buffers; a plain text entry fails the check below.
        sink.entries.clear();
        w.update(&engine, dt);
        EXPECT_TRUE(sink.texts().empty());
        return sink.glyphBuffers();
    }

    TestFonts fonts;
    CEngineServices engine;
    RecordingTextSink sink;
};

TEST_F(TextMultiLine, SetLinesAnswersTheBlocksHeight)
{
    // A height is the line count times the font's line step of 20, plus the gap for a blank row:
    // "a\n" gives 20 + 20 + 10. A wrap width of 55 splits "aaa bbb", one of 70 leaves it whole.
    const struct {
        const char* text;
        float gap, wrap, scale;
        float height;
        int32_t lines;
    } cases[] = {
        {"ab\n\ncd", 10, 0, 1, 70, 3}, // 20 + 20 + 10 + 20
        {"ab\n\ncd", 0, 0, 1, 60, 3},
        {"abc", 10, 0, 1, 20, 1},
        {"", 10, 0, 1, 30, 1},      // an empty text is one blank row
        {"a\n", 10, 0, 1, 50, 2},   // a trailing line feed starts a blank row
        {"aaa bbb", 0, 55, 1, 40, 2},
        {"aaa bbb", 0, 70, 1, 20, 1},
        {"aaa bbb", 0, 0, 1, 20, 1}, // a wrap width of 0 wraps nothing
        {"ab\ncd", 0, 0, 2, 40, 2},  // the widget's scale leaves the line step
        {"1\n2\n3\n4\n5\n6", 0, 0, 1, 120, 6},
    };
    for (const auto& c : cases) {
        MultiLinePtr w = widget();
        w->setAdditionalGapForBlankRows(c.gap);
        w->setWrapWidth(c.wrap);
        w->setScale(c.scale);
        EXPECT_NEAR(setLines(*w, c.text), c.height, 1e-4) << c.text;
        EXPECT_EQ(Peer::lineCount(*w), c.lines) << c.text;
        // One to five lines leave a capacity of 5, and the sixth takes it to 10.
        EXPECT_EQ(Peer::lineCapacity(*w), c.lines > 5 ? 10 : 5) << c.text << ": grows by 5";
        // A blank row is a line like the others and makes a draw of its own, even for an empty
        // text.
        EXPECT_EQ(int32_t(drawn(*w).size()), c.lines) << c.text << ": one draw a line";
    }
    MultiLinePtr w = widget();
    w->setFont(fonts.test20);
    EXPECT_NEAR(setLines(*w, "a\nb"), 60.0f, 1e-4) << "the font's line height";
}

TEST_F(TextMultiLine, EachLineIsPlacedInItsBoxWhenLaidOut)
{
    // Widget at (100, 50); "abcde" is 50 wide, "ab" 20.
    const struct {
        // Each line is placed by its own width. Centred: 100 + (200 - 50) / 2 = 175 and 100 + (200
        // - 20) / 2 = 190. Right: 100 + 200 - 50 = 250 and 100 + 200 - 20 = 280. Around x: 100 -
        // 25 = 75 and 100 - 10 = 90. A box of 0 leaves its alignment off; the last two rows set
        // several at once to fix which one applies.
        const char* what;
        float centre, right;
        bool aroundX;
        float first, second; // pen x of "abcde" and "ab"
    } cases[] = {
        {"plain", 0, 0, false, 100, 100},
        {"centred in 200", 200, 0, false, 175, 190},
        {"right in 200", 0, 200, false, 250, 280},
        {"around x", 0, 0, true, 75, 90},
        {"centre wins over right", 200, 300, true, 175, 190},
        {"right wins over around x", 0, 200, true, 250, 280},
    };
    for (const auto& c : cases) {
        MultiLinePtr w = widget();
        w->setAlignCentreHoriz(c.centre);
        w->setAlignRightHoriz(c.right);
        w->setCentreAroundXCoOrd(c.aroundX);
        setLines(*w, "abcde\nab");
        ASSERT_EQ(Peer::lineCount(*w), 2) << c.what;
        const paGlyphQuadBuffer& first = Peer::line(*w, 0);
        const paGlyphQuadBuffer& second = Peer::line(*w, 1);
        // Without a shadow a line has one quad for each letter, so quad 0 is the first letter.
        ASSERT_EQ(first.getCount(), 5) << c.what;
        ASSERT_EQ(second.getCount(), 2) << c.what;
        EXPECT_FLOAT_EQ(penX(first[0]), c.first) << c.what;
        EXPECT_FLOAT_EQ(penX(second[0]), c.second) << c.what;
        EXPECT_NEAR(lineY(first[0]), 50.0f, 1e-3) << c.what;
        EXPECT_NEAR(lineY(second[0]), 70.0f, 1e-3) << c.what;
    }
}

TEST_F(TextMultiLine, TheLayoutStaysWhereSetLinesPutItUntilItRunsAgain)
{
    MultiLinePtr w = widget();
    w->fadeIn(0.0f);
    setLines(*w, "ab");
    // The position goes into the quads at setLines and update draws them as stored, so a caller
    // that moves the block has to lay it out again.
    w->setX(300.0f);
    w->setY(200.0f);
    std::vector<RecordedText> lines = drawn(*w);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(penX(lines[0].glyphs[0]), 100.0f) << "moving the widget moves no text";
    EXPECT_NEAR(lineY(lines[0].glyphs[0]), 50.0f, 1e-3);
    // The same text laid out again replaces the stored line, so one buffer is drawn and not two.
    setLines(*w, "ab");
    lines = drawn(*w);
    ASSERT_EQ(lines.size(), 1u) << "the old lines went";
    EXPECT_FLOAT_EQ(penX(lines[0].glyphs[0]), 300.0f);
    EXPECT_NEAR(lineY(lines[0].glyphs[0]), 200.0f, 1e-3);
}

TEST_F(TextMultiLine, AShadowedBlockFadedToHalfKeepsABlackShadowAtHalfAlpha)
{
    MultiLinePtr w = widget();
    w->setDropShadow(true);
    w->setColour(vec4{1.0f, 0.5f, 0.25f, 0.8f});
    setLines(*w, "ab\nc");
    w->setDropShadow(false); // the layout keeps the shadow it was made with
    w->fadeIn(1.0f);
    // Half of a 1 second fade puts the fader at 0.5; times the colour's alpha of 0.8 this gives
    // the 0.4 expected below.
    const std::vector<RecordedText> lines = drawn(*w, 0.5f);
    ASSERT_EQ(lines.size(), 2u);
    // Letters in each line. With the shadow a line holds twice as many quads, all shadows first:
    // for "ab" quads 0 and 1 are the shadows, 2 and 3 the letters.
    const int32_t texts[] = {2, 1};
    for (size_t line = 0; line < 2; ++line) {
        const std::vector<paGlyphQuad>& glyphs = lines[line].glyphs;
        ASSERT_EQ(int32_t(glyphs.size()), 2 * texts[line]) << line;
        EXPECT_EQ(lines[line].fonts, fonts.renderer());
        for (int32_t i = 0; i < texts[line]; ++i) {
            const paGlyphQuad& shadow = glyphs[size_t(i)];
            const paGlyphQuad& text = glyphs[size_t(i + texts[line])];
            EXPECT_EQ(shadow.colour[0] + shadow.colour[1] + shadow.colour[2], 0.0f) << line;
            EXPECT_FLOAT_EQ(shadow.colour[3], 0.4f) << line << ": the colour's alpha times the fader's";
            EXPECT_EQ(text.colour[0], 1.0f);
            EXPECT_EQ(text.colour[1], 0.5f);
            EXPECT_EQ(text.colour[2], 0.25f);
            EXPECT_FLOAT_EQ(text.colour[3], 0.4f);
            EXPECT_FLOAT_EQ(shadow.x0, text.x0 + 2.0f / 1280.0f) << line;
            EXPECT_FLOAT_EQ(shadow.y0, text.y0 + 2.0f / 720.0f) << line;
        }
    }
    // Set without a new setLines. The second half second completes the fade, so the alpha is 1 *
    // 1. Quad 2 is the first letter and quad 0 its shadow, which stays black under the green.
    w->setColour(vec4{0.0f, 1.0f, 0.0f, 1.0f});
    const std::vector<RecordedText> later = drawn(*w, 0.5f);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].glyphs[2].colour[1], 1.0f) << "each update writes the colour again";
    EXPECT_EQ(later[0].glyphs[2].colour[3], 1.0f);
    EXPECT_EQ(later[0].glyphs[0].colour[1], 0.0f);
}

TEST_F(TextMultiLine, ADisabledBlockDrawsOnlyWhileItsAutomaticFadeRuns)
{
    MultiLinePtr w = widget();
    w->fadeIn(0.0f);
    setLines(*w, "ab\ncd");
    EXPECT_EQ(drawn(*w).size(), 2u);
    w->setEnabled(false); // fades out over 0.2 s
    std::vector<RecordedText> lines = drawn(*w, 0.1f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0].glyphs[0].colour[3], 0.5f, 1e-5);
    // A time of -1 turns the automatic fade off, even with one half done, and the disabled widget
    // stops drawing at once.
    w->setAutoFadeOnEnabledToggle(-1.0f);
    EXPECT_TRUE(drawn(*w, 0.1f).empty());
    MultiLinePtr empty = widget();
    EXPECT_TRUE(drawn(*empty).empty()) << "nothing laid out: nothing drawn";
}

TEST_F(TextMultiLine, TextBeyond512BytesIsDropped)
{
    MultiLinePtr w = widget();
    const std::string longLine(600, 'a');
    EXPECT_NEAR(setLines(*w, longLine.c_str()), 20.0f, 1e-4);
    // With the closing zero, 511 letters fill the 512 bytes. No wrap width is set, so they stay on
    // one line.
    EXPECT_EQ(Peer::line(*w, 0).getCount(), 511);
    // The 505 letters and the line feed take 506 of the 511 bytes, which leaves room for 5 of the
    // ten b's. The second line feed and "cc" lie after the cut, so there are two lines and not
    // three.
    const std::string lines = std::string(505, 'a') + "\nbbbbbbbbbb\ncc";
    EXPECT_NEAR(setLines(*w, lines.c_str()), 40.0f, 1e-4) << "the cut ends the text";
    ASSERT_EQ(Peer::lineCount(*w), 2);
    EXPECT_EQ(Peer::line(*w, 1).getCount(), 5);
}

TEST_F(TextMultiLine, SetLinesNeedsAFontAndAFontRenderer)
{
    MultiLinePtr w(new CTextMultiLineWidget());
    float height = -1.0f;
    EXPECT_FALSE(w->setLines(&engine, "abc", &height));
    // A call that fails for want of a font leaves the output alone, so a caller has to look at the
    // answer before using the height.
    EXPECT_EQ(height, -1.0f);
    w->setFont(fonts.test10);
    // Services with no "fontRenderer" entry. The widget has its font by now, so the renderer is
    // all that is wanting.
    CEngineServices bare;
    EXPECT_FALSE(w->setLines(&bare, "abc", &height));
    EXPECT_EQ(Peer::lineCount(*w), 0);
}

// ---- through Lua ------------------------------------------------------------------

class TextMultiLineLua : public tvtest::LuaStateTest {
protected:
    // The font renderer is registered as well, because these scripts fetch a font object with
    // fonts:getFont and assign it to m.font.
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec4(scope);
        luaRegisterCFontRenderer(scope);
        luaRegisterCTextMultiLineWidget(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        engine.setService("fontRenderer", fonts.renderer());
        luaPushObjectPointer(L, &g_CEngineServicesClassInfo, &engine);
        lua_setglobal(L, "engine");
        luaPushObjectPointer(L, &g_CFontRendererClassInfo, fonts.renderer());
        lua_setglobal(L, "fonts");
    }
    // Answers the error text, or an empty string when the script ran to its end.
    std::string run(const char* code) { return tvtest::runLua(L, code); }

    TestFonts fonts;
    CEngineServices engine;
    RecordingTextSink sink;
};

TEST_F(TextMultiLineLua, AScriptLaysOutAndDrawsABlock)
{
    ASSERT_EQ(run(R"lua(
        m = native.CTextMultiLineWidget()
        local ok, err = pcall(m.setLines, m, engine, "abc")
        assert(not ok and err:find("no font is set"), err)
        m.font = fonts:getFont("test10")
        assert(m.font == fonts:getFont("test10"))
        m.x = 100; m.y = 50
        m.scale = 1; m.colour = native.vec4(1, 1, 1, 1); m.dropShadow = true
        m.wrapWidth = 55; m.alignRightHoriz = 0; m.alignCentreHoriz = 200; m.centreAroundXCoOrd = false
        m.additionalGapForBlankRows = 10
        local h = m:setLines(engine, "aaa bbb\n\ncc")
        assert(math.abs(h - 90) < 1e-3, h)
        assert(m.alignCentreHoriz == 200 and m.additionalGapForBlankRows == 10 and m.dropShadow)
        m:fadeIn(0)
        m:update(engine, 0)
    )lua"),
              "");
    ASSERT_EQ(sink.glyphBuffers().size(), 4u) << "\"aaa \", \"bbb\", \"\" and \"cc\"";
    EXPECT_EQ(sink.glyphBuffers()[0].glyphs.size(), 6u) << "three glyphs and their shadows";
    // Quads 0 and 1 are the shadows, so quad 2 is the first letter: x is 100 + (200 - 20) / 2 =
    // 190, and y is 50 plus three lines of 20 plus the gap of 10.
    EXPECT_FLOAT_EQ(penX(sink.glyphBuffers()[3].glyphs[2]), 190.0f) << "\"cc\" centred in 200";
    EXPECT_NEAR(lineY(sink.glyphBuffers()[3].glyphs[2]), 120.0f, 1e-3) << "after the blank row's gap";
}

TEST_F(TextMultiLineLua, AFontUnloadedUnderTheLinesIsALuaError)
{
    CFont* extra = fonts.renderer()->loadFontAs("test20", "extra", 1.0f);
    fonts.renderer()->updatePendingLoads();
    // m is a Lua global, so it outlives this script, and the runs below use the same widget with
    // its lines still laid out.
    ASSERT_EQ(run(R"lua(
        m = native.CTextMultiLineWidget()
        m.font = fonts:getFont("extra")
        m:setLines(engine, "abc")
        m:update(engine, 0)
    )lua"),
              "");
    // Repeated until it answers true, so that the font is gone before the next script runs; extra
    // must not be used after this.
    while (!fonts.renderer()->unloadFont(extra)) {
    }
    for (const char* code : {"m:update(engine, 0)", "m:setLines(engine, 'abc')"}) {
        const std::string error = run(code);
        EXPECT_NE(error.find("its font was disposed or went with its owner"), std::string::npos)
            << code << ": " << error;
    }
    // Reading the dead font gives nil and raises nothing, so a script can test for it and set
    // another.
    EXPECT_EQ(run("assert(m.font == nil)"), "");
    EXPECT_EQ(run("m.font = fonts:getFont('test10'); m:setLines(engine, 'abc'); m:update(engine, 0)"), "")
        << "laid out again with a live font";
}

TEST_F(TextMultiLineLua, WrongArgumentsAreLuaErrors)
{
    // The font is set first so that the setLines calls below fail for their arguments and not for
    // a missing font.
    ASSERT_EQ(run("m = native.CTextMultiLineWidget(); m.font = fonts:getFont('test10')"), "");
    for (const char* code : {"m.font = 1", "m.font = engine", "m:setLines(nil, 'abc')", "m:setLines(engine)",
                             "m.colour = 2", "m.scale = 'big'"}) {
        EXPECT_NE(run(code), "") << code;
    }
}

} // namespace
