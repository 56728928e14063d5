// The character asset catalogue: the test catalogue read through the Lua
// class, what each key fills, a second append and a reload, and malformed
// data tables, each a Lua error naming its key.
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CCricketCharacterAssetMap.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigConversion.h"
#include "tests/game/characters/appearance_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace tvtest;
using AssetMap = CCricketCharacterAssetMap;

class AssetCatalogue : public CatalogueTest
{
protected:
    // The catalogue the script left in the global `name`.
    AssetMap* catalogue(const char* name)
    {
        // The pointer is used after the pop, which is sound only while the global still refers to
        // the object. A script must therefore leave its catalogue in a global, not a local, for
        // the C++ checks to reach it.
        lua_getglobal(L, name);
        AssetMap* map = static_cast<AssetMap*>(luaToClassInstance(L, &g_CCricketCharacterAssetMapClassInfo, -1));
        lua_pop(L, 1);
        return map;
    }
};

// Takes a 0-based entry. The ASSERT leaves only this helper, so a palette that is too short is
// never read past its end, and the calling test carries on with its other checks.
void expectEntry(const CCricketCharacterColourSwatch& swatch, int32_t i, int r, int g, int b)
{
    ASSERT_LT(i, swatch.colourCount());
    EXPECT_EQ(swatch.palette[i].r, r) << "entry " << i;
    EXPECT_EQ(swatch.palette[i].g, g) << "entry " << i;
    EXPECT_EQ(swatch.palette[i].b, b) << "entry " << i;
}

