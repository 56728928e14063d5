// The ball entity: the time-stamped history of owners and disposals, its
// truncation and overwrite rules, the ball's authority, the references its
// disposals hold in a game state, and the balls' wear going to and from the
// match state.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/state/CAuthorityInfo.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/players/player_state_fixture.h"
#include "tests/game/players/players_lua_fixture.h"
#include "tests/game/players/rule_reader_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

namespace {

Time at(int64_t us) { return Time{us}; }
CGuid disposal(uint32_t predictor, uint64_t sequence) { return CGuid::make(1, predictor, 255, sequence); }

// One recorded history and what it answers.
struct HistoryCase {
    const char* name;
    std::function<void(CBallEntity&)> record;
    std::function<void(const CBallEntity&)> check;
};

const CGuid kD = disposal(63, 9);
const CGuid kPredicted = disposal(4, 9); // the same disposal as a predictor sees it

const HistoryCase kHistoryCases[] = {
    {"owner then a disposal by him",
     [](CBallEntity& e) {
         EXPECT_TRUE(e.setOwnerId(5, at(100), nullptr));
         EXPECT_TRUE(e.record(kD, at(200), 5, nullptr));
     },
     [](const CBallEntity& e) {
         EXPECT_EQ(e.getOwnerId(at(150)), 5);
         EXPECT_EQ(e.getOwnerId(at(250)), 128) << "disposed of";
         EXPECT_EQ(e.getDisposedBy(at(250)), 5);
         EXPECT_EQ(e.getLastOwnerId(at(250)), 5);
         EXPECT_EQ(e.getOwnerIdChangeTime(at(150)).microseconds, 100);
         EXPECT_EQ(e.getOwnerIdChangeTime(at(250)).microseconds, 0) << "a disposal is no ownership change";
         EXPECT_EQ(e.getDisposalId(at(250)), kD);
         EXPECT_TRUE(e.getDisposalId(at(150)).isZero());
         EXPECT_TRUE(e.getLastDisposalId(at(250)).isZero());
         EXPECT_EQ(e.getDisposalTime(at(250)).microseconds, 200);
         // Before every event nothing is current.
         EXPECT_EQ(e.getOwnerId(at(99)), 128);
         EXPECT_EQ(e.getDisposedBy(at(99)), 128);
         EXPECT_EQ(e.getDisposalTime(at(99)).microseconds, 0);
         EXPECT_EQ(e.getLastOwnerId(at(100)), 128);
     }},
    {"a later record at an earlier time truncates the future",
     [](CBallEntity& e) {
         e.setOwnerId(5, at(100), nullptr);
         e.record(kD, at(200), 5, nullptr);
         e.setOwnerId(7, at(300), nullptr);
         e.setOwnerId(8, at(250), nullptr);
     },
     [](const CBallEntity& e) {
         EXPECT_EQ(e.getOwnerId(at(400)), 8) << "the event at 300 is gone";
         EXPECT_EQ(e.getOwnerId(at(249)), 128);
         EXPECT_EQ(e.getLastDisposalId(at(400)), kD);
     }},
    {"the same disposal at the same time is recorded again, later is refused",
     [](CBallEntity& e) {
         EXPECT_TRUE(e.record(kD, at(200), 5, nullptr));
         EXPECT_TRUE(e.record(kD, at(200), 6, nullptr));
         EXPECT_FALSE(e.record(kD, at(300), 7, nullptr));
         EXPECT_FALSE(e.record(kPredicted, at(300), 7, nullptr)) << "the predictor bits do not make it another";
     },
     [](const CBallEntity& e) {
         EXPECT_EQ(e.getDisposedBy(at(400)), 6);
         EXPECT_EQ(e.getDisposalTime(at(400)).microseconds, 200);
         int32_t valid = 0;
         for (const CDisposalData& slot : e.history)
             valid += slot.valid;
         EXPECT_EQ(valid, 1);
     }},
    {"twenty-five events leave the twenty-four newest",
     [](CBallEntity& e) {
         for (int32_t i = 1; i <= 25; ++i)
             e.setOwnerId(uint8_t(i), at(i * 10), nullptr);
     },
     [](const CBallEntity& e) {
         EXPECT_EQ(e.getOwnerId(at(15)), 128) << "the oldest was overwritten";
         EXPECT_EQ(e.getOwnerId(at(20)), 2);
         EXPECT_EQ(e.getOwnerId(at(250)), 25);
         EXPECT_EQ(e.history[0].disposedBy, 25) << "written over the oldest slot";
     }},
    {"equal times pick the lower slot",
     [](CBallEntity& e) {
         e.history[7] = CDisposalData{CGuid(), at(50), 7, 1, {}};
         e.history[3] = CDisposalData{CGuid(), at(50), 3, 1, {}};
     },
     [](const CBallEntity& e) { EXPECT_EQ(e.getOwnerId(at(60)), 3); }},
    {"truncation ignores the predictor bits, the upcoming test does not",
     [](CBallEntity& e) {
         e.setOwnerId(5, at(100), nullptr);
         e.record(kPredicted, at(200), 5, nullptr);
         EXPECT_TRUE(e.truncate(at(200), kD, nullptr)) << "the predicted twin at 200 is cleared";
         e.record(kPredicted, at(200), 5, nullptr);
         EXPECT_FALSE(e.truncate(at(300), kD, nullptr)) << "the twin before 300 stops it";
     },
     [](const CBallEntity& e) {
         EXPECT_TRUE(e.hasCurrentOrUpcomingDisposal(kPredicted, at(150))) << "upcoming";
         EXPECT_TRUE(e.hasCurrentOrUpcomingDisposal(kPredicted, at(250))) << "current";
         EXPECT_FALSE(e.hasCurrentOrUpcomingDisposal(kD, at(150)));
         EXPECT_FALSE(e.hasCurrentOrUpcomingDisposal(kPredicted, at(50))) << "no current event";
     }},
    {"the newest disposal is named only when it is not the current one",
     [](CBallEntity& e) {
         e.setOwnerId(5, at(100), nullptr);
         e.record(kD, at(200), 5, nullptr);
     },
     [](const CBallEntity& e) {
         EXPECT_EQ(e.getNewestDisposalId(at(150)), kD);
         EXPECT_TRUE(e.getNewestDisposalId(at(250)).isZero());
     }},
};

TEST(BallEntity, HistoryAnswersByTime)
{
    for (const HistoryCase& c : kHistoryCases) {
        SCOPED_TRACE(c.name);
        CBallEntity e;
        c.record(e);
        c.check(e);
    }
}

TEST(BallEntity, ANewEntityAndItsWipe)
{
    CBallEntity e;
    for (const CDisposalData& slot : e.history) {
        EXPECT_EQ(slot.valid, 0);
        EXPECT_EQ(slot.disposedBy, 128);
    }
    EXPECT_EQ(e.activeBall, 0);
    e.setOwnerId(4, at(10), nullptr);
    e.ballStates[1].degradation = vec2(0.5f, 0.25f);
    e.onWipe(nullptr);
    const CBallEntity zero = [] {
        CBallEntity z;
        memset(static_cast<void*>(z.history), 0, sizeof z.history);
        return z;
    }();
    EXPECT_EQ(memcmp(e.history, zero.history, sizeof e.history), 0) << "every slot zeroed";
    EXPECT_EQ(e.ballStates[1].degradation.x, 0.5f) << "the wear stays";
    EXPECT_EQ(e.getOwnerId(at(20)), 128);
}

TEST(BallEntity, BallStatesGoOutAndComeBackWhole)
{
    CBallEntity e;
    CBallState states[2];
    states[0].degradation = vec2(0.1f, 0.2f);
    states[1].highestDegradation = vec2(0.3f, 0.4f);
    e.writeBallStates(1, states);
    int32_t active = -1;
    CBallState out[2];
    e.readBallStates(&active, out);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(memcmp(out, states, sizeof out), 0);
    e.resetBallStates();
    EXPECT_EQ(e.ballStates[0].degradation.x, 0.0f);
    EXPECT_EQ(e.ballStates[1].highestDegradation.y, 0.0f);
    EXPECT_EQ(e.activeBall, 1);
}

// ---- authority

class BallAuthority : public ::testing::Test {
protected:
    void SetUp() override
    {
        authority = s.addPool<CAuthorityInfo>("authorityInfoPool");
        const uint32_t size = sizeof(CRuleDict);
        rulesOffset = s.state->allocate(size, CRuleDict::kGameStateName);
        ::new (s.state->data() + rulesOffset) CRuleDict();
        s.state->recordBuilt(rulesOffset, &g_CRuleDictClassInfo, size);
        // Player 3 is simulated by machines 2 and 8 (0-based 1 and 7), player 0 by machine 1.
        s.record<CAuthorityInfo>(authority, 3)->mask = 0x82;
        s.record<CAuthorityInfo>(authority, 0)->mask = 0x01;
    }
    CRuleDict& rules() { return *reinterpret_cast<CRuleDict*>(s.state->data() + rulesOffset); }

