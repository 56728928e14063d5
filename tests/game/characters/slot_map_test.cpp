// Slot maps read from category tables (data and UI order, variants, flags,
// swatches), their random item, unlock masks, masked views and the reader's
// errors.
#include "tests/game/characters/appearance_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace tvtest;

// Feeds category tables, written as Lua text, to slot maps and checks what the maps then answer.
// appendCategory returns the error text, which is empty on success, and can also report whether
// the table was read at all. A map keeps its items in data order beside a separate UI order, while
// variants, flags and unlock bits lie in side arrays that stay empty until something fills them.
// The random pick and the masked views work on those arrays. Several tests append more than one
// table to the same map, so the order of their calls matters.
TEST_F(SlotMap, ItemsAppendInDataAndUiOrder)
{
    CCricketCharacterModelSlotMap map;
    bool read = true;
    ASSERT_EQ(appendCategory(map, R"({items = {"a", "b"}})", "", &read), "");
    EXPECT_FALSE(read) << "a table that leaves the map without a folder is not read";
    EXPECT_EQ(map.getCount(), 0);

    ASSERT_EQ(appendCategory(map, R"({basePath = "hats", items = {"a", "b"}})", "", &read), "");
    EXPECT_TRUE(read);
    EXPECT_EQ(map.getCount(), 2);
    EXPECT_EQ(uiOrderOf(map), (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(appendCategory(map, R"({basePath = "other", items = {"c"}})"), "");
    EXPECT_STREQ(map.getBasePath(), "hats") << "the folder is read once";
    EXPECT_EQ(map.getCount(), 3);
    EXPECT_EQ(uiOrderOf(map), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_STREQ(map.getFileName(2), "c");
    EXPECT_STREQ(map.getFileName(99), "c") << "past the items, the last";
    EXPECT_EQ(map.getVariationMap(0), nullptr) << "no item has variants";
    EXPECT_EQ(map.itemFlags.getCount(), 0);
}

// The guid is the data index and the place in the list is the UI position. "one" is listed first
// with guid 1, so the UI order is {1, 0} while the file names stand in guid order.
TEST_F(SlotMap, ItemSetupPlacesByGuid)
{
    CCricketCharacterModelSlotMap map;
    ASSERT_EQ(appendCategory(map, R"({basePath = "tops", item_setup = {
        {guid = 1, name = "one", variants = 1000, highWaistBand = true, alwaysWorn = true},
        {guid = 0, name = "zero", variants = 0, highWaistBand = false, fixedcolours = true, noEyewear = false},
    }})"),
              "");
    EXPECT_EQ(map.getCount(), 2);
    EXPECT_STREQ(map.getFileName(0), "zero");
    EXPECT_STREQ(map.getFileName(1), "one");
    EXPECT_EQ(uiOrderOf(map), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(map.getUiIndexFromDataIndex(0), 1);
    // The fallback equals a real first position, so a result of 0 does not tell whether the item
    // was found.
    EXPECT_EQ(map.getUiIndexFromDataIndex(7), 0) << "no position shows it";
    EXPECT_EQ(*map.getVariationMap(0), 1) << "0 stores 1";
    EXPECT_EQ(*map.getVariationMap(1), 255) << "1000 stores 255";
    EXPECT_EQ(*map.getVariationMap(50), 255) << "clamped to the last entry";
    // highWaistBand has no bit of its own: false sets kSlotItemDoesNotProtectFace and true sets
    // kSlotItemNoEyewear. Item 0 therefore gets the first of these plus its fixed colours, and
    // noEyewear = false adds nothing.
    EXPECT_EQ(map.getItemFlags(0), kSlotItemDoesNotProtectFace | kSlotItemFixedColours);
    EXPECT_EQ(map.getItemFlags(1), kSlotItemNoEyewear | kSlotItemAlwaysWorn);
    EXPECT_EQ(map.getItemFlags(2), 0u) << "past the flags";
    EXPECT_TRUE(map.getAlwaysWorn(1) && !map.getAlwaysWorn(0));
    EXPECT_TRUE(map.isFixedColours(0) && !map.isFixedColours(1));

    // A later table adds an item without variants or flags: 1 and 0.
    ASSERT_EQ(appendCategory(map, R"({item_setup = {{guid = 2, name = "two"}}})"), "");
    // The guid counts through the whole map, not through its own table: two items were there, so 2
    // is the next index. The table needs no basePath because the map already has its folder.
    EXPECT_EQ(map.getCount(), 3);
    EXPECT_EQ(*map.getVariationMap(2), 1);
    EXPECT_EQ(map.getItemFlags(2), 0u);
    EXPECT_EQ(uiOrderOf(map), (std::vector<int32_t>{1, 0, 2}));
}

TEST_F(SlotMap, EveryFlagKeyHasItsBit)
{
    struct Case {
        const char* keys;
        uint32_t flags;
    };
    // The bits are written as plain numbers, so a changed constant shows up here. The two
    // highWaistBand rows with 0x04 and 0x08 repeat the bits of doesNotProtectFace and noEyewear.
    const Case cases[] = {
        {"noEarAngleMorph = true", 0x01},   {"noStencilShadow = true", 0x02},    {"doesNotProtectFace = true", 0x04},
        {"noEyewear = true", 0x08},         {"bowlerCanWear = true", 0x10},      {"alwaysWorn = true", 0x20},
        {"tooCrazyForRandom = true", 0x40}, {"fixedcolours = true", 0x80},       {"highWaistBand = false", 0x04},
        {"highWaistBand = true", 0x08},     {"tooCrazyForRandom = false", 0x00}, {"", 0x00},
    };
    for (const Case& c : cases) {
        CCricketCharacterModelSlotMap map;
        // The keys are pasted in after a comma. Lua accepts a trailing comma in a table, so the
        // row without keys is still a valid item.
        ASSERT_EQ(appendCategory(map, std::string(R"({basePath = "p", item_setup = {{guid = 0, name = "x", )") +
                                          c.keys + "}}}"),
                  "");
        EXPECT_EQ(map.getItemFlags(0), c.flags) << c.keys;
    }
}

TEST_F(SlotMap, CategoryKeysAndSwatches)
{
    CCricketCharacterModelSlotMap map;
    // Red carries its own ramp ends under the keys zero and one, next to its single palette
    // colour. Green and blue have none and use the default ends.
    const char* swatches = R"({
        red = {{r = 255, g = 0, b = 0, a = 255}, zero = {r = 0, g = 0, b = 0, a = 0}, one = {r = 1, g = 1, b = 1, a = 1}},
        green = {{r = 0, g = 255, b = 0, a = 255}, {r = 0, g = 128, b = 0, a = 255}},
        blue = {{r = 0, g = 0, b = 255, a = 255}},
    })";
    ASSERT_EQ(appendCategory(map, R"({basePath = "p", items = {"a"}, nilableOnRandom = false, fixed_r = 256,
        fixed_g = 3, restrictRandom = 1, colourSwatch = {r = "red", g = "green", b = "blue", a = "ALPHAunused"}})",
                             swatches),
              "");
    // "ALPHAunused" is not in the swatch table and yet raises no error: it stands for no fourth
    // swatch, so three remain.
    EXPECT_EQ(map.swatchCount, 3);
    EXPECT_FALSE(map.nilableOnRandom);
    EXPECT_EQ(map.restrictRandom, 1);
    EXPECT_EQ(map.fixedColours[0], 0) << "the low 8 bits";
    EXPECT_EQ(map.colourSwatches[1].colourCount(), 2);
    // A channel runs from the zero end to the one end by its byte over 255. Red's ends are 0 and
    // 1, so bytes 255, 0, 0 and 255 give 1, 0, 0 and 1. With green's default ends, byte 128 gives
    // 0.1 + 0.7 * 128 / 255, about 0.451.
    expectColour(map.fixedColour(0), 1, 0, 0, 1);
    // Green's byte 3 wraps to entry 1 of 2, with the default ends.
    expectColour(map.fixedColour(1), 0.1f, 0.1f + 0.7f * 128 / 255.0f, 0.1f, 1.0f);
    // A swatch name for the fourth channel gives four swatches.
    CCricketCharacterModelSlotMap four;
    ASSERT_EQ(appendCategory(four, R"({basePath = "p", colourSwatch = {r = "red", g = "red", b = "red", a = "blue"}})",
                             swatches),
              "");
    EXPECT_EQ(four.swatchCount, 4);
    // Index 3 is the swatch named by "a", here blue. The palette keeps the bytes as given, before
    // any ramp.
    EXPECT_EQ(four.colourSwatches[3].palette[0].b, 255);
}

