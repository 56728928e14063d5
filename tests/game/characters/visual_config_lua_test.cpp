// The appearance record's views as scripts see them: 1-based indices, nil
// for none, writes that land in the record, the draws of each option, and
// the argument errors of script misuse.
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigConversion.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigViews.h"
#include "game/characters/appearance/CCricketPlayerExtraConfig.h"
#include "tests/game/characters/appearance_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace tvtest;

// Adds categories of known size to the shared catalogue, so that the scripts below can check a
// draw against its range: five ethnicities, five hats, two shoes and four hair presets. The
// scripts find it as the global cat.
class VisualConfigViews : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        ASSERT_EQ(tvtest::runLua(L, R"(
            local data = catalogueData()
            data.colourSwatches.hatMain = {{r = 1, g = 1, b = 1, a = 0}, {r = 2, g = 2, b = 2, a = 0},
                {r = 3, g = 3, b = 3, a = 0}}
            data.colourSwatches.hatBand = {{r = 4, g = 4, b = 4, a = 0}, {r = 5, g = 5, b = 5, a = 0}}
            data.ethnicity = {basePath = "eth", items = {"e0", "e1", "e2", "e3", "e4"}}
            data.hats = {basePath = "hats", colourSwatch = {r = "hatMain", g = "hatBand", b = "hatBand",
                a = "alphaUnused"}, item_setup = {{guid = 0, name = "cap", variants = 3},
                {guid = 1, name = "floppy", fixedcolours = true}, {guid = 2, name = "wide"},
                {guid = 3, name = "sun"}, {guid = 4, name = "top"}}}
            data.shoes = {basePath = "shoes", items = {"s0", "s1"}}
            -- Of four presets only the last suits group 1 ("asian").
            local presets = data.colourSwatches.hairPresets
            presets[1].asian = false
            presets[3] = {root = 1, mid = 2, tip = 1, asian = false}
            presets[4] = {root = 1, mid = 1, tip = 2}
            cat = CCricketCharacterAssetMap()
            cat:append(data)
        )"),
                  "");
    }
    void TearDown() override
    {
        // The flag is static and one test turns it on, so it is switched off again before the next
        // test.
        CCricketCharacterVisualConfig::setBuiltInTypesEditable(false);
        CatalogueTest::TearDown();
    }
};

// An option object is a view: it reads and writes the record's bytes and keeps no value of its
// own. Two reads of c.common.hat therefore agree, and an ethnicity view taken before c:copy(other)
// gives the copied value after it. The copy writes into the same record, and later changes to the
// other one do not reach it.
TEST_F(VisualConfigViews, OptionsReadAndWriteTheRecord)
{
    // Options count from 1 and are stored from 0, with byte 255 for nil; so 256 is stored as 255
    // and reads as nil. Hair stores 0 for none, yet scripts see the same nil and 1. A slider keeps
    // a byte as well: 0.5 * 255 + 0.5 = 128, read back as 128 / 255 and not as 0.5. Morph 63 is
    // byte 62, which starts at 128.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local c = CCricketCharacterVisualConfig()
        local hat = c.common.hat
        assert(hat.option == nil, "a new record wears no hat")
        hat.option = 2
        assert(hat.option == 2 and c.common.hat.option == 2)
        hat.option = nil
        assert(c.common.hat.option == nil)
        hat.option = 256
        assert(hat.option == nil, "entry 256 is the none byte")

        local hair = c.common.hair
        assert(hair.option == nil)
        hair.option = 1
        assert(hair.option == 1)
        assert(hair.materialCount == 3 and c.common.shoes.materialCount == 4)

        local shoes = c.common.shoes
        shoes:setMaterial(1, 1)
        assert(shoes:getMaterial(1) == 1)
        shoes:setMaterial(2, 7)
        assert(shoes:getMaterial(2) == 7)
        shoes.variant = 3
        assert(shoes.variant == 3)

        local team = c.useTeamModel
        team.shoes = false
        assert(not team.shoes and team.hat and c.useTeamColour.shoes)

        assert(c.common.hairPreset.preset == 1, "none reads as the first preset")
        c.common.hairPreset:setPreset(2)
        assert(c.common.hairPreset.preset == 2 and c.common.hairPreset:getMaterial() == 2)

        local other = CCricketCharacterVisualConfig()
        other.common.ethnicity.option = 4
        local ethnicity = c.common.ethnicity
        c:copy(other)
        assert(ethnicity.option == 4, "a view reads its record after a copy")
        other.common.ethnicity.option = 2
        assert(ethnicity.option == 4, "the copy is not the other record")

        local slider = c.common.bodyShape.chest
        slider.value = 0.5
        assert(c.common.bodyShape.chest.value == 128 / 255)
        assert(c.headBlendShapes:getMorphByIndex(63).value == 128 / 255)

        local sponsor = c.sponsorshipOptions.equipment
        sponsor.value = 2
        assert(c.sponsorshipOptions.equipment.value == 2 and c.sponsorshipOptions.bat.value == 1)
        assert(sponsor:getSponsorName(c.sponsorshipOptions:getEquipmentSponsorMap(cat)) == "zenith")
        c.skinOptions.zincPattern.value = 3
        assert(c.skinOptions.zincPattern.value == 3 and c.skinOptions.eyebrowShape.value == 1)
        assert(c.skinOptions:getBaseVariationMap(cat).variationCount == 3)

        CCricketCharacterVisualConfig.setBuiltInTypesEditable(true)
        assert(CCricketCharacterVisualConfig.areBuiltInTypesEditable())
    )"),
              "");
}

