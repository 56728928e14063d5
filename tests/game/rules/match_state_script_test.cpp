// A match through the scripts' CMatchState: built, players registered, balls
// played into the innings, a result filled and the save slot read; the
// script contracts that become Lua errors; and two lock-step machines that
// run the same match-state calls into byte-identical records.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/characters/CBatStateLink.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/game/rules/match_state_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds two clubs of 12 and a one-innings match of 20 overs.
const char* const kSetUp = R"(
    local N = native
    ms = N.CMatchState()
    local function club(first, hud)
        local c = N.CMatchClub()
        c.hudName = hud
        local lineup = N.CClubLineup()
        for i = 0, 11 do
            local p = N.CPlayer()
            p.id = first + i
            c:addPlayer(p)
            lineup:setPlayer(i + 1, first + i)
        end
        c.lineup = lineup
        return c
    end
    ms.homeTeamConfig:setMatchClub(club(100, "ENG"))
    ms.awayTeamConfig:setMatchClub(club(200, "AUS"))
    local t = ms.matchType
    t.name = "T20"
    ms.matchType = t
    ms.matchSeed = 77
)";

class MatchStateScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope); // the start infos' positions; the root binds it in the game
        luaRegisterCMatchState(scope);
    }
    matchstatetest::FixedClock clock;
};

TEST_F(MatchStateScript, BuildsAMatchPlaysBallsFillsAResultAndReadsTheSaveSlot)
{
    ASSERT_EQ(tvtest::runLua(L, kSetUp), "");
    // The player's bat-state link (his character visual, in the game).
    CBatStateLink batOwner;
    luaPushObjectPointer(L, &g_CBatStateLinkClassInfo, &batOwner);
    lua_setglobal(L, "visual");
    EXPECT_EQ(tvtest::runLua(L, R"(
        local N = native
        assert(ms.home.hudName == "ENG" and ms:getClub(2).hudName == "AUS")
        assert(ms:getTeamConfig(3) == nil and ms:getPlayerFromEitherClub(205).id == 205)
        assert(ms.podiumText == "COMPETITION" and not ms:isCareerMatch() and ms.fieldingSide == 0)
        ms:registerAllPlayers()
        ms.battingSide = 1
        assert(ms.fieldingSide == 2)
        local innings = ms:registerInnings(1)
        innings.battingSide = 1
        ms:setActiveBowlerAssetId(205)
        ms.strikerAssetId, ms.nonStrikerAssetId = 100, 101
        -- an over: 4, dot, 1, wicket, 6, 2
        local runs = {4, 0, 1, 0, 6, 2}
        for ball = 1, 6 do
            local striker = ms.strikerAssetId
            local s = innings:getPlayerStatistics(striker)
            s.ballsFaced = s.ballsFaced + 1
            s.runsScored = s.runsScored + runs[ball]
            s.timeAtCrease = s.timeAtCrease + 30
            innings.runsEarnedByRunning = innings.runsEarnedByRunning + runs[ball]
            local b = innings:getPlayerStatistics(205)
            b.ballsBowled = b.ballsBowled + 1
            b.runsConceded = b.runsConceded + runs[ball]
            ms:getBallHistory():registerBall(205, striker, 0, 0, runs[ball], 0, 0, 0, false)
            if ball == 4 then
                local d = innings:registerDismissal(striker)
                d.dismissalMethod = 2
                d.primaryDismissalAssetId = 205
                b.wicketsTaken = 1
                ms.strikerAssetId = 102
            elseif runs[ball] % 2 == 1 then
                ms.strikerAssetId, ms.nonStrikerAssetId = ms.nonStrikerAssetId, ms.strikerAssetId
            end
        end
        innings.oversBowled = 1
        assert(ms:getScoreToInnings(1, 1) == 13, ms:getScoreToInnings(1, 1))
        local result = N.CMatchResult()
        ms:fillMatchResult(result)
        local line = result:getInningsResult(1)
        title, description = ms:getSaveTitleInfo()
        assert(ms:getBallHistory().count == 6)
        ms.difficulty = N.CDifficultyLevel.hard
        assert(ms.difficulty == N.CDifficultyLevel.hard)
        assert(ms:assignBatState(101, visual) == 1 and ms:assignBatState(102, visual) == 2)
        assert(ms:assignBatState(101, visual) == 1)
        ms:incNumberOfTimesHomeHasEarnedAward(33)
        assert(ms:getNumberOfTimesHomeHasEarnedAward(33) == 1)
        ms:setGuidSequence(2, ms:getGuidSequence(1))
        ms:initWeatherForecast()
        copy = N.CMatchState()
        copy:set(ms)
        assert(copy:getScoreToInnings(1, 1) == 13 and copy.weatherForecast.region == ms.weatherForecast.region)
    )"),
              "");
    EXPECT_EQ(batOwner.getBatStateSlot(), 0) << "the script's last claim, 0-based";
    EXPECT_EQ(tvtest::globalText(L, "title"), "T20: ENG VS AUS");
    const std::string description = tvtest::globalText(L, "description");
    EXPECT_EQ(description.substr(0, 7), "9:30AM\n") << description;
}

