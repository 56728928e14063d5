// Colour swatches: rendering and display colours, ethnicity masks, the
// random colour choices and the reader's errors.
#include "tests/game/characters/appearance_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace tvtest;

// Two appends run on one swatch, the second adding to what the first left, so later expectations
// depend on both tables. Rendering colours scale a palette byte by the swatch's range and wrap the
// index; display colours do neither.
TEST_F(ColourSwatch, ColoursWrapAndDisplayPastTheEndIsMagenta)
{
    CCricketCharacterColourSwatch swatch;
    expectColour(swatch.range, 0.7f, 0.7f, 0.7f, 1.0f);
    ASSERT_EQ(appendSwatch(swatch, R"({{r = 255, g = 0, b = 128, a = 7},
        zero = {r = 0, g = 0, b = 0, a = 0}, one = {r = 1, g = 1, b = 1, a = 1}})"),
              "");
    ASSERT_EQ(swatch.colourCount(), 1);
    // The entry's a = 7 does not reach the result: alpha comes out as 1.0, matching the range's
    // alpha, while blue is 128 / 255 = 0.50196.
    expectColour(swatch.getColour(0), 1.0f, 0.0f, 0.50196f, 1.0f);
    expectColour(swatch.getColour(1), 1.0f, 0.0f, 0.50196f, 1.0f);
    expectColour(swatch.getDisplayableBaseColour(0), 1.0f, 0.0f, 128 / 255.0f, 1.0f);
    // With one entry, index 1 wraps to entry 0 in getColour but is past the end here, and gives
    // magenta.
    expectColour(swatch.getDisplayableBaseColour(1), 1.0f, 0.0f, 1.0f, 1.0f);
    expectColour(swatch.getDisplayableBaseColour(-1), 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_FALSE(swatch.hasEthnicitySpecificRandom());

    // Low 8 bits; "zero" without "r" is left alone; the range follows.
    ASSERT_EQ(appendSwatch(swatch, R"({{r = 257, g = -1, b = 0, a = 0}, {g = 9}, zero = {g = 5},
        one = {r = 0.5, g = 0.5, b = 0.5, a = 0.5}})"),
              "");
    ASSERT_EQ(swatch.colourCount(), 2) << "an entry without r is skipped";
    // 257 is 256 + 1 and keeps 1; -1 keeps 255.
    EXPECT_EQ(swatch.palette[1].r, 1);
    EXPECT_EQ(swatch.palette[1].g, 255);
    expectColour(swatch.range, 0.5f, 0.5f, 0.5f, 0.5f);
    // Index 3 wraps over two entries to entry 1, whose bytes 1, 255, 0 are scaled by the new range
    // of 0.5. The alpha is again the range's, not the entry's 0.
    expectColour(swatch.getColour(3), 0.5f / 255.0f, 0.5f, 0.0f, 0.5f);

    CCricketCharacterColourSwatch secondary;
    ASSERT_EQ(appendSwatch(secondary, R"({{r = 0, g = 255, b = 0, a = 0}})"), "");
    // Without a secondary swatch the base palette answers. The value is unchanged from before the
    // range was halved, so display colours are the plain bytes over 255.
    expectColour(swatch.getDisplayableSecondaryColour(0), 1.0f, 0.0f, 128 / 255.0f, 1.0f);
    swatch.secondary = &secondary;
    expectColour(swatch.getDisplayableSecondaryColour(0), 0.0f, 1.0f, 0.0f, 1.0f);
    // The index is checked against the secondary's single entry, not against the two of the swatch
    // that holds it.
    expectColour(swatch.getDisplayableSecondaryColour(1), 1.0f, 0.0f, 1.0f, 1.0f);
}

TEST_F(ColourSwatch, EthnicityMasksAndDraws)
{
    CCricketCharacterColourSwatch swatch;
    ASSERT_EQ(appendSwatch(swatch, R"({{r = 1, g = 0, b = 0, a = 0}, {r = 2, g = 0, b = 0, a = 0, asian = true},
        {r = 3, g = 0, b = 0, a = 0, african = false}, {r = 4, g = 0, b = 0, a = 0},
        {r = 5, g = 0, b = 0, a = 0, african = false, pakistani = false}})"),
              "");
    ASSERT_TRUE(swatch.hasEthnicitySpecificRandom());
    // Each false clears one bit of 255: african is bit 0 (254), and african with pakistani, bit 6,
    // leaves 255 - 1 - 64 = 190. A true clears nothing.
    EXPECT_EQ(std::vector<int32_t>(swatch.ethnicityMasks.begin(), swatch.ethnicityMasks.end()),
              (std::vector<int32_t>{255, 255, 254, 255, 190}));
    // The draw counts among the allowed entries only, and the bound is how many there are; index
    // is the palette entry that draw must land on.
    struct Case {
        int32_t ethnicity;
        int32_t draw;
        int32_t index;
        int32_t bound;
    };
    // For ethnicity 0 the allowed entries are 0, 1 and 3, so draw 2 steps over entry 2 and gives
    // index 3.
    const Case cases[] = {
        {0, 0, 0, 3}, {0, 1, 1, 3}, {0, 2, 3, 3}, // african: entries 0, 1 and 3
        {6, 3, 3, 4},                             // pakistani: all but entry 4
        {3, 4, 4, 5}, {7, 4, 4, 5},               // caucasian, and bit 7: every entry
    };
    for (const Case& c : cases) {
        // A fresh generator for each case, so that the bounds compared below hold just that case's
        // single draw.
        RecordingRandom random{{c.draw}, {}};
        EXPECT_EQ(swatch.randomEthnicityIndex(random, c.ethnicity), c.index) << c.ethnicity << " " << c.draw;
        EXPECT_EQ(random.bounds, std::vector<int32_t>{c.bound});
    }

    // The first restricted entry fills the masks before it with 255: 255,
    // 255, 254, and ethnicity 0 then draws among entries 0 and 1 only.
    CCricketCharacterColourSwatch three;
    ASSERT_EQ(appendSwatch(three, R"({{r = 1, g = 0, b = 0, a = 0}, {r = 2, g = 0, b = 0, a = 0},
        {r = 3, g = 0, b = 0, a = 0, african = false, asian = true}})"),
              "");
    EXPECT_EQ(std::vector<int32_t>(three.ethnicityMasks.begin(), three.ethnicityMasks.end()),
              (std::vector<int32_t>{255, 255, 254}));
    RecordingRandom random{{1}, {}};
    EXPECT_EQ(three.randomEthnicityIndex(random, 0), 1);
    EXPECT_EQ(random.bounds, std::vector<int32_t>{2});
}

