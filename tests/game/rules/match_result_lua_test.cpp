// Match results as scripts see them: the innings records by reference, the
// summary filled with a match type, the countback and the sentence.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/format/CMatchType.h"
#include "tests/game/rules/match_result_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

using namespace rulestest;

namespace {

// Runs Lua chunks against match results built in C++, to pin what scripts can read, change and
// call. The fixture registers the classes the chunks use, loads the result texts before the base
// class sets up the Lua state, and gives the global native the short name N. A test hands its own
// local result to publish, which stores the pointer in the global result, so script writes land in
// the C++ object and that object has to outlive the chunks using it. runLua returns the error
// text, empty on success, so a failed assert in a chunk surfaces as an EXPECT_EQ mismatch.
class MatchResultLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRegisterCMatchType(scope);
        luaRegisterCMatchResult(scope);
    }
    void SetUp() override
    {
        loadResultTexts();
        LuaStateTest::SetUp();
        // The checks and the alias both work on L, so they have to follow the base SetUp.
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        lua_getglobal(L, "native");
        lua_setglobal(L, "N");
    }
    void TearDown() override
    {
        LuaStateTest::TearDown();
        releaseStringTable();
    }
    void publish(CMatchResult* result)
    {
        luaPushValue<CMatchResult*>(L, result);
        lua_setglobal(L, "result");
    }
};

} // namespace

TEST_F(MatchResultLua, ReadsTheInningsAndTheVerdict)
{
    // Headingley 1981, England at home following on.
    CMatchResult r = makeResult({{0, {kAway, 401, 9, 930, true}}, {1, {kHome, 174, 10, 300}},
                                 {2, {kHome, 356, 10, 520}}, {3, {kAway, 111, 10, 218}}});
    r.followOnEnforced = true;
    r.timeOfDayInMinutes = 900;
    publish(&r);
    // Scripts count innings from 1, so getInningsResult(1) is position 0 above. 930 balls make 155
    // overs of six, and 218 make 36 overs and 2 balls. England's 174 + 356 = 530 against 401 + 111
    // = 512 gives the margin of 18. The forfeit is set last because it overrides the win on runs
    // in the sentence.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local CMatchType, CMatchResultSummary, CInningsResult = N.CMatchType, N.CMatchResultSummary, N.CInningsResult
        local first = result:getInningsResult(1)
        assert(first:getRuns(1, 1) == 401 and first:getRuns(5, 5) == 401, "the arguments change nothing")
        assert(first:getExtras(1, 1) == 0 and first.wickets == 9 and not first.homeBatting and first.isSet)
        local overs, balls = CInningsResult.getOvers(first, 6)
        assert(overs == 155 and balls == 0)
        overs, balls = CInningsResult.getOvers(result:getInningsResult(4), 6)
        assert(overs == 36 and balls == 2, overs .. "." .. balls)
        assert(result:getInningsResultForSide(1, true) == result:getInningsResult(2), "by reference")
        assert(result:getInningsResultForSide(1, false) == result:getInningsResult(3))
        assert(result:getInningsResultForSide(2, false) == result:getInningsResult(4))
        assert(result.followOnEnforced and result.timeOfDayInMinutes == 900 and not result.superOverActivated)

        local test = CMatchType()
        test.inningsPerSide = 2
        local summary = CMatchResultSummary()
        assert(not summary.draw and summary.winningMargin == 0)
        result:fillResultSummary(test, summary)
        assert(not summary.draw and not summary.tie and not summary.forfeit)
        assert(summary.homeWon and summary.winningMargin == 18 and summary.loserBattedLast)
        assert(not summary.inningsInHand)
        assert(result:getResultString(test, "England", "Australia", true, true) == "England [18 runs]")
        assert(result:getResultString(test, "England", "Australia", false, false) == "[in progress]")

        result.sideForfeited = 1
        assert(result.sideForfeited == 1)
        assert(result:getResultString(test, "England", "Australia", true, true) == "Australia [forfeit]")
    )"),
              "");
    // The assignment made by the script reached r itself, not a copy.
    EXPECT_EQ(r.sideForfeited, 1);
}

