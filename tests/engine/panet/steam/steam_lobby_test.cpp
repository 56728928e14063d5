/*
 * Runs Steam lobby hosting, searching and joining with several simulated users in one process. One
 * user is active at a time, so a test switches user before acting for another, and answers arrive
 * when callbacks are run. A host task creates a lobby and a session, a finder running as another
 * user turns that lobby into session info, and a join task uses the info to reach the host. The
 * connector tests take the hosting and searching path through CSessionConnector instead. Sessions
 * made by the tasks live in the fixture's pools and go back there before the fixture ends.
 */
#include "engine/core/containers/PFreeList.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/core/text/paBase64.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionSettings.h"
#include "engine/panet/steam/PANetSteamLobby.h"
#include "steam_test_hub.h"

#include <cstring>
#include <memory>
#include <string>

using namespace steamtest;

namespace {

// Appears in the lobby as the decimal text "4242"; the filter test uses "4243" as its near miss.
constexpr uint32_t kGameId = 4242;

// The connector's pools, for tasks made outside a connector.
struct Pools {
    Pools()
    {
        // The block size is set before init, which is given just the block count and a name. Four
        // session blocks are enough here, since a test holds at most a host and one client session
        // at a time.
        sessions.elementSize = PANetSession::kPoolBlockBytes;
        sessions.init(4, "sessions");
        packets.elementSize = CSessionConnector::kPacketBlockBytes;
        packets.init(64, "packets");
        pending.elementSize = CSessionConnector::kPendingBlockBytes;
        pending.init(8, "pending");
    }
    ~Pools()
    {
        // As a fixture member this is destroyed after the test body and the fixture's destructor
        // body have finished, so a session still in use by then would lose its memory. That is why
        // the tests return their sessions themselves.
        sessions.release();
        packets.release();
        pending.release();
    }
    // Hands out pointers to these pools, not copies, so this object has to outlive the tasks and
    // sessions built from them.
    PANetSteamPools steam() { return {&packets, &pending}; }
    PFreeList sessions;
    PFreeList packets;
    PFreeList pending;
};

PANetSteamHostParameters hostParameters(int32_t slots, bool advertise)
{
    // Member and settings travel as raw bytes, so both structs are filled first and then copied
    // into the parameter buffers. Other tests rely on the values chosen here: the name becomes the
    // lobby's "hostName", weather 3 is what the settings check looks for, and the one attribute is
    // published as "IsRanked" with value 1.
    PANetSteamHostParameters p;
    p.gameId = kGameId;
    p.publicSlots = slots;
    p.advertise = advertise;
    CSessionMember member;
    snprintf(member.name, sizeof member.name, "player");
    CSessionSettings settings;
    snprintf(settings.name, sizeof settings.name, "player");
    settings.matchingInfo.weatherType = 3;
    memcpy(p.member, &member, sizeof member);
    memcpy(p.settings, &settings, sizeof settings);
    p.attributes[p.attributeCount++] = {PANetSteamAttribute::kIsRanked, 1};
    return p;
}

class SteamLobby : public ::testing::Test {
protected:
    SteamLobby()
    {
        // The simulated Steam, the protocol fingerprint and the settings check are process-wide,
        // so they are put back to a known state both here and in the destructor. A failed ASSERT
        // leaves the test body early, but the destructor still runs and keeps the next test
        // unaffected.
        steam::testing::reset();
        steam::init();
        steam::testing::setUserId(userId(0));
        steam::testing::addClient(userId(1), "joiner");
        steam::testing::addClient(userId(2), "other");
        setSteamProtocolFingerprint(0);
        setSteamSettingsCheck(nullptr);
    }
    ~SteamLobby() override
    {
        setSteamProtocolFingerprint(0);
        setSteamSettingsCheck(nullptr);
        steam::testing::reset();
    }
    void as(int user) { steam::testing::setActiveClient(user); }
    void frame(int user, CTask* task, float seconds = 0.0f)
    {
        // Callbacks run before the task's update, so an answer that has just arrived is seen in
        // the same frame. With a null task only the callbacks run. The user stays active
        // afterwards, which later calls in a test depend on.
        as(user);
        steam::runCallbacks();
        if (task)
            task->update(seconds);
    }