    playertest::RuleReaderGuard ruleReader;
    playertest::PlayerState s;
    uint32_t authority = 0;
    uint32_t rulesOffset = 0;
    CBallEntity e;
};

TEST_F(BallAuthority, FollowsThePlayerTheRuleNames)
{
    struct Row {
        const char* rule; // null: no rule
        double player;
        int32_t machine; // 0-based
        bool expected;
    };
    const Row rows[] = {
        {nullptr, 0, 0, true},   {nullptr, 0, 1, false},  {"rulesBallAuthority", 3, 1, true},
        {"rulesBallAuthority", 3.7, 7, true}, {"rulesBallAuthority", 3, 0, false},
        {"rulesBallAuthority", 4, 1, false},  // no authority record
        {"rulesBallAuthority", -1, 0, false}, // no player
        {"rulesBallAuthority", -0.5, 0, true}, // truncates to player 0
        {"rulesBallAuthority", 1e300, 1, false}, {"rulesBallAuthority", 3, 8, false},
        {"rulesBallAuthority", 3, -1, false}, {nullptr, 0, -1, false},
        {"someOtherRule", 3, 0, true},
    };
    for (const Row& row : rows) {
        rules().reset();
        if (row.rule)
            ASSERT_EQ(rules().set(row.rule, CRuleValue::number(row.player)), CRuleDict::SetResult::Stored);
        EXPECT_EQ(e.hasAuthority(row.machine, *s.state), row.expected)
            << (row.rule ? row.rule : "no rule") << " " << row.player << ", machine " << row.machine;
    }
}

TEST_F(BallAuthority, ABooleanRuleIsNoPlayerRuleAndAStateWithoutRulesHasTheFirstMachine)
{
    rules().set("rulesBallAuthority", CRuleValue::boolean(true));
    EXPECT_TRUE(e.hasAuthority(0, *s.state));
    playertest::PlayerState bare;
    EXPECT_TRUE(e.hasAuthority(0, *bare.state));
    EXPECT_FALSE(e.hasAuthority(1, *bare.state));
}

// ---- scripts

class BallEntityLua : public playertest::PlayersLuaTest {
protected:
    playertest::RuleReaderGuard ruleReader;
    void SetUp() override
    {
        PlayersLuaTest::SetUp();
        luaPushObjectHandle(L, state);
        lua_setglobal(L, "state");
        // G(sequence[, predictor]): a disposal id of machine 1.
        lua_pushcfunction(L, [](lua_State* L) {
            const uint32_t predictor = uint32_t(luaL_optinteger(L, 2, 63));
            return luaPushValue(L, CGuid::make(1, predictor, 255, uint64_t(luaL_checkinteger(L, 1))));
        });
        lua_setglobal(L, "G");
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            function T(us) return Time.FromMicroseconds(us) end
            local offset = CGameEntityManager.allocFromGameState(CBallEntity, state, "ballEntity")
            CGameEntityManager.decorate({}, state, CBallEntity, nil, "ballEntity", offset)
            function entity() return state:getObject("ballEntity") end
        )lua"),
                  "");
    }
    void TearDown() override
    {
        PlayersLuaTest::TearDown();
        delete state;
    }

    CGameEntityManager* state = new CGameEntityManager();
};

