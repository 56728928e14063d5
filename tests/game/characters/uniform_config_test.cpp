// Uniforms: the defaults and their bytes, the upgrade of older records, the
// pants that fit a top, the random uniform's fixed draw order, and the
// colour and identity classes as scripts see them.
#include "engine/luabind/paLuaBind.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigConversion.h"
#include "game/characters/CCricketUniformVisualConfig.h"
#include "tests/game/characters/appearance_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace tvtest;
using Uniform = CCricketUniformVisualConfig;

class UniformConfig : public CatalogueTest
{
protected:
    // Gives the C++ object behind a Lua global. The cast is unchecked, so info has to describe T.
    // Popping the stack does not end the object's life, because the global still refers to it; the
    // pointer must not be used once a script has let that global go.
    template <class T> T* global(const char* name, const paLuaClassInfo& info)
    {
        lua_getglobal(L, name);
        T* object = static_cast<T*>(luaToClassInstance(L, &info, -1));
        lua_pop(L, 1);
        return object;
    }
};

TEST_F(UniformConfig, DefaultsAndTheirBytes)
{
    Uniform u;
    // Zero-filled first, so the memcmp also demands 0 in each byte not set below.
    uint8_t expected[Uniform::kSize] = {};
    // hat, helmet and arm guards (options at 0, 6 and 24) are none.
    expected[0] = 255;
    expected[6] = 255;
    expected[24] = 255;
    EXPECT_EQ(std::memcmp(&u, expected, sizeof expected), 0);
    EXPECT_EQ(u.version, 0);
    // A new record carries version 0, which upgrade() takes for the oldest format. Stamping it 3
    // makes upgrade() leave it alone.
    u.markCurrentVersion();
    EXPECT_EQ(u.version, 3);

    CCricketUniformTeamIdentityConfig identity;
    EXPECT_STREQ(identity.emblem.c_str(), "c_hv");
    EXPECT_EQ(identity.sponsor.value, 0);
    EXPECT_EQ(identity.options.bits, 0);
}

TEST(UniformUpgrade, Vectors)
{
    struct Case {
        uint8_t version, top, topVariant, pants, pantsVariant;
        uint8_t wantTopVariant, wantPantsVariant;
        const char* why;
    };
    // Tops are remapped below version 2 and pants below version 3, so a version 1 row passes both
    // steps. For top 0 the new numbers are 14-22, 1-8, 10-13 and 9, which fill 1 to 22 once each,
    // so no two old variants merge; top 6 shuffles 0 to 23 in the same way.
    const Case cases[] = {
        {1, 0, 1, 0, 0, 14, 0, "top 0: 1-9 move up 13"},
        {1, 0, 9, 0, 0, 22, 0, "top 0: 1-9 move up 13"},
        {1, 0, 10, 0, 0, 1, 0, "top 0: 10-17 move down 9"},
        {1, 0, 17, 0, 0, 8, 0, "top 0: 10-17 move down 9"},
        {1, 0, 18, 0, 0, 10, 0, "top 0: 18-21 move down 8"},
        {1, 0, 21, 0, 0, 13, 0, "top 0: 18-21 move down 8"},
        {1, 0, 22, 0, 0, 9, 0, "top 0: 22 is 9"},
        {1, 0, 0, 0, 0, 0, 0, "top 0: 0 stays"},
        {1, 0, 23, 0, 0, 23, 0, "top 0: 23 stays"},
        {1, 0, 40, 0, 0, 40, 0, "top 0: past 23 stays"},
        {1, 6, 0, 0, 0, 23, 0, "top 6: 0 is 23"},
        {1, 6, 8, 0, 0, 8, 0, "top 6: 1-8 stay"},
        {1, 6, 9, 0, 0, 10, 0, "top 6: 9-21 move up 1"},
        {1, 6, 21, 0, 0, 22, 0, "top 6: 9-21 move up 1"},
        {1, 6, 22, 0, 0, 9, 0, "top 6: 22 is 9"},
        {1, 6, 23, 0, 0, 0, 0, "top 6: 23 is 0"},
        {1, 6, 30, 0, 0, 30, 0, "top 6: past 23 stays"},
        {1, 3, 5, 0, 0, 5, 0, "another top keeps its variant"},
        {0, 0, 1, 5, 2, 14, 9, "version 0 passes every step"},
        {2, 0, 1, 5, 2, 1, 9, "version 2 takes the pants step only"},
        {2, 0, 1, 4, 2, 1, 2, "pants other than 5 stay"},
        {3, 0, 1, 5, 2, 1, 2, "version 3 is current"},
        {7, 6, 0, 5, 2, 0, 2, "a later version is left alone"},
    };
    for (const Case& c : cases) {
        Uniform u;
        u.version = c.version;
        u.top = {c.top, c.topVariant};
        u.pants = {c.pants, c.pantsVariant};
        // The version guards against a second pass: variant 1 of top 0 becomes 14, and remapping
        // 14 again would give 5.
        u.upgrade();
        EXPECT_EQ(u.top.variant, c.wantTopVariant) << c.why;
        EXPECT_EQ(u.pants.variant, c.wantPantsVariant) << c.why;
        EXPECT_EQ(u.version, c.version > 3 ? c.version : 3) << c.why;
        EXPECT_EQ(u.top.option, c.top) << c.why;
    }
}

