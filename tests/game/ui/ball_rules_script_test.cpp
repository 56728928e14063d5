// One ball's rules as a script writes them: the rule dictionary filled and
// read back, fall-of-wicket infos with an appeal, the clock, and the three
// scorecard widgets filled from a result; and the hostile sweep over the
// classes of the ball's rules and the scorecards.
#include "engine/core/math/geometry/CRange.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/paTextureManager.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/rules/format/CGameConstants.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "tests/game/rules/match_result_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class BallRulesScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunAllClassRegistrations(scope);
        // The registration root's, not the list's.
        luaRegisterCRange(scope);
        luaRegisterTime(scope);
        luaRegisterVec2(scope);
    }
    void SetUp() override
    {
        const std::vector<uint8_t> image = rulestest::stringTableImage({
            {"Scorecard_Caught", "c %s"},
            {"Scorecard_Bowled", "b %s"},
            {"Scorecard_NotOut", "not out"},
            {"Overs", "ov"},
            {"Innings", "Innings"},
        });
        releaseStringTable();
        addStringTableImage(image.data(), image.size());
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
        luaPushValue<CFontRenderer*>(L, &fonts);
        lua_setglobal(L, "fonts");
        luaPushValue<paTextureManager*>(L, textures.get());
        lua_setglobal(L, "textures");
        for (int i = 0; i < 12; ++i) {
            result.homeIds[i] = 100 + i;
            result.awayIds[i] = 200 + i;
        }
        luaPushValue<CMatchResult*>(L, &result);
        lua_setglobal(L, "result");
        constants.setGameId(10);
        luaPushValue<CGameConstants*>(L, &constants);
        lua_setglobal(L, "constants");
    }
    void TearDown() override
    {
        LuaStateTest::TearDown();
        releaseStringTable();
    }
    CFontRenderer fonts{nullptr, nullptr, nullptr, nullptr, 0};
    std::unique_ptr<paTextureManager> textures = std::make_unique<paTextureManager>(nullptr);
    CGameConstants constants{nullptr};
    CMatchResult result; // the lineups, which scripts cannot set
};

TEST_F(BallRulesScript, ABallsRulesAppealAndScorecards)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        -- The ball: who is where, then the wicket.
        local rules = CRuleDict()
        rules:set("strikerId", 0)
        rules:set("nonStrikerId", 1)
        rules:set("bowlerId", 17)
        rules:set("keeperId", 21)
        rules:set("fieldingSide", 2)
        rules:set("strikerEnd", -1)
        rules:set("battingActive", true)
        rules:set("fieldingActive", true)
        rules:set("ballIsDead", false)
        local clock = CMatchTimeEntity()
        clock:reset()
        clock:stopStoppageTime(Time.FromSeconds(4))

        local appeal = CAppealEntity()
        appeal.strikerId = rules:get("strikerId")
        local caught = CFallOfWicketInfo()
        caught.outType, caught.outId, caught.priority = 3, 0, 4
        caught.appealRequired, caught.initialDecisionOut = true, true
        appeal:addFallOfWicketInfo(caught)
        assert(appeal:getFallOfWicketInfo(true) == nil, "no appeal yet")
        appeal.appealMade = true
        local fow = appeal:getFallOfWicketInfo(true)
        assert(fow.outType == 3 and fow.outId == 0)
        appeal.confirmedOutId, appeal.confirmedOutType = fow.outId, fow.outType
        rules:set("outId", fow.outId)
        rules:set("outType", fow.outType)
        rules:set("ballIsDead", true)
        clock:startStoppageTime(Time.FromSeconds(10))
        assert(clock.matchElapsedTime == 6 and clock.stoppageElapsedTime == 4)

        local seen = {}
        for name, value in rules:iter() do seen[#seen + 1] = name end
        assert(table.concat(seen, " ") == "ballIsDead battingActive bowlerId fieldingActive fieldingSide keeperId "
               .. "nonStrikerId outId outType strikerEnd strikerId", table.concat(seen, " "))
        assert(rules.debugDict.outType == 3 and rules:get("ballIsDead") == true)

        -- The result of the innings so far, and its cards.
        local home, away = CMatchClub(), CMatchClub()
        for i = 0, 11 do
            local p = CPlayer()
            p.id = 100 + i
            p.identity.firstname = "Ann"
            p.identity.surname = "Bat" .. i
            home:addPlayer(p)
            local q = CPlayer()
            q.id = 200 + i
            q.identity.firstname = "Bo"
            q.identity.surname = "Bowl" .. i
            away:addPlayer(q)
        end
        home.name = "Home XI"
        local bat, bowl, summary = CBattingScorecardWidget(), CBowlingScorecardWidget(), CInningsSummaryWidget()
        CMatchResult.updateBattingCard(result, fonts, home, away, true, 1, bat)
        CMatchResult.updateBowlingCard(result, fonts, home, away, true, 1, 6, bowl)
        CMatchResult.updateInningsSummary(result, textures, home, away, true, 1, CMatchType(), summary, true)
        assert(bat.rowCount == 11 and bat:getRow(1).name == "A. Bat0", bat:getRow(1).name)
        assert(bowl.rowCount == 0, "nobody has bowled a ball in the record")
        assert(summary.teamName == "Home XI" and summary.title == "Innings" and summary.score == "")

        assert(constants:maxLocalPlayers() == 4 and constants.gameId == 10)
    )lua"),
              "");
}

TEST_F(BallRulesScript, HostileSweep)
{
    EXPECT_EQ(tvtest::runHostileSweep(L, R"lua(
        local classes = {}
        for _, name in ipairs({"CRuleDict", "CRuleStateContext", "CFallOfWicketInfo", "CAppealEntity", "CLBWEntity",
                               "CMatchTimeEntity", "CIGameConstants", "CGameConstants", "CBattingScorecardWidget",
                               "CBowlingScorecardWidget", "CInningsSummaryWidget", "CMatchResult", "CMatchClub",
                               "CMatchType", "CFontRenderer", "CTextureManager", "CGameEntityManager"}) do
            classes[name] = native[name]
        end
        report = hostileSweep(classes, {
            makers = {
                CGameConstants = function() return constants end,
                CFontRenderer = function() return fonts end,
                paTextureManager = function() return textures end,
            },
        })
        for _, name in ipairs({"CRuleDict", "CAppealEntity", "CLBWEntity", "CMatchTimeEntity", "CGameConstants",
                               "CBattingScorecardWidget", "CInningsSummaryWidget", "CMatchResult"}) do
            assert(report.live[name], name .. " was never live")
        end
    )lua"),
              "");
}

} // namespace