// One row of the random table. draws holds the numbers that the fake generator returns in turn,
// and bounds the limits it must have been asked for, so a row fixes the number of draws as well as
// the pick. Empty flags or unlockBits leave the map's own array empty.
struct RandomCase {
    const char* name;
    int32_t count;
    int32_t restrictRandom;
    bool nilable;
    bool nilableOnRandom;
    std::vector<uint32_t> flags;
    std::vector<uint32_t> unlockBits;
    uint32_t mask;
    std::vector<int32_t> draws;
    int32_t index;
    bool present;
    std::vector<int32_t> bounds;
};

TEST_F(SlotMap, RandomItemTable)
{
    constexpr uint32_t all = CCricketCharacterModelSlotMap::kEverythingUnlocked;
    constexpr uint32_t crazy = kSlotItemTooCrazyForRandom;
    // Three items with a nil choice draw below 4, and a draw of 3 means nil. An unsuitable item is
    // stepped over, wrapping at the end: draw 1 on {crazy, crazy, 0} gives 2, and draw 2 on {0, 0,
    // crazy} gives 0. A restriction of 2 limits the draw but not the stepping, so draw 1 can end
    // on item 2. After one full pass without a match the pick is not present. An empty map gives
    // index 0 as present, so present alone does not prove that an item exists.
    const RandomCase cases[] = {
        {"nil choice drawn", 3, 0, true, true, {}, {}, all, {3}, 0, false, {4}},
        {"item drawn with nil possible", 3, 0, true, true, {}, {}, all, {1}, 1, true, {4}},
        {"not nilable", 3, 0, false, true, {}, {}, all, {2}, 2, true, {3}},
        {"nilable, not on random", 3, 0, true, false, {}, {}, all, {2}, 2, true, {3}},
        {"one choice draws nothing", 1, 0, false, true, {}, {}, all, {}, 0, true, {}},
        {"empty nilable: item 0 without a draw", 0, 0, true, true, {}, {}, all, {}, 0, true, {}},
        {"empty, not nilable", 0, 0, false, true, {}, {}, all, {}, 0, true, {}},
        {"too crazy stepped over", 3, 0, false, true, {crazy, crazy, 0}, {}, all, {0}, 2, true, {3}},
        {"too crazy from 1", 3, 0, false, true, {crazy, crazy, 0}, {}, all, {1}, 2, true, {3}},
        {"stepping wraps", 3, 0, false, true, {0, 0, crazy}, {}, all, {2}, 0, true, {3}},
        {"restriction bounds the draw", 4, 2, false, true, {}, {}, all, {1}, 1, true, {2}},
        {"restricted step goes past it", 4, 2, false, true, {0, crazy, 0, 0}, {}, all, {1}, 2, true, {2}},
        {"restricted nil choice", 4, 2, true, true, {}, {}, all, {2}, 0, false, {3}},
        {"locked stepped over", 3, 0, false, true, {}, {0, 4, 0}, 1, {1}, 2, true, {3}},
        {"everything unlocked", 3, 0, false, true, {}, {0, 4, 0}, all, {1}, 1, true, {3}},
        {"bits within the mask", 3, 0, false, true, {}, {0, 4, 0}, 5, {1}, 1, true, {3}},
        {"all too crazy: one pass", 3, 0, false, true, {crazy, crazy, crazy}, {}, all, {1}, 0, false, {3}},
        {"all locked: one pass", 2, 0, true, true, {}, {2, 2}, 1, {0}, 0, false, {3}},
    };
    for (const RandomCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCricketCharacterModelSlotMap map;
        std::string items = "{basePath = \"p\", items = {";
        for (int32_t i = 0; i < c.count; ++i)
            items += "\"i\", ";
        ASSERT_EQ(appendCategory(map, items + "}}"), "");
        // Set after the table has been read, so the reader cannot overwrite the row's values.
        map.restrictRandom = c.restrictRandom;
        map.nilable = c.nilable;
        map.nilableOnRandom = c.nilableOnRandom;
        // A plain items list leaves itemFlags empty, so the first push belongs to item 0 and the
        // pushes follow data order. The unlock bits below rely on the same.
        for (const uint32_t f : c.flags)
            *map.itemFlags.pushBack() = f;
        for (const uint32_t bits : c.unlockBits)
            *map.unlockMasks.pushBack() = bits;
        // Made anew for each row, so bounds starts empty and records this pick alone.
        RecordingRandom random{c.draws, {}};
        const CSlotMapPick pick = map.randomItem(random, c.mask);
        EXPECT_EQ(pick.index, c.index);
        EXPECT_EQ(pick.present, c.present);
        EXPECT_EQ(random.bounds, c.bounds);
    }
}

