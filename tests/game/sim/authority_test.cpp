#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "game/sim/state/CAuthorityInfo.h"
#include "game/sim/state/detail/CAuthoritySetProcess.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/ids/CSide.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AuthorityInfo, MasksNameTheParticipantsWithAuthority)
{
    struct Case {
        uint8_t mask;
        int32_t participant; // 0-based
        bool has;
    };
    const Case cases[] = {
        {1, 0, true}, {1, 1, false}, {3, 0, true}, {3, 1, true}, {3, 2, false},
        {0x80, 7, true}, {0xFF, 8, false}, {0xFF, -1, false}, {0, 0, false},
    };
    for (const Case& c : cases) {
        CAuthorityInfo info;
        info.mask = c.mask;
        EXPECT_EQ(info.hasAuthority(c.participant), c.has) << int(c.mask) << " " << c.participant;
    }
    EXPECT_EQ(CAuthorityInfo::forParticipant(0).mask, 1);
    EXPECT_EQ(CAuthorityInfo::forParticipant(7).mask, 0x80);
}

class AuthorityLua : public tvtest::SimLuaTest {};

TEST_F(AuthorityLua, SetsFollowThePoolAndClearWhatWasThere)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local a = CAuthorityInfo(1)
        assert(a.authority == 1 and a:hasAuthority(1) and not a:hasAuthority(2))
        assert(not a:hasAuthority(-2147483648) and not a:hasAuthority(0) and not a:hasAuthority(9))
        expectError(function() CAuthorityInfo(9) end, "outside 1 to 8")
        expectError(function() CAuthorityInfo(0) end, "outside 1 to 8")

        InitIdPoolType(CAuthorityInfo)
        local Pool = CIdPool[CAuthorityInfo]
        local ids = CIdManager()
        for i = 0, 4 do ids:allocateId(0) end
        local pool = Pool(8)
        pool:insert(1, CAuthorityInfo(1), ids)
        pool:insert(2, CAuthorityInfo(2), ids)
        local both = pool:acquire(3, ids)
        -- mask 3: participants 1 and 2 both have authority
        pool:set(3, CAuthorityInfo(1))
        local process = CAuthoritySetProcess()
        expectError(function() process:update(1, pool) end, "authoritySet is not set")
        process.authoritySet = CIdSet()
        local set = process.authoritySet
        process:update(1, pool)
        assert(tostring(set) == "[1][3]", tostring(set))
        process:update(2, pool)
        assert(tostring(set) == "[2]", tostring(set))   -- the previous members are gone
        local empty = Pool(4)
        process:update(1, empty)
        assert(tostring(set) == "", tostring(set))
        expectError(function() process:update(1, CIdPool[CAuthorityInfo] and CIdSet()) end, "CAuthorityInfo")
        expectError(function() process:update(9, pool) end, "outside 1 to 8")
        expectError(function() process.authoritySet = 5 end, "must be a CIdSet")
    )"),
              "");
}

TEST_F(AuthorityLua, AMaskOfThreeCountsForBothParticipants)
{
    CIdSet set;
    ASSERT_EQ(tvtest::runLua(L, R"(
        InitIdPoolType(CAuthorityInfo)
        pool = CIdPool[CAuthorityInfo](4)
        local ids = CIdManager()
        for i = 0, 9 do ids:allocateId(0) end
        pool:insert(9, CAuthorityInfo(1), ids)
    )"),
              "");
    lua_getglobal(L, "pool");
    CIdPool* pool = static_cast<CIdPool*>(lua_touserdata(L, -1) ? *static_cast<void**>(lua_touserdata(L, -1)) : nullptr);
    lua_settop(L, 0);
    ASSERT_NE(pool, nullptr);
    static_cast<CAuthorityInfo*>(pool->find(9))->mask = 3;
    for (int32_t participant : {0, 1}) {
        set.setAll();
        CAuthoritySetProcess::update(&set, participant, *pool);
        EXPECT_TRUE(set.contains(9));
        EXPECT_EQ(set.count(), 1);
    }
    CAuthoritySetProcess::update(&set, 2, *pool);
    EXPECT_TRUE(set.isEmpty());
}

TEST_F(AuthorityLua, SidePairsHoldOneRecordPerSide)
{
    CGameEntityManager* state = new CGameEntityManager();
    luaPushObjectHandle(L, state);
    lua_setglobal(L, "state");
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(ESide.None ~= ESide.Home and ESide.Away ~= nil)
        local SidePair = CSidePair[CSide]
        assert(CSidePair[CSide] == SidePair)            -- made once
        assert(SidePair.__subproto == CSide)
        expectError(function() return CSidePair[{}] end, "Type not bound")
        local pair = SidePair()
        assert(pair:getFetchSize() == 32)               -- 16 + 2 x 1, rounded up
        pair:get(2).side = 2
        assert(pair:get(1).side == 0 and pair:get(2).side == 2)
        expectError(function() pair:get(3) end, "not 1 or 2")
        local other = SidePair()
        other:copy(pair)
        assert(other:get(2).side == 2)
        expectError(function() pair:get(1).side = 7 end, "not an ESide")

        -- a 4-byte element: 16 + 8 = 24, rounded up to 32
        local GuidPairs = CSidePair[CAuthorityInfo]
        assert(GuidPairs():getFetchSize() == 32)

        -- elements of a pair a script dropped stay valid while held
        local kept = SidePair():get(1)
        collectgarbage(); collectgarbage()
        kept.side = 1
        assert(kept.side == 1)

        -- pairs of id lists sort by the manager the pair was made with: a
        -- list's record holds no manager, the pair keeps it
        local m = CIdManager()
        for _, key in ipairs({9, 1, 5}) do m:allocateId(key) end
        local lists = CSidePair[CIdList](m)
        lists:get(1):insert(0); lists:get(1):insert(2); lists:get(1):insert(1)
        assert(tostring(lists:get(1)) == "[1][2][0]", tostring(lists:get(1)))
        assert(lists:get(2).idManager == m)
        local unmanaged = CSidePair[CIdList]()
        expectError(function() unmanaged:get(1):insert(0) end, "no id manager")

        -- pairs of pools take the pool's constructor argument
        InitIdPoolType(CAuthorityInfo)
        local Pools = CSidePair[CIdPool[CAuthorityInfo]]
        local pools = Pools(8)
        assert(pools:getFetchSize() == 2 * CIdPool[CAuthorityInfo](8):getFetchSize() + 16)
        expectError(function() pools:copy(Pools(40)) end, "cannot copy")

        -- and in a game state
        local at = CGameEntityManager.allocFromGameState(SidePair, state, "gamerSideEntity")
        local accessors = {}
        CGameEntityManager.decorate(accessors, state, SidePair, nil, "sides", at)
        accessors.sides(state):get(2).side = 1
        assert(state:getObject("gamerSideEntity"):get(2).side == 1)
        held = state:getObject("gamerSideEntity"):get(1)
        CGameEntityManager.allocFromGameState(SidePair, state, "more")
        expectError(function() return held.side end)  -- the block moved
    )"),
              "");
    delete state;
}

} // namespace
