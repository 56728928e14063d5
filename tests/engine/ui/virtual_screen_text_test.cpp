// The virtual-screen text helpers over the real font renderer and the test
// fonts: measuring, trimming and wrapping in virtual pixels, the glyph
// quads a drawn text buffers (shadow first), the sink seam, and fonts that
// cannot be used.
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/core/text/paFixedString.h"
#include "engine/ui/paUiTextSink.h"
#include "engine/ui/paUiValues.h"
#include "engine/ui/paVirtualScreenText.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

using tvtest::ui::TestFonts;

TEST(UiText, TestFontCases)
{
    TestFonts fonts;
    CFontRenderer* r = fonts.renderer();
    enum Op { Measure, Trim, Wrap };
    const struct {
        Op op;
        const char* text;
        float arg; // trim and wrap width
        float width, height; // Measure
        const char* result;  // Trim and Wrap
    } cases[] = {
        {Measure, "abc", 0, 30, 20, nullptr},
        {Measure, "ab\ncd", 0, 20, 40, nullptr},
        {Measure, "ab\ncdef\n", 0, 40, 60, nullptr},    // the widest line; the empty last line counts
        {Measure, "iW", 0, 20, 20, nullptr},           // the narrow and the wide glyph
        {Measure, "a\x84" "b", 0, 50, 20, nullptr},    // an icon advances 30
        {Measure, "\xc3\xa9t\xc3\xa9", 0, 30, 20, nullptr}, // no glyph for é: a space each
        {Measure, "", 0, 0, 20, nullptr},
        {Trim, "abcdefgh", 45, 0, 0, "abc..."},
        {Trim, "abcdefgh", 80, 0, 0, "abcdef..."},     // reaching the width counts as not fitting
        {Trim, "abcdefgh", 81, 0, 0, "abcdefgh"},
        {Trim, "abc", 45, 0, 0, "abc"},
        {Trim, "ab\ncd", 200, 0, 0, "ab..."},          // only the first line is kept
        {Trim, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 25, 0, 0, "\xc3\xa9..."}, // cut between characters
        {Wrap, "aaa bbb", 55, 0, 0, "aaa \nbbb"},
        {Wrap, "aaa bbb", 70, 0, 0, "aaa bbb"},
        {Wrap, "aaaaaaaaaa", 55, 0, 0, "aaaaaaaaaa"},   // a word is never broken
        {Wrap, "aa bb cc dd", 55, 0, 0, "aa bb \ncc dd"},
        {Wrap, "ab\ncd ef", 55, 0, 0, "ab\ncd ef"},     // a line feed starts the count again
    };
    for (const auto& c : cases) {
        const paString text = paString::fromCString(c.text);
        switch (c.op) {
        case Measure: {
            float width = -1, height = -1;
            measureTextVirtual(r, c.text, fonts.test10, 1.0f, &width, &height);
            EXPECT_EQ(width, c.width) << c.text;
            EXPECT_NEAR(height, c.height, 1e-4) << c.text;
            EXPECT_EQ(measureTextWidthVirtual(r, c.text, fonts.test10, 1.0f), width) << c.text;
            EXPECT_EQ(measureTextHeightVirtual(r, c.text, fonts.test10, 1.0f), height) << c.text;
            break;
        }
        case Trim:
            EXPECT_STREQ(trimTextVirtual(r, text, c.arg, fonts.test10, 1.0f).c_str(), c.result) << c.text;
            break;
        case Wrap:
            EXPECT_STREQ(wrapTextVirtual(r, text, c.arg, fonts.test10, 1.0f).c_str(), c.result) << c.text;
            break;
        }
    }
    // A text that fits comes back as the same string.
    const paString fits = paString::fromCString("abc");
    EXPECT_EQ(trimTextVirtual(r, fits, 45, fonts.test10, 1.0f).record(), fits.record());

    // The numbers a widget writes beside such texts.
    const struct {
        int32_t value;
        const char* text;
    } numbers[] = {
        {0, "0"},           {999, "999"},         {1000, "1,000"},        {100000, "100,000"},
        {1234567, "1,234,567"}, {-1000, "-1,000"}, {-123, "-123"},        {-1234, "-1,234"},
        {INT32_MIN, "-2,147,483,648"}, {INT32_MAX, "2,147,483,647"},
    };
    for (const auto& n : numbers) {
        paFixedString260 out("stale");
        formatIntWithThousands(out, n.value);
        EXPECT_STREQ(out.c_str(), n.text) << n.value;
    }
    // A short buffer keeps the grouped text's start.
    char storage[6];
    paFixedString shortText;
    shortText.init(storage, 5);
    formatIntWithThousands(shortText, 1234567);
    EXPECT_STREQ(shortText.c_str(), "1,234");
}

