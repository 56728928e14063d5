// Bringing old appearance records up to date: each step's vectors as one
// table, a whole 0-to-7 chain on one hand-written record, and the range
// reader's errors.
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigConversion.h"
#include "game/characters/appearance/CBlendShapeRuleTable.h"
#include "tests/game/characters/appearance_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using namespace tvtest;
using Config = CCricketCharacterVisualConfig;

// Head byte positions of the fixture's rule table. Names the table lacks
// ("massatter_width", "head_width", "head_length", ...) resolve to byte 0.
constexpr int32_t kNeutral = 0, kEyeSpacing = 1, kEyeSize = 2;

// Conversion depends on two things outside the record: the blend shape rule table, which turns a
// name into a head byte, and the eye spacing range. This fixture sets both for each test, so the
// expected bytes can be worked out by hand.
class VisualConfigConvert : public AppearanceTest
{
protected:
    void SetUp() override
    {
        AppearanceTest::SetUp();
        // The order of this list fixes the head bytes 0, 1 and 2 that kNeutral, kEyeSpacing and
        // kEyeSize name; reordering it breaks the expected values.
        setData("rulesData", R"({{"neutral", {0, 1}}, {"eye_spacing", {0, 1}}, {"eye_size", {0, 1}}})");
        ASSERT_EQ(tvtest::runProtected(L, [&] { CBlendShapeRuleTable::instance().loadFromLua(L, fetch("rulesData")); }),
                  "");
        // Narrower than 0 to 1 so that the remap shows: byte 0 becomes 0.2 * 255 + 0.5 = 51.5,
        // stored as 51, and 255 becomes 204.
        setEyeSpacingRange(0.2f, 0.8f);
    }
    void TearDown() override
    {
        // The table and the range outlive the test, so leaving them set would change the results
        // of later ones.
        CBlendShapeRuleTable::instance().clear();
        setEyeSpacingRange(0.0f, 1.0f);
        AppearanceTest::TearDown();
    }
};

// A record as a loader leaves it before conversion: cleared, then a few
// fields read.
Config loadedRecord(uint8_t version)
{
    Config c;
    // Clearing after construction wipes the defaults, so a field that a case does not set is 0.
    // For a hat or beard that means entry 0, not none, which is 255.
    std::memset(&c, 0, sizeof c);
    c.common.version = version;
    // Built-in type: the face-shape step leaves it, so other steps' weights
    // show alone.
    c.common.ethnicity = 7;
    return c;
}

// One conversion case. The two callbacks are plain function pointers, so the lambdas in the table
// cannot capture anything.
struct StepCase {
    const char* what;
    uint8_t version;
    void (*prepare)(Config&);
    void (*expect)(const Config&);
};

