// The session controller and the network service: over in-memory sessions
// (the welcome's wait, a member leaving, a network error), and host and
// client over two LAN sessions on loopback in one process, each in its
// network service: the welcome, the members' names and a few hundred
// lock-step steps whose solid packages agree.
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/connector/detail/PANetSessionCall.h"
#include "engine/panet/lan/PANetSocketSession.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/packages/CPackageManager.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/lockstep/packages/paPackageFactory.h"
#include "engine/panet/service/CNetworkService.h"
#include "engine/panet/service/CSessionController.h"
#include "engine/panet/service/paMemberConnectedMessage.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "engine/panet/session/PANetSessionInfo.h"
#include "engine/panet/connector/CSessionMember.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "engine/panet/transport/paPacketFragment.h"
#include "tests/engine/panet/connector/fake_session.h"
#include "tests/engine/panet/lan/lan_session_test_peer.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/engine/panet/lockstep/request_fixture.h"
#include "tests/support/port_offset.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kControllerFrameSeconds = 1.0f / 60.0f;

// Every type of the lock-step layer and the member message.
struct ControllerTypes {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    ControllerTypes()
    {
        requesttest::registerTypes(registrar);
        paMemberConnectedMessage::registerType(registrar);
        paNetworkStringTable::StringTableMessageStringAck::registerType(registrar);
        paPacketFragment::registerType(registrar);
        if (!marshaller.build(nullptr, &registrar))
            paFatal("session controller test: %s", marshaller.lastError());
    }
};

// One machine over an in-memory session: its connector and controller.
class FakeSessionController : public ::testing::Test {
protected:
    // A live session of the role; the host's has member 1 present.
    int32_t startSession(int32_t role)
    {
        const int32_t id = role == PANetSession::kRoleHost ? connector.hostLanSession(nullptr, 0, {})
                                                          : connector.joinLanSession(nullptr, 0, nullptr);
        for (int32_t i = 0; i < 4; ++i)
            connector.update(0.0f);
        if (role == PANetSession::kRoleHost)
            fakeSession(id)->setPresent(1, true);
        return id;
    }
    sessiontest::FakeSession* fakeSession(int32_t id)
    {
        PANetSessionCall* call = connector.findSession(id);
        return call ? static_cast<sessiontest::FakeSession*>(call->session) : nullptr;
    }
    void frame(float seconds)
    {
        connector.update(seconds);
        now.microseconds += int64_t(seconds * 1e6f);
        controller.update(seconds, now);
    }

    sessiontest::InstantSleeps sleeps;
    ControllerTypes types;
    sessiontest::FakeSessionOperations operations;
    CSessionConnector connector{&operations};
    CSessionController controller{nullptr, &connector, &types.marshaller, false};
    Time now;
};

TEST_F(FakeSessionController, AClientWhoseHostNeverWelcomesItDetachesAfter25Seconds)
{
    // Updates of each length: the timer reaches exactly 0 after the last
    // update that still waits, and the next one detaches.
    struct Case {
        float seconds;
        int32_t waitingUpdates;
    };
    const Case cases[] = {{0.5f, 50}, {1.0f, 25}, {2.5f, 10}, {0.25f, 100}};
    for (const Case& c : cases) {
        const int32_t id = startSession(PANetSession::kRoleClient);
        controller.attachSession(id, CGameInfo{});
        ASSERT_TRUE(controller.isAttached()) << c.seconds;
        EXPECT_TRUE(fakeSession(id)->gameStarted);
        EXPECT_TRUE(fakeSession(id)->lagProbing[0]) << "the host's lag is probed while waiting";
        for (int32_t i = 0; i < c.waitingUpdates; ++i) {
            frame(c.seconds);
            ASSERT_TRUE(controller.waitingForInitialState()) << c.seconds << " s, update " << i;
            EXPECT_EQ(controller.sessionMemberCount(), 2);
            EXPECT_EQ(controller.connectionsInUse(), 1) << "the pending connection to the host";
        }
        frame(c.seconds);
        EXPECT_FALSE(controller.isAttached()) << c.seconds;
        EXPECT_FALSE(controller.waitingForInitialState());
        EXPECT_EQ(controller.connectionsInUse(), 0);
        EXPECT_EQ(controller.handleId(), -1);
        for (int32_t i = 0; i < 4; ++i)
            connector.update(0.0f);
        EXPECT_EQ(connector.findSession(id), nullptr) << "the detached call was disposed";
    }
}

