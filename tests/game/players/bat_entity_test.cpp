// The bat's ownership record: owner and last owner, the change time, and
// authority from the holder's record in the game state; the bat's
// configuration and position as scripts see them.
#include "engine/luabind/paLuaObjectHandle.h"
#include "game/players/bat/CBatEntity.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/players/players_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BatEntity, OwnerLastOwnerAndChangeTime)
{
    CBatEntity bat;
    EXPECT_EQ(bat.ownerId, 128);
    EXPECT_EQ(bat.lastOwnerId, 128);
    EXPECT_EQ(bat.ownerChangeTime, Time{0});
    EXPECT_TRUE(bat.hasAuthority(5, nullptr)) << "a bat nobody has held is everyone's";

    bat.setOwnerId(3, Time{100});
    bat.setOwnerId(128, Time{200});
    EXPECT_EQ(bat.ownerId, 128);
    EXPECT_EQ(bat.lastOwnerId, 3) << "nobody taking it keeps the last owner";
    EXPECT_EQ(bat.ownerChangeTime, Time{200});
    EXPECT_FALSE(bat.hasAuthority(0, nullptr)) << "no authority records: nobody may act for player 3";

    bat.setOwnerId(7, Time{300});
    bat.clearOwnerId();
    EXPECT_EQ(bat.lastOwnerId, 7);
    EXPECT_EQ(bat.ownerChangeTime, Time{300}) << "clearing is not a change of owner";

    bat.onWipe(Time{400});
    CBatEntity wiped;
    wiped.ownerChangeTime = Time{400};
    EXPECT_EQ(memcmp(&bat, &wiped, sizeof bat), 0);
}

class BatEntityScript : public playertest::PlayersLuaTest {
protected:
    void SetUp() override
    {
        playertest::PlayersLuaTest::SetUp();
        state = new CGameEntityManager();
        luaPushObjectHandle(L, state);
        lua_setglobal(L, "state");
    }
    void TearDown() override
    {
        delete state;
        playertest::PlayersLuaTest::TearDown();
    }

    CGameEntityManager* state = nullptr;
};

TEST_F(BatEntityScript, AuthorityFollowsTheHolderThenTheLastOne)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local bat = CBatEntity()
        local function expectError(f, text)
            local ok, err = pcall(f)
            assert(not ok and string.find(tostring(err), text, 1, true), tostring(err))
        end
        expectError(function() bat:hasAuthority(1, state) end, "authorityInfoPool")

        InitIdPoolType(CAuthorityInfo)
        local at = CGameEntityManager.allocFromGameState(CIdPool[CAuthorityInfo], 8, state, "authorityInfoPool")
        local members = {}
        CGameEntityManager.decorate(members, state, CIdPool[CAuthorityInfo], nil, "authority", at)
        local ids = CIdManager()
        for i = 0, 4 do ids:allocateId(0) end
        local authority = members.authority(state)
        authority:insert(3, CAuthorityInfo(2), ids)   -- player 3 runs on machine 2
        authority:insert(4, CAuthorityInfo(1), ids)

        local function machines()
            local s = ""
            for m = 1, 8 do s = s .. (bat:hasAuthority(m, state) and m or ".") end
            return s
        end
        assert(bat.ownerId == nil and bat.lastOwnerId == nil and bat:getOwnerId() == nil)
        assert(machines() == "12345678")

        local t1, t2 = Time.FromSeconds(1), Time.FromSeconds(2)
        bat:setOwnerId(3, t1, state)
        assert(bat.ownerId == 3 and bat:getLastOwnerId() == 3 and machines() == ".2......")
        bat:clearOwnerId()
        assert(bat.ownerId == nil and bat.lastOwnerId == 3)
        assert(machines() == ".2......", machines())
        assert(bat:getOwnerIdChangeTime() == t1)

        bat:setOwnerId(4, t1, state)
        bat:setOwnerId(nil, t2, state)
        assert(bat.lastOwnerId == 4 and machines() == "1.......")
        bat:setOwnerId(2, t2, state)                  -- a player without a record
        assert(machines() == "........")

        bat:onWipe(state, t2)
        assert(bat.ownerId == nil and bat.lastOwnerId == nil and machines() == "12345678")
        assert(bat:getOwnerIdChangeTime() == t2)
        bat:reset()
        assert(bat:getOwnerIdChangeTime() == t2)

        -- As a member of the game state, copied with it.
        local batAt = CGameEntityManager.allocFromGameState(CBatEntity, state, "batEntity")
        CGameEntityManager.decorate(members, state, CBatEntity, nil, "batEntity", batAt)
        local member = members.batEntity(state)
        assert(member.ownerId == nil and member.lastOwnerId == nil)
        member:setOwnerId(4, t1, state)
        assert(members.batEntity(state).ownerId == 4)
        assert(members.batEntity(state):hasAuthority(1, state) and not member:hasAuthority(2, state))

        expectError(function() bat:hasAuthority(0, state) end, "participant 0")
        expectError(function() bat:hasAuthority(9, state) end, "participant 9")
        expectError(function() bat.ownerId = 1 end, "ownerId")
    )lua"),
              "");
}

TEST_F(BatEntityScript, ConfigurationAndPositionAreReadWrite)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local config = CBatConfig()
        local names = {"lerpShortDist", "lerpShortTime", "lerpShortTeleportDist", "lerpToLocatorTime",
            "lerpToLocatorTeleportDist", "lerpFromLocatorTime", "lerpFromLocatorTeleportDist",
            "lerpBetweenLocatorsTime", "lerpBetweenLocatorsTeleportDist"}
        for i, name in ipairs(names) do
            assert(config[name] == 0, name)
            config[name] = i / 4
        end
        for i, name in ipairs(names) do assert(config[name] == i / 4, name) end

        local bat = CBatPosition()
        assert(bat.position == vec3(0, 0, 0))
        bat.position = vec3(1, 2, 3)
        assert(bat.position == vec3(1, 2, 3))
    )lua"),
              "");
}

} // namespace