TEST_F(BallEntityLua, DisposalsHoldTheirTablesUntilTruncatedOrWiped)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local e = entity()
        assert(CBallEntity.getFetchSize() == 616)
        assert(e:setOwnerId(5, T(100), state))
        local info = {__type_id = 7, disposalTime = T(200), objectId = 5, kind = "throw"}
        assert(e:addDisposalInfo(G(9), info, state))
        assert(e:getOwnerId(T(150)) == 5 and e:getOwnerId(T(250)) == nil)
        assert(e:getDisposedBy(T(250)) == 5 and e:getLastOwnerId(T(250)) == 5)
        assert(e:getOwnerIdChangeTime(T(150)) == T(100))
        assert(e:getDisposalId(T(250)) == G(9) and e:getDisposalId(T(150)) == nil)
        assert(e:getDisposalInfo(state, T(250)) == info)
        assert(select('#', e:getDisposalInfo(state, T(150))) == 0, "nothing for an ownership entry")
        assert(e:getNewestDisposalInfo(state, T(150)) == info)
        assert(select('#', e:getNewestDisposalInfo(state, T(250))) == 0)
        assert(e.disposal1.disposalId == G(9) and e.disposal1.valid and e.disposal1.disposedBy == 5)
        assert(e.disposal0.disposalId == nil and e.disposal0.disposalTime == T(100))
        -- the same disposal later is refused; a missing objectId is nobody
        assert(not e:addDisposalInfo(G(9, 3), {__type_id = 7, disposalTime = T(300)}, state))
        assert(e:addDisposalInfo(G(10), {__type_id = 7, disposalTime = T(400)}, state))
        assert(e:getDisposedBy(T(400)) == nil)
        assert(e:hasCurrentOrUpcomingDisposal(G(10), T(300)))
    )lua"),
              "");
    EXPECT_EQ(state->referenceCount(), 2);
    EXPECT_EQ(tvtest::runLua(L, "assert(entity():clearDisposalInfoFor(nil, T(300), state))"), "");
    EXPECT_EQ(state->referenceCount(), 1) << "the truncated disposal let its table go";
    EXPECT_EQ(tvtest::runLua(L, "entity():onWipe(state, T(0)); assert(entity():getOwnerId(T(1000)) == nil)"), "");
    EXPECT_EQ(state->referenceCount(), 0);
}

