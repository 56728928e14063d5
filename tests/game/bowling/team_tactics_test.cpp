#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "game/players/tactics/CTeamTactics.h"
#include "tests/game/bowling/bowling_fixture.h"
#include "tests/support/lua_key_orders.h"

#include <memory>

namespace {

using Table = CBowlerBatterTable<208, 1040>;

TEST(TacticsPairTable, PlacementDropsShiftedBits)
{
    struct Case {
        uint8_t bowler, batter;
        int32_t slot;
    };
    const Case cases[] = {
        {29, 7, 7 % 5}, {30, 7, 7 % 5}, {31, 9, 9 % 5}, {0, 3, (3 + 8) % 5}, {1, 0, 16 % 5}, {33, 0, 16 % 5},
    };
    for (const Case& c : cases) {
        Table table;
        EXPECT_EQ(table.insert({c.bowler, c.batter}), c.slot) << int(c.bowler) << "/" << int(c.batter);
    }
}

TEST(TacticsPairTable, RemovalKeepsEveryOtherPairFindable)
{
    // Four pairs starting in the same slot, then each removed in turn.
    const CBowlerBatter pairs[4] = {{29, 0}, {30, 0}, {31, 0}, {29, 5}};
    for (int32_t removed = 0; removed < 4; ++removed) {
        auto table = std::make_unique<Table>();
        for (const CBowlerBatter& p : pairs) {
            const int32_t slot = table->insert(p);
            ASSERT_GE(slot, 0);
            table->valueAt(slot)[0] = p.bowler;
        }
        EXPECT_EQ(table->insert({2, 2}), -1) << "a fifth pair";
        EXPECT_TRUE(table->remove(pairs[removed]));
        EXPECT_EQ(table->count, 3);
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t slot = table->find(pairs[i]);
            if (i == removed) {
                EXPECT_EQ(slot, -1);
                continue;
            }
            ASSERT_GE(slot, 0) << i;
            EXPECT_EQ(table->valueAt(slot)[0], pairs[i].bowler);
        }
    }
    Table table;
    EXPECT_EQ(table.insert({128, 128}), -1) << "the empty key is no pair";
}

using TeamTacticsScript = bowltest::BowlingLuaTest;

TEST_F(TeamTacticsScript, ANewRecordIsEmpty)
{
    EXPECT_EQ(run("local t = CTeamTactics()\n"
                  "assert(t.keeperId == nil and t.fielderSetupIndex == 0)\n"
                  "assert(#t.battingOrder == 0 and t.remainingBatsmen:count() == 0)\n"
                  "assert(t:getFieldCombination(1, 2) == nil and t:getFieldIndex(1, 2) == nil)\n"
                  "assert(t:getBowlingOutcome(1, 2) == nil and t:getFieldOverride(1, 2) == nil)\n"
                  "assert(next(t:getFieldIndices()) == nil)\n"
                  "assert(t:validateFieldCombinations(CIdSet(), CIdSet()) == false)"),
              "");
}

TEST_F(TeamTacticsScript, BattingOrderAndShuffle)
{
    EXPECT_EQ(run("local t = CTeamTactics()\n"
                  "t.battingOrder = {4, 5, 6, 7}\n"
                  "t:shuffleBattingOrder(7, 4, 1)\n"
                  "local o = t.battingOrder\n"
                  "assert(o[1] == 7 and o[2] == 4 and o[3] == 5 and o[4] == 6, table.concat(o, ','))\n"
                  "t:shuffleBattingOrder(9, 2, 4)\n"
                  "o = t.battingOrder\n"
                  "assert(o[1] == 7 and o[2] == 5 and o[3] == 6 and o[4] == 9, table.concat(o, ','))"),
              "");
    ASSERT_EQ(run("t = CTeamTactics() t.battingOrder = {1, 2}"), "");
    for (const char* call : {"t:shuffleBattingOrder(3, 3, 1)", "t:shuffleBattingOrder(3, 0, 1)",
                             "t:shuffleBattingOrder(3, 1, 3)"})
        EXPECT_NE(run(call).find("do not lie in a batting order"), std::string::npos) << call;
    EXPECT_NE(run("t.battingOrder = {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18}").find("at most 17"),
              std::string::npos);
}

