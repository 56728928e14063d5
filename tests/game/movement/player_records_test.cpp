// The per-player records scripts read and write: optional names, positions
// and ids that read nil when absent and clear on nil, the IK record's
// defaults, and the replay playback location enum. Then the property cache
// that copies a player's position records onto his game object.
#include "engine/core/ids/CIdPool.h"
#include "game/characters/records/CIKTargetInfo.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Each test runs a script in the fixture's Lua state L. A failed assert comes back from runLua as
// text, so comparing the result with an empty string is the check.
class PlayerRecords : public tvtest::SimLuaTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        tvtest::SimLuaTest::registerClasses(scope);
        // The scripts below build hand and foot positions with vec3(...), so the type has to be
        // registered as well.
        luaRegisterVec3(scope);
    }
};

TEST_F(PlayerRecords, ANewIKTargetReadsAbsentTargetsAndEmptyReferences)
{
    // Property names are joined from the side, so the left pass reads leftHandTargetId, and the
    // side is also the assert message. Targets start as nil, whereas the reference joint names
    // start as an empty string, which is a present value.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local r = CIKTargetInfo()
        for _, hand in ipairs({"left", "right"}) do
            assert(r[hand .. "HandTargetId"] == nil, hand)
            assert(r[hand .. "HandTargetJointName"] == nil, hand)
            assert(r[hand .. "HandTargetPosition"] == nil, hand)
            assert(r[hand .. "HandReferenceAJointName"] == "", hand)
            assert(r[hand .. "HandReferenceBJointName"] == "", hand)
            assert(r[hand .. "FootTargetPosition"] == nil, hand)
        end
        assert(r.leftFootStickStarted == nil, "the stick flags are not bound")
        local m = CMoveTargetInfo()
        assert(m.target.x == 0 and m.target.y == 0)
        m.target = vec2(2, 3)
        assert(m.target.x == 2 and m.target.y == 3)
    )lua"),
              "");
}

// Each row writes a value to a property and expects what it reads back: nil
// clears, an empty name is present, a negative id is none.
TEST_F(PlayerRecords, WritesReadBackTable)
{
    // One record serves a whole row, so each write starts from what the one before left:
    // rightHandTargetId takes 5, is cleared by -1, takes 7 and is cleared by nil. Zero is a
    // present value, both as id 0 and as the vector (0, 0, 0). Vectors are compared by component.
    // The pairs start at index 3 of a row, so w - 2 numbers them from 1.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local function same(a, b)
            if type(a) == "userdata" and type(b) == "userdata" then
                return a.x == b.x and a.y == b.y and a.z == b.z
            end
            return a == b
        end
        local rows = {
            {CIKTargetInfo, "leftHandTargetJointName", {"grip", "grip"}, {nil, nil}, {"", ""}},
            {CIKTargetInfo, "rightHandTargetId", {5, 5}, {-1, nil}, {7, 7}, {nil, nil}},
            {CIKTargetInfo, "leftHandTargetId", {0, 0}, {127, 127}},
            {CIKTargetInfo, "leftFootTargetPosition", {vec3(1, 2, 3), vec3(1, 2, 3)}, {nil, nil}},
            {CIKTargetInfo, "rightHandTargetPosition", {vec3(0, 0, 0), vec3(0, 0, 0)}, {nil, nil}},
            {CIKTargetInfo, "rightHandReferenceBJointName", {"elbow", "elbow"}, {"", ""}},
            {CAttachmentInfo, "ballJointName", {"balljoint", "balljoint"}, {nil, nil}, {"", ""}},
            {CAttachmentInfo, "batJointName", {"", ""}, {nil, nil}},
        }
        for i, row in ipairs(rows) do
            local r = row[1]()
            for w = 3, #row do
                local write, expected = row[w][1], row[w][2]
                r[row[2]] = write
                assert(same(r[row[2]], expected),
                       string.format("row %d (%s) write %d: got %s", i, row[2], w - 2, tostring(r[row[2]])))
            end
        end
        local a = CAttachmentInfo()
        a.batAttachmentTime = Time.FromSeconds(2)
        assert(a.batAttachmentTime == Time.FromSeconds(2) and a.ballJointName == nil and a.batJointName == nil)
    )lua"),
              "");
}