TEST(UiText, ScaleFontAndDefaultFontDecideTheMeasure)
{
    TestFonts fonts;
    CFontRenderer* r = fonts.renderer();
    const struct {
        CFont* font;
        float scale;
        float width, height;
    } cases[] = {
        {fonts.test10, 1.0f, 40, 20}, // "Wiab": 15 + 5 + 10 + 10
        {fonts.test10, 2.0f, 80, 40},
        {fonts.test20, 1.0f, 75, 30}, // 25 + 10 + 20 + 20
        {nullptr, 1.0f, 40, 20},      // the default: the first font loaded
    };
    for (const auto& c : cases) {
        float width = -1, height = -1;
        measureTextVirtual(r, "Wiab", c.font, c.scale, &width, &height);
        EXPECT_EQ(width, c.width) << c.scale;
        EXPECT_NEAR(height, c.height, 1e-4) << c.scale;
    }
    // Trim and wrap follow the font too: at 45, test20 keeps one 'a' where test10 keeps three.
    EXPECT_STREQ(trimTextVirtual(r, paString::fromCString("abcdefgh"), 45, fonts.test20, 1.0f).c_str(), "a...");
    EXPECT_STREQ(wrapTextVirtual(r, paString::fromCString("aa bb"), 70, fonts.test20, 1.0f).c_str(), "aa \nbb");
    EXPECT_STREQ(trimTextVirtual(r, paString::fromCString("abcdefgh"), 90, fonts.test10, 2.0f).c_str(), "abc...");
}

TEST(UiText, WithoutAUsableFontNothingIsDrawnOrMeasured)
{
    tvtest::FakeBlobSource blobs; // "absent" is never there: its font has no glyphs
    paTextureManager textures{nullptr};
    CFontRenderer empty{nullptr, &blobs, nullptr, &textures, 64};
    CFont* absent = empty.loadFontAs("absent", "Absent", 1.0f);
    empty.updatePendingLoads();
    const vec4 white{1, 1, 1, 1};
    const paString text = paString::fromCString("aaa bbb");
    for (CFont* font : {static_cast<CFont*>(nullptr), absent}) {
        for (CFontRenderer* r : {&empty, static_cast<CFontRenderer*>(nullptr)}) {
            float width = -1, height = -1;
            measureTextVirtual(r, "abc", font, 1.0f, &width, &height);
            EXPECT_EQ(width, 0.0f);
            EXPECT_EQ(height, 0.0f);
            EXPECT_EQ(wrapTextVirtual(r, text, 10, font, 1.0f), text);
            EXPECT_EQ(trimTextVirtual(r, text, 10, font, 1.0f), text);
            drawTextVirtualScreen(r, 10, 10, "abc", white, font, 1.0f, true);
        }
    }
    EXPECT_EQ(empty.getBuffer().getCount(), 0);
    empty.unloadFont(absent);
}

// The glyph quads of a drawn text, as the font renderer buffers them.
class UiTextQuads : public ::testing::Test {
protected:
    const paGlyphQuad& quad(int32_t index) { return fonts.renderer()->getBuffer()[index]; }
    int32_t count() { return fonts.renderer()->getBuffer().getCount(); }

    TestFonts fonts;
};