// getPantsSlotMap() chooses between two pants lists by the highWaistBand flag of the top now worn,
// looked up in the catalogue passed in. The loop fetches the map anew for each top.
TEST_F(UniformConfig, PantsFollowTheTopsWaistband)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        local data = catalogueData()
        data.uniformtop = {basePath = "tops", item_setup = {
            {guid = 0, name = "plain"}, {guid = 1, name = "long", highWaistBand = true},
            {guid = 2, name = "short", highWaistBand = false}}}
        cat = CCricketCharacterAssetMap()
        cat:append(data)
        u = CCricketUniformVisualConfig()
    )"),
              "");
    Uniform* u = global<Uniform>("u", g_CCricketUniformVisualConfigClassInfo);
    ASSERT_NE(u, nullptr);
    // Indexed by the top's 0-based option: 0 leaves the flag out, 1 sets it to true, 2 to false,
    // and 3 is not in the catalogue. Of these only the true flag gives the high list.
    const char* expected[] = {"low", "high", "low", "low"};
    for (uint8_t top = 0; top < 4; ++top) {
        // Written through the C++ pointer, this changes the very object the script holds as u, so
        // the next getPantsSlotMap() sees it.
        u->top.option = top;
        EXPECT_EQ(tvtest::runLua(L, std::string("local pants = u:getPantsSlotMap(cat)\n"
                                                "assert(pants:getCount() == 1)\n"
                                                "assert(pants:getFileName(1) == '") +
                                        expected[top] + "', pants:getFileName(1))"),
                  "")
            << "top " << int(top);
    }
    // The map keeps the catalogue alive after scripts let it go.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local pants = u:getPantsSlotMap(cat)
        cat = nil
        collectgarbage()
        collectgarbage()
        assert(pants:getCount() == 1 and pants:getBasePath() == "pants")
    )"),
              "");
}