// The restricted draw picks from restrictRandom entries starting at restrictRandomOffset. Masks,
// the ethnicity and the restricted flag together decide whether that window, the whole palette or
// the ethnicity's entries are drawn from.
TEST_F(ColourSwatch, RestrictedAndCombinedDraws)
{
    CCricketCharacterColourSwatch plain;
    ASSERT_EQ(appendSwatch(plain, R"({{r = 1, g = 0, b = 0, a = 0}, {r = 2, g = 0, b = 0, a = 0},
        {r = 3, g = 0, b = 0, a = 0}, {r = 4, g = 0, b = 0, a = 0}, restrictRandomOffset = 1, restrictRandom = 2})"),
              "");
    CCricketCharacterColourSwatch masked;
    ASSERT_EQ(appendSwatch(masked, R"({{r = 1, g = 0, b = 0, a = 0, indian = false}, {r = 2, g = 0, b = 0, a = 0},
        {r = 3, g = 0, b = 0, a = 0}, restrictRandomOffset = 2, restrictRandom = 1})"),
              "");
    struct Case {
        const char* name;
        const CCricketCharacterColourSwatch* swatch;
        int32_t ethnicity;
        bool restricted;
        int32_t draw;
        int32_t index;
        int32_t bound;
    };
    // In plain the window is entries 1 and 2, so draw 1 gives 1 + 1 = 2. In masked, ethnicity 4
    // loses entry 0 and draws among two, even with restricted set; ethnicity 9 has no mask bit and
    // falls to the window, entry 2 alone, even with restricted unset.
    const Case cases[] = {
        {"unrestricted", &plain, 255, false, 3, 3, 4},
        {"restricted", &plain, 255, true, 1, 2, 2},
        {"no masks: ethnicity ignored", &plain, 0, true, 0, 1, 2},
        {"masks, ethnicity 255: restricted", &masked, 255, true, 0, 2, 1},
        {"masks, ethnicity 255: unrestricted", &masked, 255, false, 0, 0, 3},
        {"masks and ethnicity", &masked, 4, true, 0, 1, 2},
        {"ethnicity past the bits: restricted", &masked, 9, false, 0, 2, 1},
    };
    for (const Case& c : cases) {
        RecordingRandom random{{c.draw}, {}};
        EXPECT_EQ(c.swatch->randomColourIndex(random, c.ethnicity, c.restricted), c.index) << c.name;
        EXPECT_EQ(random.bounds, std::vector<int32_t>{c.bound}) << c.name;
    }
    CCricketCharacterColourSwatch empty;
    RecordingRandom random;
    // The 0 names no entry here, so a caller cannot tell an empty palette from a draw of the first
    // colour by the result alone.
    EXPECT_EQ(empty.randomIndex(random), 0);
    EXPECT_TRUE(random.bounds.empty()) << "an empty palette draws nothing";
}

TEST_F(ColourSwatch, MalformedTablesAreLuaErrors)
{
    struct Case {
        const char* table;
        const char* error;
    };
    // Several tables put a good entry before the bad part, which would show up in the count if
    // entries were added as they are read. The string "1" is refused although Lua could convert
    // it. The last table's entries all lack r and would be skipped, yet the limit still counts
    // them.
    const Case cases[] = {
        {R"({{r = 1, g = 1, b = 1, a = 1}, 5})", "entry 2 must be a table"},
        {R"({{r = 1, g = 1, b = 1, a = 1}, {r = 1, g = 2, b = 3}})", "needs \"g\", \"b\" and \"a\""},
        {R"({{r = "1", g = 2, b = 3, a = 4}})", "\"r\" must be an integer"},
        {R"({{r = 1, g = 2, b = 3, a = 4, african = "no"}})", "\"african\" must be a boolean"},
        {R"({{r = 1, g = 1, b = 1, a = 1}, zero = {r = 1, g = 1, b = 1}})", "\"a\" needs a number"},
        {R"({{r = 1, g = 1, b = 1, a = 1}, one = 4})", "\"one\" must be a table"},
        {R"({{r = 1, g = 1, b = 1, a = 1}, restrictRandom = -1})", "\"restrictRandom\" must be a whole number"},
        {R"((function() local t = {} for i = 1, 65537 do t[i] = {} end return t end)())",
         "65537 entries, at most 65536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        CCricketCharacterColourSwatch swatch;
        // A colour already in place lets the count below show both that nothing was added and that
        // nothing was lost.
        ASSERT_EQ(appendSwatch(swatch, R"({{r = 9, g = 9, b = 9, a = 9}})"), "");
        const std::string error = appendSwatch(swatch, c.table);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(swatch.colourCount(), 1) << "an error adds nothing";
        // No table here gives a usable "one", so it must still hold its default.
        expectColour(swatch.one, 0.8f, 0.8f, 0.8f, 1.0f);
    }
}

} // namespace