TEST_F(AssetCatalogue, FromLuaData)
{
    // Name lookups ignore case and give 2147483647, the largest 32-bit integer, for an unknown
    // name. A known category without data, such as hats, is an empty map, whereas an unknown
    // category is nil. The uniform palette has two colours, so position 4 becomes 3 counted from
    // 0, and 3 modulo 2 is 1, the second colour.
    ASSERT_EQ(tvtest::runLua(L, R"(
        cat = CCricketCharacterAssetMap()
        cat:append(catalogueData())
        assert(CCricketCharacterAssetMap.getModelCategoryIndex("UniformTop") == 3)
        assert(CCricketCharacterAssetMap.getModelCategoryIndex("uniformTOP") == 3)
        assert(CCricketCharacterAssetMap.getModelCategoryIndex("ethnicity") == 0)
        assert(CCricketCharacterAssetMap.getModelCategoryIndex("helmet") == 2147483647)
        assert(CCricketCharacterAssetMap.getGeometrySlotIndex("FACIALHAIR2") == 14)
        assert(CCricketCharacterAssetMap.getGeometrySlotIndex("shadow") == 16)
        assert(CCricketCharacterAssetMap.getGeometrySlotIndex("hat") == 2147483647)
        assert(CCricketCharacterAssetMap.EVERYTHING_UNLOCKED == -1)

        local hair = cat:getModelCategoryMap("Hair")
        assert(hair:getCount() == 2 and hair:getBasePath() == "hair/short" and hair:isNilable())
        assert(hair:getFileName(2) == "h02" and hair:getVariationMap(2).variationCount == 3)
        assert(cat:getModelCategoryMap("pants"):getCount() == 3 and not cat:getModelCategoryMap("pants"):isNilable())
        assert(cat:getModelCategoryMap("hats"):getCount() == 0 and cat:getModelCategoryMap("hats"):isNilable())
        assert(cat:getModelCategoryMap("helmet") == nil)

        local c = cat:getUniformColour(1)
        assert(c.x == 1 and c.y == 0 and c.z == 0, "the first uniform colour")
        c = cat:getUniformColour(4)
        assert(c.x == 0 and c.y == 1 and c.z == 0, "indices wrap round the palette")

        assert(cat.gearSponsors:expand(2) == "sponsors/gear/zenith.texture")
        assert(cat.uniformSponsors:expand(1, "_n") == "sponsors/kit/bank_n.texture")
        assert(cat.batSponsors.count == 1 and cat.batSponsors:getName(1) == "willow")
        assert(cat.blendShapeRuleTable.count == 2)

        local ok, err = pcall(function() cat.batSponsors = cat.gearSponsors end)
        assert(not ok, "the sponsor maps are read-only properties")
    )"),
              "");
    // From here the same catalogue is read through its C++ fields, where indices start at 0
    // instead of 1.
    const AssetMap* cat = catalogue("cat");
    ASSERT_NE(cat, nullptr);

    // Counts: absent leaves 0, 0 and below gives 1, past a byte gives 255.
    EXPECT_EQ(cat->baseVariationCount, 3);
    EXPECT_EQ(cat->zincPatternCount, 1);
    EXPECT_EQ(cat->eyebrowShapeCount, 255);
    EXPECT_EQ(cat->stubbleShapeCount, 0);
    EXPECT_EQ(cat->dimplesTypeCount, 2);
    EXPECT_EQ(cat->periorbitalTypeCount, 2);
    EXPECT_EQ(cat->faceDetailStrengths[0], 0.5f) << "Age";
    EXPECT_EQ(cat->faceDetailStrengths[16], 2.0f) << "Scar";
    EXPECT_EQ(cat->faceDetailStrengths[1], 1.0f) << "Cheeks keeps its strength";

    // Skin groups by ethnicity; an adjustment's base and multipliers, clamped.
    EXPECT_EQ(cat->skinSwatches[0].colourCount(), 2);
    EXPECT_EQ(cat->skinSwatches[3].colourCount(), 1);
    EXPECT_EQ(cat->skinSwatches[7].colourCount(), 0);
    EXPECT_EQ(cat->skinAdjustments[0].base, 0.25f);
    EXPECT_EQ(cat->skinAdjustments[0].multiplier(1).x, 0.9f);
    // There are two multipliers, so 7 is clamped to the last one, 0.9, and -1 in the next check to
    // the first, 0.5.
    EXPECT_EQ(cat->skinAdjustments[0].multiplier(7).x, 0.9f);
    EXPECT_EQ(cat->skinAdjustments[0].multiplier(-1).x, 0.5f);
    EXPECT_EQ(cat->skinAdjustments[1].multipliers.getCount(), 1);
    EXPECT_EQ(cat->skinAdjustments[1].multiplier(0).y, 1.0f);
    // The size is asserted before the entries are indexed. They keep the order of the data: script
    // positions 2 and 1 are stored as 1 and 0.
    ASSERT_EQ(cat->validRandomSkinColours[0].getCount(), 2);
    EXPECT_EQ(cat->validRandomSkinColours[0][0], 1) << "stored 0-based";
    EXPECT_EQ(cat->validRandomSkinColours[0][1], 0);

    // The fallbacks and the secondary swatches.
    expectEntry(cat->bodyHairHighlightSwatch, 0, 10, 20, 30);
    // A secondary swatch is a pointer to another member of the same catalogue, so the address is
    // compared and not the colours.
    EXPECT_EQ(cat->bodyHairSwatch.secondary, &cat->bodyHairHighlightSwatch);
    EXPECT_EQ(cat->pigmentSwatch.colourCount(), 1) << "pigment given, so not iris's";
    EXPECT_EQ(cat->irisSwatch.secondary, &cat->pigmentSwatch);
    EXPECT_EQ(cat->compressionGearSecondarySwatch.colourCount(), 2);
    EXPECT_EQ(cat->zincSwatch.colourCount(), 1);

    // Pants by waistband.
    EXPECT_EQ(cat->highWaistPants.getCount(), 1);
    EXPECT_STREQ(cat->highWaistPants.getFileName(0), "high");
    EXPECT_EQ(cat->lowWaistPants.getCount(), 1);
    EXPECT_STREQ(cat->lowWaistPants.getFileName(0), "low");
    EXPECT_STREQ(cat->getCategoryFolder(AssetMap::kUniformTop), "tops");
    // Item 5 is past the end and gives the last top. The next check shows that a category with no
    // name to give yields an empty string and not null.
    EXPECT_STREQ(cat->getItemName(AssetMap::kUniformTop, 5), "t2");
    EXPECT_STREQ(cat->getItemName(AssetMap::kShoes, 0), "");

    // Hair presets: positions 0-based, the mid and tip colours in bytes from
    // the hair swatches' defaults (zero 0.1, range 0.7): 25.5 + 0.7 v.
    ASSERT_EQ(cat->hairPresets.presets.getCount(), 2);
    // The script's root, mid, tip and brow positions start at 1, so a stored 0 means the first
    // colour of the palette.
    const CCricketCharacterHairPresetEntry& p0 = cat->hairPresets.presets[0];
    EXPECT_EQ(p0.root, 0);
    EXPECT_EQ(p0.mid, 2);
    EXPECT_EQ(p0.tip, 1);
    EXPECT_EQ(p0.brow, 0);
    EXPECT_EQ(p0.ethnicityMask, 255);
    const CCricketCharacterHairPresetEntry& p1 = cat->hairPresets.presets[1];
    EXPECT_EQ(p1.brow, 1);
    // The full mask is 255, one bit for each of eight ethnicities. Asian is index 1, so clearing
    // its bit takes away 2 and leaves 253.
    EXPECT_EQ(p1.ethnicityMask, 253) << "asian's bit cleared";
    expectEntry(cat->hairPresets.baseColours, 0, 115, 165, 70);
    expectEntry(cat->hairPresets.tipColours, 0, 39, 53, 81);
    expectEntry(cat->hairPresets.baseColours, 1, 32, 39, 46);
    // The red of 25 shows that the result is cut off and not rounded: a channel of 0 gives 25.5,
    // the lowest value the formula can reach. The highest, for 255, is 25.5 + 178.5 = 204.
    expectEntry(cat->hairPresets.tipColours, 1, 25, 95, 200);
    EXPECT_EQ(cat->hairPresets.baseColours.secondary, &cat->hairPresets.tipColours);
}

