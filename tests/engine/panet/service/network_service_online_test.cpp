// The network service with the game's parts as recording fakes: the order of
// a frame's updates, what the service passes on to the online services (the
// pause, the lead controller, the block list, a game's start and end, the
// busy count, the parental lock), the order of its shutdown, and the
// bandwidth monitor reaching the controller's network and package manager.
#include "engine/panet/lockstep/packages/CPackageManager.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/service/CNetworkService.h"
#include "engine/panet/service/CSessionController.h"
#include "engine/panet/sync/paBandwidthSink.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/transport/UserId.h"
#include "engine/panet/transport/analytics/CBandwidthMonitor.h"
#include "tests/engine/panet/connector/fake_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class RecordingMatchmaking final : public INetworkMatchmaking {
public:
    explicit RecordingMatchmaking(Log& log) : m_log(log) {}
    ~RecordingMatchmaking() override { m_log.push_back("matchmaking destroyed"); }
    void update(float) override { m_log.push_back("matchmaking update"); }
    bool busy() override { return false; }
    bool hosting() override { return false; }
    bool takeSession(int32_t*, bool*) override
    {
        m_log.push_back("handover");
        return false;
    }
    void stopAll() override { m_log.push_back("matchmaking stop"); }
    void proceedToGameplay() override {}
    paLuaBoundObject customMatchForScripts() override { return {}; }

private:
    Log& m_log;
};

class RecordingOnline final : public INetworkOnline {
public:
    explicit RecordingOnline(Log& log) : m_log(log) {}
    ~RecordingOnline() override { m_log.push_back("online destroyed"); }
    void update(float) override { m_log.push_back("leaderboards and friends update"); }
    bool busy() override { return busyAnswer; }
    void setPaused(bool paused) override { m_log.push_back(paused ? "paused" : "resumed"); }
    void setLeadController(int32_t index) override { m_log.push_back("lead " + std::to_string(index)); }
    void blockUser(int32_t index, const UserId&) override { m_log.push_back("block " + std::to_string(index)); }
    void releaseLeaderboards() override { m_log.push_back("leaderboards released"); }
    paLuaBoundObject leaderboardsForScripts() override { return {}; }
    paLuaBoundObject friendsListForScripts() override { return {}; }
    void attachSession(int32_t, PANetSession*) override { m_log.push_back("attach"); }
    void detachSession() override { m_log.push_back("detach"); }
    bool updateUsers(float) override
    {
        m_log.push_back("users update");
        return false;
    }
    void updateVoiceAndTasks(float) override { m_log.push_back("voice and tasks update"); }
    void startGame() override { m_log.push_back("start game"); }
    void endGame() override { m_log.push_back("end game"); }
    bool isParentalLocked() override { return lockedAnswer; }

    bool busyAnswer = false;
    bool lockedAnswer = false;

private:
    Log& m_log;
};

class NetworkServiceOnline : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = std::make_unique<CNetworkService>(&marshaller);
        service->setMatchmaking(new RecordingMatchmaking(log));
        online = new RecordingOnline(log);
        service->setOnline(online);
        log.clear();
    }

    sessiontest::InstantSleeps sleeps;
    CMarshaller marshaller;
    Log log;
    std::unique_ptr<CNetworkService> service;
    RecordingOnline* online = nullptr; // lifetime: the service's
};

TEST_F(NetworkServiceOnline, AFrameUpdatesTheOnlineServicesAfterTheMatchmakingAndBeforeTheHandover)
{
    service->update(0.016f, 16'000);
    EXPECT_EQ(log, (Log{"users update", "voice and tasks update", "matchmaking update",
                        "leaderboards and friends update", "handover"}));
}

TEST_F(NetworkServiceOnline, TheServicePassesItsStateOn)
{
    service->pauseFrontEndJobs();
    service->unpauseFrontEndJobs();
    service->setLeadControllerInfo(2);
    service->blockUser(1, UserId());
    EXPECT_EQ(log, (Log{"paused", "resumed", "lead 2", "block 1"}));
    EXPECT_EQ(service->leadController(), 2);

    EXPECT_FALSE(service->asyncJobInProgress());
    online->busyAnswer = true;
    EXPECT_TRUE(service->asyncJobInProgress()) << "a busy friends list or leaderboard counts";
    EXPECT_FALSE(service->isParentalLocked());
    online->lockedAnswer = true;
    EXPECT_TRUE(service->isParentalLocked());

    // Services set later take up what was set before them.
    log.clear();
    service->pauseFrontEndJobs();
    service->setOnline(new RecordingOnline(log));
    EXPECT_EQ(log, (Log{"paused", "online destroyed", "paused", "lead 2"}));
}

TEST_F(NetworkServiceOnline, AGameStartsForTheOnlineServicesOnlyWithASessionAttached)
{
    service->startGame();
    service->endGame();
    EXPECT_EQ(log, (Log{"matchmaking stop", "end game"})) << "no session: no snapshot and no tasks";
}

TEST_F(NetworkServiceOnline, ShutdownReleasesTheLeaderboardsFirstAndTheOnlineServicesLast)
{
    service.reset();
    EXPECT_EQ(log, (Log{"leaderboards released", "matchmaking destroyed", "online destroyed"}));
}

class NullSink final : public paBandwidthSink {
public:
    void publishCategories(const paBandwidthCategory*, int32_t count) override { published += count; }
    void reportEntry(uint32_t, const paString&, const char*, uint32_t) override {}
    int32_t published = 0;
};

TEST(NetworkServiceBandwidth, TheMonitorReachesTheControllersNetworkAndPackageManager)
{
    sessiontest::InstantSleeps sleeps;
    CMarshaller marshaller;
    NullSink sink;
    CBandwidthMonitor monitor(&sink);
    EXPECT_EQ(sink.published, kBandwidthCategoryCount);
    for (CBandwidthMonitor* given : {&monitor, static_cast<CBandwidthMonitor*>(nullptr)}) {
        CNetworkService service(&marshaller, CSessionConnector::kDefaultGameId, false, given);
        CNetwork& network = *service.getSessionController()->network();
        EXPECT_EQ(network.bandwidthMonitor(), given);
        EXPECT_EQ(static_cast<paGameSession&>(network.session()).packageManager().bandwidthMonitor(), given);
    }
}

} // namespace