// The order is the array's, by index: a list filled from the back (its keys in
// the hash part, which lua_next walks in another order) reads the same, and a
// table that is no list is refused.
TEST_F(TeamTacticsScript, BattingOrderIsReadByIndexWhateverTheTablesHistory)
{
    ASSERT_EQ(run(tvtest::kLuaKeyOrderHelpers), "");
    EXPECT_EQ(run("local entries = {}\n"
                  "for i = 1, 11 do entries[i] = {i, 20 + i} end\n"
                  "local plain = keyOrderBuild(entries)\n"
                  "local scrambled = keyOrderScrambled(entries, keyOrderRaw(plain))\n"
                  "assert(keyOrderRaw(plain) ~= keyOrderRaw(scrambled), 'the raw walks should differ')\n"
                  "local t = CTeamTactics()\n"
                  "t.battingOrder = scrambled\n"
                  "assert(table.concat(t.battingOrder, ',') == '21,22,23,24,25,26,27,28,29,30,31',\n"
                  "       table.concat(t.battingOrder, ','))"),
              "");
    EXPECT_NE(run("CTeamTactics().battingOrder = {1, 2, [4] = 4}").find("none at 3"), std::string::npos);
    EXPECT_NE(run("CTeamTactics().battingOrder = {1, 2, x = 3}").find("none at 3"), std::string::npos);
}

TEST_F(TeamTacticsScript, CombinationsValidateAgainstTheSides)
{
    EXPECT_EQ(run("local t = CTeamTactics()\n"
                  "t:addFieldCombination(1, 2, 5)\n"
                  "local c = t:getFieldCombination(1, 2)\n"
                  "assert(c.Spin and not c.Pace and c.Aggressive and not c.Neutral and not c.Medium)\n"
                  "local bowlers, batters = CIdSet(), CIdSet()\n"
                  "bowlers:insert(1) batters:insert(2)\n"
                  "assert(t:validateFieldCombinations(bowlers, batters))\n"
                  "t:addFieldCombination(3, 2, 1)\n"
                  "assert(not t:validateFieldCombinations(bowlers, batters))\n"
                  "t:clearFieldCombinations()\n"
                  "assert(not t:validateFieldCombinations(bowlers, batters))"),
              "");
}

TEST_F(TeamTacticsScript, AFifthPairIsALuaError)
{
    ASSERT_EQ(run("t = CTeamTactics() for b = 1, 4 do t:addBowlingOutcome(b, 20) t:setFieldIndex(b, 20, b) end"), "");
    EXPECT_NE(run("t:addBowlingOutcome(5, 20)").find("[5/20] would be a fifth"), std::string::npos);
    EXPECT_NE(run("t:setFieldIndex(5, 20, 1)").find("[5/20] would be a fifth"), std::string::npos);
    EXPECT_NE(run("t:addFieldCombination(nil, nil, 1)").find("needs a bowler or a batter"), std::string::npos);
    EXPECT_EQ(run("t:setFieldIndex(4, 20, 9) assert(t:getFieldIndex(4, 20) == 9)"), "");
}

TEST_F(TeamTacticsScript, OutcomeHandlesFindTheirPairAgain)
{
    // (29, 0), (30, 0) and (31, 0) share one start slot: removing the first
    // moves the others back, and their handles follow.
    EXPECT_EQ(run("local t = CTeamTactics()\n"
                  "local a = t:addBowlingOutcome(29, 0)\n"
                  "local b = t:addBowlingOutcome(30, 0)\n"
                  "local c = t:addBowlingOutcome(31, 0)\n"
                  "b:addRuns(1, 4) c:addRuns(1, 6)\n"
                  "t:replaceBatter(29, 29, 0, 50, 51)\n"
                  "assert(t:getBowlingOutcome(29, 0) == nil and t:getBowlingOutcome(29, 50) ~= nil)\n"
                  "b:addBallsBowled(1, 2) c:addBallsBowled(1, 2)\n"
                  "assert(t:getBowlingOutcome(30, 0):getAverageRunRate(1) == 2)\n"
                  "assert(t:getBowlingOutcome(31, 0):getAverageRunRate(1) == 3)\n"
                  "local ok, message = pcall(function() return a:getAverageRunRate(1) end)\n"
                  "assert(not ok and message:find('%[29/0%] is no longer in the tactics'), message)"),
              "");
}

