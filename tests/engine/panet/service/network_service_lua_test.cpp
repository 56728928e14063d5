// What scripts reach of the network service, the session controller and the
// debug command handler: the owned objects, nil for the parts not built, and
// the answers without a session.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/service/CNetworkService.h"
#include "engine/panet/service/CSessionController.h"
#include "engine/panet/service/DebugCommandHandler.h"
#include "tests/engine/panet/connector/fake_session.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

class NetworkServiceLua : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRegisterTime(scope);
            luaRunClassRegistration(scope, g_CNetworkServiceRegistration);
            luaRunClassRegistration(scope, g_DebugCommandHandlerRegistration);
        });
        luaPushValue<CNetworkService*>(L, &service);
        lua_setglobal(L, "service");
        luaPushValue<DebugCommandHandler*>(L, &handler);
        lua_setglobal(L, "handler");
    }
    void TearDown() override { tvtest::closeLuaState(L); }

    sessiontest::InstantSleeps sleeps;
    CMarshaller marshaller;
    CNetworkService service{&marshaller};
    DebugCommandHandler handler;
    lua_State* L = nullptr;
};

TEST_F(NetworkServiceLua, TheOwnedObjectsAndNilForThePartsNotBuilt)
{
    const std::pair<const char*, const char*> cases[] = {
        {"service:getSessionConnector() ~= nil", "true"},
        {"service:getNetworkConnector() ~= nil", "true"},
        {"service:getSessionCallScheduler() ~= nil", "true"},
        {"service:getSessionController() ~= nil", "true"},
        {"service:getCurrentSessionNetwork() ~= nil", "true"},
        {"service:getLeaderboards()", "nil"},
        {"service:getFriendsListManager()", "nil"},
        {"service:getCustomMatch()", "nil"},
        {"service:getSessionVoiceController()", "nil"},
        {"service:asyncJobInProgress()", "false"},
        {"service:currentlyInSession()", "false"},
        {"service:waitingForInitialState()", "false"},
        {"service:isHosting()", "false"},
        {"service:isParentalLocked()", "false"},
        {"service:getCurrentSessionHandleId():isValid()", "false"},
        {"service:blockUser(0, native.UserId())", "true"},
        {"service:getSessionController():sessionMemberCount()", "1"},
        {"service:getSessionController():waitingForInitialState()", "false"},
        {"service:getSessionController():getLocalSessionMember()", "nil"},
        {"service:getSessionController():getRemoteSessionMember(1)", "nil"},
        {"service:getSessionController():getGameInfo().matchInProgress", "false"},
        {"service:getSessionController():getSessionTime() ~= nil", "true"},
        {"select('#', service:getSessionController():resetLatencyTimer())", "0"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(tvtest::evalLua(L, expression), expected) << expression;
}

TEST_F(NetworkServiceLua, ScriptsSetTheFlagsTheServiceKeeps)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        service:pauseFrontEndJobs()
        service:setLeadControllerInfo(3)
        service:setDisconnectionSimulation(true)
        service:setKeepAliveTime(4.5)
        local info = native.CGameInfo()
        info.matchInProgress = true
        service:setAdvertisedGameInfo(info)
        service:startGame()
        service:endGame()
        service:sendInviteToHostedGame()
    )"), "");
    EXPECT_TRUE(service.frontEndJobsPaused());
    EXPECT_EQ(service.leadController(), 3);
    EXPECT_TRUE(service.getNetworkConnector()->isForcedOffline());
    EXPECT_EQ(service.getNetworkConnector()->getCurrentState(), CINetworkConnector::kOffline);
    EXPECT_FLOAT_EQ(service.keepAliveTime(), 4.5f);
    EXPECT_TRUE(service.advertisedGameInfo().matchInProgress);
    ASSERT_EQ(tvtest::runLua(L, "service:unpauseFrontEndJobs() service:resetKeepAliveTime()"), "");
    EXPECT_FALSE(service.frontEndJobsPaused());
    EXPECT_FLOAT_EQ(service.keepAliveTime(), 15.0f);
}

TEST_F(NetworkServiceLua, ConsumeDebugCommandWithoutTheSyncClientAnswersNothing)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        text, taken = handler:consumeDebugCommand()
        handler:sendDebugCommandReply()
        handler:sendDebugCommandReply("done")
        handler:sendCommandToOtherGameInstances("reload", true, false, true)
        silent = handler:isConsumedCommandSilent()
    )"), "");
    EXPECT_EQ(tvtest::globalText(L, "text"), "");
    EXPECT_FALSE(tvtest::globalBoolean(L, "taken"));
    EXPECT_FALSE(tvtest::globalBoolean(L, "silent"));
}

} // namespace