    // User 0 hosts: the task's lobby and session (owned by the caller).
    std::unique_ptr<PANetSteamHostTask> host(const PANetSteamHostParameters& p)
    {
        // A single frame has to complete hosting: the callbacks bring the lobby's answer and the
        // update that follows ends in success. Destroying the returned task does not replace
        // destroying the session from getResult; the tests do that separately.
        as(0);
        auto task = std::make_unique<PANetSteamHostTask>(p, &pools.sessions, pools.steam());
        frame(0, task.get());
        EXPECT_EQ(task->getStatus(), kTaskSuccess);
        return task;
    }

    std::unique_ptr<PANetSteamSessionFinder> search(int user, const PANetSteamAttribute* attributes = nullptr,
                                                    int32_t count = 0)
    {
        // The search completes from callbacks alone, as no update is called between kSearching and
        // kIdle. The searching user is left active, so a test that goes on as the host must switch
        // back first.
        as(user);
        auto finder = std::make_unique<PANetSteamSessionFinder>();
        finder->startSearch(kSteamLobbyProtocol, kGameId, attributes, count);
        EXPECT_EQ(finder->getStatus(), PANetSessionFinder::kSearching);
        frame(user, nullptr);
        EXPECT_EQ(finder->getStatus(), PANetSessionFinder::kIdle);
        return finder;
    }

    Pools pools;
};

} // namespace

TEST_F(SteamLobby, HostPublishesItsSessionAndAFinderFindsIt)
{
    const PANetSteamHostParameters p = hostParameters(2, false);
    auto task = host(p);
    const uint64_t lobby = task->lobbyId();
    steam::Matchmaking* mm = steam::matchmaking();
    EXPECT_STREQ(mm->getLobbyData(lobby, "proto"), "1");
    EXPECT_STREQ(mm->getLobbyData(lobby, "gameId"), "4242");
    EXPECT_STREQ(mm->getLobbyData(lobby, "hostName"), "player");
    // The host id is published as hexadecimal text without a leading 0x; the finder has to turn it
    // back into the same id, which is checked further down.
    EXPECT_EQ(std::string(mm->getLobbyData(lobby, "hostId")), "110000100001000");
    // The length follows from the number of bytes being encoded, so a change to the size of
    // CSessionSettings would move it away from 192.
    EXPECT_EQ(strlen(mm->getLobbyData(lobby, "sessionInfo")), 192u);
    EXPECT_STREQ(mm->getLobbyData(lobby, "IsRanked"), "1");
    PANetSession* session = task->getResult();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->getRole(), PANetSession::kRoleHost);
    EXPECT_EQ(session->getSessionId(), lobby);

    auto finder = search(1);
    ASSERT_EQ(finder->sessionCount(), 1);
    // The info object belongs to the caller, hence the unique_ptr.
    std::unique_ptr<PANetSessionInfo> info(finder->getSessionInfo(0));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getSessionId(), lobby);
    EXPECT_EQ(info->getHostId(), UserId::fromPlatformId(userId(0)));
    ASSERT_EQ(info->getDataSize(), int32_t(sizeof(CSessionSettings)));
    EXPECT_EQ(memcmp(info->getData(), p.settings, sizeof p.settings), 0);
    // One result means index 0 is the last valid one; an index past it yields null.
    EXPECT_EQ(finder->getSessionInfo(1), nullptr);
    // The search left user 1 active, and the host's session has to be torn down as user 0.
    as(0);
    destroyPooledSession(session, &pools.sessions);
}

