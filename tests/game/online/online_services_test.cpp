// The game's online services under the network service and its session
// controller, over in-memory sessions and the Steam stand-in: the tracker and
// voice follow the attached session (voice only for types that carry it), a
// player who loses online sign-in during a game takes the machine out of the
// match, a game's start records who is played with, and the service's pause
// and lead controller reach the friends list.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CINetworkConnector.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/detail/PANetSessionCall.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/service/CNetworkService.h"
#include "engine/panet/service/CSessionController.h"
#include "engine/panet/service/paMemberConnectedMessage.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "engine/panet/transport/paPacketFragment.h"
#include "game/online/CGameOnlineServices.h"
#include "game/online/leaderboards/CLeaderboards.h"
#include "platform/steam/services.h"
#include "tests/engine/panet/lockstep/request_fixture.h"
#include "tests/game/online/online_test_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace steam = plat::steam;

struct ServiceTypes {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    // Every message type has to be registered before build() reads the registrar. A failed build
    // ends the run here, since no test could marshal its messages without it.
    ServiceTypes()
    {
        requesttest::registerTypes(registrar);
        paMemberConnectedMessage::registerType(registrar);
        paNetworkStringTable::StringTableMessageStringAck::registerType(registrar);
        paPacketFragment::registerType(registrar);
        if (!marshaller.build(nullptr, &registrar))
            paFatal("online services test: %s", marshaller.lastError());
    }
};

// A connected-user message as the other machine's tracker sends it.
std::vector<uint8_t> userMessage(int32_t controller, uint32_t state, const UserId& user)
{
    paConnectedUserEvent e;
    e.type = paConnectedUserEvent::kUserState;
    e.memberId = 0;
    e.controllerIndex = controller;
    e.state = state;
    e.userId = user;
    std::vector<uint8_t> bytes(paConnectedUserChannel::kMessageBytes);
    bytes[0] = paConnectedUserChannel::kMessageKind;
    e.writeTo(bytes.data() + 1);
    return bytes;
}

// One machine joining over an in-memory session: its connector, its
// controller and the game's online services handed to the controller.
class OnlineServices : public onlinetest::SteamTest {
protected:
    void SetUp() override
    {
        onlinetest::SteamTest::SetUp();
        controller.setOnline(&online);
    }
    // This undoes SetUp in reverse: the session is detached while the controller still has its
    // online services, then the services are taken away, and Steam is reset last.
    void TearDown() override
    {
        controller.detachSession();
        controller.setOnline(nullptr);
        onlinetest::SteamTest::TearDown();
    }
    // A live client session of the type, attached to the controller.
    int32_t attachClient(int32_t type = 2)
    {
        const int32_t id = connector.joinLanSession(nullptr, 0, nullptr);
        // These updates carry the join forward without any time passing. The session has to exist
        // after them, because the next statement writes to it through fakeSession().
        for (int32_t i = 0; i < 4; ++i)
            connector.update(0.0f);
        // The type must be set before the attach, since that is when it is decided whether voice
        // joins. The default type 2 is one that does not carry voice.
        fakeSession(id)->sessionType = type;
        controller.attachSession(id, CGameInfo{});
        return id;
    }
    // The cast holds because the connector was built over FakeSessionOperations, whose sessions
    // are FakeSession objects. An id the connector does not know gives null.
    sessiontest::FakeSession* fakeSession(int32_t id)
    {
        PANetSessionCall* call = connector.findSession(id);
        return call ? static_cast<sessiontest::FakeSession*>(call->session) : nullptr;
    }
    // A frame long enough for the tracker to poll the sign-in monitor.
    void frame()
    {
        connector.update(kFrameSeconds);
        // 200'000 microseconds is the same 0.2 s as kFrameSeconds. Change both together, or the
        // controller's step and its clock drift apart.
        now.microseconds += 200'000;
        controller.update(kFrameSeconds, now);
    }

    static constexpr float kFrameSeconds = 0.2f;
    sessiontest::InstantSleeps sleeps;
    ServiceTypes types;
    onlinetest::TestConstants constants;
    // Declaration order matters from here on: the connector takes the address of operations, and
    // online and controller take the connector's. Members are destroyed in reverse, so each user
    // goes before what it points to.
    sessiontest::FakeSessionOperations operations;
    CSessionConnector connector{&operations};
    CGameOnlineServices online{nullptr, &connector, nullptr, constants, nullptr};
    CSessionController controller{nullptr, &connector, &types.marshaller, false};
    Time now;
};

