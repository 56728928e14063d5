// What scripts see of invitations, the met-player task and the Steam peer
// state: an accepted invitation taken once as a finder id, hostile arguments
// raising Lua errors, and no state for a user Steam has no link with.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/transport/UserId.h"
#include "game/online/CInvitationManager.h"
#include "game/online/steam/CFriendJobs.h"
#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

namespace steam = plat::steam;

class OnlineLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CInvitationManagerRegistration);
        luaRunClassRegistration(scope, g_CMetPlayerJobRegistration);
    }
    // Steam is started before the manager is built, and the base SetUp has to run before the
    // pushes because they need its Lua state L. Both globals are raw pointers; the fixture's
    // unique_ptrs keep ownership.
    void SetUp() override
    {
        steam::testing::reset();
        steam::init();
        tvtest::LuaStateTest::SetUp();
        manager = std::make_unique<CInvitationManager>();
        luaPushValue<CInvitationManager*>(L, manager.get());
        lua_setglobal(L, "invitations");
        luaPushValue<CSessionConnector*>(L, connector.get());
        lua_setglobal(L, "connector");
    }
    // The base TearDown goes first, while the objects behind the two Lua globals are still alive.
    // Freeing the manager or connector earlier would leave the Lua state holding dangling
    // pointers.
    void TearDown() override
    {
        tvtest::LuaStateTest::TearDown();
        manager.reset();
        connector.reset();
        steam::testing::reset();
    }
    std::unique_ptr<CSessionConnector> connector = std::make_unique<CSessionConnector>();
    std::unique_ptr<CInvitationManager> manager;
};

} // namespace

TEST_F(OnlineLua, AcceptedInvitationIsTakenOnceAsAFinder)
{
    // runLua returns the error text, so an empty string means every assert in the script held.
    // With no invitation the finder id is -1.
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(not invitations:hasAcceptedInvitePending() and not invitations.invitePending)
        assert(invitations:getPendingInviteFinder(nil, connector) == -1)
    )"), "");
    steam::RichPresenceJoinRequested request{};
    strcpy(request.connect, "+connect_lobby 987");
    // Queueing alone delivers nothing: the manager hears of the join request when runCallbacks
    // runs.
    steam::queueCallback(steam::kRichPresenceJoinRequested, &request, sizeof request);
    steam::runCallbacks();
    // The readiness checks come before the take, because getPendingInviteFinder uses the
    // invitation up: the first call gives a positive id, the second -1. The three calls at the end
    // only have to run without an error once the invitation is gone.
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(invitations:isAcceptedInviteReady() and invitations.inviteReady)
        assert(invitations:getPendingInviteControllerIndex() == 1)
        assert(not invitations:isWaitingForBootMessage())
        local id = invitations:getPendingInviteFinder(nil, connector)
        assert(id > 0, id)
        assert(invitations:getPendingInviteFinder(nil, connector) == -1)
        local finder = connector:getSessionFinder(id)
        assert(finder:sessionCount() == 1 and finder.status == "idle")
        assert(finder:getSessionInfo(1) ~= nil)
        invitations:update(0.5)
        invitations:openReadInvitationUI(1)
        invitations:cancelPendingInvitation()
    )"), "");
}

TEST_F(OnlineLua, HostileArgumentsRaiseLuaErrors)
{
    // The cases are a nil and a missing argument, a number in place of the connector, and a string
    // in place of a user id. Only the presence of an error is checked, not its wording.
    for (const char* code : {"invitations:openSendInvitationUI(nil, 1, 't', 'm')",
                             "invitations:openSendInvitationUI({}, 1)", "invitations:getPendingInviteFinder(nil, 5)",
                             "native.CMetPlayerJob.kick('someone')"})
        EXPECT_NE(tvtest::runLua(L, code), "") << code;
}

TEST_F(OnlineLua, MetPlayerKickAndSessionState)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local job = native.CMetPlayerJob.kick(native.getUserId(2, false))
        assert(job:isComplete())
        assert(job:cancel())
        assert(native.CSteamSessionState.GetCurrent(native.getUserId(3, false)) == nil)
    )"), "");
    // The id that getUserId(2, false) gave the script must be recorded as platform id 1.
    EXPECT_EQ(steam::testing::lastPlayedWith(), 1u);
}