TEST_F(SteamLobby, FinderKeepsOnlyMatchingLobbiesOfOthers)
{
    auto task = host(hostParameters(2, false));
    PANetSession* session = task->getResult();
    // Lobbies of user 2 with one field wrong each; the "IsRanked" search
    // attribute filters too.
    const std::string tooLong(400, 'A');
    // Each entry replaces one field of an otherwise matching lobby. The second, for example, keeps
    // protocol "1" but changes the game id from 4242 to 4243.
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {{"proto", "2"}, {"gameId", "4243"}, {"hostName", ""}, {"IsRanked", "0"}, {"sessionInfo", tooLong.c_str()}};
    as(2);
    for (const Case& c : cases) {
        struct Created {
            uint64_t lobby = 0;
            void on(const steam::LobbyCreated& created, bool) { lobby = created.lobby; }
        } created;
        // Declared after the object it reports to, so it is destroyed first and never refers to a
        // dead receiver. The lobby id is filled in by the runCallbacks below, which must come
        // before the data is set.
        steam::PendingCall<Created, steam::LobbyCreated> call;
        call.set(steam::matchmaking()->createLobby(steam::kLobbyPublic, 2), &created, &Created::on);
        steam::runCallbacks();
        steam::Matchmaking* mm = steam::matchmaking();
        mm->setLobbyData(created.lobby, "proto", "1");
        mm->setLobbyData(created.lobby, "gameId", "4242");
        mm->setLobbyData(created.lobby, "hostName", "other");
        mm->setLobbyData(created.lobby, "hostId", "0x110000100001002");
        mm->setLobbyData(created.lobby, "sessionInfo", "AAAA");
        mm->setLobbyData(created.lobby, "IsRanked", "1");
        // Comes after the matching values so that it overwrites exactly one of them.
        mm->setLobbyData(created.lobby, c.key, c.value);
        mm->setLobbyType(created.lobby, steam::kLobbyPublic);
    }
    const PANetSteamAttribute ranked{PANetSteamAttribute::kIsRanked, 1};
    auto finder = search(1, &ranked, 1);
    // Six lobbies exist by now, five altered ones and the host's, and just the host's may remain.
    ASSERT_EQ(finder->sessionCount(), 1);
    EXPECT_EQ(finder->resultLobby(0), task->lobbyId());
    // One's own lobby is never a result.
    auto own = search(0, &ranked, 1);
    // The same attribute search found this lobby for user 1, so the zero comes from who is asking
    // and not from the filter.
    EXPECT_EQ(own->sessionCount(), 0);
    as(0);
    destroyPooledSession(session, &pools.sessions);
}

TEST_F(SteamLobby, SettingsTheTitleRefusesAreNoResult)
{
    auto task = host(hostParameters(2, false));
    PANetSession* session = task->getResult();
    // Gives -1 for a wrong length, a value that both checks below refuse, so bytes of another size
    // can never pass as weather.
    auto weather = [](const uint8_t* bytes, int32_t length) {
        CSessionSettings s;
        if (length != int32_t(sizeof s))
            return -1;
        memcpy(&s, bytes, sizeof s);
        return s.matchingInfo.weatherType;
    };
    // A static variable can be used inside the check lambdas without being captured. They must
    // stay free of captures to convert to a plain function pointer.
    static int32_t (*read)(const uint8_t*, int32_t) = weather;
    setSteamSettingsCheck([](const uint8_t* b, int32_t n) { return read(b, n) >= 0 && read(b, n) < 3; });
    // The host published weather 3. The first check takes 0 to 2 and so hides the lobby; the
    // second takes exactly 3 and lets it through, which shows that the check alone decides.
    EXPECT_EQ(search(1)->sessionCount(), 0);
    setSteamSettingsCheck([](const uint8_t* b, int32_t n) { return read(b, n) == 3; });
    EXPECT_EQ(search(1)->sessionCount(), 1);
    as(0);
    destroyPooledSession(session, &pools.sessions);
}