TEST_F(OnlineServices, VoiceJoinsOnlySessionsOfATypeAboveNine)
{
    struct Case {
        int32_t type;
        bool voiceEnabled;
        bool voiceAttached;
    };
    // Types 9 and 10 sit on either side of the limit. The last row repeats type 10 with voice
    // switched off, so the type alone is not enough.
    const Case cases[] = {{2, true, false}, {9, true, false}, {10, true, true}, {15, true, true}, {10, false, false}};
    for (const Case& c : cases) {
        online.setVoiceEnabled(c.voiceEnabled);
        attachClient(c.type);
        ASSERT_TRUE(controller.isAttached()) << c.type;
        EXPECT_TRUE(online.tracker().isAttached()) << c.type;
        EXPECT_EQ(online.voice().isAttached(), c.voiceAttached) << "type " << c.type;
        // Each turn joins a new session, so the controller must let go of the old one first.
        // Detaching also has to release both the tracker and voice, whichever of them had joined.
        controller.detachSession();
        EXPECT_FALSE(online.tracker().isAttached()) << c.type;
        EXPECT_FALSE(online.voice().isAttached()) << c.type;
    }
}

TEST_F(OnlineServices, APlayerWhoLosesOnlineSignInDuringAGameDropsTheMembers)
{
    const int32_t id = attachClient();
    // The tracker learns of the local user by polling, so a frame has to pass before there is
    // anyone for startGame() to put in its snapshot.
    frame();
    ASSERT_EQ(online.tracker().localUsers().size(), 1u);
    ASSERT_EQ(controller.connectionsInUse(), 1) << "the pending connection to the host";

    // Starting the game freezes the tracker and keeps the local users' sign-in states as a
    // snapshot. Later frames are judged against that snapshot, so the sign-in must be lost after
    // this call for the loss to count.
    online.startGame();
    EXPECT_TRUE(online.tracker().isFrozen());
    ASSERT_EQ(online.snapshot().size(), 1u);
    steam::testing::setLoggedOn(false);
    frame();
    // One frame after the loss the session has been told once to disconnect everyone and no
    // connection is left in use, yet the controller stays attached.
    EXPECT_EQ(fakeSession(id)->disconnectAllCalls, 1);
    EXPECT_EQ(controller.connectionsInUse(), 0);
    EXPECT_TRUE(controller.isAttached()) << "the scripts close the session";

    online.endGame();
    EXPECT_TRUE(online.snapshot().empty());
    EXPECT_FALSE(online.tracker().isFrozen());
}

TEST_F(OnlineServices, OutsideAGameLosingSignInDropsNobody)
{
    const int32_t id = attachClient();
    frame();
    // This is the same loss as in the test above, but without startGame(). The tracker must still
    // notice the change, so the absence of a disconnect is not just a missed poll.
    steam::testing::setLoggedOn(false);
    frame();
    EXPECT_EQ(online.tracker().localUsers().at(0).state.word, SignInState::kLoggedOff) << "the change was seen";
    EXPECT_EQ(fakeSession(id)->disconnectAllCalls, 0);
    EXPECT_EQ(controller.connectionsInUse(), 1);
}