struct ContractRow {
    const char* call;
    const char* message;
};

TEST_F(MatchStateScript, ContractsAreLuaErrors)
{
    const ContractRow rows[] = {
        {"ms:getInnings(0)", "outside 1-4"},
        {"ms:registerInnings(5)", "outside 1-4"},
        {"ms:getUmpire(1)", "outside 1-0"},
        {"ms:registerUmpire(1) ms:registerUmpire(2) ms:registerUmpire(3)", "at most 2 umpires"},
        {"ms:getGuidSequence(3)", "outside 1-2"},
        {"ms:setGuidSequence(0, ms:getGuidSequence(1))", "outside 1-2"},
        {"ms:incNumberOfTimesAwayHasEarnedAward(34)", "CricketAwards"},
        {"ms:getNumberOfTimesHomeHasEarnedAward(-1)", "CricketAwards"},
        {"ms.battingSide = 3", "a side is"},
        {"ms.difficulty = 6", "CDifficultyLevel"},
        {"ms.difficulty = -1", "CDifficultyLevel"},
        {"local p = native.CPlayerStartInfo() for i = 1, 14 do p.assetId = i ms:setPlayerStartInfo(p, 1) end",
         "at most 13 players"},
        {"local p = native.CPlayerStartInfo() p.assetId = 0 ms:setPlayerStartInfo(p, 0)", "no start-info key"},
        {"local p = native.CPlayerStartInfo() p.tag = '123456789'", "at most 8 bytes"},
        {"local m = native.CAssetIdMap() for i = 1, 33 do m:add(i * 4 + 1, i) end", "does not fit"},
    };
    for (const ContractRow& row : rows) {
        SCOPED_TRACE(row.call);
        const std::string error = tvtest::runLua(L, std::string("local ms = native.CMatchState() ") + row.call);
        EXPECT_NE(error.find(row.message), std::string::npos) << error;
    }
    // A text that does not fit is cut to its field.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local ms = native.CMatchState()
        ms.trophyModel = "abcdefgh"
        assert(ms.trophyModel == "abcd", ms.trophyModel)
        ms.podiumText = string.rep("x", 40)
        assert(#ms.podiumText == 25)
    )"),
              "");
}

// Ball records keep their match alive, and end with it when a script
// finalises it by hand: every way a script gets one.
TEST_F(MatchStateScript, BallRecordsKeepTheirMatchAndEndWithIt)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local kept = setmetatable({native.CMatchState()}, {__mode = "v"})
        local record = kept[1]:getBallHistory():registerBall(205, 100, 0, 0, 4, 0, 0, 0, false)
        collectgarbage("collect")
        collectgarbage("collect")
        assert(kept[1] ~= nil and record.runsOffBat == 4, "the match went while its record is held")

        local ms = native.CMatchState()
        local history = ms:getBallHistory()
        local records = {history:registerBall(205, 100, 0, 0, 4, 0, 0, 0, false), history:getRecordForBall(1),
                         history:getPreviousBalls(1)[1], history:getRecordsForBatter(100)[1],
                         history:getRecordsForBowler(205)[1]}
        getmetatable(ms).__gc(ms)
        for k, r in ipairs(records) do
            local ok, e = pcall(function() return r.runsOffBat end)
            assert(not ok and tostring(e):find("CBallRecord"), k .. ": " .. tostring(e))
        end
    )"),
              "");
}