TEST_F(VisualConfigViews, ViewsKeepTheirRecordAlive)
{
    // Each view here is the sole reference to its record. It has to hold that record, or the
    // writes after the collection would land in freed memory. There are two passes because Lua
    // runs a finalizer in one collection and frees the object in a later one.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local hat = CCricketCharacterVisualConfig().common.hat
        local tone = CCricketCharacterVisualConfig().skinOptions.skinTone
        collectgarbage()
        collectgarbage()
        hat.option = 3
        assert(hat.option == 3)
        tone:setMaterial(1, 2)
        assert(tone:getMaterial(1) == 2)
    )"),
              "");
}

// Equal limits take chance out of the slider check: between 0.2 and 0.2 the seed does not matter,
// and 0.2 * 255 = 51. Hat option 2 is "floppy", the entry with fixedcolours; with no hat the
// answer is false.
TEST_F(VisualConfigViews, ColoursAndTheirSwatches)
{
    // Skin tone picks its swatch by ethnicity group, so option 4, which is entry 3, changes the
    // colour count from 2 to 1. Compression gear uses the primary swatch for channel 1 and the
    // secondary for 2 and 3. The hat's fourth channel names alphaUnused and gets two colours, as
    // the band channel before it does.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local c = CCricketCharacterVisualConfig()
        local tone = c.skinOptions.skinTone
        assert(tone:getMaterialSwatch(cat, 1).colourCount == 2, "group 0: two african colours")
        c.common.ethnicity.option = 4
        assert(tone:getMaterialSwatch(cat, 1).colourCount == 1, "group 3: one caucasian colour")
        local gear = c.skinOptions.compressionGearColour
        assert(gear.materialCount == 3)
        assert(gear:getMaterialSwatch(cat, 1).colourCount == 1, "primary")
        assert(gear:getMaterialSwatch(cat, 2).colourCount == 2, "secondary")
        assert(gear:getMaterialSwatch(cat, 3).colourCount == 2, "secondary")
        assert(c.common.hat:getMaterialSwatch(cat, 4).colourCount == 2, "the last swatch")

        local iris = c.skinOptions.irisColour
        iris:setMaterial(1, 2)
        iris:randomizeColour(CCricketCharacterColourSwatch(), Random(3), 0, true, 1)
        assert(iris:getMaterial(1) == 2, "an empty swatch leaves the colour")

        local slider = c.common.bodyShape.head
        slider:randomizeMinMax(cat, Random(9), 0, 0.2, 0.2)
        assert(slider.value == 51 / 255)

        c.common.hat.option = 2
        assert(c.common.hat:isColoursFixed(cat))
        c.common.hat.option = nil
        assert(not c.common.hat:isColoursFixed(cat))
    )"),
              "");
}

