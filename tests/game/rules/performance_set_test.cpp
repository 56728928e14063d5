// The innings performance set: players by key with four statistics each,
// handed back as the very values given and kept alive while referred to.
#include "engine/core/text/paHash.h"
#include "game/rules/scorecard/detail/CInningsPlayerPerformanceSet.h"
#include "game/rules/match/detail/CMatchState.h"
#include "game/rules/scorecard/CPlayerStats.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace {

TEST(PerformanceSet, PlayersSharingAHomeSlotAndReAddingClears)
{
    CInningsPlayerPerformanceSet set;
    int32_t second = 1;
    while (hashInt32(second) % 32u != hashInt32(0) % 32u)
        ++second;
    CPlayerStats a, b;
    ASSERT_TRUE(set.addPlayer(0));
    ASSERT_TRUE(set.addPlayer(second));
    ASSERT_TRUE(set.addStat(0, 3, &a));
    ASSERT_TRUE(set.addStat(second, 3, &b));
    EXPECT_EQ(set.getStat(0, 3), &a);
    EXPECT_EQ(set.getStat(second, 3), &b);
    ASSERT_TRUE(set.addPlayer(0)); // present: its references become null
    EXPECT_EQ(set.getStat(0, 3), nullptr);
    EXPECT_EQ(set.getStat(second, 3), &b);
    EXPECT_EQ(set.playerCount(), 2);

    EXPECT_FALSE(set.addStat(77, 0, &a));
    EXPECT_FALSE(set.addStat(0, 4, &a));
    EXPECT_EQ(set.getStat(0, -1), nullptr);
    EXPECT_FALSE(set.addPlayer(-1));
    for (int32_t key = 100; key < 122; ++key)
        ASSERT_TRUE(set.addPlayer(key)) << key;
    EXPECT_FALSE(set.addPlayer(500));
    EXPECT_TRUE(set.addPlayer(second)); // re-adding still works when full
}

class PerformanceSetLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCMatchState(scope);
        luaRunClassRegistration(scope, g_CInningsPlayerPerformanceSetRegistration);
    }
};

// Every record an innings hands a script keeps the innings, and through it
// the match, alive: a script may hold it after letting the match go.
TEST_F(PerformanceSetLua, InningsRecordsOutliveTheMatchTheScriptLetGo)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local N = native
        local held = {}
        do
            local ms = N.CMatchState()
            local innings = ms:registerInnings(1)
            local over = innings:registerOver()
            over.totalRuns = 7
            local out = innings:registerDismissal(101)
            out.dismissalRuns = 55
            held = {over, innings:getOver(1), innings:getCurrentOver(), innings:getOvers(1, 1)[1],
                    innings:getPreviousOvers(1)[1]}
            held.out = {out, innings:getDismissal(1), innings:getLastDismissal(),
                        innings:getDismissalForPlayer(101), innings:getPreviousDismissals()[1]}
        end
        for _ = 1, 3 do collectgarbage() end
        for i = 1, 5 do assert(held[i].totalRuns == 7, i) end
        for i = 1, 5 do assert(held.out[i].dismissalRuns == 55, i) end
    )"),
              "");
}

TEST_F(PerformanceSetLua, GivesBackTheVeryStatisticsAndKeepsThemAlive)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local N = native
        local set = N.CInningsPlayerPerformanceSet()
        set:addPlayer(100)
        local own = N.CPlayerStats()
        set:addStat(100, 1, own)
        assert(rawequal(set:getStat(100, 1), own))
        assert(set:getStat(100, 2) == nil)
        set:getStat(100, 1).runsScored = 12
        assert(own.runsScored == 12)

        -- statistics inside a match that the script then lets go of
        do
            local ms = N.CMatchState()
            local innings = ms:registerInnings(1)
            ms:registerAllPlayers()
            innings:registerPlayer(101)
            set:addPlayer(101)
            set:addStat(101, 4, innings:getPlayerStatistics(101))
            set:getStat(101, 4).ballsFaced = 9
        end
        own = nil
        collectgarbage() collectgarbage()
        assert(set:getStat(100, 1).runsScored == 12)
        assert(set:getStat(101, 4).ballsFaced == 9)

        set:addPlayer(100)
        assert(set:getStat(100, 1) == nil)
        keep = set
    )"),
              "");
    struct Row {
        const char* call;
        const char* message;
    } rows[] = {
        {"keep:getStat(55, 1)", "not added"},
        {"keep:addStat(55, 1, native.CPlayerStats())", "not added"},
        {"keep:getStat(100, 0)", "outside 1-4"},
        {"keep:addStat(100, 5, native.CPlayerStats())", "outside 1-4"},
        {"keep:addStat(100, 1, native.CMatchState())", "CPlayerStats"},
        {"keep:addPlayer(-1)", "not a player key"},
        {"for k = 1, 23 do keep:addPlayer(1000 + k) end", "at most 24 players"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        const std::string error = tvtest::runLua(L, row.call);
        EXPECT_NE(error.find(row.message), std::string::npos) << error;
    }
}

} // namespace
