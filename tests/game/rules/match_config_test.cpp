// The match configuration as scripts build it: its defaults, the universe
// count, the controllers, set, the category of its match type, the optional
// texts, the network and statistics references, and the hand's text rule.
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/animation/clips/CHand.h"
#include "game/rules/match/detail/CMatchConfig.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class MatchConfigScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterLargeInt(scope);
        luaRunClassRegistration(scope, g_CMatchConfigRegistration);
        luaRunClassRegistration(scope, g_CHandRegistration);
        luaRunClassRegistration(scope, g_CNetworkRegistration);
    }
    void SetUp() override
    {
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
    }
};

TEST_F(MatchConfigScript, ANewConfigurationHoldsItsDefaults)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local c = native.CMatchConfig()
        assert(c.universes == 1 and c.universeCount == 1 and c.multiverse == false)
        assert(c.saveAndExitEnabled == true and c.nocommentary == false and c.trainingMode == false)
        assert(c.debughooks == nil and c.forceBattingSide == nil)
        assert(c.scenario == "" and c.matchInProgressKey == "" and c.network == nil)
        for _, side in ipairs({c.homeController, c.awayController}) do
            assert(side.localGamerIndex == -1 and side.controllerIndex == -1 and side.partyMemberIndex == -1)
            assert(side.side == 0 and side.isSet == false and side.isLocal == false and side.name == "")
            assert(side.partyMemberStats == nil and side.userId:isValid() == false)
        end
        assert(c.matchState.matchSeed == native.CMatchState().matchSeed)
    )"),
              "");
}

TEST_F(MatchConfigScript, UniversesControllersAndTexts)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local c = native.CMatchConfig()
        c.universeCount = 3
        assert(c.universes == 3 and c.multiverse == true)

        -- getControllerConfig gives the field itself: home for 1, away otherwise.
        local cases = { {1, c.homeController}, {2, c.awayController}, {0, c.awayController} }
        for i, case in ipairs(cases) do
            local side = c:getControllerConfig(case[1])
            side.partyMemberIndex = 10 + i
            assert(case[2].partyMemberIndex == 10 + i, i)
        end

        c.forceBattingSide = ""
        assert(c.forceBattingSide == "")
        c.forceBattingSide = nil
        assert(c.forceBattingSide == nil)
        c.debughooks = "hooks"
        assert(c.debughooks == "hooks")

        -- Writing a controller copies it in.
        local other = native.CMatchConfig()
        other.homeController.name = "Sam"
        other.homeController.controllerIndex = 2
        other.homeController.offlineId = native.LargeInt() + 5
        c.homeController = other.homeController
        other.homeController.controllerIndex = 3
        assert(c.homeController.name == "Sam" and c.homeController.controllerIndex == 2)
        assert(tostring(c.homeController.offlineId) == "5", tostring(c.homeController.offlineId))

        -- Only a CNetwork or nil is a network, only statistics are statistics.
        local ok, err = pcall(function() c.network = {} end)
        assert(not ok and string.find(err, "CNetwork"), err)
        ok, err = pcall(function() c.homeController.partyMemberStats = c end)
        assert(not ok and string.find(err, "CPartyMemberStats"), err)
        c.network = nil
        c.homeController.partyMemberStats = nil
    )"),
              "");
}

TEST_F(MatchConfigScript, SetCopiesEveryField)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local from = native.CMatchConfig()
        from.matchState.matchType.inningsPerSide = 2
        local t = from.matchState.matchType
        t.inningsPerSide = 2
        from.matchState.matchType = t
        from.matchState.matchSeed = 77
        from.awayController.name = "Away"
        from.awayController.side = 2
        from.debughooks = "d"
        from.forceBattingSide = "home"
        from.scenario = "final"
        from.matchInProgressKey = "key"
        from.universes = 2
        from.saveAndExitEnabled = false
        from.careerTrainingMode = true
        from.useBobbleHeadOverride = true

        local c = native.CMatchConfig()
        c:set(from)
        assert(c.careerStatsMatchType == native.EMatchType.MT_FirstClass, tostring(c.careerStatsMatchType))
        assert(c.matchState.matchSeed == 77)
        assert(c.awayController.name == "Away" and c.awayController.side == 2)
        assert(c.debughooks == "d" and c.forceBattingSide == "home")
        assert(c.scenario == "final" and c.matchInProgressKey == "key" and c.universes == 2)
        assert(c.saveAndExitEnabled == false and c.careerTrainingMode == true and c.useBobbleHeadOverride == true)

        -- The copy is its own; onto itself nothing changes.
        from.scenario = "other"
        assert(c.scenario == "final")
        c:set(c)
        assert(c.scenario == "final" and c.matchState.matchSeed == 77)
        -- The absent texts copy as absent.
        c:set(native.CMatchConfig())
        assert(c.debughooks == nil and c.forceBattingSide == nil and c.careerStatsMatchType ~= native.EMatchType.MT_FirstClass)
    )"),
              "");
}

TEST_F(MatchConfigScript, TheNetworkReadsNilOnceItIsGone)
{
    CMarshaller marshaller;
    std::unique_ptr<CNetwork> network(paGameSession::newNetwork(&marshaller, 2, false));
    network->push(L);
    lua_setglobal(L, "network");
    ASSERT_EQ(tvtest::runLua(L, R"(
        config = native.CMatchConfig()
        config.network = network
        assert(config.network == network)
        copy = native.CMatchConfig()
        copy:set(config)
        assert(copy.network == network)
        network = nil
    )"),
              "");
    network.reset();
    EXPECT_EQ(tvtest::runLua(L, R"(
        collectgarbage()
        assert(config.network == nil and copy.network == nil)
    )"),
              "");
}

TEST(MatchConfigHand, TextRule)
{
    struct Row {
        const char* text;
        CHand hand;
    };
    const Row rows[] = {{"Right", CHand_Right}, {"left", CHand_Left}, {"RIGHT", CHand_Right},
                        {"Lefty", CHand_None},  {"", CHand_None},     {nullptr, CHand_None}};
    for (const Row& row : rows)
        EXPECT_EQ(handFromText(row.text), row.hand) << (row.text ? row.text : "(null)");
}

TEST_F(MatchConfigScript, HandEnum)
{
    const CHand hands[] = {CHand_Left, CHand_Right, CHand_None};
    const char* names[] = {"left", "right", "none"};
    for (int i = 0; i < 3; ++i) {
        luaPushValue(L, hands[i]);
        lua_setglobal(L, names[i]);
    }
    EXPECT_EQ(tvtest::runLua(L, R"(
        local H = native.CHand
        assert(H.Left == left and H.Right == right and H.None == none and H.Count == 3)
        assert(H.Left ~= H.Right and H.Right ~= H.None)
    )"),
              "");
}

} // namespace
