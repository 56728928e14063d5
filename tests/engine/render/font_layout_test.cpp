// Laying text out into glyph quads with the fixture font: icons, line
// breaks, missing glyphs, measuring, wrapping, trimming, the full buffer's
// flush, flipY and fonts that cannot be used.
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/paTextureManager.h"
#include "tests/engine/render/font_fixture.h"

#include <gtest/gtest.h>

#include "engine/core/malloc/paMemory.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace fonttest;

// Glyph metrics are in pixels of a 1280 by 720 screen while the renderer works in screen
// fractions, so expectations divide by these: 20 pixels across is 20 / 1280 = 0.015625.
constexpr float kW = 1280.0f, kH = 720.0f;

// Three fonts cover the cases: a whole one, one without a space glyph and one that has no table at
// all.
class FontLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tables go into the blob source before the loads that ask for them. Nothing is added
        // for "absent", so its font never loads.
        addFont(blobs, "fixture", fixtureFnt());
        std::vector<paFontGlyph> spaceless = fixtureGlyphs();
        spaceless.erase(spaceless.begin());
        addFont(blobs, "spaceless", fntBytes(spaceless));
        font = fonts.loadFontAs("fixture", "Body", 1.0f);
        spacelessFont = fonts.loadFontAs("spaceless", "Spaceless", 1.0f);
        missingFont = fonts.loadFontAs("absent", "Absent", 1.0f);
        fonts.updatePendingLoads();
        ASSERT_TRUE(font->isLoaded());
        fonts.loadExtraSymbols(&textures, "fonts/icons.texture");
    }
    void TearDown() override
    {
        fonts.unloadFont(font);
        fonts.unloadFont(spacelessFont);
        fonts.unloadFont(missingFont);
    }
    const paGlyphQuad& quad(int32_t index) { return fonts.getBuffer()[index]; }
    // Starts the pen at (0.1, 0.5) and adds to whatever quads the renderer's buffer already holds,
    // so a test that draws again and reads by index clears the buffer first.
    void draw(const char* text, CFont* with, float scale = 1.0f, bool flipY = false)
    {
        fonts.renderText(text, 0.1f, 0.5f, scale, scale, 0.0f, colour, with, true, flipY);
    }

    // Declaration order matters: members are destroyed in reverse, so the renderer, which is given
    // pointers to blobs and textures, goes before either of them.
    tvtest::FakeBlobSource blobs;
    paTextureManager textures{nullptr};
    CFontRenderer fonts{nullptr, &blobs, nullptr, &textures, 256};
    CFont* font = nullptr;
    CFont* spacelessFont = nullptr;
    CFont* missingFont = nullptr;
    const float colour[4] = {0.2f, 0.3f, 0.4f, 0.5f};
};

TEST_F(FontLayout, IconBetweenWordsComesFromTheExtraSymbols)
{
    // A, space, icon 133 (row 0, column 3), space, W; at scale 2.
    draw("A \x85 W", font, 2.0f);
    // Five characters give three quads, because a real space only moves the pen; W is therefore
    // quad 2.
    ASSERT_EQ(fonts.getBuffer().getCount(), 3);
    const paGlyphQuad& icon = quad(1);
    EXPECT_EQ(icon.texture, fonts.getExtraSymbols());
    EXPECT_FLOAT_EQ(icon.colour[0], 1.0f);
    EXPECT_FLOAT_EQ(icon.colour[1], 1.0f);
    EXPECT_FLOAT_EQ(icon.colour[2], 1.0f);
    EXPECT_FLOAT_EQ(icon.colour[3], 0.5f) << "the text's alpha";
    EXPECT_FLOAT_EQ(icon.s0, 0.75f);
    EXPECT_FLOAT_EQ(icon.s1, 1.0f);
    EXPECT_FLOAT_EQ(icon.t0, 1.0f);
    EXPECT_FLOAT_EQ(icon.t1, 0.75f);
    const float pen = 0.1f + (20.0f + 10.0f) * 2.0f / kW; // after "A "
    EXPECT_FLOAT_EQ(icon.x0, pen - 4.0f * 2.0f / kW);
    EXPECT_FLOAT_EQ(icon.x1, icon.x0 + 36.0f * 2.0f / kW);
    // At scale 2 the pen's 0.5 goes up by 60 / 720 to 0.416667, and the icon's top is 54 / 720
    // above that. y grows downwards, so going up subtracts.
    const float base = 0.5f - kBaseLine * 2.0f / kH;
    EXPECT_FLOAT_EQ(icon.y0, base - 27.0f * 2.0f / kH);
    EXPECT_FLOAT_EQ(icon.y1, icon.y0 + 36.0f * 2.0f / kH);
    // The icon advances 30 scaled pixels, then the space 10.
    EXPECT_FLOAT_EQ(quad(2).x0, pen + (30.0f + 10.0f) * 2.0f / kW);
    EXPECT_EQ(quad(2).texture, font->getTexture());
    EXPECT_FLOAT_EQ(quad(2).colour[0], 0.2f);
}