// Fifty seeds check limits rather than exact draws. A hat may come out nil, while shoes and
// ethnicity must be an entry, from 1 to the catalogue's count. A variation map with nothing in it
// gives variant 1.
TEST_F(VisualConfigViews, RandomDrawsOfTheOptions)
{
    // Misuse must raise an error that pcall can catch and leave the objects usable; the last
    // assert reads the shoe list after five such errors. A method taken with a dot gets no
    // implicit self, so the object is passed as the first argument; without it a call would fail
    // for the wrong reason.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local c = CCricketCharacterVisualConfig()
        for seed = 1, 50 do
            local hat = c.common.hat
            hat:randomize(cat, Random(seed), CCricketCharacterAssetMap.EVERYTHING_UNLOCKED, 1)
            assert(hat.option == nil or (hat.option >= 1 and hat.option <= 5))
            local shoes = c.common.shoes
            shoes:randomizeModel(cat, Random(seed), -1, 1)
            assert(shoes.option >= 1 and shoes.option <= 2)
            local e = c.common.ethnicity
            e:randomizeModel(cat, Random(seed), -1, 1)
            assert(e.option >= 1 and e.option <= 5)
        end
        local shoes = c.common.shoes
        shoes:randomizeVariant(CCricketCharacterModelVariationMap(), Random(1), 0, 1)
        assert(shoes.variant == 1)

        local ok, err = pcall(shoes.randomizeModel, shoes, cat, Random(1), -1)
        assert(not ok, "the ethnicity argument is required")
        ok, err = pcall(shoes.getMaterial, shoes, 5)
        assert(not ok and err:find("material 5 is outside 1 to 4"), err)
        ok, err = pcall(shoes.getOptionMap, shoes, c)
        assert(not ok, "a record is not a catalogue")
        ok, err = pcall(c.headBlendShapes.getMorphByIndex, c.headBlendShapes, 65)
        assert(not ok and err:find("morph 65"), err)
        ok, err = pcall(c.common.bodyShape.gut.randomizeMinMax, c.common.bodyShape.gut, cat, Random(1), 0, 0.6, 0.2)
        assert(not ok, "lowest above highest")
        assert(shoes:getOptionMap(cat):getCount() == 2)
    )"),
              "");
}

// getPresetValue() looks the preset up in the catalogue by channel: 1 is root, 2 mid, 3 tip.
// Preset 4 is {1, 1, 2}, hence the 1, 1 and 2 asserted for it.
TEST_F(VisualConfigViews, HairPresetsAndHeadWeights)
{
    // None is byte 255, and 255 modulo 4 is 3, the 0-based place of preset 4. For group 1 each
    // seed must land on preset 4; for group 0 forty seeds have to reach all four. The name
    // "eye_spacing" leads to the same byte as morph 2, and an unknown name gives nil, unlike in
    // conversion, where it falls to byte 0.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local c = CCricketCharacterVisualConfig()
        local preset = c.common.hairPreset
        -- None is taken modulo the four presets: entry 255 is preset 4.
        assert(preset:getPresetValue(cat, 2) == 1)
        local seen = {}
        for seed = 1, 40 do
            preset:randomize(cat, Random(seed), 0, 1)
            seen[preset.preset] = true
            preset:randomize(cat, Random(seed), 0, 2)
            assert(preset.preset == 4, "only the matching preset")
        end
        assert(seen[1] and seen[2] and seen[3] and seen[4], "all suit group 0")
        assert(preset:getPresetValue(cat, 1) == 1 and preset:getPresetValue(cat, 3) == 2)
        preset:setPreset(2)
        assert(preset:getPresetValue(cat, 1) == 2 and preset:getPresetValue(cat, 4) == 2)
        assert(preset:getMaterialSwatch(cat).colourCount == 4, "one base colour per preset")

        local weights = c.headBlendShapes
        local rules = cat.blendShapeRuleTable
        local w = weights:getSliderOption("eye_spacing", rules)
        w.value = 1
        assert(weights:getMorphByIndex(2).value == 1)
        assert(weights:getSliderOption("nothing", rules) == nil)
    )"),
              "");
}

