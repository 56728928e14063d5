// What scripts reach of the player flowchart: the names by number, the debug
// table and testCondition, the merge of player and umpire masks, and the
// flags process's properties.
#include "engine/luabind/paLuaClass.h"
#include "game/fielding/conditions/CPlayerFlowchart.h"
#include "tests/game/fielding/fielding_jobs_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Masks are built in C++ and handed to the script as globals, so a test can set a bit by number
// and let Lua find it by name. That keeps the two numberings independent of each other.
class PlayerFlowchartScript : public fieldingtest::FieldingJobsLuaTest {
protected:
    // The global `name` becomes a mask with only these bits set.
    void setMask(const char* name, std::initializer_list<int32_t> bits)
    {
        CFlowchartMask mask;
        for (int32_t bit : bits)
            mask.set(bit, true);
        // lua_setglobal pops the pushed value, so the stack is as deep afterwards as before.
        luaPushValueOfSize(L, &g_CFlowchartMaskClassInfo, &mask);
        lua_setglobal(L, name);
    }
};

// For every condition alone: fillIndexMap numbers it as setCondition
// counts, the debug table holds it and nothing else, testCondition reads it.
TEST_F(PlayerFlowchartScript, IndexMapDebugTableAndTestConditionAgree)
{
    // Defines the globals map and only(), which the rest of the test calls, hence ASSERT: going on
    // without them would make the later checks fail for the wrong reason. The map counts from 1
    // and the bits from 0, so bit 47 must be found as map value 48. only() reads the global m,
    // which has to be set before the call.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        map = {}
        CPlayerFlowchart.fillIndexMap(map)
        function only(bit)
            local named, count = nil, 0
            for name, on in pairs(debugPlayerFlowchart(m)) do
                count = count + 1
                if on then assert(named == nil, "two conditions hold") named = name end
            end
            assert(count == 98, count)
            assert(named and map[named] == bit + 1, tostring(named))
            assert(testCondition(m, named) == true)
            return named
        end
    )lua"),
              "");
    // One bit at a time: if two names shared a bit, or one name followed the wrong bit, only()
    // would raise or return another name than the C++ table has.
    for (int32_t bit = 0; bit < CPlayerFlowchart::kConditionCount; ++bit) {
        setMask("m", {bit});
        EXPECT_EQ(tvtest::evalLua(L, "only(" + std::to_string(bit) + ")"), CPlayerFlowchart::kConditionNames[bit]);
    }
    // Bits beyond the 98 name nothing; an unknown name answers no value.
    setMask("m", {98, 127});
    // select("#") counts returned values, which tells no value at all from a returned nil or
    // false. The spelling isAnObviuosOut is the key that exists; the usual spelling is the unknown
    // name here.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        for _, on in pairs(debugPlayerFlowchart(m)) do assert(not on) end
        assert(select("#", testCondition(m, "isAnObviousOut")) == 0)
        assert(select("#", testCondition(m, "isAnObviuosOut")) == 1)
        local n = 0
        for _ in pairs(map) do n = n + 1 end
        assert(n == 98 and map.isAnObviuosOut == 48 and map.canBowlerCatch == 98)
    )lua"),
              "");
    // canBowlerCatch is bit 1 of the fourth word: bit 97, not 96.
    setMask("m", {97});
    EXPECT_EQ(tvtest::evalLua(L, "tostring(testCondition(m, 'canBowlerCatch'))"), "true");
    setMask("m", {96});
    // Bit 96 is 3 * 32 + 0, the neighbour in the same word, so an index that is off by one would
    // answer true here.
    EXPECT_EQ(tvtest::evalLua(L, "tostring(testCondition(m, 'canBowlerCatch'))"), "false");
}