TEST_F(AssetCatalogue, ASecondAppendExtendsAndAReloadStartsAgain)
{
    // Both cat and pants are globals because the later script in this test uses them again. The
    // pants view in particular must survive until after the reload.
    ASSERT_EQ(tvtest::runLua(L, R"(
        cat = CCricketCharacterAssetMap()
        cat:append(catalogueData())
        pants = cat:getModelCategoryMap("pants")
        -- Item guids are data positions, so a second table lists new items.
        local more = catalogueData()
        more.pants = {items = {"shorts"}}
        more.hair = {items = {"h03", "h04"}}
        cat:append(more)
    )"),
              "");
    AssetMap* cat = catalogue("cat");
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->zincSwatch.colourCount(), 2) << "the swatch's palette doubles";
    EXPECT_EQ(cat->uniformColourSwatch.colourCount(), 4);
    // Two items from the first table and two from the second. Compare the swatch check below,
    // where the category's three colours are not added a second time.
    EXPECT_EQ(cat->modelCategories[AssetMap::kHair].getCount(), 4) << "items follow the existing ones";
    EXPECT_EQ(cat->modelCategories[AssetMap::kHair].swatch(1)->colourCount(), 3) << "swatches are taken once";
    EXPECT_EQ(cat->hairPresets.presets.getCount(), 4);
    // Unlike the model items, sponsors of a second table land on the same positions, so the count
    // stays at 2.
    EXPECT_EQ(cat->gearSponsors.count, 2) << "sponsors write from their base index again";
    EXPECT_EQ(cat->skinAdjustments[0].multipliers.getCount(), 2) << "adjustments are replaced";
    EXPECT_EQ(cat->validRandomSkinColours[0].getCount(), 2);
    // The rule table is shared by the whole program, and a second read leaves 2 rules, not 4.
    EXPECT_EQ(CBlendShapeRuleTable::instance().getCount(), 2);
    // Three pants plus the one from the second table, which takes data position 3, the next free
    // one.
    EXPECT_EQ(cat->modelCategories[AssetMap::kPants].getCount(), 4);
    EXPECT_STREQ(cat->modelCategories[AssetMap::kPants].getFileName(3), "shorts");

    // The reload has to refill the category objects in place, since the script still holds a view
    // of one. Position 4 is past the three reloaded items and gives the last, "plain".
    ASSERT_EQ(tvtest::runLua(L, R"(
        cat:hackyReload(catalogueData())
        -- A view taken before the reload sees the reloaded category.
        assert(pants:getCount() == 3, pants:getCount())
        assert(pants:getFileName(4) == "plain")
    )"),
              "");
    // The counts are those of a single append again, so what the second table added has been
    // dropped.
    EXPECT_EQ(cat->zincSwatch.colourCount(), 1);
    EXPECT_EQ(cat->modelCategories[AssetMap::kHair].getCount(), 2);
    EXPECT_EQ(cat->hairPresets.presets.getCount(), 2);
    // The waistband views must still point at this catalogue's own pants category after the
    // reload, and the counts of 1 below show that their items were not collected twice.
    EXPECT_EQ(cat->highWaistPants.slotMap, &cat->modelCategories[AssetMap::kPants]);
    EXPECT_EQ(cat->lowWaistPants.slotMap, &cat->modelCategories[AssetMap::kPants]);
    EXPECT_EQ(cat->highWaistPants.getCount(), 1);
    EXPECT_EQ(cat->lowWaistPants.getCount(), 1);
    EXPECT_EQ(CBlendShapeRuleTable::instance().getCount(), 2);
}

