/*
 * Follows a lobby invitation from acceptance to use, and from a hosted session out to a friend. A
 * Steam callback is queued and then delivered by runCallbacks(), so a CInvitationManager has to
 * exist before that call to hear of it. The manager holds at most one pending lobby, which it can
 * also take from a start option, and which the tests read, cancel or exchange for a finder kept by
 * the connector. The fixture resets the Steam test state before and after each test, so no client
 * or callback carries over.
 */
#include "engine/panet/connector/CPANetSessionHandle.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "engine/panet/session/PANetSessionInfo.h"
#include "game/online/CInvitationManager.h"
#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

namespace steam = plat::steam;

class Invitations : public ::testing::Test {
protected:
    Invitations()
    {
        steam::testing::reset();
        steam::init();
    }
    ~Invitations() override { steam::testing::reset(); }

    static void presenceJoin(const char* connect)
    {
        steam::RichPresenceJoinRequested request{};
        request.friendId = 77;
        // strncpy writes no terminator when the text fills the buffer, so callers must pass a text
        // shorter than request.connect.
        strncpy(request.connect, connect, sizeof request.connect);
        steam::queueCallback(steam::kRichPresenceJoinRequested, &request, sizeof request);
        steam::runCallbacks();
    }
};

} // namespace

TEST_F(Invitations, ConnectTextsGiveTheirLobby)
{
    // The lobby is made of all the digits in the text, with everything else skipped: "9a8b7" gives
    // 987. The last case needs more than 32 bits.
    struct Case {
        const char* text;
        uint64_t lobby;
    } cases[] = {{"+connect_lobby 987", 987}, {"+connect_lobby 9a8b7", 987}, {"9x8y7z", 987},
                 {"+connect_lobby 109775241003581440", 109775241003581440ull}};
    for (const Case& c : cases) {
        CInvitationManager manager;
        EXPECT_FALSE(manager.isPending());
        presenceJoin(c.text);
        EXPECT_TRUE(manager.isPending()) << c.text;
        EXPECT_EQ(manager.pendingLobby(), c.lobby) << c.text;
    }
}

TEST_F(Invitations, AcceptedInviteBecomesASingleResultFinderOnce)
{
    CSessionConnector connector;
    CInvitationManager manager;
    EXPECT_EQ(manager.getPendingInviteFinder(&connector), -1);
    presenceJoin("+connect_lobby 987");
    const int32_t id = manager.getPendingInviteFinder(&connector);
    ASSERT_NE(id, -1);
    // Asking for the finder uses up the invitation, so the second request gets -1 again.
    EXPECT_FALSE(manager.isPending());
    EXPECT_EQ(manager.getPendingInviteFinder(&connector), -1);
    PANetSessionFinder* finder = connector.getSessionFinder(id);
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(finder->getStatus(), PANetSessionFinder::kIdle);
    ASSERT_EQ(finder->sessionCount(), 1);
    std::unique_ptr<PANetSessionInfo> info(finder->getSessionInfo(0));
    EXPECT_EQ(info->getSessionId(), 987u);
}

TEST_F(Invitations, LobbyJoinRequestAndStartOptionAndCancel)
{
    CInvitationManager manager;
    const steam::LobbyJoinRequested request{333333, 5};
    steam::queueCallback(steam::kLobbyJoinRequested, &request, sizeof request);
    steam::runCallbacks();
    EXPECT_TRUE(manager.isPending());
    EXPECT_EQ(manager.pendingLobby(), 333333u);
    // A second acceptance replaces the first.
    presenceJoin("+connect_lobby 12");
    EXPECT_EQ(manager.pendingLobby(), 12u);
    manager.cancelPendingInvitation();
    EXPECT_FALSE(manager.isPending());

    CInvitationManager started;
    started.readStartOptions(nullptr);
    EXPECT_FALSE(started.isPending());
    started.readStartOptions("-5");
    EXPECT_TRUE(started.isPending());
    // The start option is read as a signed number and then stored unsigned, so -5 becomes 2^64 -
    // 5. Reading also stops at the first character that is not a digit: "42abc7" gives 42, where a
    // connect text would give 427.
    EXPECT_EQ(started.pendingLobby(), uint64_t(int64_t(-5)));
    started.readStartOptions("42abc7");
    EXPECT_EQ(started.pendingLobby(), 42u);
}

TEST_F(Invitations, SendingInvitesToTheHostedLobby)
{
    steam::testing::addClient(0x0110000100009999ull, "friend");
    CSessionConnector connector;
    CSessionMatchingInfo matching;
    const int32_t id = connector.hostSteamSession(nullptr, 0, 2, false, false, matching);
    // Hosting needs several rounds of Steam answers and connector updates. The limit of five ends
    // the loop even if no session comes up.
    for (int step = 0; step < 5 && !connector.liveSession(id); ++step) {
        steam::runCallbacks();
        connector.update(0.1f);
    }
    PANetSession* session = connector.liveSession(id);
    ASSERT_NE(session, nullptr);
    CPANetSessionHandle handle(&connector, id);
    CInvitationManager manager;
    // With no friend given, the overlay's invite dialog is opened for the session's lobby.
    manager.sendInvitation(&handle, 0, "title", "message", nullptr);
    EXPECT_STREQ(steam::testing::lastOverlayDialog(), "invite");
    EXPECT_EQ(steam::testing::lastOverlayTarget(), session->getSessionId());

    // A direct invitation reaches the friend as a connect text to the lobby.
    const UserId friendId = UserId::fromPlatformId(0x0110000100009999ull);
    manager.sendInvitation(&handle, 0, "title", "message", &friendId);
    steam::testing::setActiveClient(1);
    // Created after the switch to client 1 and before the callbacks run, so it is the friend's
    // manager that receives the queued invitation.
    CInvitationManager friendsManager;
    steam::runCallbacks();
    EXPECT_TRUE(friendsManager.isPending());
    EXPECT_EQ(friendsManager.pendingLobby(), session->getSessionId());
    steam::testing::setActiveClient(0);

    // No session behind the handle: nothing happens.
    CPANetSessionHandle none(&connector, 12345);
    manager.sendInvitation(&none, 0, "", "", nullptr);
}
