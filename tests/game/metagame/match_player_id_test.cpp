// Match player ids (packing, text, Lua class) and the asset id map: both
// directions, overwrites, append, the slot-order walk, and a full map as a
// fatal stop for native callers and a Lua error for scripts.
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/records/CAssetIdMap.h"
#include "game/metagame/records/CMatchPlayerId.h"
#include "game/metagame/records/ClubGrading.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

// The side takes the low two bits and the asset id the 30 bits above them, so side 2 with asset 17
// packs to 2 + 17 x 4 = 70.
TEST(MatchPlayerId, PacksSideAndAssetId)
{
    const CMatchPlayerId away(2, 17);
    EXPECT_EQ(away.id, 2u | (17u << 2));
    EXPECT_EQ(away.getSide(), 2);
    EXPECT_EQ(away.getAssetId(), 17);
    EXPECT_TRUE(away.isPlayer(2, 17));
    EXPECT_FALSE(away.isPlayer(1, 17));
    // Packing does not mask the side. 5 is binary 101: its low bits 01 read back as side 1, and
    // the third bit lands on the lowest bit of the asset id, turning 0 into 1.
    const CMatchPlayerId spilled(5, 0);
    EXPECT_EQ(spilled.getSide(), 1) << "a side above 3 spills into the asset id";
    EXPECT_EQ(spilled.getAssetId(), 1);
    // Shifting -1 left by two keeps 30 one bits, and an unsigned shift back gives 0x3fffffff where
    // a signed one would give -1.
    const CMatchPlayerId top(0, -1);
    EXPECT_EQ(top.getAssetId(), 0x3fffffff) << "the asset id reads unsigned";

    struct Case {
        CMatchPlayerId id;
        const char* text;
    };
    // Side 3 fits the two bits but has no name, so its text starts at the colon.
    const Case cases[] = {
        {CMatchPlayerId(0, 3), "none:3"},
        {CMatchPlayerId(1, 0), "home:0"},
        {CMatchPlayerId(2, 17), "away:17"},
        {CMatchPlayerId(3, 8), ":8"},
    };
    for (const Case& c : cases) {
        char text[32];
        c.id.writeText(text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(MatchPlayerId, Lua)
{
    // Only the player id's registration is run, so the first assert of the script shows that it
    // brings ESide and CSide along.
    tvtest::LuaState L([](paLuaTableScope& scope) { luaRunClassRegistration(scope, g_CMatchPlayerIdRegistration); });
    // setTo copies the value and does not link the two objects: the later set on other leaves id
    // at away:17.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(native.ESide and native.CSide, "the sides come first")
        local id = native.CMatchPlayerId(2, 17)
        assert(tostring(id) == "away:17", tostring(id))
        assert(id:getSide() == 2 and id:getAssetId() == 17)
        assert(id:isPlayer(2, 17) and not id:isPlayer(1, 17))
        local other = native.CMatchPlayerId(1, 4)
        other:setTo(id)
        assert(other:isPlayer(2, 17))
        other:set(1, 9)
        assert(tostring(other) == "home:9" and tostring(id) == "away:17")
        assert(tostring(native.CMatchPlayerId(3, 1)) == ":1")
    )lua"),
              "");
}

TEST(AssetIdMap, AddOverwritesAndMapsBothWays)
{
    CAssetIdMap map;
    const int32_t a = makeMatchPlayerId(2, 17);
    // An add with an object id writes a forward entry (player to object) and a reverse entry
    // (object to player). The second call replaces 5 by 6 in the forward map but puts 6 beside 5
    // in the reverse map, so one player can have several reverse entries.
    map.add(a, 5);
    map.add(a, 6);
    EXPECT_EQ(map.getObjectId(a), 6);
    int32_t back = 0;
    ASSERT_TRUE(map.getAssetId(5, &back)) << "the old reverse entry stays";
    EXPECT_EQ(back, a);
    ASSERT_TRUE(map.getAssetId(6, &back));
    EXPECT_EQ(back, a);
    EXPECT_EQ(map.getObjectId(makeMatchPlayerId(1, 17)), CAssetIdMap::kNoObject);
    EXPECT_FALSE(map.getAssetId(7, &back));

    // No object: the forward value alone, the reverse map untouched.
    map.add(a, CAssetIdMap::kNoObject);
    EXPECT_EQ(map.getObjectId(a), CAssetIdMap::kNoObject);
    EXPECT_FALSE(map.getAssetId(CAssetIdMap::kNoObject, &back));
    int32_t entries = 0;
    // The walk starts from -1 and ends at a negative slot. It meets objects 5 and 6, as the add of
    // kNoObject made no third entry.
    for (int32_t slot = map.nextReverse(-1); slot >= 0; slot = map.nextReverse(slot))
        ++entries;
    EXPECT_EQ(entries, 2);
}

TEST(AssetIdMap, AppendAddsBothMaps)
{
    CAssetIdMap map;
    map.add(makeMatchPlayerId(1, 1), 1);
    CAssetIdMap other;
    other.add(makeMatchPlayerId(1, 1), 9);
    other.add(makeMatchPlayerId(2, 2), 2);
    // Player (1, 1) is in both maps. The appended 9 wins in the forward map, while the reverse map
    // ends with 1 and 9 both naming that player.
    map.append(other);
    EXPECT_EQ(map.getObjectId(makeMatchPlayerId(1, 1)), 9);
    EXPECT_EQ(map.getObjectId(makeMatchPlayerId(2, 2)), 2);
    int32_t back = 0;
    ASSERT_TRUE(map.getAssetId(1, &back));
    EXPECT_EQ(back, makeMatchPlayerId(1, 1));
    ASSERT_TRUE(map.getAssetId(9, &back));
    EXPECT_EQ(back, makeMatchPlayerId(1, 1));

    // Comparing raw bytes covers the slot positions too, which lookups alone would not show.
    const CAssetIdMap before = map;
    map.append(map);
    EXPECT_EQ(memcmp(&before, &map, sizeof map), 0) << "appending a map to itself changes nothing";
}

TEST(AssetIdMap, FullMapStopsNativeCallers)
{
    CAssetIdMap full;
    // The object ids are distinct, so the loop fills the forward and the reverse map together.
    for (int32_t i = 0; i < CAssetIdMap::kMaxEntries; ++i)
        full.add(makeMatchPlayerId(1, i), uint8_t(i));
    EXPECT_FALSE(full.canAdd(makeMatchPlayerId(1, 99), 99));
    EXPECT_FALSE(full.canAdd(makeMatchPlayerId(1, 3), 99)) << "a new object id needs a reverse entry";
    EXPECT_TRUE(full.canAdd(makeMatchPlayerId(1, 3), 4)) << "present keys can always change";
    // Player 3 and object 4 are both present, so this needs no free slot in either map although
    // the fill paired them differently.
    full.add(makeMatchPlayerId(1, 3), 4);
    EXPECT_EQ(full.getObjectId(makeMatchPlayerId(1, 3)), 4);
    // EXPECT_DEATH runs its statement in a child process, so full is unchanged for the checks that
    // follow.
    EXPECT_DEATH(full.add(makeMatchPlayerId(1, 99), 99), "does not fit");
    // This map is empty, so space is not the reason: the word -1 itself is refused as a key. The
    // Lua test reaches the same 32 one bits with Id(3, -1) and gets the free slot message.
    EXPECT_DEATH(CAssetIdMap().add(-1, 3), "does not fit");
    CAssetIdMap more;
    more.add(makeMatchPlayerId(2, 50), 60);
    EXPECT_FALSE(full.canAppend(more));
    EXPECT_DEATH(full.append(more), "overfills");
}

TEST(AssetIdMap, Lua)
{
    tvtest::LuaState L([](paLuaTableScope& scope) { luaRunClassRegistration(scope, g_CAssetIdMapRegistration); });
    // nil and a negative object id both mean no object, so players (1, 3) and (1, 4) add nothing
    // to the walk. The walk goes by slot, not by object id, hence the sort before comparing. A
    // number is taken as a packed word, 1 + 8 x 4 = 33 being home player 8, but text is refused.
    // What stops a native caller raises an error here that pcall can catch.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local Id = native.CMatchPlayerId
        local map = native.CAssetIdMap()
        for _ in map:iter() do error("an empty map yields nothing") end
        local a = Id(2, 17)
        map:add(a, 5)
        map:add(a, 6)
        assert(map:getObjectId(a) == 6)
        assert(map:getAssetId(5):isPlayer(2, 17) and map:getAssetId(6):isPlayer(2, 17))
        assert(map:getAssetId(7) == nil and map:getAssetId(-1) == nil and map:getAssetId(1e12) == nil)
        assert(map:getObjectId(Id(1, 17)) == nil)
        assert(map:getObjectId(2 + 17 * 4) == 6, "the packed word names the same player")
        map:add(1 + 8 * 4, 8)
        assert(map:getAssetId(8):isPlayer(1, 8))
        assert(not pcall(map.add, map, "home:8", 8))
        local copy = map:getAssetId(5)
        copy:set(1, 1)
        assert(map:getAssetId(5):isPlayer(2, 17), "a copy, not the map's slot")

        map:add(Id(1, 3), nil)
        assert(map:getObjectId(Id(1, 3)) == nil)
        map:add(Id(1, 4), -2)
        local seen = {}
        for objectId, id in map:iter() do seen[#seen + 1] = objectId .. "=" .. tostring(id) end
        table.sort(seen)
        assert(table.concat(seen, " ") == "5=away:17 6=away:17 8=home:8", table.concat(seen, " "))

        local other = native.CAssetIdMap()
        other:add(Id(1, 1), 1)
        map:append(other)
        map:append(map)
        assert(map:getObjectId(Id(1, 1)) == 1 and map:getAssetId(1):isPlayer(1, 1))

        local ok, err = pcall(map.add, map, Id(3, -1), 2)
        assert(not ok and err:find("free slot"), err)
        ok, err = pcall(map.add, map, Id(1, 2), 256)
        assert(not ok and err:find("0 to 255"), err)

        local full = native.CAssetIdMap()
        for i = 0, 31 do full:add(Id(1, i), i) end
        full:add(Id(1, 3), 3)
        ok, err = pcall(full.add, full, Id(1, 99), 99)
        assert(not ok and err:find("holds 32 players"), err)
        local extra = native.CAssetIdMap()
        extra:add(Id(2, 0), 100)
        ok, err = pcall(full.append, full, extra)
        assert(not ok and err:find("do not fit"), err)
        local count = 0
        for _ in full:iter() do count = count + 1 end
        assert(count == 32, count)
    )lua"),
              "");
}

TEST(ClubGrading, Lua)
{
    tvtest::LuaState L([](paLuaTableScope& scope) { luaRunClassRegistration(scope, g_ClubGradingRegistration); });
    // The grades are enum values read through toInt, while Count compares as a plain number, one
    // past the highest grade.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local G = native.ClubGrading
        assert(G.OtherGrade:toInt() == 0 and G.FirstClassGrade:toInt() == 1 and G.InternationalGrade:toInt() == 2)
        assert(G.Count == 3, tostring(G.Count))
    )lua"),
              "");
}

} // namespace