// Draws are used up by position: an added, dropped or moved draw in randomize() shifts the values
// of the fields after it. So the test checks both the bound of each draw and the field its value
// lands in.
TEST_F(UniformConfig, RandomizeDrawsInItsFixedOrder)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        local data = catalogueData()
        data.colourSwatches.hatMain = {{r = 1, g = 1, b = 1, a = 0}, {r = 2, g = 2, b = 2, a = 0},
            {r = 3, g = 3, b = 3, a = 0}}
        data.hats = {basePath = "hats", colourSwatch = {r = "hatMain", g = "hatMain", b = "hatMain", a = "alphaUnused"},
            item_setup = {{guid = 0, name = "cap", variants = 3}, {guid = 1, name = "floppy"}}}
        cat = CCricketCharacterAssetMap()
        cat:append(data)
    )"),
              "");
    const CCricketCharacterAssetMap* cat = global<CCricketCharacterAssetMap>("cat", g_CCricketCharacterAssetMapClassInfo);
    ASSERT_NE(cat, nullptr);
    struct Case {
        const char* why;
        int32_t hatDraw;
        std::vector<int32_t> hatDraws; // the variant and four colours after the item
        uint8_t hat, hatVariant;
        std::vector<int32_t> hatBounds;
    };
    // Two hats and "none" make the bound 3: draw 0 is entry 0, and draw 2, one past the last hat,
    // is none, stored as 255. The first row then asks for a variant and four colours, six bounds
    // with the item; the second skips the variant and has five.
    const Case cases[] = {
        {"a hat with variants", 0, {2, 1, 0, 2, 1}, 0, 2, {3, 3, 3, 3, 3, 3}},
        {"no hat: no variant drawn, the colours still are", 2, {1, 0, 2, 1}, 255, 0, {3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Top and pants take one value each here: no variant or colour draw stands between them
        // and the hat.
        RecordingRandom random;
        // Four uniform colours, eight kit bits, the top, the pants, the hat.
        random.draws = {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 2, c.hatDraw};
        random.draws.insert(random.draws.end(), c.hatDraws.begin(), c.hatDraws.end());
        // The helmet: one item, nilable, and 1 draws none.
        random.draws.push_back(1);
        Uniform u;
        // Set to values other than 0 so that a write by randomize() would show.
        u.keepingPads.option = 7;
        u.sponsor.value = 4;
        u.toggles.bits = 1;
        u.randomize(*cat, random, CCricketCharacterModelSlotMap::kEverythingUnlocked);

        // The thirteen bounds of 2 are four colours, eight kit bits and the draw over two tops;
        // the 3 is the draw over three pants.
        std::vector<int32_t> bounds = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3};
        bounds.insert(bounds.end(), c.hatBounds.begin(), c.hatBounds.end());
        // The helmet; empty categories draw nothing.
        bounds.push_back(2);
        EXPECT_EQ(random.bounds, bounds);

        EXPECT_EQ(std::vector<int>(u.uniformColour.materials, u.uniformColour.materials + 4),
                  (std::vector<int>{1, 0, 1, 1}));
        // The kit draws 1, 0, 1, 0, 0, 0, 0, 1 set bits 0, 2 and 7: 1 + 4 + 128 = 0x85.
        EXPECT_EQ(u.providesKit.bits, 0x85) << "draw i is bit i";
        EXPECT_EQ(u.top.option, 1);
        EXPECT_EQ(u.pants.option, 2);
        EXPECT_EQ(u.hat.option, c.hat);
        EXPECT_EQ(u.hat.variant, c.hatVariant);
        const std::vector<int32_t>& hd = c.hatDraws;
        // Counted from the end, because a variant stands before the colours in one row and is
        // missing in the other.
        const size_t first = hd.size() - 4;
        EXPECT_EQ(std::vector<int>(u.hat.colours, u.hat.colours + 4),
                  (std::vector<int>{hd[first], hd[first + 1], hd[first + 2], hd[first + 3]}));
        EXPECT_EQ(u.helmet.option, 255);
        EXPECT_EQ(u.battingGloves.option, 0) << "an empty category gives item 0";
        EXPECT_EQ(u.armGuards.option, 0) << "an empty nilable category gives item 0 without a draw";
        EXPECT_EQ(u.keepingPads.option, 7) << "keeping pads are not drawn";
        EXPECT_EQ(u.sponsor.value, 4);
        EXPECT_EQ(u.toggles.bits, 1);
        // Randomizing does not stamp the version; that takes markCurrentVersion().
        EXPECT_EQ(u.version, 0);
    }
}