// A record of version n runs step n + 1 and each later one up to 7, so a row for an early step
// also passes through the rest. The checks therefore look at the fields under test and not at the
// whole record; the lens rows start at 6 to run the last step alone.
const StepCase kStepCases[] = {
    {"version 7 is left alone", 7, [](Config& c) { c.common.beard.option = 4; c.common.hair.setStoredValue(255); },
     [](const Config& c) {
         EXPECT_EQ(c.common.beard.option, 4);
         EXPECT_EQ(c.common.hair.storedValue(), 255);
         EXPECT_EQ(c.common.version, 7);
     }},
    {"version 9 is left alone", 9, [](Config& c) { c.common.hair.setStoredValue(255); },
     [](const Config& c) {
         EXPECT_EQ(c.common.hair.storedValue(), 255);
         EXPECT_EQ(c.common.version, 9);
     }},
    {"version 5 runs the face and lens steps only", 5,
     [](Config& c) {
         // Eye size drops by 35% of 255 for ethnicity 5: 128 - 89.25 = 38.75, stored as 38. The
         // lens becomes 128 * 0.4 + 0.5 = 51.7, stored as 51. Hair and beard hold values that
         // earlier steps would rewrite, so finding them unchanged shows those steps were skipped.
         c.common.ethnicity = 5;
         c.headBlendShapes.weights[kEyeSize] = 128;
         c.common.hair.setStoredValue(255);
         c.common.beard.option = 4;
         c.fieldingKit.eyewear.option = 4;
         c.fieldingKit.lensTransparency = 128;
     },
     [](const Config& c) {
         EXPECT_EQ(c.headBlendShapes.weights[kEyeSize], 38);
         EXPECT_EQ(c.common.hair.storedValue(), 255) << "the hair step lies before version 5";
         EXPECT_EQ(c.common.beard.option, 4);
         EXPECT_EQ(c.fieldingKit.lensTransparency, 51);
         EXPECT_EQ(c.common.version, 7);
     }},
    {"eye spacing 0 maps onto the range's minimum", 0, [](Config& c) { c.headBlendShapes.weights[kEyeSpacing] = 0; },
     [](const Config& c) { EXPECT_EQ(c.headBlendShapes.weights[kEyeSpacing], 51); }},
    {"eye spacing 255 maps onto the range's maximum", 0,
     [](Config& c) { c.headBlendShapes.weights[kEyeSpacing] = 255; },
     [](const Config& c) { EXPECT_EQ(c.headBlendShapes.weights[kEyeSpacing], 204); }},
    {"hair colour 1 of 6 and body-hair colour 200", 1,
     [](Config& c) {
         c.common.hair.colours[0] = 6;
         c.skinOptions.bodyhairColour = 200;
     },
     [](const Config& c) {
         EXPECT_EQ(c.common.hair.colours[0], 67);
         EXPECT_EQ(c.skinOptions.bodyhairColour, 0);
     }},
    {"colours at and past the tables' ends", 1,
     [](Config& c) {
         // Two rules for an index past a table's end meet here. Hair and beard colours take the
         // last entry, 14; the skin options go to 0, as index 8 does while 7 still maps to 17. The
         // three colour channels have a table each, so 255 gives 8 in channel 0 while 15 gives 27
         // in channel 2.
         c.common.hair.colours[1] = 14;
         c.common.beard.colours[2] = 15;
         c.common.beard.colours[0] = 255;
         c.skinOptions.eyebrowColour = 8;
         c.skinOptions.stubbleColour = 7;
     },
     [](const Config& c) {
         EXPECT_EQ(c.common.hair.colours[1], 27);
         EXPECT_EQ(c.common.beard.colours[2], 27) << "15 and more take the last entry";
         EXPECT_EQ(c.common.beard.colours[0], 8);
         EXPECT_EQ(c.skinOptions.eyebrowColour, 0);
         EXPECT_EQ(c.skinOptions.stubbleColour, 17);
     }},
    {"old beard 4: chin 0 and tache 10", 2,
     [](Config& c) {
         c.common.beard.option = 4;
         c.common.beard.colours[0] = 9;
         c.common.beard.colours[2] = 11;
     },
     [](const Config& c) {
         EXPECT_EQ(c.common.beard.option, 255);
         EXPECT_EQ(c.common.chin, 0);
         EXPECT_EQ(c.common.tache, 10);
         EXPECT_EQ(c.common.chops, 255);
         EXPECT_EQ(c.common.beard.colours[0], 9) << "the beard's colours survive";
         EXPECT_EQ(c.common.beard.colours[2], 11);
         // The split also writes head bytes 62 and 63, which were 0 in the cleared record.
         EXPECT_EQ(c.headBlendShapes.weights[62], 128);
         EXPECT_EQ(c.headBlendShapes.weights[63], 255);
     }},
    {"old beard 52: chin 9, tache 4, chops 1", 2, [](Config& c) { c.common.beard.option = 52; },
     [](const Config& c) {
         EXPECT_EQ(c.common.beard.option, 255);
         EXPECT_EQ(c.common.chin, 9);
         EXPECT_EQ(c.common.tache, 4);
         EXPECT_EQ(c.common.chops, 1);
     }},
    {"old beard 200: all none", 2, [](Config& c) { c.common.beard.option = 200; },
     [](const Config& c) {
         EXPECT_EQ(c.common.beard.option, 255);
         EXPECT_EQ(c.common.chin, 255);
         EXPECT_EQ(c.common.tache, 255);
         EXPECT_EQ(c.common.chops, 255);
     }},
    {"hair 255 is none", 3, [](Config& c) { c.common.hair.setStoredValue(255); },
     [](const Config& c) { EXPECT_EQ(c.common.hair.storedValue(), 0); }},
    {"hair 0 is entry 0", 3, [](Config& c) { c.common.hair.setStoredValue(0); },
     [](const Config& c) { EXPECT_EQ(c.common.hair.storedValue(), 1); }},
    {"hat 7 keeps its own hat", 4, [](Config& c) { c.common.hat.option = 7; },
     [](const Config& c) {
         // Bit 0 stands for the hat. With it clear the byte is 254, so the hat's model and colour
         // are the player's own while the other items follow the team.
         EXPECT_EQ(c.useTeamModel.bits, 254);
         EXPECT_EQ(c.useTeamColour.bits, 254);
     }},
    {"hat 3 follows the team", 4, [](Config& c) { c.common.hat.option = 3; },
     [](const Config& c) {
         EXPECT_EQ(c.useTeamModel.bits, 255);
         EXPECT_EQ(c.useTeamColour.bits, 255);
     }},
    {"ethnicity 5, eye size 50 falls below 0", 5,
     [](Config& c) {
         c.common.ethnicity = 5;
         // 50 - 89.25 is negative and is held at 0 instead of wrapping round to a high weight.
         c.headBlendShapes.weights[kEyeSize] = 50;
     },
     [](const Config& c) { EXPECT_EQ(c.headBlendShapes.weights[kEyeSize], 0); }},
    {"ethnicity 3 shifts names the table lacks on byte 0, truncating each time", 5,
     [](Config& c) {
         c.common.ethnicity = 3;
         // Truncating each time matters: the six shifts add up to +91%, and 10 + 232.05 in one go
         // would give 242, not 238.
         c.headBlendShapes.weights[kNeutral] = 10;
     },
     // head_length +21%, mandible_width +18, nose_length +32, mouth_height
     // -35, mouth_width +30, ear_length +25: 10 + 53.55 = 63, + 45.9 = 108,
     // + 81.6 = 189, - 89.25 = 99, + 76.5 = 175, + 63.75 = 238.
     [](const Config& c) { EXPECT_EQ(c.headBlendShapes.weights[kNeutral], 238); }},
    {"eyewear 4 tints the lens", 6,
     [](Config& c) {
         c.fieldingKit.eyewear.option = 4;
         c.fieldingKit.lensTransparency = 128;
         // Each kit has its own lens and both are converted: with eyewear 16 the full 255 becomes
         // 255 * 0.4 + 0.5 = 102.5, stored as 102.
         c.battingKit.eyewear.option = 16;
         c.battingKit.lensTransparency = 255;
     },
     [](const Config& c) {
         EXPECT_EQ(c.fieldingKit.lensTransparency, 51);
         EXPECT_EQ(c.battingKit.lensTransparency, 102);
     }},
    {"eyewear 5 and 17 leave the lens", 6,
     [](Config& c) {
         c.fieldingKit.eyewear.option = 5;
         c.fieldingKit.lensTransparency = 128;
         c.battingKit.eyewear.option = 17;
         c.battingKit.lensTransparency = 128;
     },
     [](const Config& c) {
         EXPECT_EQ(c.fieldingKit.lensTransparency, 128);
         EXPECT_EQ(c.battingKit.lensTransparency, 128);
     }},
};