TEST_F(SteamLobby, AdvertisingNeedsMoreThanOneSlot)
{
    // The connect text needs both conditions: one slot with advertising on gives none, and so do
    // two slots with advertising off.
    struct Case {
        int32_t slots;
        bool advertise;
        bool connect;
    } cases[] = {{1, true, false}, {2, true, true}, {2, false, false}};
    for (const Case& c : cases) {
        // Starting afresh for each case keeps the presence text and lobby of the previous one from
        // influencing the result.
        steam::testing::reset();
        steam::init();
        steam::testing::setUserId(userId(0));
        auto task = host(hostParameters(c.slots, c.advertise));
        // The lobby id is written in decimal as a signed 64-bit number, so the expected text is
        // built with the same cast.
        const std::string expected = "+connect_lobby " + std::to_string(int64_t(task->lobbyId()));
        EXPECT_EQ(std::string(steam::testing::richPresence("connect")), c.connect ? expected : "") << c.slots;
        PANetSession* session = task->getResult();
        // Play starting clears it.
        session->startGame();
        EXPECT_STREQ(steam::testing::richPresence("connect"), "");
        destroyPooledSession(session, &pools.sessions);
    }
}

TEST_F(SteamLobby, JoinerIsAdmittedAndMessagesFlow)
{
    auto hostTask = host(hostParameters(4, false));
    PANetSession* hostSession = hostTask->getResult();
    auto finder = search(1);
    ASSERT_EQ(finder->sessionCount(), 1);
    std::unique_ptr<PANetSessionInfo> info(finder->getSessionInfo(0));
    as(1);
    // Must be built while user 1 is active, because the name comes from the active Steam user.
    const CSessionMember me = makeSteamSessionMember();
    EXPECT_STREQ(me.name, "joiner");
    PANetSteamJoinTask join(*info, &me, int32_t(sizeof me), &pools.sessions, pools.steam());
    EXPECT_EQ(join.getStatus(), kTaskBusy);
    PANetSessionMemberInfo* pending = nullptr;
    // At most 20 rounds of 0.1 s, or 2 s of join time, far below the 20 s after which a join gives
    // up. In each round the joiner moves first so that the host can find its request in the same
    // round.
    for (int step = 0; step < 20 && join.getStatus() == kTaskBusy; ++step) {
        frame(1, &join, 0.1f);
        frame(0, nullptr);
        as(0);
        hostSession->update(0.1f);
        if ((pending = hostSession->getPendingMember()))
            EXPECT_EQ(hostSession->acceptPendingMember(pending), 1);
    }
    ASSERT_EQ(join.getStatus(), kTaskSuccess);
    PANetSession* client = join.getResult();
    ASSERT_NE(client, nullptr);
    // The host is member 0, so the first one admitted is 1, matching the value acceptPendingMember
    // returned.
    EXPECT_EQ(client->getLocalDeviceId(), 1);
    EXPECT_EQ(client->getSessionId(), hostTask->lobbyId());
    const PANetSteamHostParameters hostSide = hostParameters(4, false);
    EXPECT_EQ(memcmp(client->getMember(0)->getData(), hostSide.member, sizeof hostSide.member), 0);
    as(0);
    // The host also keeps the lobby's player count up to date: itself plus the joiner.
    EXPECT_STREQ(steam::matchmaking()->getLobbyData(hostTask->lobbyId(), "players"), "2");

    const int32_t toHost = 0;
    const char hello[] = "hello";
    as(1);
    // The size includes the terminating zero, so six bytes travel and the receiver can compare the
    // buffer as a string.
    ASSERT_TRUE(client->sendToMembers(hello, sizeof hello, &toHost, 1, PANetSession::kReliableInOrder));
    char buffer[PANetSession::kReceiveBufferBytes] = {};
    int32_t length = 0, from = -1;
    bool reliable = false, got = false;
    // The client's update comes before the host's, so a message sent in a round can be received in
    // that same round.
    for (int step = 0; step < 10 && !got; ++step) {
        as(1);
        client->update(0.1f);
        as(0);
        hostSession->update(0.1f);
        got = hostSession->receive(buffer, sizeof buffer, &length, &from, &reliable);
    }
    ASSERT_TRUE(got);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(from, 1);
    EXPECT_TRUE(reliable);
    // Each session is closed as the user it belongs to, the client before the host it is connected
    // to.
    as(1);
    destroyPooledSession(client, &pools.sessions);
    as(0);
    destroyPooledSession(hostSession, &pools.sessions);
}