TEST_F(OnlineServices, WhoCountsAsHavingLostOnlineSignIn)
{
    const uint32_t privilegeOnly = SignInState::kSignedIn | SignInState::kOnlinePrivilege;
    struct Case {
        uint32_t atStart;
        uint32_t now;
        bool lost;
    };
    // Both rows that end in privilegeOnly count as lost, even the one that was logged off at the
    // start. A user who starts logged off and stays so, or moves to kPlatformOnline, has lost
    // nothing.
    const Case cases[] = {
        {SignInState::kLoggedOn, SignInState::kLoggedOn, false},
        {SignInState::kLoggedOn, SignInState::kLoggedOff, true},
        {SignInState::kLoggedOn, 0, true},
        {SignInState::kPlatformOnline, privilegeOnly, true},
        {SignInState::kLoggedOff, privilegeOnly, true},
        {SignInState::kLoggedOff, SignInState::kLoggedOff, false},
        {SignInState::kLoggedOff, SignInState::kPlatformOnline, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGameOnlineServices::lostOnlineSignIn(SignInState{c.atStart}, SignInState{c.now}), c.lost)
            << c.atStart << " -> " << c.now;
}

TEST_F(OnlineServices, AGameStartRecordsPlayingWithRemoteUsersWhoAreNotGuests)
{
    const int32_t id = attachClient();
    frame();
    const UserId other = UserId::fromPlatformId(0x0110000100004242ull);
    // Three remote users arrive from member 0 on controllers 0, 1 and 2: an ordinary one, a guest,
    // and one with an empty id. Only the first may be recorded.
    onlinetest::deliver(*fakeSession(id), userMessage(0, SignInState::kLoggedOn, other), 0);
    onlinetest::deliver(*fakeSession(id),
                        userMessage(1, SignInState::kLoggedOn | SignInState::kGuest,
                                    UserId::fromPlatformId(0x0110000100004243ull)),
                        0);
    onlinetest::deliver(*fakeSession(id), userMessage(2, SignInState::kLoggedOn, UserId()), 0);
    frame();
    // All three are tracked, so the guest and the user without an id are left out by startGame()
    // and not by the tracker.
    ASSERT_EQ(online.tracker().remoteUsers().size(), 3u);

    online.startGame();
    EXPECT_EQ(online.tasksInFlight(), 1) << "only the signed-in non-guest with an id";
    EXPECT_EQ(steam::testing::lastPlayedWith(), other.platformId());
    frame();
    EXPECT_EQ(online.tasksInFlight(), 0) << "finished tasks are discarded by the update";
}

// The service's side: the pause and the lead controller reach the friends
// list, whose work counts as the service's, and scripts reach both parts.
class FriendsConnector final : public CINetworkConnector {
public:
    void init(void*, void*, bool) override {}
    void update(float) override {}
    void deinit() override {}
    int32_t getCurrentState() override { return kOnline; }
    PANetPlatform* getNetwork() override { return nullptr; }
    void* getServiceConnector() override { return nullptr; }
};

TEST_F(OnlineServices, TheServicesPauseAndLeadControllerReachTheFriendsList)
{
    std::vector<steam::SteamId> ids = {0x0110000100003001ull, 0x0110000100003002ull};
    for (steam::SteamId pal : ids)
        steam::testing::addClient(pal, "pal");
    steam::testing::setFriends(ids.data(), int(ids.size()));

    CNetworkService service(&types.marshaller);
    FriendsConnector friendsConnector;
    // The test keeps this pointer only to look inside the parts after they are handed to the
    // service, and never deletes it.
    auto* parts = new CGameOnlineServices(&friendsConnector, service.getSessionConnector(), nullptr, constants,
                                          nullptr);
    service.setOnline(parts);
    // The pause has to come before the lead controller is set, so that the update below finds a
    // controller to refresh for but may not begin.
    service.pauseFrontEndJobs();
    service.setLeadControllerInfo(0);
    // The first argument is the step in seconds and the second a running time in microseconds:
    // 0.016 s is 16'000, and the next update passes 32'000.
    service.update(0.016f, 16'000);
    EXPECT_EQ(parts->friendsList().count(), 0) << "paused: no refresh";
    EXPECT_FALSE(service.asyncJobInProgress());
    // Lifting the pause starts the held-back refresh at once, without waiting for an update: the
    // state is already kRetrieving, and that work shows as the service's own. The next update
    // completes it with both friends.
    service.unpauseFrontEndJobs();
    EXPECT_EQ(parts->friendsList().getState(), CFriendsListManager::kRetrieving);
    EXPECT_TRUE(service.asyncJobInProgress());
    service.update(0.016f, 32'000);
    EXPECT_EQ(parts->friendsList().count(), 2);
    EXPECT_FALSE(service.asyncJobInProgress());

    lua_State* L = tvtest::openLuaState([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CNetworkServiceRegistration);
        luaRunClassRegistration(scope, g_CFriendsListManagerRegistration);
        luaRunClassRegistration(scope, g_CLeaderboardsRegistration);
    });
    luaPushValue<CNetworkService*>(L, &service);
    lua_setglobal(L, "service");
    EXPECT_EQ(tvtest::evalLua(L, "service:getFriendsListManager():getState()"), "ready");
    EXPECT_EQ(tvtest::evalLua(L, "service:getLeaderboards():jobInProgress()"), "false");
    // The Lua state holds a raw pointer to the local service, so it is closed before the service
    // goes out of scope.
    tvtest::closeLuaState(L);
}

} // namespace
