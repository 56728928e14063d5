#include "engine/core/text/paHash.h"
#include "game/players/plays/detail/CCollectEntity.h"
#include "game/players/plays/detail/CCollisionRuleEntity.h"
#include "game/players/plays/detail/CGatherOOBData.h"
#include "game/players/plays/detail/CGatherTapEntity.h"
#include "game/players/plays/detail/CStumpingEntity.h"
#include "game/players/plays/CTimeToReachStumpsKnowledge.h"
#include "tests/game/players/field_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

template <class T>
bool recordsSameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(PlayRecords, NewRecordsEqualResetOnes)
{
    CCollectEntity collect;
    EXPECT_EQ(collect.id, 128);
    EXPECT_EQ(collect.diposedById, 128);
    collect.collectedOnFull = 1;
    collect.reserved = 7;
    collect.time = Time{5};
    collect.reset();
    EXPECT_TRUE(recordsSameBytes(collect, CCollectEntity()));

    CCollisionRuleEntity rule;
    EXPECT_EQ(rule.colliderId, 128);
    rule.isCollecting = 1;
    rule.reset();
    EXPECT_TRUE(recordsSameBytes(rule, CCollisionRuleEntity()));

    CGatherTapEntity tap;
    EXPECT_EQ(tap.playerId, 128);
    EXPECT_EQ(tap.targetId, 128);
    tap.randomSeed = 9;
    tap.disposalId = CGuid(77);
    tap.reset();
    EXPECT_TRUE(recordsSameBytes(tap, CGatherTapEntity()));

    CStumpingEntity stumping;
    EXPECT_EQ(stumping.available, 1);
    EXPECT_EQ(stumping.runOutPrimaryId, 128);
    stumping.isOut = 1;
    stumping.available = 0;
    stumping.reset();
    EXPECT_TRUE(recordsSameBytes(stumping, CStumpingEntity()));
}

// Keys whose home slots collide, found by the FNV-1a hash the table uses.
TEST(GatherTable, HoldsSixteenKeysAtTheirHashedSlots)
{
    CGatherOOBData table;
    EXPECT_EQ(table.map.getCount(), 0);
    for (int32_t key = 0; key < CGatherOOBData::kMaxKeys; ++key) {
        CGatherOOBRecord* record = table.map.tryInsert(key * 1000 + 3);
        ASSERT_NE(record, nullptr) << key;
        record->count = key;
    }
    // The first key sits at its home slot: FNV-1a of its bytes mod 21.
    EXPECT_EQ(table.map.find(3), int32_t(fnv1aHashU32(3u) % 21u));
    for (int32_t key = 0; key < CGatherOOBData::kMaxKeys; ++key) {
        const CGatherOOBRecord* record = table.map.get(key * 1000 + 3);
        ASSERT_NE(record, nullptr) << key;
        EXPECT_EQ(record->count, key);
        EXPECT_NE(table.map.tryInsert(key * 1000 + 3), nullptr) << "an existing key is found again";
    }
    EXPECT_EQ(table.map.tryInsert(99), nullptr) << "a seventeenth key";
    EXPECT_EQ(table.map.getCount(), 16);
    table.clear();
    EXPECT_EQ(table.map.getCount(), 0);
    EXPECT_EQ(table.map.get(3), nullptr);
}

TEST(GatherTable, RebuildingKeepsCountsAndThreeWordsOfEachEntry)
{
    CGatherOOBData source;
    CGatherOOBRecord* record = source.map.tryInsert(-7);
    record->count = 2;
    record->marker = 5;
    record->reserved[0] = 9;
    record->entries[0] = {{1, 2, 3}, 4};
    record->entries[1] = {{5, 6, 7}, 8};
    record->entries[2] = {{9, 9, 9}, 9}; // beyond the count
    CGatherOOBData built;
    ASSERT_EQ(built.rebuildFrom(source), CGatherOOBData::Rebuild::Done);
    const CGatherOOBRecord* out = built.map.get(-7);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->count, 2);
    EXPECT_EQ(out->marker, 128);
    EXPECT_EQ(out->reserved[0], 0);
    EXPECT_EQ(out->entries[1].values[2], 7);
    EXPECT_EQ(out->entries[1].extra, 0);
    EXPECT_EQ(out->entries[2].values[0], 0);

    record->count = 129;
    EXPECT_EQ(built.rebuildFrom(source), CGatherOOBData::Rebuild::TooManyEntries);
    record->count = -1;
    EXPECT_EQ(built.rebuildFrom(source), CGatherOOBData::Rebuild::TooManyEntries);
}

using PlayRecordsLua = playertest::FieldLuaTest;