TEST_F(SteamLobby, JoinFailures)
{
    auto hostTask = host(hostParameters(4, false));
    PANetSession* hostSession = hostTask->getResult();
    auto finder = search(1);
    ASSERT_EQ(finder->sessionCount(), 1);
    std::unique_ptr<PANetSessionInfo> info(finder->getSessionInfo(0));
    // One host session serves all the blocks below. Each join task is confined to its own scope,
    // so an attempt is gone before the next begins.
    const CSessionMember me;

    // One's own lobby: left at once, native code -3.
    {
        as(0);
        PANetSteamJoinTask join(*info, &me, int32_t(sizeof me), &pools.sessions, pools.steam());
        frame(0, &join);
        EXPECT_EQ(join.getStatus(), kTaskError);
        EXPECT_EQ(join.getLastError(), (CPANetErrorInfo{NET_API_CALL_FAILURE, uint32_t(-3)}));
        // The host stays in the lobby it hosts.
        EXPECT_TRUE(steam::matchmaking()->isLobbyMember(hostTask->lobbyId(), userId(0)));
    }
    // A host that never answers: -2 once 20 s of updates have passed.
    {
        as(1);
        PANetSteamJoinTask join(*info, &me, int32_t(sizeof me), &pools.sessions, pools.steam());
        // User 0 gets no frames in this block. The joiner therefore enters the lobby, sends its
        // request and stays in kWaitingForHost.
        frame(1, &join);
        ASSERT_EQ(join.state(), PANetSteamJoinTask::kWaitingForHost);
        for (int step = 0; step < 39; ++step)
            frame(1, &join, 0.5f);
        EXPECT_EQ(join.getStatus(), kTaskBusy) << "19.5 s";
        // The 39 steps of 0.5 s add up to 19.5 s; 0.6 s more makes 20.1 s and crosses the limit.
        frame(1, &join, 0.6f);
        EXPECT_EQ(join.getStatus(), kTaskError);
        EXPECT_EQ(join.getLastError(), (CPANetErrorInfo{NET_API_CALL_FAILURE, uint32_t(-2)}));
        // It left the lobby it entered.
        EXPECT_FALSE(steam::matchmaking()->isLobbyMember(hostTask->lobbyId(), userId(1)));
    }
    // Refusals map to their errors.
    struct Reject {
        int32_t reason;
        uint32_t error;
    } rejects[] = {{PANetSession::kRejectFull, NET_JOIN_REJECTED_SESSION_FULL},
                   {PANetSession::kRejectNat, NET_JOIN_REJECTED_NAT_MISMATCH},
                   {PANetSession::kRejectStarted, NET_JOIN_REJECTED_NOT_JOINABLE}};
    for (const Reject& r : rejects) {
        as(1);
        PANetSteamJoinTask join(*info, &me, int32_t(sizeof me), &pools.sessions, pools.steam());
        // The order matters: the joiner's frame sends the request, the host's callbacks and update
        // take it in, and only then is there a pending member to reject. The joiner's next frame
        // reads the answer.
        frame(1, &join);
        frame(0, nullptr);
        as(0);
        hostSession->update(0.1f);
        ASSERT_NE(hostSession->getPendingMember(), nullptr);
        hostSession->rejectPendingMember(hostSession->getPendingMember(), r.reason);
        frame(1, &join, 0.1f);
        EXPECT_EQ(join.getStatus(), kTaskError);
        EXPECT_EQ(join.getLastError(), CPANetErrorInfo::FromErrorCode(r.error));
        // The raw reason stays available beside the error it was mapped to.
        EXPECT_EQ(join.rejectReason(), r.reason);
    }
    // A build with other message types is refused before asking.
    {
        // The lobby was published under fingerprint 0, so changing it now makes the joiner differ
        // from the host. One frame is enough and the host is never run. The fixture's destructor
        // restores the value.
        setSteamProtocolFingerprint(0x1234);
        as(1);
        PANetSteamJoinTask join(*info, &me, int32_t(sizeof me), &pools.sessions, pools.steam());
        frame(1, &join);
        EXPECT_EQ(join.getLastError(), CPANetErrorInfo::FromErrorCode(NET_PROTOCOL_VERSION_MISMATCH));
    }
    as(0);
    destroyPooledSession(hostSession, &pools.sessions);
}