TEST_F(VisualConfigConvert, Steps)
{
    for (const StepCase& row : kStepCases) {
        SCOPED_TRACE(row.what);
        Config c = loadedRecord(row.version);
        row.prepare(c);
        convertVisualConfig(c);
        row.expect(c);
        // Rows at version 7 or above check the version themselves, since conversion must not lower
        // 9 to 7.
        if (row.version < Config::kCurrentVersion)
            EXPECT_EQ(c.common.version, Config::kCurrentVersion);
    }
}

// The facial-hair split, row by row of the old beard values.
TEST_F(VisualConfigConvert, OldBeardTable)
{
    struct Row {
        uint8_t old, beard, chin, tache, chops;
    };
    constexpr uint8_t N = 255;
    // Values 0 and 2 stay whole beards and 129 becomes beard 3; the others here split into parts
    // or, from 131 on, into nothing. The record starts with chin, tache and chops at 0, so an
    // expected 255 shows that the step writes none into the parts a beard lacks.
    const Row rows[] = {
        {0, 0, N, N, N},    {2, 2, N, N, N},    {3, N, 0, 9, N},    {5, N, 2, 10, N},   {6, N, 0, N, N},
        {11, N, 5, N, N},   {12, N, 11, N, N},  {14, N, 13, N, N},  {15, N, 7, N, N},   {16, N, 8, N, N},
        {17, N, 10, N, N},  {18, N, N, N, 1},   {19, N, N, N, 0},   {20, N, N, 0, N},   {21, N, N, 0, 1},
        {22, N, N, 0, 0},   {24, N, 14, 7, N},  {25, N, N, 1, 0},   {37, N, N, 5, 0},   {38, N, 9, 0, N},
        {51, N, 9, 4, 1},   {53, N, 9, 5, N},   {55, N, 9, 5, 0},   {56, N, 8, 0, N},   {73, N, 8, 5, 0},
        {74, N, 4, 0, N},   {85, N, 4, 3, 0},   {86, N, 15, 4, N},  {88, N, 15, 4, 0},  {89, N, 4, 5, N},
        {92, N, 10, 0, N},  {109, N, 10, 5, 0}, {110, N, 5, 0, N},  {121, N, 5, 3, 0},  {122, N, 5, 5, N},
        {124, N, 5, 5, 0},  {125, N, 12, 0, N}, {127, N, 12, 3, N}, {128, N, 12, 5, N}, {129, 3, N, N, N},
        {130, N, N, N, 2},  {131, N, N, N, N},  {254, N, N, N, N},  {255, N, N, N, N},
    };
    for (const Row& row : rows) {
        Config c = loadedRecord(2);
        c.common.beard.option = row.old;
        convertVisualConfig(c);
        // Cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(c.common.beard.option, row.beard) << "old beard " << int(row.old);
        EXPECT_EQ(c.common.chin, row.chin) << "old beard " << int(row.old);
        EXPECT_EQ(c.common.tache, row.tache) << "old beard " << int(row.old);
        EXPECT_EQ(c.common.chops, row.chops) << "old beard " << int(row.old);
    }
}