TEST_F(PlayRecordsLua, ScriptsSeeIdsAsNilAndNamesShorterThanTheirField)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = CStumpingEntity()
        assert(s.available and s.runOutPrimaryId == nil and s.runOutSecondaryId == nil and s.stumpEnum == "")
        s.stumpEnum = "NonStrikerEnd"
        s.runOutPrimaryId = 3
        s.isOut = true
        s:reset()
        assert(s.available and s.runOutPrimaryId == nil and not s.isOut and s.stumpEnum == "")
        s.stumpEnum = string.rep("x", 15)
        assert(s.stumpEnum == string.rep("x", 15))
        expectError(function() s.stumpEnum = string.rep("y", 16) end, "at most 15 bytes")
        assert(s.stumpEnum == string.rep("x", 15), "a refused name changes nothing")

        local c = CCollectEntity()
        assert(c.id == nil and c.diposedById == nil and c.disposalType == "" and not c.collectedOnFull)
        c.disposalType = string.rep("t", 31)
        expectError(function() c.disposalType = string.rep("t", 32) end, "at most 31 bytes")
        expectError(function() c.disposalType = {} end)
        c.id, c.diposedById, c.collectedOnFull = 2, 5, true
        c.disposalOrigin = vec2(3, -4)
        assert(c.id == 2 and c.diposedById == 5 and c.collectedOnFull and c.disposalOrigin.y == -4)

        local r = CCollisionRuleEntity()
        assert(r.colliderId == nil and r.originalDisposalType == "" and not r.applyToCamera)
        r.originalDisposalType = "throw"
        expectError(function() r.originalDisposalType = string.rep("n", 40) end, "at most 31 bytes")
        r:reset()
        assert(r.originalDisposalType == "")

        local t = CGatherTapEntity()
        assert(CGatherTapEntity.getFetchSize() == 40)
        assert(t.playerId == nil and t.targetId == nil and t.disposalId == nil and t.randomSeed == 0)
        t.direction = vec2(0, 1)
        t.playerId, t.randomSeed = 4, -12
        local u = CGatherTapEntity()
        u:copy(t)
        assert(u.playerId == 4 and u.randomSeed == -12 and u.direction.y == 1)

        local k = CTimeToReachStumpsKnowledge()
        assert(CTimeToReachStumpsKnowledge.getFetchSize() == 32)
        k.strikerEndTimes = vec4(1.5, 2.5, 3.5, 4.5)
        local back = k.strikerEndTimes
        assert(back.x == 1.5 and back.y == 2.5 and back.z == 3.5 and back.w == 4.5)
        local other = k.nonStrikerEndTimes
        assert(other.x == 0 and other.y == 0 and other.z == 0 and other.w == 0)

        gather = CGatherOOBData()
        copyOfGather = gather
    )lua"),
              "");
}

TEST_F(PlayRecordsLua, ACopiedTapIsTheSameBytes)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        tap = CGatherTapEntity()
        tap.direction, tap.playerId, tap.targetId, tap.randomSeed = vec2(0.6, -0.8), 3, 9, 77
        copied = CGatherTapEntity()
        copied:copy(tap)
    )lua"),
              "");
    lua_getglobal(L, "tap");
    lua_getglobal(L, "copied");
    const void* tap = luaToClassInstance(L, &g_CGatherTapEntityClassInfo, -2);
    const void* copied = luaToClassInstance(L, &g_CGatherTapEntityClassInfo, -1);
    ASSERT_NE(tap, nullptr);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::memcmp(tap, copied, sizeof(CGatherTapEntity)), 0);
    lua_settop(L, 0);
}

// The gather service's conversion of a script's table, reached as it will be
// from a binding.
int convertGather(lua_State* L)
{
    CGatherOOBData* out = static_cast<CGatherOOBData*>(lua_newuserdata(L, sizeof(CGatherOOBData)));
    new (out) CGatherOOBData();
    luaToGatherOOBData(L, 1, out);
    lua_pushinteger(L, out->map.getCount());
    return 1;
}

TEST_F(PlayRecordsLua, ConvertingATableBeyondItsLimitsIsALuaError)
{
    ASSERT_EQ(tvtest::runLua(L, "gather = CGatherOOBData()"), "");
    lua_pushcfunction(L, &convertGather);
    lua_setglobal(L, "convert");
    lua_getglobal(L, "gather");
    CGatherOOBData* table = static_cast<CGatherOOBData*>(luaToClassInstance(L, &g_CGatherOOBDataClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(table, nullptr);
    for (int32_t key = 1; key <= 16; ++key)
        table->map.tryInsert(key)->count = 128;
    EXPECT_EQ(tvtest::runLua(L, "assert(convert(gather) == 16)"), "");

    // Bytes no script could write through the class: a record over 128
    // entries, then a seventeenth key in a free slot.
    table->map.get(5)->count = 129;
    EXPECT_EQ(tvtest::runLua(L, "expectError(function() convert(gather) end, 'at most 128 entries')"), "");
    table->map.get(5)->count = 0;
    for (int32_t slot = 0; slot < CGatherOOBData::kSlots; ++slot)
        if (table->map.slots[slot].key == -1) {
            table->map.slots[slot].key = 1000;
            table->map.slots[slot].value.count = 0;
            break;
        }
    EXPECT_EQ(tvtest::runLua(L, "expectError(function() convert(gather) end, 'at most 16 keys')"), "");
    EXPECT_EQ(tvtest::runLua(L, "expectError(function() convert(CStumpingEntity()) end, 'CGatherOOBData')"), "");
}

} // namespace