TEST_F(TeamTacticsScript, OutcomeHandlesReachOnlyLiveTactics)
{
    // A pool's element is a copy of a handle's bytes, without the handle's
    // hold on its tactics, which are then collected; a handle whose tactics
    // a script finalised by hand keeps them no longer.
    lua_getglobal(L, "native");
    {
        paLuaTableScope scope(L);
        luaRegisterCIdManager(scope);
        luaRegisterCIdPool(scope);
    }
    ASSERT_EQ(run("for k, v in pairs(native) do _G[k] = v end"), "");
    ASSERT_EQ(run("InitIdPoolType(CTacticsBowlingOutcome)\n"
                  "local ids = CIdManager()\n"
                  "local id = ids:allocateId(1)\n"
                  "local pool = CIdPool[CTacticsBowlingOutcome](4)\n"
                  "local t = CTeamTactics()\n"
                  "local handle = t:addBowlingOutcome(1, 2)\n"
                  "pool:insert(id, handle, ids)\n"
                  "assert(pool:get(id) ~= nil)\n"
                  "t, handle = nil, nil\n"
                  "collectgarbage() collectgarbage()\n"
                  "copy = pool:get(id)\n"
                  "finalised = CTeamTactics()\n"
                  "kept = finalised:addBowlingOutcome(3, 4)\n"
                  "kept:addRuns(1, 4)\n"
                  "getmetatable(finalised).__gc(finalised)"),
              "");
    for (const char* use : {"copy:clone()", "copy:addRuns(1, 4)", "CTeamTactics():setBowlingOutcome(1, 2, copy)",
                            "kept:getAverageRunRate(1)", "kept:setWicketSideChange(1, CBowlerWicketSide.Over)"})
        EXPECT_NE(run(use).find("holds no live CTeamTactics"), std::string::npos) << use;
}

TEST_F(TeamTacticsScript, OutcomesResetCopyAndKeepTheirSide)
{
    EXPECT_EQ(run("local t = CTeamTactics()\n"
                  "local o = t:addBowlingOutcome(1, 2) o:addRuns(3, 5)\n"
                  "t:setWicketStartSide(1, 2, 12, CBowlerWicketSide.Around)\n"
                  "assert(t:getWicketStartSide(1, 2) == CBowlerWicketSide.Around)\n"
                  "assert(t:getLastWicketSideChange(1, 2) == 12)\n"
                  "local copy = o:clone()\n"
                  "t:addBowlingOutcome(1, 2)\n"
                  "assert(o:getAverageRunRate(3) == 0 and t:getWicketStartSide(1, 2) == CBowlerWicketSide.Over)\n"
                  "copy:addBallsBowled(3, 1)\n"
                  "t:setBowlingOutcome(1, 2, copy)\n"
                  "assert(o:getAverageRunRate(3) == 5 and t:getLastWicketSideChange(1, 2) == 12)\n"
                  "t:setWicketStartSide(7, 8, 3, CBowlerWicketSide.Around)\n"
                  "assert(t:getBowlingOutcome(7, 8) == nil)\n"
                  "t:clearBowlingOutcomes() assert(t:getBowlingOutcome(1, 2) == nil)"),
              "");
}

TEST_F(TeamTacticsScript, ReplaceBatterMovesPlansToIncomingOrOther)
{
    EXPECT_EQ(run("local t = CTeamTactics()\n"
                  "t:setFieldIndex(1, 10, 3) t:addFieldCombination(1, 10, 7) t:addBowlingOutcome(1, 10):addRuns(1, 4)\n"
                  "t:setFieldIndex(1, 11, 9)\n" // incoming already has an index
                  "t:replaceBatter(1, 1, 10, 11, 12)\n"
                  "assert(t:getFieldIndex(1, 10) == nil and t:getFieldCombination(1, 10) == nil)\n"
                  "assert(t:getFieldIndex(1, 11) == 9 and t:getFieldIndex(1, 12) == 3)\n"
                  "local moved = t:getFieldCombination(1, 11)\n"
                  "assert(moved.Spin and moved.Pace and moved.Aggressive and not moved.Neutral)\n"
                  "assert(t:getFieldCombination(1, 12) == nil)\n"
                  "assert(t:getBowlingOutcome(1, 11):getAverageRunRate(1) == 0)\n"
                  "t:getBowlingOutcome(1, 11):addBallsBowled(1, 1)\n"
                  "assert(t:getBowlingOutcome(1, 11):getAverageRunRate(1) == 4)"),
              "");
}

TEST_F(TeamTacticsScript, FieldSetupsKeepOnlyPairsOfTheSides)
{
    EXPECT_EQ(run("local t = CTeamTactics()\n"
                  "t:setFieldIndex(1, 2, 1) t:setFieldIndex(3, 2, 2) t:setFieldOverride(3, 2, CFieldOverride())\n"
                  "t:addFieldCombination(3, 2, 1)\n"
                  "local bowlers, batters = CIdSet(), CIdSet() bowlers:insert(1) batters:insert(2)\n"
                  "t:validateFieldSetups(bowlers, batters)\n"
                  "assert(t:getFieldIndex(1, 2) == 1 and t:getFieldIndex(3, 2) == nil)\n"
                  "assert(t:getFieldOverride(3, 2) == nil and t:getFieldCombination(3, 2).Spin)\n"
                  "local n = 0 for pair, index in pairs(t:getFieldIndices()) do\n"
                  "  n = n + 1 assert(tostring(pair) == '[1/2]' and pair.bowler == 1 and index == 1) end\n"
                  "assert(n == 1)"),
              "");
}

} // namespace