TEST_F(AssetCatalogue, MissingSwatchesFallBack)
{
    // Removes two keys from otherwise complete data, so that what changes against the full
    // catalogue comes from these two alone.
    ASSERT_EQ(tvtest::runLua(L, R"(
        local data = catalogueData()
        data.colourSwatches.pigment = nil
        data.colourSwatches.bodyhairColours = nil
        cat = CCricketCharacterAssetMap()
        cat:append(data)
    )"),
              "");
    const AssetMap* cat = catalogue("cat");
    ASSERT_NE(cat, nullptr);
    ASSERT_EQ(cat->pigmentSwatch.colourCount(), 2) << "pigment reads iris's colours";
    expectEntry(cat->pigmentSwatch, 1, 90, 60, 20);
    EXPECT_EQ(cat->irisSwatch.secondary, &cat->pigmentSwatch);
    // With separate storage, a later append to one swatch does not alter the colours of the other.
    EXPECT_NE(&cat->irisSwatch.palette[0], &cat->pigmentSwatch.palette[0]) << "a copy, not the same palette";
    // Taking away bodyhairColours empties the highlight swatch as well, so its colours in the full
    // catalogue come from that same key.
    EXPECT_EQ(cat->bodyHairSwatch.colourCount(), 0);
    EXPECT_EQ(cat->bodyHairHighlightSwatch.colourCount(), 0);
}

TEST_F(AssetCatalogue, ConstructionIsEmptyAndClearsTheRules)
{
    // Constructing a catalogue clears the shared rule table, even for one that was filled earlier.
    // Order matters, then: a catalogue made after another's append takes that one's rules away.
    ASSERT_EQ(tvtest::runLua(L, R"(
        local first = CCricketCharacterAssetMap()
        first:append(catalogueData())
        assert(first.blendShapeRuleTable.count == 2)
        cat = CCricketCharacterAssetMap()
        assert(first.blendShapeRuleTable.count == 0, "one table for the program")
    )"),
              "");
    const AssetMap* cat = catalogue("cat");
    ASSERT_NE(cat, nullptr);
    // A count of 0 means that no data was read. Data that gives 0 or less is stored as 1, so the
    // two cases stay distinct.
    EXPECT_EQ(cat->zincPatternCount, 0);
    EXPECT_EQ(cat->dimplesTypeCount, 0);
    // The neutral strength is in place from construction, which is why a detail missing from the
    // data, like Cheeks in the full catalogue, reads as 1.
    EXPECT_EQ(cat->faceDetailStrengths[18], 1.0f);
    // The adjustment starts with one multiplier, so a clamped lookup has an entry to land on
    // before any data is read.
    EXPECT_EQ(cat->skinAdjustments[4].multipliers.getCount(), 1);
    EXPECT_EQ(cat->hairPresets.baseColours.secondary, &cat->hairPresets.tipColours);
    // Listed in category index order, so a new or moved category needs its entry changed here too.
    // Index 0 is ethnicity and index 3 the uniform top, neither of them nilable. The flags are set
    // by construction, since nothing has been appended to this catalogue.
    const bool nilable[AssetMap::kCategoryCount] = {false, false, false, false, false, true,  true,
                                                    true,  true,  false, false, false, false, true,
                                                    true,  false, true,  true,  true,  false, false};
    for (int32_t i = 0; i < AssetMap::kCategoryCount; ++i)
        EXPECT_EQ(cat->modelCategories[i].isNilable(), nilable[i]) << "category " << i;
}

