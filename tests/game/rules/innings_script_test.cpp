// CInnings as scripts use it: an innings recorded ball by ball and its
// summary read back, and the errors a script's bad index or 25th player
// raises instead of stopping the program.
#include "game/rules/format/detail/CDuckworthLewis.h"
#include "game/rules/scorecard/CInnings.h"

#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class InningsScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCPlayerStats(scope);
        luaRegisterCDismissal(scope);
        luaRegisterCInningsOver(scope);
        luaRegisterCInnings(scope);
        luaRegisterCDuckworthLewis(scope);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        luaPushValue<CInnings*>(L, &innings);
        lua_setglobal(L, "innings");
    }
    CInnings innings;
};

TEST_F(InningsScript, RecordsAnInningsBallByBallAndReadsTheSummary)
{
    const std::string error = tvtest::runLua(L, R"(
        local inn = innings
        inn.battingSide = 1
        inn:startInnings()
        assert(inn.inProgress and not inn.declared and inn.fieldingSide == 2)
        for _, id in ipairs({11, 12, 13, 21, 22}) do inn:registerPlayer(id) end

        -- striker, bowler, kind, runs; kinds: run, four, six, wide, legbye, out
        local overs = {
            {bowler = 21, balls = {{11, "run", 1}, {12, "four", 4}, {12, "run", 0}, {12, "wide", 1},
                                   {12, "bowled"}, {13, "run", 2}, {13, "six", 6}}},
            {bowler = 22, balls = {{11, "legbye", 1}, {13, "run", 0}, {13, "run", 0}, {13, "run", 0},
                                   {13, "four", 4}, {13, "caught", 0, 21}}},
        }
        for _, o in ipairs(overs) do
            local over = inn:registerOver()
            local bowler = inn:getPlayerStatistics(o.bowler)
            local conceded = 0
            for _, b in ipairs(o.balls) do
                local striker, kind, runs = inn:getPlayerStatistics(b[1]), b[2], b[3] or 0
                local legal = kind ~= "wide"
                if legal then
                    inn.legalBallsBowled = inn.legalBallsBowled + 1
                    over.ballsBowled = over.ballsBowled + 1
                    bowler.ballsBowled = bowler.ballsBowled + 1
                    striker.ballsFaced = striker.ballsFaced + 1
                end
                inn.totalBallsBowled = inn.totalBallsBowled + 1
                if kind == "run" then inn.runsEarnedByRunning = inn.runsEarnedByRunning + runs
                elseif kind == "four" then inn.runsEarnedFromFours = inn.runsEarnedFromFours + runs
                    striker.runsFours = striker.runsFours + runs
                elseif kind == "six" then inn.runsEarnedFromSixes = inn.runsEarnedFromSixes + runs
                    striker.runsSixes = striker.runsSixes + runs
                elseif kind == "wide" then inn.runsEarnedFromWides = inn.runsEarnedFromWides + runs
                    bowler.widesBowled = bowler.widesBowled + 1
                elseif kind == "legbye" then inn.runsEarnedFromLegByes = inn.runsEarnedFromLegByes + runs
                end
                if kind == "run" or kind == "four" or kind == "six" then
                    striker.runsScored = striker.runsScored + runs
                end
                if kind ~= "legbye" then
                    conceded = conceded + runs
                    bowler.runsConceded = bowler.runsConceded + runs
                end
                over.totalRuns = over.totalRuns + runs
                if kind == "bowled" or kind == "caught" then
                    inn:incrementWicketsTaken()
                    over:incrementWicketsTaken()
                    bowler.wicketsTaken = bowler.wicketsTaken + 1
                    local d = inn:registerDismissal()
                    d.batterAssetId = b[1]
                    d.primaryDismissalAssetId = o.bowler
                    d.secondaryDismissalAssetId = b[4] or -1
                    d.dismissalMethod = kind == "bowled" and 2 or 3
                    d.dismissalOver = inn.oversBowled
                    d.dismissalBall = over.ballsBowled
                    d.dismissalRuns = inn.totalRuns
                    if b[4] then
                        local fielder = inn:getPlayerStatistics(b[4])
                        fielder.catches = fielder.catches + 1
                    end
                end
            end
            if conceded == 0 then bowler.maidensBowled = bowler.maidensBowled + 1 end
            bowler.oversBowled = bowler.oversBowled + 1
            inn.oversBowled = inn.oversBowled + 1
        end
        inn:endInnings()

        -- The summary.
        summary = {
            total = inn.totalRuns, extras = inn.extras, wickets = inn.wicketsTaken,
            overs = inn.existingOverCount, legal = inn.legalBallsBowled, balls = inn.totalBallsBowled,
        }
        local sums = inn:addOvers(1, 2)
        assert(sums.totalRuns == inn.totalRuns and sums.wicketsTaken == 2 and sums.ballsBowled == 12,
               sums.totalRuns .. " " .. sums.wicketsTaken .. " " .. sums.ballsBowled)
        local previous = inn:getPreviousOvers(5)
        assert(#previous == 2 and previous[1].totalRuns == 5 and previous[2].totalRuns == 14)
        local latest = inn:getOvers(1, 2)
        assert(#latest == 2 and latest[1].totalRuns == 14 and latest[2].wicketsTaken == 1)
        assert(inn:getOver(2) == latest[2], "records are references: one value per record")

        local out = inn:getPreviousDismissals()
        assert(#out == 2 and out[1].batterAssetId == 13 and out[2].batterAssetId == 12)
        assert(#inn:getPreviousDismissals(1) == 1)
        assert(inn:getLastDismissal().secondaryDismissalAssetId == 21)
        assert(inn:getDismissalForPlayer(12).dismissalMethod == 2)
        assert(inn:getDismissalForPlayer(11) == nil)

        local batted, runs = 0, 0
        for id, stats in inn:iterPlayerStatistics() do
            batted = batted + 1
            runs = runs + stats.runsScored
        end
        assert(batted == 5, batted)
        summary.batterRuns = runs
        local bowler = inn:getPlayerStatistics(22):getTable()
        summary.secondBowler = bowler.runsConceded .. "/" .. bowler.wicketsTaken .. " m" .. bowler.maidensBowled
    )");
    ASSERT_EQ(error, "");
    EXPECT_EQ(tvtest::evalLua(L, "summary.total"), "19");
    EXPECT_EQ(tvtest::evalLua(L, "summary.extras"), "2");
    EXPECT_EQ(tvtest::evalLua(L, "summary.wickets"), "2");
    EXPECT_EQ(tvtest::evalLua(L, "summary.overs"), "2");
    EXPECT_EQ(tvtest::evalLua(L, "summary.legal"), "12");
    EXPECT_EQ(tvtest::evalLua(L, "summary.balls"), "13");
    EXPECT_EQ(tvtest::evalLua(L, "summary.batterRuns"), "17");
    EXPECT_EQ(tvtest::evalLua(L, "summary.secondBowler"), "4/1 m0");
    // The script wrote the native record.
    EXPECT_EQ(innings.getTotalRuns(), 19);
    EXPECT_EQ(innings.getPlayerStatistics(13)->runsScored, 12);
    EXPECT_EQ(innings.getPlayerStatistics(21)->catches, 1);
    EXPECT_EQ(innings.getDismissal(1)->dismissalRuns, 19);
    EXPECT_FALSE(innings.isInProgress());
}

TEST_F(InningsScript, TargetsAndChallenges)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local inn = innings
        inn.runsEarnedByRunning = 100
        inn.runsEarnedFromFours = 32
        inn.runsEarnedFromWides = 6
        assert(inn.totalRuns == 138 and inn.extras == 6)
        inn:setNewTargetDuckworthLewis(150)
        assert(inn.totalRuns == 150 and inn.runsAddedByDuckworthLewis == 12 and inn:hasAdjustedTarget())
        inn:setNewTargetDuckworthLewis(140)
        assert(inn.totalRunAdjustments == 2)
        inn:addOversLostToStoppage(4)
        inn:addOversLostToDelay(2)
        assert(inn:getOversLostToStoppage() == 4 and inn.oversLostToDelay == 2)
        inn:registerUnsuccessfulChallenge(2)
        inn:registerUnsuccessfulChallenge(2)
        assert(inn:getUnsuccessfulChallenges(1) == 0 and inn:getUnsuccessfulChallenges(2) == 2)
        inn:resetUnsuccessfulChallenges()
        assert(inn:getUnsuccessfulChallenges(2) == 0)
        inn:declare()
        assert(inn.declared)
        assert(inn:getLastDismissal() == nil and #inn:getPreviousDismissals() == 0)
        for id in inn:iterPlayerStatistics() do error("no players yet") end
    )"),
              "");
}

TEST_F(InningsScript, BadInputRaisesErrorsAndFullListsAnswerNil)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        for i = 1, 24 do innings:registerPlayer(i) end
        for i = 1, 500 do assert(innings:registerOver()) end
        assert(innings:registerOver() == nil)
        for i = 1, 10 do assert(innings:registerDismissal()) end
        assert(innings:registerDismissal() == nil)
        assert(innings:registerDismissal(99) == nil)
    )"),
              "");
    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"innings:registerPlayer(25)", "player 25 would be the 25th; an innings holds 24 players"},
        {"innings:registerPlayer(-1)", "the player id -1 cannot be stored"},
        {"innings:getOver(501)", "getOver: over 501 is outside 1-500"},
        {"innings:getOver(0)", "getOver: over 0 is outside 1-500"},
        {"innings:getOvers(0, 3)", "getOvers: overs 0 to 3 are outside 1-500"},
        {"innings:getOvers(499, 501)", "outside 1-500"},
        {"innings:getDismissal(11)", "getDismissal: dismissal 11 is outside 1-10"},
        {"innings:registerUnsuccessfulChallenge(3)", "challenge counter 3 is outside 1-2"},
        {"innings:getUnsuccessfulChallenges(0)", "challenge counter 0 is outside 1-2"},
        {"innings.oversBowled = 500 innings:getCurrentOver()", "getCurrentOver: 500 overs are complete"},
        {"innings.totalRuns = 5", ""},
        {"innings.wicketsTaken = 5", ""},
    };
    for (const Case& c : cases) {
        const std::string got = tvtest::runLua(L, c.call);
        EXPECT_NE(got, "") << c.call;
        EXPECT_NE(got.find(c.error), std::string::npos) << c.call << ": " << got;
    }
    EXPECT_EQ(tvtest::evalLua(L, "#innings:getOvers(3, 2)"), "0");
    EXPECT_EQ(tvtest::evalLua(L, "innings:addOvers(3, 2).totalRuns"), "0");
    EXPECT_EQ(tvtest::evalLua(L, "innings:addOvers(-5, 900).ballsBowled"), "0");
}

// Every member of the match-record classes called with bad values: only Lua
// errors come out. The innings comes from native code; the others are made
// by their constructors or reached through it.
TEST_F(InningsScript, HostileSweep)
{
    innings.registerOver();
    innings.registerDismissal();
    EXPECT_EQ(tvtest::runHostileSweep(L, R"lua(
        local classes = {
            CInnings = native.CInnings, CInningsOver = native.CInningsOver, CDismissal = native.CDismissal,
            CPlayerStats = native.CPlayerStats, CDuckworthLewis = native.CDuckworthLewis,
        }
        report = hostileSweep(classes, {
            makers = {
                CInnings = function() return innings end,
                CInningsOver = function() return innings:getOver(1) end,
                CDismissal = function() return innings:getDismissal(1) end,
            },
        })
        for _, name in ipairs({"CInnings", "CInningsOver", "CDismissal", "CPlayerStats", "CDuckworthLewis"}) do
            assert(report.live[name], name)
        end
    )lua"),
              "");
}

} // namespace