TEST_F(MatchStateScript, PlacesPlayersAndUmpiresByKey)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local N = native
        local ms = N.CMatchState()
        assert(ms:getPlayerStartInfo(100, 1) == nil and ms:getUmpireStartInfo(1) == nil)
        local p = N.CPlayerStartInfo()
        p.assetId = 100
        p.position = N.vec2(3, 4)
        p.tag = "keeper"
        ms:setPlayerStartInfo(p, 1)
        p.position = N.vec2(-1, 0)
        ms:setPlayerStartInfo(p, 2)
        local got = ms:getPlayerStartInfo(100, 1)
        assert(got.position.x == 3 and got.tag == "keeper")
        got.assetId = 5 -- a copy: the stored one is unchanged
        assert(ms:getPlayerStartInfo(100, 1).assetId == 100)
        assert(ms:getPlayerStartInfo(100, 2).position.x == -1)
        local u = N.CUmpireStartInfo()
        u.umpireEnd = 2
        ms:setUmpireStartInfo(u, 2)
        assert(ms:getUmpireStartInfo(7).umpireEnd == 2)

        local saved = ms.playerStartInfoData:clone()
        local players, umpires = ms:comparePlayerStartInfoDatas(saved)
        assert(players and umpires)
        assert(ms:removePlayerStartInfo(100, 2) == true and ms:removePlayerStartInfo(100, 2) == false)
        -- every placement saved is no longer in the match; the match's are all saved
        players, umpires = ms:comparePlayerStartInfoDatas(saved)
        assert(players == false and umpires == true)
        players = N.CPlayerStartInfoData.compare(ms.playerStartInfoData, saved)
        assert(players == true)
        ms:clearPlayerStartInfo()
        ms:clearUmpireStartInfo()
        assert(ms:getPlayerStartInfo(100, 1) == nil and ms:getUmpireStartInfo(1) == nil)
        assert(ms:removeUmpireStartInfo(1) == false)
    )"),
              "");
}

// ---- Two machines --------------------------------------------------------------

// The script each machine runs for an operation it receives, in order.
const char* const kOperations = R"(
    function apply(ms, op)
        local innings = ms:getInnings(1)
        if op == 1 then
            ms:registerAllPlayers()
            innings.battingSide = 1
            ms.battingSide = 1
        elseif op == 2 then
            local s = innings:getPlayerStatistics(100)
            s.runsScored = s.runsScored + 4
            s.ballsFaced = s.ballsFaced + 1
            innings.runsEarnedFromFours = innings.runsEarnedFromFours + 4
            ms:getBallHistory():registerBall(205, 100, 0, 0, 4, 0, 0, 0, false)
        elseif op == 3 then
            innings.oversBowled = innings.oversBowled + 1
            ms:getMatchProgressionEntity():endOver()
        elseif op == 4 then
            ms:initWeatherForecast()
            ms:getCrowdInterestInMatch(14, 25)
        end
    end
)";

// One script state (the bridge keeps one per process) holds both machines'
// records; each machine applies what its package manager makes solid to its
// own record.
struct MatchMachine {
    lockstep::Machine& net;
    lua_State* L;
    std::string name;
    int32_t applied = 0;

    MatchMachine(lockstep::Machine& machine, lua_State* state, const char* global)
        : net(machine), L(state), name(global)
    {
        EXPECT_EQ(tvtest::runLua(L, std::string(kSetUp) + name + " = ms"), "");
    }
    void step(int32_t step, const std::vector<int32_t>& ops)
    {
        net.step(lockstep::stepTime(step), ops);
        for (const lockstep::Seen& package : net.solid())
            for (int32_t op : package.values) {
                EXPECT_EQ(tvtest::runLua(L, "apply(" + name + ", " + std::to_string(op) + ")"), "");
                ++applied;
            }
    }
    const CMatchState& record()
    {
        lua_getglobal(L, name.c_str());
        const auto* state = static_cast<const CMatchState*>(luaToClassInstance(L, &g_CMatchStateClassInfo, -1));
        lua_settop(L, -2);
        return *state;
    }
};

TEST_F(MatchStateScript, TwoMachinesMakeByteIdenticalRecords)
{
    ASSERT_EQ(tvtest::runLua(L, kOperations), "");
    lockstep::Pair pair;
    MatchMachine a(pair.a, L, "recordA");
    MatchMachine b(pair.b, L, "recordB");
    // Machine 0 starts the match and scores; machine 1 closes the overs and
    // asks for the forecast.
    const std::vector<std::vector<int32_t>> fromA = {{1}, {2, 2}, {}, {2}, {}, {}, {}, {}};
    const std::vector<std::vector<int32_t>> fromB = {{}, {}, {3}, {}, {4}, {}, {}, {}};
    for (int32_t step = 0; step < 40; ++step) {
        const size_t i = size_t(step);
        a.step(step, i < fromA.size() ? fromA[i] : std::vector<int32_t>{});
        b.step(step, i < fromB.size() ? fromB[i] : std::vector<int32_t>{});
        if (a.applied == 6 && b.applied == 6)
            break;
    }
    ASSERT_EQ(a.applied, 6);
    ASSERT_EQ(b.applied, 6);
    const CMatchState& ra = a.record();
    const CMatchState& rb = b.record();
    EXPECT_EQ(ra.innings[0].getTotalRuns(), 12);
    EXPECT_EQ(ra.ballHistory.getCount(), 3);
    EXPECT_NE(ra.weatherForecast.firstDay, 0);
    EXPECT_EQ(memcmp(&ra, &rb, sizeof(CMatchState)), 0);
    EXPECT_TRUE(ra.validate().ok());
}

} // namespace