TEST_F(SlotMap, UnlockMasks)
{
    CCricketCharacterModelSlotMap map;
    ASSERT_EQ(appendCategory(map, R"({basePath = "p", items = {"a", "b", "c"}})"), "");
    EXPECT_EQ(map.getUnlockedCount(0), 3) << "data gives no unlock bits";
    // An item is unlocked when the mask contains all of its bits. Mask 0 admits only the item with
    // bits 0; mask 2 also admits the one with bits 2, but not the one with 6, which needs 4 as
    // well.
    for (const uint32_t bits : {0u, 6u, 2u})
        *map.unlockMasks.pushBack() = bits;
    EXPECT_EQ(map.getUnlockedCount(0), 1);
    EXPECT_EQ(map.getUnlockedCount(2), 2);
    EXPECT_EQ(map.getUnlockedCount(CCricketCharacterModelSlotMap::kEverythingUnlocked), 3);
    // Sharing one bit is not enough: item 1 has bits 6, and mask 4 lacks the 2.
    EXPECT_FALSE(map.isUnlocked(1, 4));
    // Once unlockMasks is in use, an appended item must get an entry too, and bits of 0 leave it
    // open under any mask.
    ASSERT_EQ(appendCategory(map, R"({items = {"d"}})"), "");
    EXPECT_TRUE(map.isUnlocked(3, 0)) << "a new item's bits are 0";
}

