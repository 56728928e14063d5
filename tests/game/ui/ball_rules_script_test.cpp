// One ball's rules as a script writes them: the rule dictionary filled and
// read back, fall-of-wicket infos with an appeal, the clock, and the three
// scorecard widgets filled from a result; and the hostile sweep over the
// classes of the ball's rules and the scorecards.
#include "engine/core/math/geometry/CRange.h"
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/paTextureManager.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/rules/format/CGameConstants.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "engine/ui/testing/RecordingDrawAide.h"
#include "game/ui/cards/CBattingScorecardWidget.h"
#include "game/ui/cards/CBowlingScorecardWidget.h"
#include "game/ui/cards/CInningsSummaryWidget.h"
#include "tests/game/rules/match_result_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs scripts against the rule and scorecard classes in a Lua state that holds both script-made
// objects and a few owned by the fixture. SetUp first replaces the string table, then lets the
// base make the state, copies the native classes into globals and publishes the fixture's fonts,
// textures, result, constants and aide. The first test plays one dismissal through and leaves its
// cards in globals, where the C++ side picks them up and checks their contents. The second hands a
// list of classes to the sweep, lending it the fixture's objects where it needs an instance.
class BallRulesScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        // The shared list comes first; the calls after it add the value types that the rules, the
        // clock and the cards pass around but the list does not carry.
        luaRunAllClassRegistrations(scope);
        // The registration root's, not the list's.
        luaRegisterCRange(scope);
        luaRegisterTime(scope);
        luaRegisterVec2(scope);
        // The widgets' scissor and colours.
        luaRegisterVec4(scope);
        luaRegisterCRectangle(scope);
    }
    void SetUp() override
    {
        // The keys are the texts the cards ask for. The label "Innings" that the first test reads
        // back from the summary comes from here.
        const std::vector<uint8_t> image = rulestest::stringTableImage({
            {"Scorecard_Caught", "c %s"},
            {"Scorecard_Bowled", "b %s"},
            {"Scorecard_NotOut", "not out"},
            {"Overs", "ov"},
            {"Innings", "Innings"},
        });
        // The table is shared by the whole process, so it is emptied before this one is added and
        // again in TearDown, keeping one test's texts out of the next.
        releaseStringTable();
        addStringTableImage(image.data(), image.size());
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        // Copies each class out of the native table, so that scripts can write CRuleDict() without
        // a prefix. It needs the state that the base's SetUp has just made.
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
        luaPushValue<CFontRenderer*>(L, &fonts);
        lua_setglobal(L, "fonts");
        luaPushValue<paTextureManager*>(L, textures.get());
        lua_setglobal(L, "textures");
        for (int i = 0; i < 12; ++i) {
            // Home ids run from 100 to 111 and away ids from 200 to 211. The script gives its
            // players the same numbers, which is how a lineup entry finds its name on a card;
            // change one side and the other must follow.
            result.homeIds[i] = 100 + i;
            result.awayIds[i] = 200 + i;
        }
        luaPushValue<CMatchResult*>(L, &result);
        lua_setglobal(L, "result");
        constants.setGameId(10);
        luaPushValue<CGameConstants*>(L, &constants);
        lua_setglobal(L, "constants");
        // The class info describes CTextureDrawAide, so the recording aide is cast to that base
        // before its address is handed over.
        luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&aide));
        lua_setglobal(L, "aide");
    }
    void TearDown() override
    {
        // The fixture's members outlive this call, so the pointers held by the Lua globals stay
        // good until the base has finished with the state.
        LuaStateTest::TearDown();
        releaseStringTable();
    }
    // Built on null arguments: the first test fills the cards but does not draw them, so no real
    // font or device is needed.
    CFontRenderer fonts{nullptr, nullptr, nullptr, nullptr, 0};
    std::unique_ptr<paTextureManager> textures = std::make_unique<paTextureManager>(nullptr);
    CGameConstants constants{nullptr};
    CMatchResult result; // the lineups, which scripts cannot set
    tvtest::ui::RecordingDrawAide aide;
    // The widget a global holds.
    template <class W>
    W* global(const char* name, const paLuaClassInfo* info)
    {
        lua_getglobal(L, name);
        W* widget = static_cast<W*>(luaToClassInstance(L, info, -1));
        lua_pop(L, 1);
        return widget;
    }
};