TEST_F(FakeSessionController, AClientWhoseSessionGoesDetachesAtTheNextUpdate)
{
    const int32_t id = startSession(PANetSession::kRoleClient);
    controller.attachSession(id, CGameInfo{});
    frame(kControllerFrameSeconds);
    ASSERT_TRUE(controller.waitingForInitialState());
    connector.disposeSession(id);
    frame(kControllerFrameSeconds);
    frame(kControllerFrameSeconds);
    EXPECT_FALSE(controller.isAttached());
    EXPECT_EQ(controller.connectionsInUse(), 0);
}

TEST_F(FakeSessionController, TheHostWelcomesEachMemberAndAMemberLeavingReturnsItsConnection)
{
    const int32_t id = startSession(PANetSession::kRoleHost);
    sessiontest::FakeSession* session = fakeSession(id);
    controller.attachSession(id, CGameInfo{true});
    ASSERT_TRUE(controller.isAttached());
    EXPECT_FALSE(controller.waitingForInitialState());
    EXPECT_EQ(controller.localMachineId(), 0);
    EXPECT_EQ(controller.network()->participantId(), 0);
    EXPECT_EQ(controller.network()->sessionMasterId(), 0);
    EXPECT_EQ(controller.sessionMemberCount(), 2);
    EXPECT_EQ(controller.connectionsInUse(), 1);
    EXPECT_TRUE(session->lagProbing[1]);
    EXPECT_TRUE(controller.memberIsLocal(0));
    EXPECT_FALSE(controller.memberIsLocal(1));
    // The welcome went out at once, reliably, to member 1 alone.
    ASSERT_EQ(session->sent.size(), 1u);
    EXPECT_EQ(session->sent[0].members, std::vector<int32_t>{1});
    EXPECT_EQ(session->sent[0].delivery, PANetSession::kReliableInOrder);

    session->queueLeft(1);
    session->setPresent(1, false);
    frame(kControllerFrameSeconds);
    EXPECT_EQ(controller.connectionsInUse(), 0) << "the leaver's connection went back to the pool";
    EXPECT_EQ(controller.network()->machineCount(), 1);
    EXPECT_FALSE(controller.network()->hasConnection(1));
    EXPECT_TRUE(controller.isAttached());
    EXPECT_FALSE(controller.memberIsLocal(1)) << "the leaver's name record was released";
}

TEST_F(FakeSessionController, ANetworkErrorDisconnectsAndSetsTheFailedFlag)
{
    const int32_t id = startSession(PANetSession::kRoleHost);
    controller.attachSession(id, CGameInfo{});
    ASSERT_EQ(controller.connectionsInUse(), 1);
    frame(kControllerFrameSeconds);
    EXPECT_FALSE(controller.networkFailed());
    controller.network()->forceErrorState();
    frame(kControllerFrameSeconds);
    EXPECT_TRUE(controller.networkFailed());
    EXPECT_EQ(controller.connectionsInUse(), 0);
    EXPECT_TRUE(controller.isAttached()) << "attached with the flag until the scripts close it";
    // Detaching clears it; the next attach starts clean.
    controller.detachSession();
    EXPECT_FALSE(controller.networkFailed());
    const int32_t again = startSession(PANetSession::kRoleHost);
    controller.attachSession(again, CGameInfo{});
    frame(kControllerFrameSeconds);
    EXPECT_FALSE(controller.networkFailed());
    EXPECT_EQ(controller.connectionsInUse(), 1);
}

TEST_F(FakeSessionController, LosingTheSessionReleasesTheConnections)
{
    const int32_t id = startSession(PANetSession::kRoleHost);
    controller.attachSession(id, CGameInfo{});
    ASSERT_EQ(controller.connectionsInUse(), 1);
    fakeSession(id)->queueLost(kSessionSystemError);
    frame(kControllerFrameSeconds);
    EXPECT_EQ(controller.connectionsInUse(), 0);
}

// ---------------------------------------------------------------- the keep-alive time