TEST_F(SlotMap, MaskedMapsViewMatchingItems)
{
    CCricketCharacterModelSlotMap map;
    ASSERT_EQ(appendCategory(map, R"({basePath = "pants", item_setup = {
        {guid = 0, name = "low", variants = 2, highWaistBand = false},
        {guid = 1, name = "high1", variants = 3, highWaistBand = true},
        {guid = 2, name = "plain"},
        {guid = 3, name = "high2", variants = 5, highWaistBand = true, bowlerCanWear = true},
    }})"),
              "");
    // highWaistBand = true is stored as kSlotItemNoEyewear, hence this mask. The view holds a
    // pointer to the map, so the map must outlive it. Its indexes count matching items only: data
    // items 1 and 3 become 0 and 1, which is why getVariationMap(1) below gives the 5 of "high2".
    const CCricketCharacterMaskedModelSlotMap high{&map, kSlotItemNoEyewear};
    EXPECT_EQ(high.getCount(), 2);
    EXPECT_STREQ(high.getFileName(0), "high1");
    EXPECT_STREQ(high.getFileName(1), "high2");
    EXPECT_STREQ(high.getFileName(9), "high2") << "past the matches, the last";
    EXPECT_EQ(*high.getVariationMap(1), 5);
    EXPECT_STREQ(high.getBasePath(), "pants");
    // An item must carry all bits of the mask. "high1" has only the first of the two, so "high2"
    // alone is left.
    const CCricketCharacterMaskedModelSlotMap both{&map, kSlotItemNoEyewear | kSlotItemBowlerCanWear};
    EXPECT_EQ(both.getCount(), 1);
    EXPECT_STREQ(both.getFileName(0), "high2");
    const CCricketCharacterMaskedModelSlotMap none{&map, kSlotItemAlwaysWorn};
    EXPECT_EQ(none.getCount(), 0);
    // A name comes back even though the count is 0, so a caller that needs a real match has to
    // check getCount first.
    EXPECT_STREQ(none.getFileName(0), "low") << "no match: item 0";
    // With no bits asked for, "plain", which has no flags, matches as well.
    const CCricketCharacterMaskedModelSlotMap every{&map, 0};
    EXPECT_EQ(every.getCount(), 4);
}