// Runs the seven steps on one record, where a later step works on what an earlier one left. Eye
// spacing depends on that order: 100 becomes 111 in step 1 and 133 in step 6, while the shift
// first and the remap second would give 122 and then 124.
TEST_F(VisualConfigConvert, WholeChainFromVersionZero)
{
    Config c;
    std::memset(&c, 0, sizeof c);
    c.common.ethnicity = 1;
    c.common.beard.option = 52;
    c.common.beard.colours[0] = 6;
    c.common.beard.colours[1] = 3;
    c.common.beard.colours[2] = 20;
    // 255 is the old none. After step 4 a stored 0 means none and 1 means entry 0, so this has to
    // become 0.
    c.common.hair.setStoredValue(255);
    c.common.hair.colours[0] = 6;
    c.common.hair.colours[1] = 0;
    c.common.hair.colours[2] = 14;
    c.common.hat.option = 7;
    c.skinOptions.bodyhairColour = 200;
    c.skinOptions.eyebrowColour = 3;
    c.skinOptions.stubbleColour = 8;
    c.headBlendShapes.weights[kNeutral] = 100;
    c.headBlendShapes.weights[kEyeSpacing] = 100;
    c.headBlendShapes.weights[kEyeSize] = 200;
    c.fieldingKit.eyewear.option = 4;
    c.fieldingKit.lensTransparency = 128;
    c.battingKit.eyewear.option = 5;
    c.battingKit.lensTransparency = 128;
    // Shoes and freckles are fields that no step should touch; they must come through unchanged.
    c.common.shoes.option = 3;
    c.skinOptions.freckles = 77;

    // Starting from a copy means that a byte not listed below is expected to keep its value.
    Config expected = c;
    // 1: eye spacing (100 / 255 * 0.6 + 0.2) * 255 + 0.5 = 111.5.
    // 6 (ethnicity 1): +9% = 111 + 22.95 = 133.95.
    expected.headBlendShapes.weights[kEyeSpacing] = 133;
    // 6: eye size -50% = 200 - 127.5.
    expected.headBlendShapes.weights[kEyeSize] = 72;
    // 6: massatter_width, head_width and head_length are not in the table,
    // so byte 0 takes them in turn: 100 + 35.7, 135 - 56.1, 78 + 38.25.
    expected.headBlendShapes.weights[kNeutral] = 116;
    // 2: hair {6, 0, 14} and beard {6, 3, 20 -> 14} through the three tables.
    expected.common.hair.colours[0] = 67;
    // Hair and beard share the table of a channel: 6 in channel 0 gives 67 for both, and 14 in
    // channel 2 gives 27 for both.
    expected.common.hair.colours[1] = 1;
    expected.common.hair.colours[2] = 27;
    expected.common.beard.colours[0] = 67;
    expected.common.beard.colours[1] = 68;
    expected.common.beard.colours[2] = 27;
    expected.skinOptions.bodyhairColour = 0;
    expected.skinOptions.eyebrowColour = 64;
    expected.skinOptions.stubbleColour = 0;
    // 3: old beard 52.
    expected.common.beard.option = 255;
    expected.common.chin = 9;
    expected.common.tache = 4;
    expected.common.chops = 1;
    expected.headBlendShapes.weights[62] = 128;
    expected.headBlendShapes.weights[63] = 255;
    // 4: no hair.
    expected.common.hair.setStoredValue(0);
    // 5: hat 7 keeps the player's own hat.
    expected.useTeamModel.bits = 254;
    expected.useTeamColour.bits = 254;
    // 7: 128 / 255 * 0.4 * 255 + 0.5 = 51.7 for eyewear 4; 5 is left.
    expected.fieldingKit.lensTransparency = 51;
    expected.common.version = 7;

    convertVisualConfig(c);
    // Compared byte by byte so that a failure names the offset.
    for (int32_t i = 0; i < Config::kSize; ++i)
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&c)[i], reinterpret_cast<const uint8_t*>(&expected)[i])
            << "byte " << i;
}