TEST_F(SteamLobby, KnownLobbyFinderHoldsOneResult)
{
    PANetSteamSessionFinder finder;
    // No search runs and nothing is read from the lobby, so the result carries just the id: its
    // data is empty and its host id invalid.
    finder.addLobbyResult(987);
    EXPECT_EQ(finder.getStatus(), PANetSessionFinder::kIdle);
    ASSERT_EQ(finder.sessionCount(), 1);
    std::unique_ptr<PANetSessionInfo> info(finder.getSessionInfo(0));
    EXPECT_EQ(info->getSessionId(), 987u);
    EXPECT_EQ(info->getDataSize(), 0);
    EXPECT_FALSE(info->getHostId().isValid());
}

TEST_F(SteamLobby, ConnectorHostsOnSteam)
{
    as(0);
    CSessionConnector connector;
    connector.setGameId(kGameId);
    CSessionMatchingInfo matching;
    matching.ranked = 1;
    const int32_t id = connector.hostSteamSession(nullptr, 0, 2, false, true, matching);
    // Hosting through the connector takes several steps, so callbacks and updates alternate until
    // the session is live, for five rounds at most.
    for (int step = 0; step < 5 && !connector.liveSession(id); ++step) {
        steam::runCallbacks();
        connector.update(0.1f);
    }
    PANetSession* session = connector.liveSession(id);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->getSessionType(), PANetSteamSession::kSessionType);
    EXPECT_STREQ(steam::matchmaking()->getLobbyData(session->getSessionId(), "IsRanked"), "1");
    EXPECT_STREQ(steam::matchmaking()->getLobbyData(session->getSessionId(), "IsTournament"), "0");
    int32_t finderId = 0;
    // The same connector searches, but as another user, because one's own lobby would be left out.
    // The finder is not deleted here, unlike the info objects in the other tests.
    as(1);
    PANetSessionFinder* finder = connector.findSteamSessions(&finderId, nullptr, 0, matching);
    ASSERT_NE(finder, nullptr);
    steam::runCallbacks();
    EXPECT_EQ(finder->sessionCount(), 1);
    // The connector is destroyed at the end of the test, and the session it hosts has to be closed
    // as user 0.
    as(0);
}

TEST_F(SteamLobby, AHostStillWaitingForItsLobbyClosesAtOnce)
{
    as(0);
    {
        CSessionConnector connector;
        connector.setGameId(kGameId);
        CSessionMatchingInfo matching;
        const int32_t id = connector.hostSteamSession(nullptr, 0, 2, false, true, matching);
        // The id is valid at once, before any lobby exists, so a host can be cancelled while it is
        // still waiting.
        ASSERT_GT(id, 0);
        // No callbacks run: the lobby's answer is still queued. Closing must
        // not wait for it, or a program that shuts down here never ends.
        connector.disposeSession(id);
        // One update must be enough to finish the closing, and the connector may not stay busy
        // because of the unanswered call.
        connector.update(0.1f);
        EXPECT_EQ(connector.liveSession(id), nullptr);
        EXPECT_FALSE(connector.isBusy());
    }
    // The answer that arrives later reaches nobody, and the lobby made for
    // the cancelled host is not found.
    steam::runCallbacks();
    // The first connector is already destroyed when the late answer is delivered, so this one does
    // the looking. It searches as user 1, to whom a lobby of user 0 would be visible if it had
    // been left open.
    CSessionConnector other;
    other.setGameId(kGameId);
    CSessionMatchingInfo matching;
    int32_t finderId = 0;
    as(1);
    PANetSessionFinder* finder = other.findSteamSessions(&finderId, nullptr, 0, matching);
    ASSERT_NE(finder, nullptr);
    steam::runCallbacks();
    EXPECT_EQ(finder->sessionCount(), 0);
    as(0);
}