TEST_F(FontLayout, GlyphQuadsFollowTheTable)
{
    draw("A\nB", font);
    ASSERT_EQ(fonts.getBuffer().getCount(), 2);
    const float base = 0.5f - kBaseLine / kH;
    EXPECT_FLOAT_EQ(quad(0).x0, 0.1f + 1.0f / kW);
    EXPECT_FLOAT_EQ(quad(0).x1, quad(0).x0 + 20.0f / kW);
    EXPECT_FLOAT_EQ(quad(0).y0, base - 28.0f / kH);
    EXPECT_FLOAT_EQ(quad(0).y1, quad(0).y0 + 30.0f / kH);
    EXPECT_FLOAT_EQ(quad(0).t1, 0.75f);
    EXPECT_FLOAT_EQ(quad(1).x0, 0.1f + 2.0f / kW) << "the line break returns the pen";
    EXPECT_FLOAT_EQ(quad(1).y0, base + kLineHeight / kH - 28.0f / kH);
    fonts.getBuffer().clear();
    // flipY turns every quad over.
    draw("A", font, 1.0f, true);
    // Flipping maps y to 1 - y and leaves y0 and y1 in their roles: A's top at 0.419444 becomes
    // 0.580556, so y0 is now the larger of the two.
    EXPECT_FLOAT_EQ(fonts.getBuffer()[0].y0, 1.0f - (base - 28.0f / kH));
    EXPECT_FLOAT_EQ(fonts.getBuffer()[0].y1, 1.0f - (base + 2.0f / kH));
}

TEST_F(FontLayout, MissingAndMalformedCharactersAreSpaces)
{
    const struct {
        // Splitting the literals ends the hex escape: in one piece, the A would be read as a third
        // hex digit.
        const char* text;
        bool spaceless;
        float widthPixels;
        int quads;
        float lastX0Pixels; // the last quad's left edge from the pen start
    } rows[] = {
        {"AZA", false, 50, 3, 31},                   // Z: the space glyph, drawn and measured
        {"\xC3" "A", false, 30, 2, 11},              // cut sequence: U+FFFD, then A
        {"\xc3\xa9" "A", false, 36, 2, 17},          // é is in the table
        {"A B", true, 42, 2, 22},          // no space glyph: the space advances 0
        {"AZB", true, 42, 2, 22},          // nor does a code the table lacks
    };
    for (const auto& row : rows) {
        fonts.getBuffer().clear();
        CFont* with = row.spaceless ? spacelessFont : font;
        const paTextMetrics m = fonts.measureText(row.text, 0.0f, 0.0f, 1.0f, 1.0f, with, true);
        EXPECT_FLOAT_EQ(m.width * kW, row.widthPixels) << row.text;
        draw(row.text, with);
        // A space glyph that stands in for another character does make a quad, unlike a real
        // space, so AZA gives three.
        ASSERT_EQ(fonts.getBuffer().getCount(), row.quads) << row.text;
        EXPECT_NEAR((quad(row.quads - 1).x0 - 0.1f) * kW, row.lastX0Pixels, 1e-3) << row.text;
    }
}