// Covers where an id can come from. Id 1 has a player mask and an old combined one, id 2 a player
// and an umpire mask, id 7 an umpire mask alone, and id 9 stands in the combined pool alone and
// must be kept.
TEST_F(PlayerFlowchartScript, TheMergeEndsWithTheUmpireMask)
{
    // Each mask carries a single bit of its own, so the name that holds tells which mask reached
    // the combined pool: 10 is gracePeriodActive, 20 ballSpeedLow, 30 isBatter, 40 jumpStarted and
    // 50 isBackupFielder.
    setMask("a", {10});
    setMask("b", {20});
    setMask("c", {30});
    setMask("d", {40});
    setMask("e", {50});
    // The room needed is counted in distinct ids: players hold 1 and 2, umpires 2 and 7, which
    // makes 3 and is too many for the pool of 2. The refusal must come before the first write, as
    // small:get(1) is still nil. In the last merge the player pool is input and output at once; it
    // has room for 4 and ends with ids 1, 2 and 7.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        ids = CIdManager()
        for _ = 0, 9 do ids:allocateId(0) end
        InitIdPoolType(CFlowchartMask)
        players, umpires, all = CIdPool[CFlowchartMask](4), CIdPool[CFlowchartMask](4), CIdPool[CFlowchartMask](8)
        players:insert(1, a, ids)
        players:insert(2, b, ids)
        umpires:insert(2, c, ids)
        umpires:insert(7, d, ids)
        all:insert(9, e, ids)
        all:insert(1, c, ids)
        merge = CFlowchartConditionInstanceMergeProcess(ids)
        merge.playerFlowchartConditionInstancePool = players
        merge.umpireFlowchartConditionInstancePool = umpires
        local ok, err = pcall(merge.update, merge)
        assert(not ok and err:find("flowchartConditionInstancePool is not set"), err)
        merge.flowchartConditionInstancePool = all
        merge:update()
        local function holds(id, name) return testCondition(all:get(id), name) end
        assert(holds(1, "gracePeriodActive") and not holds(1, "isBatter"), "the player's mask replaced its own")
        assert(holds(2, "isBatter") and not holds(2, "ballSpeedLow"), "the umpire's mask wins")
        assert(holds(7, "jumpStarted") and holds(9, "isBackupFielder"), "inserted and kept")
        local order = {}
        for id in all:iter() do order[#order + 1] = id end
        assert(table.concat(order, " ") == "1 2 7 9", table.concat(order, " "))
        -- More ids than the combined pool holds: a Lua error, nothing merged.
        local small = CIdPool[CFlowchartMask](2)
        merge.flowchartConditionInstancePool = small
        ok, err = pcall(merge.update, merge)
        assert(not ok and err:find("CFlowchartConditionInstanceMergeProcess: .*3 ids.*room for 2"), err)
        assert(small:get(1) == nil)
        -- The player pool may be the combined pool itself: the umpires' masks still win.
        merge.flowchartConditionInstancePool = players
        merge:update()
        assert(players:count() == 3)
        assert(testCondition(players:get(2), "isBatter") and testCondition(players:get(1), "gracePeriodActive"))
        ok, err = pcall(function() merge.umpireFlowchartConditionInstancePool = CIdSet() end)
        assert(not ok and err:find("umpireFlowchartConditionInstancePool must be a CFlowchartMask pool"), err)
        ok, err = pcall(CFlowchartConditionInstanceMergeProcess, nil)
        assert(not ok, "a merge without an id manager")
    )lua"),
              "");
}

// The flags process takes each pool only of its own records; its update
// needs every pool it reads, but not the reflex pools nor the config.
TEST_F(PlayerFlowchartScript, TheFlagsProcessTakesItsOwnRecords)
{
    // A wrong type is refused at the assignment, a pool left out at update. refused() searches
    // with the plain flag, so the message is matched as text and not as a Lua pattern. The update
    // is run with the reflex best result pool unset as well, yet the error has to name the gather
    // pool. CReflexQueryResult and CReflexBestResult are different records, so a pool of one is no
    // substitute for the other.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        ids = CIdManager()
        for _, T in ipairs({CFlowchartMask, CPlayerInterceptionKnowledge, CReflexQueryResult}) do
            InitIdPoolType(T)
        end
        flags = CPopulateFlowchartFlagsProcess(ids)
        local interceptions = CIdPool[CPlayerInterceptionKnowledge](4)
        local function refused(property, value, message)
            local ok, err = pcall(function() flags[property] = value end)
            assert(not ok and err:find(message, 1, true), property .. ": " .. tostring(err))
        end
        refused("playerInterceptionKnowledgePool", CIdPool[CFlowchartMask](4),
                "playerInterceptionKnowledgePool must be a CPlayerInterceptionKnowledge pool")
        refused("playerReflexBestResultPool", CIdPool[CReflexQueryResult](4),
                "playerReflexBestResultPool must be a CReflexBestResult pool")
        refused("playerGatherKnowledgePool", interceptions,
                "playerGatherKnowledgePool must be a CPlayerGatherKnowledge pool")
        refused("stayInCurrentSet", CIdList(ids), "stayInCurrentSet must be a CIdSet")
        refused("config", CIdSet(), "config must be a CPlayerFlowchartConfig")
        flags.playerReflexQueryKnowledgePool = CIdPool[CReflexQueryResult](4)
        flags.playerInterceptionKnowledgePool = interceptions
        flags.flowchartConditionInstancePool = CIdPool[CFlowchartMask](4)
        flags.config = CPlayerFlowchartConfig()
        assert(flags.playerInterceptionKnowledgePool == interceptions and flags.playerGatherKnowledgePool == nil)
        local ok, err = pcall(flags.update, flags, CIdList(ids), Time.FromMicroseconds(0))
        assert(not ok and err:find("playerGatherKnowledgePool is not set"), err)
    )lua"),
              "");
}

} // namespace