// The silence time-out set before a LAN session goes live reaches it once it
// is live; one set or reset later reaches it at once.
TEST(NetworkServiceKeepAlive, ReachesLanSessionsLiveAndToCome)
{
    ASSERT_NE(tvtest::claimPortOffset(), 0) << "no port offset was free";
    sessiontest::InstantSleeps sleeps;
    ControllerTypes types;
    CNetworkService service(&types.marshaller);
    CSessionConnector& connector = *service.getSessionConnector();
    service.setKeepAliveTime(4.5f);
    const int32_t id = connector.hostLanSession(nullptr, 0, CSessionMatchingInfo{});
    PANetSocketSession* live = nullptr;
    Time now;
    ASSERT_TRUE(tvtest::waitUntil([&] {
        now.microseconds += 16'667;
        service.update(kControllerFrameSeconds, now.microseconds);
        const PANetSessionCall* call = connector.findSession(id);
        if (call && call->state == PANetSessionCall::kLive)
            live = static_cast<PANetSocketSession*>(call->session);
        return live != nullptr;
    })) << "the LAN session never went live";
    EXPECT_FLOAT_EQ(PANetSocketSessionTestPeer(*live).keepAliveTime(), 4.5f);
    service.setKeepAliveTime(6.0f);
    EXPECT_FLOAT_EQ(PANetSocketSessionTestPeer(*live).keepAliveTime(), 6.0f);
    service.resetKeepAliveTime();
    EXPECT_FLOAT_EQ(PANetSocketSessionTestPeer(*live).keepAliveTime(), PANetSocketSession::kDefaultKeepAliveTime);
    EXPECT_FLOAT_EQ(service.keepAliveTime(), PANetSocketSession::kDefaultKeepAliveTime);
}

// ---------------------------------------------------------------- two LAN sessions

// A host and a client machine of one process over LAN sessions on loopback.
class InProcessMatch : public ::testing::Test {
protected:
    // A machine: its network service (connectors and controller) and its
    // "Simulation" package manager.
    struct Side {
        CNetworkService service;
        CSessionConnector& connector;
        CSessionController& controller;
        CPackageManager manager{new paPackageFactory(EPackageKind::Simulation), paString::fromCString("Simulation")};
        std::vector<lockstep::Seen> solid;
        explicit Side(CMarshaller* marshaller)
            : service(marshaller), connector(*service.getSessionConnector()),
              controller(*service.getSessionController())
        {
            manager.init();
        }
    };

    void SetUp() override { ASSERT_NE(tvtest::claimPortOffset(), 0) << "no port offset was free"; }

    // One frame of both machines at the injected time: the client's clock
    // runs kClientBehind behind the host's until the clock sync sets it.
    void frame()
    {
        ++frames;
        const Time time = lockstep::stepTime(frames);
        host.service.update(kControllerFrameSeconds, time.microseconds + kClientBehind);
        client.service.update(kControllerFrameSeconds, time.microseconds);
    }
    static paGameSession& gameSession(Side& side)
    {
        return static_cast<paGameSession&>(side.controller.network()->session());
    }
    // A lock-step step of a side that is in play: its package carries value.
    void step(Side& side, int32_t value)
    {
        if (!side.controller.isAttached() || side.controller.waitingForInitialState())
            return;
        CNetwork& network = *side.controller.network();
        const Time time = lockstep::stepTime(frames);
        side.manager.receivePackages(network);
        paPackage* package = side.manager.beginNetworkPackage(time, network);
        package->requestList()->add(new requesttest::TestRequest(value));
        side.manager.finishNetworkPackage(package, network);
        package->drop();
        side.manager.sendOutgoingPackages(time, network);
        CPackageList out;
        side.manager.advanceSolidState(out);
        for (const lockstep::Seen& s : lockstep::seenAll(out))
            side.solid.push_back(s);
    }
    template <class Pred>
    bool runUntil(Pred pred)
    {
        return tvtest::waitUntil([&] {
            frame();
            return pred();
        });
    }
    int32_t stateOf(CSessionConnector& connector, int32_t id)
    {
        PANetSessionCall* call = connector.findSession(id);
        return call ? call->state : -1;
    }

    // The two live sessions, the client admitted; false when they never got there.
    bool connect()
    {
        hostCall = host.connector.hostLanSession(nullptr, 0, CSessionMatchingInfo{});
        if (!runUntil([&] { return stateOf(host.connector, hostCall) != PANetSessionCall::kRunningTask; }))
            return false;
        int32_t finderId = 0;
        PANetSessionFinder* finder = client.connector.findLanSessions(&finderId, nullptr, 0);
        if (!finder || !runUntil([&] { return finder->sessionCount() > 0; }))
            return false;
        std::unique_ptr<PANetSessionInfo> found(finder->getSessionInfo(0));
        client.connector.disposeSessionFinder(finderId);
        clientCall = client.connector.joinLanSession(nullptr, 0, found.get());
        PANetSession* hostSession = host.connector.findSession(hostCall)->session;
        if (!runUntil([&] { return hostSession->getPendingMember() != nullptr; }))
            return false;
        if (hostSession->acceptPendingMember(hostSession->getPendingMember()) != 1)
            return false;
        return runUntil([&] { return stateOf(client.connector, clientCall) == PANetSessionCall::kLive; });
    }