TEST_F(SlotMap, MalformedTablesAreLuaErrors)
{
    struct Case {
        const char* table;
        const char* error;
    };
    // The messages count the item "kept" that the loop adds first. With baseIndex 3 one more entry
    // makes 2 items, and index 3 is reported as position 4 because messages count from 1. Six
    // names from baseIndex 250 would make 256 items, one too many. With 255 items at most, the
    // highest guid is 254. 1e12 is whole, but is refused under the same message as a fraction
    // would be.
    const Case cases[] = {
        {R"({basePath = "p", items = "a"})", "\"items\" must be a table"},
        {R"({basePath = "p", items = {"a", 4}})", "items entry 2 must be a string"},
        {R"({basePath = "p", item_setup = {7}})", "item_setup entry 1 must be a table"},
        {R"({basePath = "p", item_setup = {{name = "x"}}})", "entry 1 has no \"guid\""},
        {R"({basePath = "p", item_setup = {{guid = 0}}})", "entry 1 has no \"name\""},
        {R"({basePath = "p", item_setup = {{guid = 0.5, name = "x"}}})", "\"guid\" must be a whole number"},
        {R"({basePath = "p", item_setup = {{guid = 255, name = "x"}}})", "from 0 to 254"},
        {R"({basePath = "p", item_setup = {{guid = 0, name = "x", variants = "2"}}})",
         "\"variants\" must be an integer"},
        {R"({basePath = "p", item_setup = {{guid = 0, name = "x", alwaysWorn = 1}}})",
         "\"alwaysWorn\" must be a boolean"},
        {R"({basePath = "p", baseIndex = 3, item_setup = {{guid = 0, name = "x"}}})",
         "UI positions 4 to 4 are past the 2 items"},
        {R"({basePath = "p", baseIndex = 250, items = {"a", "b", "c", "d", "e", "f"}})", "256 items, at most 255"},
        {R"({baseIndex = 0, item_setup = {{guid = 5, name = "x"}}})", "guid 5 is not below the item count 1"},
        {R"({basePath = "p", baseIndex = -1, items = {"a"}})", "\"baseIndex\" must be a whole number"},
        {R"({basePath = "p", items = (function() local t = {} for i = 1, 300 do t[i] = "x" end return t end)()})",
         "300 entries, at most 255"},
        {R"({basePath = "p", restrictRandom = 1e12, items = {"a"}})", "\"restrictRandom\" must be a whole number"},
        {R"({basePath = "p", nilableOnRandom = 0})", "\"nilableOnRandom\" must be a boolean"},
        {R"({basePath = "p", colourSwatch = {r = "x", g = "x", b = "x"}})", "needs the swatch name \"a\""},
        {R"({basePath = "p", colourSwatch = {r = "x", g = "x", b = "x", a = "alphaUnused"}})",
         "without a \"colourSwatches\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        CCricketCharacterModelSlotMap map;
        // The map starts with one item, so a table that fails halfway would show as a changed
        // count or name.
        ASSERT_EQ(appendCategory(map, R"({basePath = "q", items = {"kept"}})"), "");
        const std::string error = appendCategory(map, c.table);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(map.getCount(), 1) << "an error changes no item";
        EXPECT_STREQ(map.getFileName(0), "kept");
    }
    // This case needs a map without a folder: basePath is read once, and the loop's maps already
    // have theirs.
    CCricketCharacterModelSlotMap map;
    EXPECT_NE(appendCategory(map, R"({basePath = 3})").find("\"basePath\" must be a string"), std::string::npos);
    const std::string error =
        appendCategory(map, R"({basePath = "p", colourSwatch = {r = "x", g = "y", b = "y", a = "y"}})", R"({y = {}})");
    EXPECT_NE(error.find("colour swatch \"x\" is not in \"colourSwatches\""), std::string::npos) << error;
    EXPECT_EQ(map.swatchCount, 0);
    // A malformed swatch table stops the category before it changes anything.
    const std::string swatchError =
        appendCategory(map, R"({items = {"a"}, colourSwatch = {r = "good", g = "good", b = "bad", a = "alphaUnused"}})",
                       R"({good = {{r = 1, g = 2, b = 3, a = 4}}, bad = {{r = 1, g = 2}}})");
    EXPECT_NE(swatchError.find("needs \"g\", \"b\" and \"a\""), std::string::npos) << swatchError;
    EXPECT_EQ(map.getCount(), 0);
    EXPECT_EQ(map.swatchCount, 0);
    // Red and green name a well-formed swatch and only blue's is broken. Slot 0 must still be
    // empty, so no swatch may be stored before all of them have been read.
    EXPECT_EQ(map.colourSwatches[0].colourCount(), 0);
}

} // namespace