TEST_F(VisualConfigViews, UniformKitItemsAreOptionViews)
{
    // The umpire top and a uniform colour are set or noted before the loop and compared after it,
    // to show that drawing a top or pants does not spill into them. The limits 2 and 3 are the
    // tops and pants in the catalogue.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local u = CCricketUniformVisualConfig()
        assert(u.hat.option == nil and u.shoes.option == 1)
        u.hat.option = 3
        u.hat:setMaterial(2, 4)
        assert(u.hat.option == 3 and u.hat:getMaterial(2) == 4)
        u.umpireTop.option = 2
        assert(u.umpireTop.option == 2)
        local before = u.uniformColour:getMaterial(1)
        for seed = 1, 20 do
            u.top:randomize(cat, Random(seed), -1, 1)
            assert(u.top.option >= 1 and u.top.option <= 2 and u.top.variant == 1)
            u.pants:randomize(cat, Random(seed), -1, 1)
            assert(u.pants.option >= 1 and u.pants.option <= 3)
        end
        assert(u.umpireTop.option == 2 and u.uniformColour:getMaterial(1) == before)
        assert(u.top:getOptionMap(cat):getCount() == 2)
        u.providesKit.shoes = true
        assert(u.providesKit.shoes and not u.providesKit.hat)
    )"),
              "");
}

TEST_F(VisualConfigViews, ExtraConfigFieldsAndNames)
{
    // extra is left global so that the C++ half can fetch it and so that it stays alive after the
    // pop. 1.25 has an exact binary form, so the comparison holds even if the field is a float.
    ASSERT_EQ(tvtest::runLua(L, R"(
        extra = CCricketPlayerExtraConfig()
        assert(extra.shirtPlayerName == "" and extra.shirtTeamName == "")
        extra.shirtPlayerName = "Okafor"
        extra.shirtTeamName = "Harbour"
        extra.shirtNumber = 17
        extra.age = 31
        extra.heightScale = 1.25
        assert(extra.shirtPlayerName == "Okafor" and extra.shirtTeamName == "Harbour")
        assert(extra.shirtNumber == 17 and extra.age == 31 and extra.heightScale == 1.25)
        local ok = pcall(function() extra.age = "old" end)
        assert(not ok, "a number field refuses text")
    )"),
              "");
    lua_getglobal(L, "extra");
    const auto* extra =
        static_cast<CCricketPlayerExtraConfig*>(luaToClassInstance(L, &g_CCricketPlayerExtraConfigClassInfo, -1));
    lua_pop(L, 1);
    ASSERT_NE(extra, nullptr);
    const paStringRecord* name = extra->shirtPlayerName.record();
    const int32_t references = name->refCount;
    // Writing the name already held must find the same record and balance the count: a reference
    // taken without dropping the old one would leave one too many, and a second drop one too few,
    // so that the record could be freed while in use.
    ASSERT_EQ(tvtest::runLua(L, R"(extra.shirtPlayerName = "Okafor")"), "");
    EXPECT_EQ(extra->shirtPlayerName.record(), name);
    EXPECT_EQ(name->refCount, references) << "the same name written again keeps one reference";
    // Copying the struct makes a second holder of the same record, which must be counted.
    CCricketPlayerExtraConfig copy = *extra;
    EXPECT_EQ(name->refCount, references + 1);
}