TEST_F(AssetCatalogue, MalformedDataIsALuaErrorNamingTheKey)
{
    // The change is a Lua statement applied to fresh catalogue data, and the error is a part of
    // the message that must come back.
    struct Case {
        const char* change;
        const char* error;
    };
    // The cases cover required keys left out, values of the wrong type, and numbers outside their
    // range. Positions start at 1 in the data, so 0 is refused, as is the fraction 1.5. In {1, 0}
    // the first entry is valid, which is why the message has to name entry 2.
    const Case cases[] = {
        {"data.patch0 = nil", "\"patch0\" is required"},
        {"data.adjustStrength = nil", "\"adjustStrength\" is required"},
        {"data.colourSwatches = 7", "\"colourSwatches\" must be a table, not a number"},
        {"data.patch0.eyeSpacingMaximumBecomes = nil", "\"eyeSpacingMaximumBecomes\" must be a number"},
        {"data.adjustStrength.Age = 'old'", "\"adjustStrength\" \"Age\" must be a number, not a string"},
        {"data.zinc_pattern = {}", "\"zinc_pattern\" needs the number \"count\", not a nil"},
        {"data.eyebrow_shapes = 3", "\"eyebrow_shapes\" must be a table, not a number"},
        {"data.colourSwatches.african_adjustment.base = nil", "\"african_adjustment\" needs the number \"base\""},
        {"data.colourSwatches.african_adjustment[2] = {multiplier = {1, 1, 1, 1}}",
         "\"african_adjustment\" entry 2 needs the vec4 \"multiplier\", not a table"},
        {"data.colourSwatches.african_validrandom = {1, 0}",
         "\"african_validrandom\" entry 2 must be a palette position from 1 to 65536"},
        {"data.colourSwatches.african_validrandom = {1.5}", "\"african_validrandom\" entry 1 must be a palette position"},
        {"data.colourSwatches.hairPresets[2].mid = nil", "hair preset 2 needs \"root\", \"mid\" and \"tip\""},
        {"data.colourSwatches.hairPresets[1].tip = 0", "\"tip\" must be a whole number from 1 to 256"},
        {"data.colourSwatches.hairPresets = {'x'}", "hair preset 1 must be a table, not a string"},
        {"data.blendShapes = {{'a', {'x', 1}}}", "entry 1's start and end weights must be numbers"},
        {"data.hats = 'cap'", "\"hats\" must be a table, not a string"},
        {"data.colourSwatches.zinc = {{r = 'x', g = 0, b = 0, a = 0}}", "\"r\" must be an integer, not a string"},
    };
    for (const Case& c : cases) {
        // The data and the catalogue are built anew for each case, so one change cannot affect the
        // next. The change stands between the two lines and refers to the local by its name, data.
        const std::string script = std::string("local data = catalogueData()\n") + c.change +
                                   "\nlocal cat = CCricketCharacterAssetMap()\ncat:append(data)";
        const std::string error = tvtest::runLua(L, script);
        // An append that wrongly succeeds gives "", in which no expected text is found, so that
        // fails here as well. The change is printed to show which case it was.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.change << " gave: " << error;
    }
    // A required key missing changes nothing.
    ASSERT_EQ(tvtest::runLua(L, R"(
        cat = CCricketCharacterAssetMap()
        local data = catalogueData()
        data.adjustStrength = nil
        assert(not pcall(cat.append, cat, data))
    )"),
              "");
    const AssetMap* cat = catalogue("cat");
    ASSERT_NE(cat, nullptr);
    // The full data would have set this to 2 and the base variation count to 3. Both are still 0,
    // so the required keys are checked before the first count is stored.
    EXPECT_EQ(cat->dimplesTypeCount, 0);
    EXPECT_EQ(cat->baseVariationCount, 0);
}

} // namespace
