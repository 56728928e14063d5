// A whole random appearance: the fixed order of its draws (the bounds asked
// for, one by one), where each draw lands, and the invariants every seed
// keeps.
#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigConversion.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigRandom.h"
#include "tests/game/characters/appearance_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using namespace tvtest;
using Config = CCricketCharacterVisualConfig;

// Handed to each randomisation below. With nothing locked, the expected bounds follow from the
// catalogue's own counts, such as 3 for two hats plus none.
constexpr uint32_t kAll = CCricketCharacterModelSlotMap::kEverythingUnlocked;

// Builds its catalogue in Lua by overriding parts of catalogueData(). The bounds in the cases
// below follow from these counts, so adding an item or a swatch here means changing drawScript and
// the scripted draws of LankinessMirrorsEveryBuild as well.
class RandomizeConfig : public CatalogueTest
{
protected:
    // The base set-up has to come first, because the script below already runs on L.
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // Nine ethnicities (two built-in types), beards and hats coloured
        // from three swatches, an iris colour only the fourth group may
        // draw, and a helmet that is one item.
        ASSERT_EQ(tvtest::runLua(L, R"(
            local data = catalogueData()
            data.eyebrow_shapes = {count = 4}
            data.colourSwatches.hatMain = {{r = 1, g = 1, b = 1, a = 0}, {r = 2, g = 2, b = 2, a = 0},
                {r = 3, g = 3, b = 3, a = 0}}
            data.colourSwatches.iris = {{r = 0, g = 0, b = 200, a = 0, caucasian = false},
                {r = 90, g = 60, b = 20, a = 0, caucasian = false}, {r = 9, g = 9, b = 9, a = 0}}
            data.ethnicity = {basePath = "eth", items = {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8"}}
            data.beards = {basePath = "beards", colourSwatch = {r = "hairRoot", g = "hairMid", b = "hairTip",
                a = "alphaUnused"}, items = {"b0", "b1"}}
            data.hats = {basePath = "hats", colourSwatch = {r = "hatMain", g = "hatMain", b = "hatMain",
                a = "alphaUnused"}, item_setup = {{guid = 0, name = "cap", variants = 3}, {guid = 1, name = "floppy"}}}
            cat = CCricketCharacterAssetMap()
            cat:append(data)
        )"),
                  "");
        // Popping the stack slot does not endanger the pointer: the Lua global "cat" still refers
        // to the object, which keeps it from being collected.
        lua_getglobal(L, "cat");
        cat = static_cast<CCricketCharacterAssetMap*>(luaToClassInstance(L, &g_CCricketCharacterAssetMapClassInfo, -1));
        lua_pop(L, 1);
        ASSERT_NE(cat, nullptr);
    }
    // Borrowed from the Lua state, so it must not be deleted here or used once that state is
    // closed.
    const CCricketCharacterAssetMap* cat = nullptr;
};

// The bounds a whole randomisation asks for on the test catalogue, with the
// draws that land where the cases below expect.
struct Step {
    // The exclusive upper limit the code under test is expected to ask for.
    int32_t bound;
    // The value handed back for that request; it has to lie in 0..bound-1 to be something a real
    // generator could give.
    int32_t draw;
};

// Lists 45 requests in order. The parameters cover what differs between the cases: the first
// ethnicity draw steers the colours, the second is the one stored, and the iris bound depends on
// the first. Optional categories ask for their item count plus one, the last value meaning none:
// two beards give bound 3, and the single helmet gives bound 2, where 1 is none.
std::vector<Step> drawScript(int32_t colourEthnicityDraw, int32_t ethnicityDraw, int32_t irisBound, int32_t irisDraw)
{
    std::vector<Step> s = {
        {9, colourEthnicityDraw}, {9, ethnicityDraw},
        {3, 1}, {1, 0}, {3, 2}, {2, 1},                 // beard b1, its three colours
        {3, 0}, {1, 0}, {3, 1}, {2, 0},                 // hair h01 (stored 1), its colours
        {3, 0}, {3, 2}, {3, 0}, {3, 1}, {3, 2}, {3, 2}, // hat cap, variant 2, colours 0 1 2 2
        {2, 1},                                         // helmet none: no variant, no swatch
        {128, 100},                                     // build 228
        {102, 0}, {102, 101}, {102, 50}, {102, 7},      // hands, head, forehead length, width
        {128, 5}, {128, 127},                           // the two rules' weights
        {2, 1}, {2, 0}, {2, 1},                         // bowler, fielder, keeper
        {2, 1}, {2, 0}, {2, 1}, {2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 1}, // team bits: 0x85
        {1, 0}, {2, 1},                                 // bat and gear sponsors
        {4, 3}, {1, 0}, {irisBound, irisDraw}, {1, 0}, {2, 1}, {1, 0}, {3, 2}, // skin
        {2, 1},                                         // hair preset 1
    };
    return s;
}

TEST_F(RandomizeConfig, DrawOrder)
{
    // The script holds two weight draws, one per rule. With another count every later step would
    // be out of line, so the case stops here instead of reporting a string of misleading
    // mismatches.
    ASSERT_EQ(cat->blendShapeRuleTable->getCount(), 2);
    struct Case {
        const char* why;
        int32_t colourEthnicityDraw, ethnicityDraw, irisBound, irisDraw;
        uint8_t ethnicity, iris;
    };
    // The iris draw indexes the colours that suit the group, not the whole swatch. In the first
    // case just the third colour is left, so draw 0 of bound 1 stores index 2; in the second all
    // three remain and draw 1 stores 1.
    const Case cases[] = {
        {"a built-in type colours as group 3: one iris colour suits it", 7, 8, 1, 0, 8, 2},
        {"group 0 draws among every iris colour", 0, 4, 3, 1, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<Step> script = drawScript(c.colourEthnicityDraw, c.ethnicityDraw, c.irisBound, c.irisDraw);
        RecordingRandom random;
        std::vector<int32_t> bounds;
        // Splits the script in two: the draws are fed in, the bounds are kept aside to compare
        // with what was asked.
        for (const Step& s : script) {
            random.draws.push_back(s.draw);
            bounds.push_back(s.bound);
        }
        Config config;
        // Values unlike the defaults (chin 255, lens 128, version 0), so that a reset of these
        // fields would show as well as a random choice.
        config.common.chin = 4;
        config.battingKit.lensTransparency = 9;
        config.common.hairPreset.index = 1;
        config.common.version = 5;
        randomizeCharacterVisualConfig(config, *cat, random, kAll);
        // Comparing the whole list catches a missing, extra or moved request, which single field
        // checks could miss when the draws happen to agree.
        EXPECT_EQ(random.bounds, bounds);

        const CCricketCharacterVisualConfigCommon& common = config.common;
        EXPECT_EQ(common.ethnicity, c.ethnicity);
        EXPECT_EQ(common.beard.option, 1);
        // Hair is stored one higher than its entry, because 0 stands for none: draw 0 is entry 0
        // and is stored as 1.
        EXPECT_EQ(common.hair.storedValue(), 1);
        EXPECT_EQ(common.hat.option, 0);
        EXPECT_EQ(common.hat.variant, 2);
        EXPECT_EQ(std::vector<int>(common.hat.colours, common.hat.colours + 4), (std::vector<int>{0, 1, 2, 2}));
        EXPECT_EQ(common.helmet.option, 255);
        // With no helmet chosen the script has no colour draws for it, so its colours stay at
        // their default 0.
        EXPECT_EQ(std::vector<int>(common.helmet.colours, common.helmet.colours + 4), (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(common.armGuards.option, 0) << "an empty category gives item 0 without a draw";
        // Build is 128 plus the draw, here 128 + 100.
        EXPECT_EQ(common.bodyShape.chest, 228);
        // Lankiness takes no draw of its own; it is 255 minus the build, 255 - 228 = 27.
        EXPECT_EQ(common.bodyShape.lankiness, 27);
        // The four proportions are 77 plus their draw: 0, 101, 50 and 7 give 77, 178, 127 and 84.
        EXPECT_EQ(common.bodyShape.hands, 77);
        EXPECT_EQ(common.bodyShape.head, 178);
        EXPECT_EQ(common.bodyShape.foreheadLength, 127);
        EXPECT_EQ(common.bodyShape.foreheadWidth, 84);
        // A rule's weight is 64 plus its draw: 64 + 5 = 69 and 64 + 127 = 191.
        EXPECT_EQ(config.headBlendShapes.weights[0], 69);
        EXPECT_EQ(config.headBlendShapes.weights[1], 191);
        // A new record starts with 128 and 255 in these last two weights, so zeros show that the
        // randomisation clears them.
        EXPECT_EQ(config.headBlendShapes.weights[62], 0);
        EXPECT_EQ(config.headBlendShapes.weights[63], 0);
        EXPECT_EQ(config.bowlerOptions.bits, 1);
        EXPECT_EQ(config.fielderOptions.bits, 0);
        EXPECT_EQ(config.keeperOptions.bits, 1);
        // The first of the eight draws is the lowest bit: 1, 0, 1, 0, 0, 0, 0, 1 sets bits 0, 2
        // and 7, or 1 + 4 + 128 = 0x85.
        EXPECT_EQ(config.useTeamModel.bits, 0x85);
        // The same eight draws serve the colours too; there is no second set in the script.
        EXPECT_EQ(config.useTeamColour.bits, 0x85);
        EXPECT_EQ(config.sponsorshipOptions.equipment, 1);
        const CCricketCharacterSkinOptions& skin = config.skinOptions;
        EXPECT_EQ(skin.eyebrowShape, 3);
        EXPECT_EQ(skin.irisColour, c.iris);
        EXPECT_EQ(skin.skinTone, 1);
        EXPECT_EQ(skin.baseVariation, 2);
        EXPECT_EQ(skin.eyebrowHeight, 0);
        EXPECT_EQ(skin.bodyhairOpacity, 0);
        // Preset 1 is {root 1, mid 0, tip 0, brow 1} (0-based): hair and
        // beard alike, the drawn colours overwritten.
        EXPECT_EQ(std::vector<int>(common.hair.colours, common.hair.colours + 3), (std::vector<int>{1, 0, 0}));
        EXPECT_EQ(std::vector<int>(common.beard.colours, common.beard.colours + 3), (std::vector<int>{1, 0, 0}));
        EXPECT_EQ(skin.bodyhairColour, 1);
        // Not chosen by the randomisation.
        EXPECT_EQ(common.chin, 4);
        EXPECT_EQ(common.tache, 255);
        EXPECT_EQ(config.battingKit.lensTransparency, 9);
        EXPECT_EQ(common.hairPreset.index, 1);
        EXPECT_EQ(common.beardPreset.index, 255);
        EXPECT_EQ(common.version, 5);
    }
}

TEST_F(RandomizeConfig, EverySeedKeepsTheInvariants)
{
    for (int32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        // Two generators with one seed, each filling its own record, so any dependence on
        // something other than the generator and the catalogue can show up as a difference.
        Random a(seed), b(seed);
        Config x, y;
        randomizeCharacterVisualConfig(x, *cat, a, kAll);
        randomizeCharacterVisualConfig(y, *cat, b, kAll);
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "equal generator states give equal records";
        // Equal end states mean that both runs also used up the generator alike, not just that the
        // records match.
        EXPECT_EQ(a.state, b.state);

        const CCricketCharacterVisualConfigBodyShape& body = x.common.bodyShape;
        // The lowest build is 128 + 0; the highest, 128 + 127 = 255, is the limit of the byte and
        // needs no check.
        EXPECT_GE(body.upperArms, 128);
        for (uint8_t v : {body.lowerArms, body.lowerLegs, body.upperLegs, body.chest, body.shoulders, body.gut,
                          body.neckWidth, body.neckLength})
            EXPECT_EQ(v, body.upperArms);
        EXPECT_EQ(body.lankiness, 255 - body.upperArms);
        for (uint8_t v : {body.hands, body.head, body.foreheadLength, body.foreheadWidth}) {
            EXPECT_GE(v, 77);
            EXPECT_LE(v, 178);
        }
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_GE(x.headBlendShapes.weights[i], 64);
            EXPECT_LE(x.headBlendShapes.weights[i], 191);
        }
        // Two rules drive weights 0 and 1; the rest must be 0, including the last two, whose
        // defaults are not.
        for (int32_t i = 2; i < CCCHeadBlendShapes::kCount; ++i)
            EXPECT_EQ(x.headBlendShapes.weights[i], 0) << "weight " << i;
        // The script has no draw for the batter, unlike the bowler, fielder and keeper.
        EXPECT_EQ(x.batterOptions.bits, 0);
        EXPECT_EQ(x.useTeamColour.bits, x.useTeamModel.bits);
        EXPECT_LT(x.common.ethnicity, 9);
        EXPECT_LT(x.skinOptions.eyebrowShape, 4);
        EXPECT_LT(x.skinOptions.baseVariation, 3);
        EXPECT_LT(x.sponsorshipOptions.equipment, 2);
        // The bat sponsor is drawn with bound 1, which leaves 0 as the sole result.
        EXPECT_EQ(x.sponsorshipOptions.bat, 0);
        // The record does not tell which preset was drawn, since hairPreset.index is left alone,
        // so the preset is recognised by its root, mid and tip colours.
        const CCricketCharacterHairPresetEntry& p0 = cat->hairPresets.presets[0];
        const CCricketCharacterHairPresetEntry& p1 = cat->hairPresets.presets[1];
        const uint8_t* hair = x.common.hair.colours;
        const bool fromP0 = hair[0] == p0.root && hair[1] == p0.mid && hair[2] == p0.tip;
        const bool fromP1 = hair[0] == p1.root && hair[1] == p1.mid && hair[2] == p1.tip;
        EXPECT_TRUE(fromP0 || fromP1);
        EXPECT_EQ(std::memcmp(x.common.beard.colours, hair, 3), 0);
        // The brow colour has to come from the same preset as the hair. Should both presets share
        // their three hair colours, the first one's brow is expected.
        EXPECT_EQ(x.skinOptions.bodyhairColour, fromP1 && !fromP0 ? p1.brow : p0.brow);
    }
}

TEST_F(RandomizeConfig, LankinessMirrorsEveryBuild)
{
    // Every build the draw can give, not only those the seeds reach.
    for (int32_t d = 0; d < 128; ++d) {
        // A fresh recorder per build, so that the index into bounds below counts from this run's
        // first request.
        RecordingRandom random;
        // Two ethnicities, beard (none), its colours, hair (none), its
        // colours, hat (none), its colours, helmet (none), then the build.
        random.draws = {0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 1, d};
        Config config;
        randomizeCharacterVisualConfig(config, *cat, random, kAll);
        // Confirms that d really reached the build. Having no hat saves the variant draw but not
        // the four colour draws, so the build is request 16 here, against 17 in drawScript.
        ASSERT_EQ(random.bounds[16], 128);
        EXPECT_EQ(config.common.bodyShape.upperArms, 128 + d);
        // 255 - (128 + d) is 127 - d, so lankiness runs from 127 for the slightest build down to 0
        // for the heaviest.
        EXPECT_EQ(config.common.bodyShape.lankiness, 127 - d) << "build " << 128 + d;
    }
}

} // namespace