// Follows a catch from the set-up of the ball to the scorecards. The wicket needs an appeal, so
// the appeal entity answers nil until appealMade is set, and the script then copies the outcome
// into the rules.
TEST_F(BallRulesScript, ABallsRulesAppealAndScorecards)
{
    // The clock starts in stoppage after reset: stoppage ends at 4 s and begins again at 10 s,
    // giving 4 s of stoppage and 6 s of play. Iteration yields names in alphabetical order, not in
    // the order they were set, and ballIsDead appears once although it is set twice. The three
    // widgets are left as globals on purpose, for the checks after the script.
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
        bat, bowl, summary = CBattingScorecardWidget(aide), CBowlingScorecardWidget(aide), CInningsSummaryWidget(aide)
        CMatchResult.updateBattingCard(result, fonts, home, away, true, 1, bat)
        CMatchResult.updateBowlingCard(result, fonts, home, away, true, 1, 6, bowl)
        CMatchResult.updateInningsSummary(result, textures, home, away, true, 1, CMatchType(), summary, true)
        assert(constants:maxLocalPlayers() == 4 and constants.gameId == 10)
    )lua"),
              "");
    auto* bat = global<CBattingScorecardWidget>("bat", &g_CBattingScorecardWidgetClassInfo);
    ASSERT_NE(bat, nullptr);
    // Each club has twelve players, ids 0 to 11 above its base, but the batting card lists eleven.
    EXPECT_EQ(bat->getRowCount(), 11);
    // The first name is cut to its initial: "Ann" and "Bat0" become "A. Bat0".
    EXPECT_STREQ(bat->getRow(0).name.c_str(), "A. Bat0");
    auto* bowl = global<CBowlingScorecardWidget>("bowl", &g_CBowlingScorecardWidgetClassInfo);
    ASSERT_NE(bowl, nullptr);
    EXPECT_EQ(bowl->getRowCount(), 0) << "nobody has bowled a ball in the record";
    auto* summary = global<CInningsSummaryWidget>("summary", &g_CInningsSummaryWidgetClassInfo);
    ASSERT_NE(summary, nullptr);
    EXPECT_STREQ(summary->getClubName().c_str(), "Home XI");
    EXPECT_STREQ(summary->getInningsLabel().c_str(), "Innings");
    EXPECT_STREQ(summary->getScoreText(), "");
    // The summary is the card that was filled with the texture manager, so it is disposed while
    // that manager still exists.
    EXPECT_EQ(tvtest::runLua(L, "summary:dispose()"), "");
}

TEST_F(BallRulesScript, HostileSweep)
{
    // The makers return the fixture's own objects for classes the sweep is not left to construct
    // for itself. The last loop keeps the sweep from passing on nothing: each of the eight classes
    // named there must have had a live instance, or the script fails with the class's name.
    EXPECT_EQ(tvtest::runHostileSweep(L, R"lua(
        local classes = {}
        for _, name in ipairs({"CRuleDict", "CRuleStateContext", "CFallOfWicketInfo", "CAppealEntity", "CLBWEntity",
                               "CMatchTimeEntity", "CIGameConstants", "CGameConstants", "CBattingScorecardWidget",
                               "CBowlingScorecardWidget", "CInningsSummaryWidget", "CMatchResult", "CMatchClub",
                               "CMatchType", "CFontRenderer", "CTextureManager", "CGameEntityManager", "CTextureDrawAide"}) do
            classes[name] = native[name]
        end
        report = hostileSweep(classes, {
            makers = {
                CGameConstants = function() return constants end,
                CFontRenderer = function() return fonts end,
                paTextureManager = function() return textures end,
                CTextureDrawAide = function() return aide end,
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