TEST_F(VisualConfigViews, OnlyTheRecordAndTheExtraConfigAreConstructible)
{
    // Calling a class table is how a script constructs, and for these views that has to fail. The
    // type check comes first: for a missing name, pcall on nil would fail too and look like a
    // pass. The length check guards the list against a lost name.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local views = {
            "CCCVCOverrideOpt", "CCricketCharacterSkinOptions", "CCricketCharacterSponsorshipOption",
            "CCricketCharacterModelOptionShirt", "CCricketCharacterModelOptionUmpireTop",
            "CCricketCharacterModelOptionPants", "CCricketCharacterModelOptionUmpirePants",
            "CCricketCharacterModelOptionShoes", "CCricketCharacterModelOptionBats", "CCricketCharacterModelOptionArms",
            "CCricketCharacterModelOptionSweatbands", "CCricketCharacterModelOptionKeepingPads",
            "CCricketCharacterModelOptionBattingPads", "CCricketCharacterModelOptionBattingGloves",
            "CCricketCharacterModelOptionHats", "CCricketCharacterModelOptionHelmet",
            "CCricketCharacterModelOptionEyewear", "CCricketCharacterModelOptionKeepingGloves",
            "CCricketCharacterModelOptionHair", "CCricketCharacterModelOptionBeard",
            "CCricketCharacterModelOptionHair_Chin", "CCricketCharacterModelOptionHair_Tache",
            "CCricketCharacterModelOptionHair_Chops", "CCricketCharacterModelOptionEthnicity",
            "CCricketCharacterVisualConfigBodyShape", "CCricketCharacterHairPreset",
            "CCricketCharacterVisualConfigCommon", "CCricketCharacterVisualConfigBattingKit",
            "CCricketCharacterVisualConfigFieldingKit", "CCricketCharacterVisualConfigBowlerOptions",
            "CCricketCharacterVisualConfigKeeperOptions", "CCCVCSkinOptions",
            "CCricketCharacterVisualConfigBatterOptions", "CCricketCharacterVisualConfigFielderOptions",
            "CCricketCharacterSliderOption", "CCCHeadBlendShapes", "CCCCompressionGearColour", "CCCZincColour",
            "CCCIrisColour", "CCCBodyhairColour", "CCCSkinTone",
        }
        assert(#views == 41)
        for _, name in ipairs(views) do
            assert(type(_G[name]) == "table", name)
            assert(not pcall(_G[name]), name .. " is only a view")
        end
        assert(CCricketCharacterVisualConfig() and CCricketPlayerExtraConfig())
        local c = CCricketCharacterVisualConfig()
        assert(c.common.hat == c.common.hat, "views of one field are equal")
    )"),
              "");
}

// Checks rules that hold whatever the seed. The option limits are the catalogue's counts, and of
// the options checked nil is accepted for hair, hat and helmet.
TEST_F(VisualConfigViews, SmokeOfRandomRecords)
{
    // Chest and lankiness are tied: they add up to 255, so a chest of 200 needs a lankiness of 55.
    // The 1e-6 allows for rounding, as value is a byte over 255 that is multiplied back here. The
    // hat's two team flags must agree, and eyebrow height and morph 3 must still read 0 after the
    // draws.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local function inRange(v, lo, hi) return v ~= nil and v >= lo and v <= hi end
        for seed = 1, 100 do
            local c = CCricketCharacterVisualConfig()
            c:randomize(cat, Random(seed), CCricketCharacterAssetMap.EVERYTHING_UNLOCKED)
            local common = c.common
            assert(inRange(common.ethnicity.option, 1, 5))
            assert(common.hair.option == nil or inRange(common.hair.option, 1, 2))
            assert(common.hat.option == nil or inRange(common.hat.option, 1, 5))
            assert(inRange(common.shoes.option, 1, 2))
            assert(common.helmet.option == nil or common.helmet.option == 1)
            local v = common.bodyShape.chest.value * 255
            assert(inRange(v, 128, 255) and math.abs(common.bodyShape.lankiness.value * 255 - (255 - v)) < 1e-6)
            assert(inRange(common.bodyShape.hands.value * 255, 77, 178))
            assert(inRange(c.skinOptions.irisColour:getMaterial(1), 1, 2))
            assert(c.skinOptions.eyebrowHeight.value == 0)
            assert(c.headBlendShapes:getMorphByIndex(3).value == 0)
            assert(c.useTeamColour.hat == c.useTeamModel.hat)
        end
    )"),
              "");
}

} // namespace