TEST_F(MatchResultLua, DrawsGoToTheCountback)
{
    // Bulawayo 1996: level, England six down.
    CMatchResult r = makeResult({{0, {kHome, 376, 10, 800}}, {1, {kAway, 406, 10, 850}}, {2, {kHome, 234, 10, 500}},
                                 {3, {kAway, 204, 6, 222}}});
    publish(&r);
    // Both sides total 610 (376 + 234 and 406 + 204), and with six wickets down the chase was not
    // all out, so it is a draw and no tie. The countback works on the summary already filled,
    // clears draw and leaves homeWon false because 406 beats 376.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local test = N.CMatchType()
        test.inningsPerSide = 2
        local summary = N.CMatchResultSummary()
        result:fillResultSummary(test, summary)
        assert(summary.draw and not summary.tie)
        result:useMatchStatisticsToDetermineWinnerOfDrawnMatch(summary)
        assert(not summary.draw and not summary.homeWon, "England led on first innings")
        assert(result:getResultString(test, "Zimbabwe", "England", true, true) == "[drawn]")
        assert(result:getResultString(test, "Zimbabwe", "England", false, true) == "[drawn, England on countback]")
    )"),
              "");
}

TEST_F(MatchResultLua, LimitedOversClosuresComeFromTheMatchType)
{
    // Level with overs left: a draw; with the overs used up, a tie.
    CMatchResult r = makeResult({{0, {kHome, 250, 8, 120}}, {1, {kAway, 250, 3, 100}}});
    publish(&r);
    // The chase used 100 balls. A limit of 20 overs allows 120, so overs are left and level scores
    // are a draw; a limit of 10 allows 60, so the innings is closed and the same scores are a tie.
    // Only the match type differs between the two calls.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local t20 = N.CMatchType()
        t20:getInnings(1).compulsoryClosureOversA = 20
        t20:getInnings(1).compulsoryClosureOversB = 20
        assert(t20:haveCompulsoryClosureInEveryInnings())
        assert(result:getResultString(t20, "H", "A", true, true) == "[drawn]")
        local tenOvers = N.CMatchType()
        tenOvers:getInnings(1).compulsoryClosureOversA = 10
        tenOvers:getInnings(1).compulsoryClosureOversB = 10
        assert(result:getResultString(tenOvers, "H", "A", true, true) == "[tied]")
    )"),
              "");
}

TEST_F(MatchResultLua, ArgumentsOutsideTheirRangeAreScriptErrors)
{
    CMatchResult r;
    publish(&r);
    // 0 and 5 lie just outside the script indices 1 to 4, and an over of no balls gives nothing to
    // divide by.
    for (const char* code : {"result:getInningsResult(0)", "result:getInningsResult(5)",
                             "N.CInningsResult.getOvers(result:getInningsResult(1), 0)"}) {
        const std::string error = tvtest::runLua(L, code);
        // A call that went through would return an empty string, which matches neither text and
        // fails as well.
        EXPECT_TRUE(error.find("is outside 1 to 4") != std::string::npos ||
                    error.find("getOvers: 0 balls an over") != std::string::npos)
            << code << ": " << error;
    }
    // The state still runs chunks after the errors, and a result made by a script starts with its
    // innings unset.
    EXPECT_EQ(tvtest::runLua(L, "assert(N.CMatchResult():getInningsResult(1).isSet == false)"), "");
}

// An innings record keeps the result a script made alive: the result,
// dropped, is not collected while the record is held.
TEST_F(MatchResultLua, AnInningsRecordKeepsItsResultAlive)
{
    // The weak values of results do not keep anything alive, so only the records can hold the two
    // results through a collection. The second collection picks up what finalizers run by the
    // first one let go.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local results = setmetatable({N.CMatchResult(), N.CMatchResult()}, {__mode = "v"})
        local records = {results[1]:getInningsResult(2), results[2]:getInningsResult(4)}
        collectgarbage("collect")
        collectgarbage("collect")
        assert(results[1] ~= nil and results[2] ~= nil, "a result went while its record is held")
        for _, innings in ipairs(records) do
            assert(innings.wickets == 0 and innings.isSet == false)
            assert(N.CInningsResult.getOvers(innings, 6) == 0)
        end
        records = nil
        collectgarbage("collect")
        collectgarbage("collect")
        assert(results[1] == nil and results[2] == nil, "a result outlived its records")
    )"),
              "");
}
