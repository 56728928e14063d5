// The appearance classes as scripts see them: 1-based indices, views of the
// catalogue's maps, variant options and script-made swatches.
#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CCricketCharacterModelVariantOption.h"
#include "tests/game/characters/appearance_fixture.h"

#include <gtest/gtest.h>

namespace
{

using namespace tvtest;

TEST_F(SlotMap, LuaViewsUseOneBasedIndices)
{
    CCricketCharacterModelSlotMap map;
    // The guid is the data position and the order of listing is the UI position, and here they are
    // opposite: "zero" is data item 1 for scripts but stands second in the UI, while "one" is data
    // item 2 and stands first.
    ASSERT_EQ(appendCategory(map, R"({basePath = "tops", item_setup = {
        {guid = 1, name = "one", variants = 4, highWaistBand = true},
        {guid = 0, name = "zero", alwaysWorn = true, fixedcolours = true},
    }})"),
              "");
    *map.unlockMasks.pushBack() = 0;
    *map.unlockMasks.pushBack() = 2;
    // The view points at map and counts only items that pass its mask. That is just "one", the
    // item with highWaistBand, so item 1 of the view is item 2 of the map.
    const CCricketCharacterMaskedModelSlotMap high{&map, kSlotItemNoEyewear};
    paCricketCharacterSponsorMap sponsors;
    ASSERT_EQ(
        appendSponsors(sponsors, R"({basePath = "s", item_setup = {{guid = 0, name = "a"}, {guid = 1, name = "b"}}})"),
        "");
    // Draws in advance what the script will draw from its own Random(7): first the variant below
    // 4, then the sponsor below 2. The order must match the script's calls, since both draws step
    // one generator. The 1 is added because option values start at 1 in Lua.
    Random expected(7);
    const int32_t variant = expected.nextIntBelow(4) + 1;
    const int32_t sponsor = expected.nextIntBelow(2) + 1;
    lua_pushinteger(L, variant);
    lua_setglobal(L, "expectedVariant");
    lua_pushinteger(L, sponsor);
    lua_setglobal(L, "expectedSponsor");
    luaPushValue<CCricketCharacterModelSlotMap*>(L, &map);
    lua_setglobal(L, "map");
    luaPushValue<const CCricketCharacterMaskedModelSlotMap*>(L, &high);
    lua_setglobal(L, "high");
    luaPushValue<paCricketCharacterSponsorMap*>(L, &sponsors);
    lua_setglobal(L, "sponsors");
    // An index past the end gives the last item, so getFileName(9) is "one", but a UI position
    // outside the range raises an error. The masked view hands UI and data indices back unchanged,
    // even 5. The unlock masks are 0 and 2: the item with 0 is open under any mask, the other
    // needs its bit, which 0 lacks and -1 has. In the swatch, alpha 0 still displays as 1, and the
    // secondary colour, with no secondary swatch set, comes out as magenta. Entry 2 excludes
    // asian, which leaves entry 1 for ethnicity 2.
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(map:getCount() == 2 and map:getBasePath() == "tops" and not map:isNilable())
        assert(map:getFileName(1) == "zero" and map:getFileName(2) == "one" and map:getFileName(9) == "one")
        assert(map:getUiIndexFromDataIndex(1) == 2 and map:getDataIndexFromUiIndex(1) == 2)
        local ok, err = pcall(map.getDataIndexFromUiIndex, map, 3)
        assert(not ok and err:find("UI position 3 is outside 1 to 2"), err)
        assert(map:getVariationMap(2).variationCount == 4 and map:getVariationMap(1).variationCount == 1)
        assert(map:getAlwaysWorn(1) and not map:getAlwaysWorn(2) and map:isFixedColours(1))
        assert(map:getUnlockedCount(0) == 1 and map:getUnlockedCount(-1) == 2)
        assert(map:isUnlocked(1, 0) and not map:isUnlocked(2, 0) and map:isUnlocked(2, -1))
        assert(high:getCount() == 1 and high:getFileName(1) == "one" and high:getBasePath() == "tops")
        assert(high:getUiIndexFromDataIndex(5) == 5 and high:getDataIndexFromUiIndex(2) == 2)
        assert(high:getVariationMap(1).variationCount == 4)

        assert(sponsors.count == 2 and sponsors:getName(2) == "b" and sponsors:getBasePath() == "s")
        assert(sponsors:expand(1, "_x") == "s/a_x.texture" and sponsors:expand(1) == "s/a.texture")
        assert(sponsors:expand(3) == "")
        assert(sponsors:getUiIndexFromDataIndex(2) == 2 and sponsors:getDataIndexFromUiIndex(1) == 1)

        local option = CCricketCharacterVisualConfig().sponsorshipOptions.bat
        assert(option.value == 1)
        option.value = 2
        assert(option:getSponsorName(sponsors) == "b" and option:getSponsorFile(sponsors, "_n") == "s/b_n.texture")
        assert(option:getSponsorFile(sponsors) == "s/b.texture")
        ok, err = pcall(function() option.value = 257 end)
        assert(not ok and err:find("from 1 to 256"), err)
        local random = Random(7)
        option:randomizeVariant(map:getVariationMap(2), random, 0, 1)
        assert(option.value == expectedVariant)
        option:randomizeSponsorVariant(sponsors, random, 0)
        -- The second draw comes from the same generator, stepped in place.
        assert(option.value == expectedSponsor, option.value .. " " .. expectedSponsor)

        local swatch = CCricketCharacterColourSwatch()
        assert(swatch.colourCount == 0 and not swatch:hasEthnicitySpecificRandom())
        swatch:append({{r = 255, g = 0, b = 0, a = 0}, {r = 0, g = 0, b = 255, a = 0, asian = false}})
        assert(swatch.colourCount == 2 and swatch:hasEthnicitySpecificRandom())
        local c = swatch:getDisplayableBaseColour(2)
        assert(c.x == 0 and c.z == 1 and c.w == 1)
        c = swatch:getDisplayableSecondaryColour(3)
        assert(c.x == 1 and c.y == 0 and c.z == 1)
        assert(swatch:getEthnicityRandom(2, random) == 1, "asian: only entry 1")
        ok, err = pcall(swatch.append, swatch, {{r = 1}})
        assert(not ok and err:find("needs"), err)
    )"),
              "");
}

} // namespace