// Reading the entity's views every frame, far more often than the bridge's
// pointer cache has slots, leaves no slot behind once the views are collected.
TEST_F(BallEntityLua, ViewsReadEveryFrameGiveTheirCacheSlotsBack)
{
    const int slots = luaRefSlotsInUse();
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local state = entity()
        for frame = 1, 3000 do
            -- a fresh record each frame, so each read is a view of its own
            local e = CBallEntity()
            e.activeBall = frame % 2
            e.activeBallState:setDegradation(vec2(0.25, 0.5))
            nearV(e.activeBallState.degradation, 0.25, 0.5)
            assert(e.disposal0.disposedBy == e.disposal0.disposedBy and e.disposal1 ~= e.disposal2)
            assert(type(e.disposal3.valid) == "boolean" and type(state.disposal0.valid) == "boolean")
        end
    )lua"),
              "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(luaRefSlotsInUse(), slots);
}

TEST_F(BallEntityLua, ScriptMistakesAreLuaErrors)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local e = entity()
        expectError(function() e:addDisposalInfo(nil, {disposalTime = 5}, state) end)
        expectError(function() e:addDisposalInfo(G(11), {disposalTime = T(5)}, state) end, "serialisable")
        assert(e:getDisposalId(T(10)) == nil, "nothing was recorded")
        expectError(function() e:addDisposalInfo(nil, {disposalTime = T(5), objectId = "x"}, state) end, "objectId")
        expectError(function() e.activeBall = 2 end, "0 or 1")
        e.activeBall = 1
        assert(e.activeBall == 1)
        local worn = e.activeBallState
        worn:setDegradation(vec2(0.5, 0.25))
        nearV(entity().activeBallState.degradation, 0.5, 0.25)
        e.activeBall = 0
        nearV(e.activeBallState.degradation, 0, 0)
        assert(not e:hasAuthority(0, state) and not e:hasAuthority(9, state))
        assert(e:hasAuthority(1, state) and not e:hasAuthority(2, state))
    )lua"),
              "");
}

} // namespace