// Width is that of the widest line, height the number of lines times 40: in "AB\nW" the lines are
// 20 + 22 = 42 and 30 wide, which gives 42 by 80.
TEST_F(FontLayout, MeasuringTakesTheWidestLineAndEveryLine)
{
    const struct {
        const char* text;
        float scale;
        float widthPixels, heightPixels;
    } rows[] = {
        {"AB\nW", 1.0f, 42, 80},  // the wider line
        {"W\nAB", 1.0f, 42, 80},
        {"A\n", 1.0f, 20, 80},    // the empty last line counts
        {"", 1.0f, 0, 40},
        {"AB", 2.0f, 84, 80},
        {"\x84" "A", 1.0f, 50, 40}, // icons advance 30
    };
    for (const auto& row : rows) {
        const paTextMetrics m = fonts.measureText(row.text, 0.25f, 0.5f, row.scale, row.scale, font, true);
        EXPECT_FLOAT_EQ(m.width * kW, row.widthPixels) << row.text;
        EXPECT_FLOAT_EQ(m.height * kH, row.heightPixels) << row.text;
        // measureText scales the position as well as the size: the row with scale 2 turns 0.25
        // into 0.5, whereas renderText at scale 2 leaves the pen start where it was given.
        EXPECT_FLOAT_EQ(m.x, 0.25f * row.scale) << row.text;
        EXPECT_FLOAT_EQ(m.y, 0.5f * row.scale - kBaseLine * row.scale / kH) << row.text;
    }
    font->defaultScale = 0.5f;
    EXPECT_FLOAT_EQ(fonts.measureText("AB", 0, 0, 1, 1, font, true).width * kW, 21.0f) << "the font's own scale";
    font->defaultScale = 1.0f;
}

// Characters fit while the running width stays below the limit, and a cut text keeps one fewer
// than fit, plus the dots. In "ABWa" the widths run 20, 42, 72: at 73 three fit and AB stays, at
// 72 only two fit and A stays.
TEST_F(FontLayout, TrimmingKeepsOneFewerThanFit)
{
    const struct {
        const char* text;
        float maxPixels;
        const char* expected;
    } rows[] = {
        {"ABWa", 200, "ABWa"},   // fits: unchanged
        {"ABWa", 50, "A..."},    // A and B fit, W passes: one fewer than fit
        {"ABWa", 72, "A..."},    // reaching the width counts as passing it
        {"ABWa", 73, "AB..."},
        {"A", 5, "..."},
        {"AB\nA", 200, "AB..."}, // only the first line is counted
    };
    for (const auto& row : rows) {
        const paString out = fonts.trimString(row.text, row.maxPixels / kW, font, 1.0f, true);
        EXPECT_STREQ(out.c_str(), row.expected) << row.text << " in " << row.maxPixels;
    }
    // 400 As take 8000 pixels against 6000 allowed, so a cut is due; the result must also stay
    // within kTrimBytes - 1 characters, whatever the width would admit.
    const std::string longText(400, 'A');
    const paString cut = fonts.trimString(longText.c_str(), 6000.0f / kW, font, 1.0f, true);
    EXPECT_LE(cut.length(), CFontRenderer::kTrimBytes - 1);
    EXPECT_TRUE(cut.endsWith("..."));
}