// Reading nil back would not reveal a (1, 2, 3) still stored in the record, so memory is compared:
// one record is written and cleared, the other never touched, and each goes in at id 0 of its own
// pool.
TEST_F(PlayerRecords, AClearedPositionIsZeroInTheRecordsBytes)
{
    // A record in a pool is hashed as bytes: an absent position must not
    // leave its last value behind.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        InitIdPoolType(CIKTargetInfo)
        local ids = CIdManager()
        ids:allocateId(0)
        local pool = CIdPool[CIKTargetInfo](1)
        local r = CIKTargetInfo()
        r.leftFootTargetPosition = vec3(1, 2, 3)
        r.leftFootTargetPosition = nil
        pool:insert(0, r, ids)
        local fresh = CIdPool[CIKTargetInfo](1)
        fresh:insert(0, CIKTargetInfo(), ids)
        assert(pool:get(0).leftFootTargetPosition == nil)
        iksWritten, iksFresh = pool, fresh
    )lua"),
              "");
    // After the two pushes iksWritten sits at -2 and iksFresh at -1. The globals keep both pools
    // reachable for Lua's collector while C++ holds raw pointers to them.
    lua_getglobal(L, "iksWritten");
    lua_getglobal(L, "iksFresh");
    auto* written = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -2), -2));
    auto* fresh = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
    ASSERT_NE(written, nullptr);
    ASSERT_NE(fresh, nullptr);
    // The comparison spans the whole record, so its other fields and its padding must match too,
    // not just the position.
    EXPECT_EQ(std::memcmp(written->find(0), fresh->find(0), sizeof(CIKTargetInfo)), 0);
    lua_settop(L, 0);
}

TEST_F(PlayerRecords, ReplayPlaybackLocationEnum)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local E = CReplaySystemPlaybackLocation
        assert(E.Count == 2)
        assert(E.BeforeAnimation:toInt() == 0 and E.AfterAnimation:toInt() == 1)
        assert(E:fromInt(1) == E.AfterAnimation and E:fromInt(0) == E.BeforeAnimation)
    )lua"),
              "");
}

// Three objects are set up but only ids 0 and 1 get records, so id 2 exercises the skip. For id 1
// the inputs are position (1, 2), facing (0, 1) and velocity (3, 1), the numbers checked on
// players[1].
TEST_F(PlayerRecords, ThePropertyCacheCopiesAndClearsRawFields)
{
    // Lua calls __newindex only for a key the table lacks, and seen is reset after
    // CGameObject.init so that set-up writes do not count. Before update the three fields are
    // absent, so an ordinary assignment would raise seen; in clear the same holds for player 2,
    // who never got them. Record 1 is replaced with (7, 7) and facing (1, 0) between the two
    // calls, and the player must still show the old values.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        for _, T in ipairs({CPositionInfo, CVelocityInfo}) do InitIdPoolType(T) end
        local ids = CIdManager()
        for _ = 0, 2 do ids:allocateId(0) end
        local list = CIdList(ids)
        for id = 0, 2 do list:insert(id) end
        local positions, velocities = CIdPool[CPositionInfo](3), CIdPool[CVelocityInfo](3)
        for id = 0, 1 do
            local p = CPositionInfo()
            p:set(vec2(id, 2), vec2(0, 1))
            positions:insert(id, p, ids)
            local v = CVelocityInfo()
            v.velocity = vec2(3, id)
            velocities:insert(id, v, ids)
        end
        -- Player 2 has no records; a metamethod that would see the writes.
        local seen = 0
        local Player = {__newindex = function(t, k, v) seen = seen + 1 rawset(t, k, v) end}
        local objects = CGameObjectManager()
        local players = {}
        for id = 0, 2 do
            players[id] = setmetatable({}, Player)
            CGameObject.init(players[id], id)
            objects:addGameObject(id, players[id])
        end
        seen = 0
        local cache = CPlayerPropertyCacheProcess(ids)
        cache.positionInfoPool, cache.velocityInfoPool = positions, velocities
        cache:update(list, objects)
        assert(seen == 0, "the fields are set raw")
        local p = players[1]
        assert(p.pos.x == 1 and p.pos.y == 2 and p.facing.y == 1 and p.velocity.x == 3 and p.velocity.y == 1)
        assert(players[2].pos == nil, "a player without records is skipped")
        -- copies: moving the player later does not change them
        local moved = CPositionInfo()
        moved:set(vec2(7, 7), vec2(1, 0))
        positions:set(1, moved)
        assert(p.pos.x == 1 and p.facing.x == 0)
        cache:clear(list, objects)
        assert(seen == 0)
        for id = 0, 2 do
            assert(rawget(players[id], "pos") == nil and rawget(players[id], "facing") == nil
                   and rawget(players[id], "velocity") == nil)
        end
    )lua"),
              "");
}

} // namespace