TEST_F(VisualConfigConvert, RangeFromLuaNeedsBothNumbers)
{
    struct Case {
        const char* table;
        const char* error;
    };
    // The second row has a good minimum and a bad maximum. Had that minimum been stored before the
    // maximum was read, the check after the loop would see 0.1 * 255 + 0.5 = 26 and not 51, so
    // neither value may be kept unless both are numbers.
    const Case cases[] = {
        {"{eyeSpacingMaximumBecomes = 0.9}", "\"eyeSpacingMinimumBecomes\" must be a number, not a nil"},
        {"{eyeSpacingMinimumBecomes = 0.1, eyeSpacingMaximumBecomes = 'x'}",
         "\"eyeSpacingMaximumBecomes\" must be a number, not a string"},
        {"7", "table expected"},
    };
    for (const Case& c : cases) {
        setData("patch", c.table);
        const std::string error = tvtest::runProtected(L, [&] { setEyeSpacingRange(L, fetch("patch")); });
        EXPECT_NE(error.find(c.error), std::string::npos) << c.table << " gave: " << error;
    }
    // The failed reads left the fixture's range: 0 still becomes 51.
    Config c = loadedRecord(0);
    convertVisualConfig(c);
    EXPECT_EQ(c.headBlendShapes.weights[kEyeSpacing], 51);

    setData("patch", "{eyeSpacingMinimumBecomes = 0.5, eyeSpacingMaximumBecomes = 1}");
    ASSERT_EQ(tvtest::runProtected(L, [&] { setEyeSpacingRange(L, fetch("patch")); }), "");
    // A new record is needed: the first one is now at version 7 and would be left alone.
    c = loadedRecord(0);
    convertVisualConfig(c);
    EXPECT_EQ(c.headBlendShapes.weights[kEyeSpacing], 128) << "0.5 * 255 + 0.5";
}

} // namespace
