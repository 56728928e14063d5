// The bowling entity: its new and cleared states, byte copies, and a
// delivery's stages filling it through its Lua properties.
#include "engine/core/math/paQuat.h"
#include "game/players/delivery/CBowlingEntity.h"
#include "tests/game/players/players_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BowlingEntity, NewAndClearedRecords)
{
    const CBowlingEntity fresh;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&fresh);
    for (int32_t i = 0; i < CBowlingEntity::kFetchSize; ++i) {
        const bool id = i >= 296 && i <= 298;
        EXPECT_EQ(bytes[i], id ? 128 : 0) << "byte " << i;
    }

    CBowlingEntity cleared;
    memset(static_cast<void*>(&cleared), 0xAB, sizeof cleared);
    cleared.clear();
    const uint8_t* after = reinterpret_cast<const uint8_t*>(&cleared);
    EXPECT_EQ(cleared.bowlerId, 0);
    EXPECT_STREQ(cleared.releasePointName, "InvalidString");
    EXPECT_EQ(cleared.initialVelocityRotationQuat.w, 1.0f);
    EXPECT_EQ(cleared.initialVelocityRotationQuat.x, 0.0f);
    // Everything outside the release point and the rotation's w is zero.
    for (int32_t i = 0; i < CBowlingEntity::kFetchSize; ++i) {
        if ((i >= 80 && i < 80 + 13) || (i >= 108 && i < 112))
            continue;
        EXPECT_EQ(after[i], 0) << "byte " << i;
    }
}

using BowlingEntityLua = playertest::PlayersLuaTest;

TEST_F(BowlingEntityLua, ADeliveryFillsTheRecordStageByStage)
{
    lua_getglobal(L, "native");
    {
        paLuaTableScope scope(L); // pops `native`
        luaRegisterQuat(scope);
    }
    EXPECT_EQ(tvtest::runLua(L, R"(
        local fresh = CBowlingEntity()
        assert(CBowlingEntity.getFetchSize() == 320)
        assert(fresh.bowlerId == nil and fresh.strikerId == nil and fresh.freeHitStrikerId == nil)
        assert(fresh.bowlGuid == nil and fresh.seamOrientation == nil)
        assert(fresh.bowlingPhase == 0 and fresh.bowlingSpeed == 0 and fresh.wideBowled == false)
        assert(fresh.lineName == "" and fresh.releaseTime == Time.FromMicroseconds(0))

        local b = CBowlingEntity()
        b:clear()
        assert(b.bowlerId == 0 and b.strikerId == 0)
        assert(b.releasePointName == "InvalidString")
        local q = b.initialVelocityRotationQuat
        assert(q.x == 0 and q.y == 0 and q.z == 0 and q.w == 1)

        -- run-up: who bowls to whom, and the choice
        b.bowlerId, b.strikerId = 7, 3
        b.lineName = "OutsideOffStump" -- 15 characters
        assert(b.lineName == "OutsideOffStump")
        b.lengthName, b.releasePointName = "Yorker", "OverTheWicket"
        b.bowlingType, b.bowlingSpeed = 2, 38.5
        b.startPosition = vec2(0.5, -20)
        b.earliestAllowedBowlingTime = Time.FromMicroseconds(250)
        -- release: spin and seam, the prediction
        b.seamOrientation = 0.25
        assert(b.seamOrientation == 0.25)
        b.angularVelocity = vec3(1, 2, 3)
        b.predictedStumpPositionWithDeviation = vec3(0, 0.4, 10)
        b.physicsHittingStumpsWithDeviation = 1 -- any true value
        b.hasBowledBall = true
        -- the calls
        b.noBallBowled, b.freeHitActive = true, true
        b.freeHitStrikerId = 3
        b.strikerId = nil
        assert(b.strikerId == nil)
        b.bowlerId = -5
        assert(b.bowlerId == nil)
        b.seamOrientation = nil
        assert(b.seamOrientation == nil)
        assert(b.physicsHittingStumpsWithDeviation == true and b.freeHitStrikerId == 3)
        assert(b.angularVelocity.y == 2 and b.startPosition.y == -20)
        assert(b.bowlingSpeed == 38.5 and b.bowlingType == 2)

        -- errors: a 16-character text, and values of the wrong type
        assert(not pcall(function() b.lineName = "OutsideOffStumps" end))
        assert(b.lineName == "OutsideOffStump")
        assert(not pcall(function() b.bowlingPhase = "late" end))
        assert(not pcall(function() b.releaseTime = 5 end))
        assert(not pcall(function() b.bouncePosition = vec2(1, 1) end))

        local c = CBowlingEntity()
        c:copy(b)
        copied, source = c, b
    )"),
              "");
    lua_getglobal(L, "copied");
    const void* copied = lua_touserdata(L, -1);
    lua_getglobal(L, "source");
    const void* source = lua_touserdata(L, -1);
    const auto* a = static_cast<const CBowlingEntity*>(luaToClassInstance(L, &g_CBowlingEntityClassInfo, -2));
    const auto* b = static_cast<const CBowlingEntity*>(luaToClassInstance(L, &g_CBowlingEntityClassInfo, -1));
    ASSERT_TRUE(copied && source && a && b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(memcmp(a, b, sizeof *a), 0);
    EXPECT_EQ(b->strikerId, 128);
    EXPECT_EQ(b->seamOrientation.present, 0);
    EXPECT_EQ(b->lineName[15], 0);
    lua_settop(L, 0);
}

} // namespace