TEST_F(UniformConfig, ScriptsSeeColoursTogglesAndIdentity)
{
    // Scripts count channels and materials from 1, the record from 0. The value 200 is a marker:
    // it lies outside what a three-colour swatch can give, so it tells a channel that was written
    // from one that was left. The indexed call touches channel 2 alone. The identity's sponsor
    // reads 1 here and 0 in C++ because of the same shift.
    EXPECT_EQ(tvtest::runLua(L, R"(
        cat = CCricketCharacterAssetMap()
        cat:append(catalogueData())
        u = CCricketUniformVisualConfig()
        assert(u.uniformColour.materialCount == 4 and u.nameLetteringColour.materialCount == 2)
        assert(u.uniformColour:getMaterialSwatch(cat).colourCount == 2)
        u.uniformColour:setMaterial(2, 7)
        u.uniformColour:setMaterial(4, 258)
        assert(u.uniformColour:getMaterial(2) == 7 and u.uniformColour:getMaterial(4) == 2)
        local ok, err = pcall(u.uniformColour.getMaterial, u.uniformColour, 5)
        assert(not ok and err:find("material channel 5 is outside 1 to 4"), err)
        ok, err = pcall(u.numberLetteringColour.setMaterial, u.numberLetteringColour, 3, 1)
        assert(not ok and err:find("outside 1 to 2"), err)

        local three = CCricketCharacterColourSwatch()
        three:append({{r = 1, g = 0, b = 0, a = 0}, {r = 2, g = 0, b = 0, a = 0}, {r = 3, g = 0, b = 0, a = 0}})
        local name = u.nameLetteringColour
        name:setMaterial(1, 200)
        name:setMaterial(2, 200)
        name:randomizeColour(CCricketCharacterColourSwatch(), Random(3), 0, true, 256)
        assert(name:getMaterial(1) == 200 and name:getMaterial(2) == 200, "an empty swatch leaves them")
        name:randomizeColour(three, Random(3), 0, true, 256)
        for k = 1, 2 do
            local m = name:getMaterial(k)
            assert(m >= 1 and m <= 3, m)
        end
        name:setMaterial(1, 200)
        name:randomizeIndexedColour(three, 2, Random(5), 0, false, 256)
        assert(name:getMaterial(1) == 200 and name:getMaterial(2) <= 3)

        u.toggles.noEmblem = true
        u.lettering.hasNumber = true
        u.lettering.hasTeamName = true
        assert(u.toggles.noEmblem and not u.toggles.noSponsor)

        local copy = CCricketUniformVisualConfig()
        copy:set(u)
        assert(copy.lettering.hasNumber and copy.uniformColour:getMaterial(2) == 7)

        local identity = CCricketUniformTeamIdentityConfig()
        assert(identity.emblem == "c_hv" and identity.sponsor.value == 1)
        assert(identity.options ~= nil)
        identity.emblem = "lions"
        assert(identity.emblem == "lions")
    )"),
              "");
    Uniform* u = global<Uniform>("u", g_CCricketUniformVisualConfigClassInfo);
    ASSERT_NE(u, nullptr);
    // Reads the record as raw bytes to pin its layout, which scripts cannot see: toggles at 56,
    // the four uniform colours from 57, lettering at 61. Channel 2 is thus byte 58 and channel 4
    // byte 60.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(u);
    EXPECT_EQ(bytes[56], CCricketCharacterVisualConfigTogglesOpt::kNoEmblem);
    EXPECT_EQ(bytes[61], CCricketCharacterVisualConfigLetterinOpt::kHasNumber |
                             CCricketCharacterVisualConfigLetterinOpt::kHasTeamName);
    EXPECT_EQ(bytes[58], 6) << "material 7 stored 0-based";
    EXPECT_EQ(bytes[60], 1) << "the low 8 bits of 257";
}

} // namespace