TEST_F(UiTextQuads, TheShadowGoesFirstTwoPixelsRightAndDown)
{
    const vec4 halfWhite{1.0f, 1.0f, 1.0f, 0.5f};
    drawTextVirtualScreen(fonts.renderer(), 100.0f, 50.0f, "ab", halfWhite, fonts.test10, 1.0f, true);
    ASSERT_EQ(count(), 4);
    for (int32_t i = 0; i < 2; ++i) {
        const paGlyphQuad& shadow = quad(i);
        const paGlyphQuad& text = quad(i + 2);
        EXPECT_EQ(shadow.colour[0] + shadow.colour[1] + shadow.colour[2], 0.0f) << "black";
        EXPECT_EQ(shadow.colour[3], 0.5f) << "the text's alpha";
        EXPECT_EQ(text.colour[0] + text.colour[1] + text.colour[2] + text.colour[3], 3.5f);
        EXPECT_FLOAT_EQ(shadow.x0, text.x0 + 2.0f / 1280.0f);
        EXPECT_FLOAT_EQ(shadow.y0, text.y0 + 2.0f / 720.0f);
        EXPECT_EQ(shadow.rotation, 0.0f);
    }
    // The pen starts at x / 1280 and a glyph 1 pixel right of it; the
    // renderer puts the line's base the font's baseline (16) above y, and
    // the glyph's top its yOffset (14) above that.
    EXPECT_FLOAT_EQ(quad(2).x0, (100.0f + 1.0f) / 1280.0f);
    EXPECT_FLOAT_EQ(quad(3).x0, (110.0f + 1.0f) / 1280.0f);
    EXPECT_FLOAT_EQ(quad(2).y0, (50.0f - 16.0f - 14.0f) / 720.0f);
    // Without a shadow, the text alone.
    fonts.renderer()->getBuffer().clear();
    drawTextVirtualScreen(fonts.renderer(), 100.0f, 50.0f, "ab", halfWhite, fonts.test10, 2.0f, false);
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(quad(0).colour[0], 1.0f);
    EXPECT_FLOAT_EQ(quad(1).x0, (100.0f + 20.0f + 2.0f) / 1280.0f) << "scaled advance and offset";
}

TEST_F(UiTextQuads, TheVirtualScreensCornersAreTheScreensCorners)
{
    const vec4 white{1, 1, 1, 1};
    const struct {
        float x, y;
        float penX, baseY; // screen fractions of (x, y)
    } corners[] = {{0, 0, 0.0f, 0.0f}, {1280, 720, 1.0f, 1.0f}, {640, 360, 0.5f, 0.5f}};
    for (const auto& c : corners) {
        fonts.renderer()->getBuffer().clear();
        drawTextVirtualScreen(fonts.renderer(), c.x, c.y, "a", white, fonts.test10, 1.0f, false);
        ASSERT_EQ(count(), 1);
        EXPECT_NEAR(quad(0).x0 - 1.0f / 1280.0f, c.penX, 1e-6) << c.x;
        // The glyph's bottom edge is the line's base, the font's baseline above y.
        EXPECT_NEAR(quad(0).y1 + 16.0f / 720.0f, c.baseY, 1e-6) << c.y;
    }
}

TEST_F(UiTextQuads, AnInstalledSinkTakesTheTextsAndTheFlushes)
{
    const vec4 colour{0.1f, 0.2f, 0.3f, 0.4f};
    {
        tvtest::ui::RecordingTextSink outer;
        {
            tvtest::ui::RecordingTextSink inner;
            drawTextVirtualScreen(fonts.renderer(), 12.5f, 7.0f, "inner", colour, fonts.test20, 1.5f, true);
            paUiTextSink::current().flush(fonts.renderer());
            ASSERT_EQ(inner.entries.size(), 2u);
            const tvtest::ui::RecordedText& text = inner.entries[0];
            EXPECT_EQ(text.text, "inner");
            EXPECT_EQ(text.x, 12.5f) << "virtual pixels, as given";
            EXPECT_EQ(text.y, 7.0f);
            EXPECT_EQ(text.colour.y, 0.2f);
            EXPECT_EQ(text.font, fonts.test20);
            EXPECT_EQ(text.scale, 1.5f);
            EXPECT_TRUE(text.shadow);
            EXPECT_TRUE(inner.entries[1].flush);
            EXPECT_LT(text.sequence, inner.entries[1].sequence);
        }
        drawTextVirtualScreen(fonts.renderer(), 0, 0, "outer", colour, nullptr, 1.0f, false);
        ASSERT_EQ(outer.texts().size(), 1u) << "the outer sink is back once the inner goes";
        EXPECT_EQ(outer.texts()[0].text, "outer");
    }
    EXPECT_EQ(count(), 0) << "nothing reached the font renderer while a sink was installed";
    drawTextVirtualScreen(fonts.renderer(), 0, 0, "a", colour, nullptr, 1.0f, false);
    EXPECT_EQ(count(), 1) << "and the font renderer takes them again after";
    paUiTextSink::current().flush(fonts.renderer());
    EXPECT_EQ(count(), 0);
}

} // namespace