// The widths in "AB WA" run 20, 42, 52, 82, so W passes 60 and the break goes after the space
// before it. In "A A A" the space itself passes 25 and still stays on its line.
TEST_F(FontLayout, WrappingBreaksAfterSpaces)
{
    const struct {
        const char* text;
        float maxPixels;
        const char* expected;
    } rows[] = {
        {"WWWWWWWW", 50, "WWWWWWWW"},      // one long word stays whole
        {"AB WA", 60, "AB \nWA"},          // the space stays at the end of the first line
        {"AB WA", 200, "AB WA"},
        {"AB\nAB WA", 60, "AB\nAB \nWA"},  // a line break restarts the width
        {"A A A", 25, "A \nA \nA"},
    };
    for (const auto& row : rows) {
        char* out = fonts.wrapText(row.text, int32_t(strlen(row.text)), row.maxPixels / kW, font, 1.0f, true);
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, row.expected) << row.text;
        // The wrapped text belongs to the caller, who gives it back with paFree and not delete.
        paFree(out);
    }
}

// Each "A " is 30 pixels wide against 25, so each gets a break, the last one included: 400 bytes
// grow to 600, and taking the breaks out must give the input back.
TEST_F(FontLayout, WrappingMakesRoomForEveryBreak)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "A ";
    char* out = fonts.wrapText(text.c_str(), int32_t(text.size()), 25.0f / kW, font, 1.0f, true);
    ASSERT_NE(out, nullptr);
    const std::string wrapped(out);
    paFree(out);
    EXPECT_EQ(std::count(wrapped.begin(), wrapped.end(), '\n'), 200);
    std::string unwrapped = wrapped;
    unwrapped.erase(std::remove(unwrapped.begin(), unwrapped.end(), '\n'), unwrapped.end());
    EXPECT_EQ(unwrapped, text);
}

// Filling the last slot does not flush; the flush waits for a glyph that finds no room. So 300
// glyphs into an empty buffer make one flush and leave 44.
TEST_F(FontLayout, FullBufferFlushesOnTheNextGlyph)
{
    const std::string a256(256, 'A');
    draw(a256.c_str(), font);
    EXPECT_EQ(fonts.getFlushCount(), 0);
    EXPECT_EQ(fonts.getBuffer().getCount(), 256);
    draw("A", font);
    EXPECT_EQ(fonts.getFlushCount(), 1) << "the 257th glyph flushed";
    EXPECT_EQ(fonts.getBuffer().getCount(), 1);
    fonts.flushBufferedQuads();
    const std::string a300(300, 'A');
    const int32_t before = fonts.getFlushCount();
    draw(a300.c_str(), font);
    EXPECT_EQ(fonts.getFlushCount() - before, 1);
    EXPECT_EQ(fonts.getBuffer().getCount(), 300 - 256);
    // A caller's buffer drops what does not fit.
    paGlyphQuadBuffer mine(4);
    fonts.renderTextInto(mine, "ABWaAB", 0, 0, 1, 1, 0, colour, font, true);
    EXPECT_EQ(mine.getCount(), 4);
}

// Without a glyph table the height is 0 as well, where an empty text in a loaded font still
// measures 40. Texts come back whole even at a limit of 0.001, which is 1.28 pixels.
TEST_F(FontLayout, UnusableFontsMeasureNothingAndDrawNothing)
{
    EXPECT_FALSE(missingFont->isLoaded());
    const paTextMetrics m = fonts.measureText("AB\nW", 0.5f, 0.5f, 1, 1, missingFont, true);
    EXPECT_EQ(m.width, 0.0f);
    EXPECT_EQ(m.height, 0.0f);
    EXPECT_EQ(m.x, 0.0f);
    draw("AB", missingFont);
    EXPECT_EQ(fonts.getBuffer().getCount(), 0);
    EXPECT_EQ(fonts.countFittingChars("AB", 1.0f, missingFont, 1, true), 0);
    EXPECT_STREQ(fonts.trimString("ABWWWW", 0.001f, missingFont, 1, true).c_str(), "ABWWWW");
    char* out = fonts.wrapText("AB WA", 5, 0.001f, missingFont, 1, true);
    EXPECT_STREQ(out, "AB WA");
    paFree(out);
}

} // namespace