    static constexpr int64_t kClientBehind = 7'000'000;

    sessiontest::InstantSleeps sleeps;
    ControllerTypes types;
    Side host{&types.marshaller};
    Side client{&types.marshaller};
    int32_t hostCall = -1;
    int32_t clientCall = -1;
    int32_t frames = 0;
};

TEST_F(InProcessMatch, WelcomeNamesAndLockstepStepsAgree)
{
    ASSERT_TRUE(connect()) << "the LAN sessions never joined";
    host.controller.attachSession(hostCall, CGameInfo{true});
    client.controller.attachSession(clientCall, CGameInfo{});
    EXPECT_TRUE(host.service.isHosting());
    EXPECT_FALSE(client.service.isHosting());
    ASSERT_TRUE(client.service.waitingForInitialState());
    EXPECT_EQ(client.controller.sessionMemberCount(), 2);

    ASSERT_TRUE(runUntil([&] { return !client.controller.waitingForInitialState(); })) << "no welcome";
    ASSERT_TRUE(client.controller.isAttached());
    EXPECT_EQ(client.controller.localMachineId(), 1);
    EXPECT_EQ(client.controller.network()->participantId(), 1);
    EXPECT_EQ(client.controller.network()->sessionMasterId(), 0);
    EXPECT_TRUE(client.controller.getGameInfo().matchInProgress) << "the host's data block";
    EXPECT_EQ(gameSession(client).priorStateCount(), 1) << "the welcome's solid state was restored";
    EXPECT_EQ(gameSession(host).priorStateCount(), 0);
    EXPECT_EQ(client.controller.sessionMemberCount(), 2);
    EXPECT_EQ(host.controller.sessionMemberCount(), 2);

    // Each member's name, told by the host, and which one is this machine.
    const paString computer = paString::fromCString(makeLanSessionMember().name);
    ASSERT_TRUE(runUntil([&] { return client.controller.memberName(0) == computer; })) << "no member names";
    EXPECT_TRUE(client.controller.memberName(1) == computer);
    EXPECT_TRUE(host.controller.memberName(1) == computer);
    EXPECT_TRUE(client.controller.memberIsLocal(1));
    EXPECT_FALSE(client.controller.memberIsLocal(0));
    EXPECT_TRUE(host.controller.memberIsLocal(0));

    // The client's session time reaches the host's: within two frames once
    // the bursts of requests have run.
    ASSERT_TRUE(runUntil([&] { return client.controller.network()->hasClockSyncStarted(); })) << "no clock sync";
    for (int32_t i = 0; i < 120; ++i)
        frame();
    const int64_t apart =
        client.controller.getSessionTime().microseconds - host.controller.getSessionTime().microseconds;
    EXPECT_LE(std::abs(apart), 2 * lockstep::kFrame) << "the clocks are " << apart << " us apart";

    // Some hundred lock-step steps, past the 10 s after which the client
    // sends session packages too; both machines make the same packages solid.
    constexpr int32_t kSteps = 800;
    for (int32_t i = 0; i < kSteps; ++i) {
        frame();
        step(host, 2 * i);
        step(client, 2 * i + 1);
    }
    ASSERT_TRUE(runUntil([&] {
        step(host, -1);
        step(client, -1);
        return host.solid.size() >= 2 * kSteps && client.solid.size() >= 2 * kSteps;
    })) << "solid: host " << host.solid.size() << ", client " << client.solid.size();
    const size_t common = std::min(host.solid.size(), client.solid.size());
    EXPECT_EQ(std::vector<lockstep::Seen>(host.solid.begin(), host.solid.begin() + int64_t(common)),
              std::vector<lockstep::Seen>(client.solid.begin(), client.solid.begin() + int64_t(common)));
    EXPECT_FALSE(host.controller.networkFailed());
    EXPECT_FALSE(client.controller.networkFailed());
    EXPECT_FALSE(host.manager.hasError());
    EXPECT_FALSE(client.manager.hasError());
    EXPECT_TRUE(gameSession(host).sendingEnabled());
    EXPECT_TRUE(gameSession(client).sendingEnabled()) << "the client sends session packages too";

    // The client's scripts close the session: the host's controller gives
    // the leaver's connection back.
    client.service.closeAllSessions();
    EXPECT_FALSE(client.service.currentlyInSession());
    ASSERT_TRUE(runUntil([&] { return host.controller.connectionsInUse() == 0; }));
    EXPECT_TRUE(host.service.currentlyInSession());
}

} // namespace
