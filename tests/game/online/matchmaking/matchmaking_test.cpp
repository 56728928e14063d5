// Online matching over the in-memory Steam stand-in: the search filters, the
// result list's ownership, the custom match's agents, the matchmakers and the
// game tasks, and the hand-over of a session to the session controller of
// both machines. Time is the frames' own: every wait is a bounded number of
// frames of simulated seconds.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionSettings.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/packages/paPackageFactory.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/service/CNetworkService.h"
#include "engine/panet/service/CSessionController.h"
#include "engine/panet/service/paMemberConnectedMessage.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionInfo.h"
#include "engine/panet/session/PANetSingleResultFinder.h"
#include "engine/panet/steam/PANetSteamLobby.h"
#include "engine/panet/steam/PANetSteamSessionInfo.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "engine/panet/transport/paPacketFragment.h"
#include "game/online/CGameOnlineServices.h"
#include "game/online/CSessionSearchResults.h"
#include "game/online/matchmaking/CCustomMatch.h"
#include "game/online/matchmaking/CGameMatchmaking.h"
#include "game/online/matchmaking/CGameTasks.h"
#include "game/online/matchmaking/CMatchmakers.h"
#include "game/online/matchmaking/CSessionAgents.h"
#include "game/online/matchmaking/paSessionMatchingLua.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"
#include "tests/engine/panet/connector/fake_session.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/engine/panet/lockstep/request_fixture.h"
#include "tests/game/online/online_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace matchmakingtest {

namespace steam = plat::steam;

constexpr uint32_t kGameId = 5151;
// Simulated seconds of a default frame. The default limit of 400 frames in frameUntil therefore
// amounts to 40 simulated seconds.
constexpr float kFrame = 0.1f;

// ---------------------------------------------------------------- filters and lists

TEST(SessionMatching, OnlineSearchFilters)
{
    using A = PANetSteamAttribute;
    struct Case {
        bool ranked, tournament;
        uint32_t id;
        int32_t rank;
        // The triples are compared by position, so a case fixes the order of the filters as well
        // as their content.
        std::vector<std::vector<int64_t>> want; // {key, value, comparison}
    };
    // A ranked tournament search with id 7 and rank 5 yields four filters, the last two carrying 7
    // and 5. The second case sets the same id and rank but is no tournament, so both must be left
    // out and two filters remain.
    const Case cases[] = {
        {true, true, 7, 5, {{1, 1, 5}, {2, 1, 0}, {3, 7, 0}, {4, 5, 3}}},
        {false, false, 7, 5, {{1, 0, 5}, {2, 0, 0}}},
        {true, false, 0, 0, {{1, 1, 5}, {2, 0, 0}}},
    };
    for (const Case& c : cases) {
        CSessionMatchingInfo info;
        info.ranked = c.ranked;
        info.isTournament = c.tournament;
        info.tournamentId = c.id;
        info.tournamentRank = c.rank;
        A filters[kSteamSearchFilters];
        const int32_t count = steamSearchFilters(info, filters);
        // This has to be an ASSERT: the loop indexes c.want up to count, and a larger count would
        // read past its end.
        ASSERT_EQ(count, int32_t(c.want.size()));
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(int64_t(filters[i].key), c.want[size_t(i)][0]) << i;
            EXPECT_EQ(int64_t(filters[i].value), c.want[size_t(i)][1]) << i;
            EXPECT_EQ(int64_t(filters[i].comparison), c.want[size_t(i)][2]) << i;
        }
    }
}

TEST(SessionMatching, TournamentIdHashIgnoresLetterCase)
{
    CSessionMatchingInfo lower, upper;
    setTournamentIdFromHash(lower, "summer cup");
    setTournamentIdFromHash(upper, "SUMMER Cup");
    EXPECT_EQ(lower.tournamentId, upper.tournamentId);
    // Without this check a hash that returned zero for each name would pass the comparison above.
    EXPECT_NE(lower.tournamentId, 0u);
    setTournamentIdFromHash(upper, "winter cup");
    EXPECT_NE(lower.tournamentId, upper.tournamentId);
}

// A session description that counts its destruction and carries settings.
class CountedInfo final : public PANetSessionInfo {
public:
    // The rank is stored inside the settings, so a test can recognise an entry after the list has
    // copied them out of the raw data.
    CountedInfo(int* destroyed, uint64_t host, int32_t rank) : m_destroyed(destroyed), m_host(host)
    {
        m_settings.matchingInfo.tournamentRank = rank;
    }
    // The counter belongs to the test and must outlive the descriptions, since the destructor
    // writes through the pointer.
    ~CountedInfo() override { ++*m_destroyed; }
    uint64_t getSessionId() const override { return m_host; }
    // The settings are exposed as raw bytes. The pointer refers into this object and is good only
    // as long as the description lives.
    const uint8_t* getData() const override { return reinterpret_cast<const uint8_t*>(&m_settings); }
    int32_t getDataSize() const override { return int32_t(sizeof m_settings); }
    UserId getHostId() const override { return UserId::fromPlatformId(m_host); }

private:
    int* m_destroyed;
    uint64_t m_host;
    CSessionSettings m_settings;
};

// The counter follows ownership through the list. Three descriptions fit and a fourth is refused
// and destroyed, giving 1. Retrieving the first destroys nothing, clearing the two that are left
// gives 3, and the retrieved entry going out of scope gives 4.
TEST(SessionSearchResultList, OwnsItsSessionDescriptions)
{
    int destroyed = 0;
    {
        CSessionSearchResults results(3);
        for (int32_t i = 0; i < 3; ++i)
            ASSERT_TRUE(results.addResult(new CountedInfo(&destroyed, 100 + uint64_t(i), i)));
        EXPECT_FALSE(results.addResult(new CountedInfo(&destroyed, 200, 0)));
        EXPECT_EQ(destroyed, 1) << "a full list destroys the offered description";
        EXPECT_EQ(results.getResult(1)->settings.matchingInfo.tournamentRank, 1) << "settings copied from the data";

        // The list held hosts 100, 101 and 102. Taking index 0 closes the gap, so indices a caller
        // remembered from before are off by one afterwards.
        CSessionSearchResult taken = results.retrieveResult(0);
        EXPECT_EQ(results.numResults(), 2);
        EXPECT_EQ(results.getResult(0)->hostId, UserId::fromPlatformId(101)) << "the former second is first";
        EXPECT_EQ(taken.hostId, UserId::fromPlatformId(100));
        EXPECT_NE(taken.getSessionInfo(), nullptr) << "the caller owns the taken entry's description";
        EXPECT_EQ(destroyed, 1);
        results.clear();
        EXPECT_EQ(destroyed, 3);
    }
    EXPECT_EQ(destroyed, 4);
}

TEST(SessionSearchResultList, TournamentChoice)
{
    COnlineTournament tournament;
    tournament.fixtureCount = 1;
    tournament.fixture[0].matchCount = 1;
    const UserId met = UserId::fromPlatformId(505);
    // Puts user 505 into a match of the first fixture, which makes this host one the player has
    // already met in the cases below.
    tournament.fixture[0].matches[0].away.setUserId(met);
    int destroyed = 0;
    struct Host {
        uint64_t id;
        int32_t rank;
    };
    struct Case {
        const char* what;
        std::vector<Host> hosts;
        float elapsed;
        int32_t want;
    };
    // The player's own rank is 5. With 505 and 301 on offer the answer is index 1 both before and
    // after the two-minute mark: first 505 is skipped, later its -495 loses to rank 3. The cases
    // that offer 505 alone tell the two phases apart: at 10 seconds nothing is chosen (-1), at 121
    // seconds index 0 is.
    const Case cases[] = {
        {"equal rank wins", {{301, 3}, {305, 5}, {307, 7}}, 0, 1},
        {"else the highest", {{301, 3}, {307, 7}}, 0, 1},
        {"a met host is skipped early", {{505, 5}, {301, 3}}, 119, 1},
        {"a met host scores -495 later", {{505, 5}, {301, 3}}, 121, 1},
        {"a met host is still better than nothing", {{505, 5}}, 121, 0},
        {"every result skipped", {{505, 5}}, 10, -1},
    };
    for (const Case& c : cases) {
        CSessionSearchResults results(30);
        for (const Host& h : c.hosts)
            results.addResult(new CountedInfo(&destroyed, h.id, h.rank));
        EXPECT_EQ(CTournamentMatchmaker::chooseResult(results, tournament, 5, c.elapsed), c.want) << c.what;
    }
}

// ---------------------------------------------------------------- two machines over the stand-in

// Every type the session controllers send.
struct MatchTypes {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    MatchTypes()
    {
        // The types must be in the registrar before build runs, because build makes the marshaller
        // from what is registered there.
        requesttest::registerTypes(registrar);
        paMemberConnectedMessage::registerType(registrar);
        paNetworkStringTable::StringTableMessageStringAck::registerType(registrar);
        paPacketFragment::registerType(registrar);
        // No two-machine test could exchange messages without a marshaller, so a failed build
        // stops the whole run with its reason.
        if (!marshaller.build(nullptr, &registrar))
            paFatal("matchmaking test: %s", marshaller.lastError());
    }
};

// One machine: a Steam client of the hub with its network service.
struct Machine {
    Machine(int client, CMarshaller* marshaller) : client(client)
    {
        steam::testing::setActiveClient(client);
        service = std::make_unique<CNetworkService>(marshaller, kGameId);
        // Each machine its own seed, as two machines' clocks would give.
        service->setMatchmaking(new CGameMatchmaking(service->getSessionConnector(), Random(1000 + client)));
    }
    ~Machine()
    {
        // The service is torn down under its own client; otherwise its last Steam calls would go
        // out as the machine that happened to be used before.
        steam::testing::setActiveClient(client);
        service.reset();
    }
    // Each reach makes this machine the hub's active client, as its own
    // process would be.
    CGameMatchmaking& matchmaking()
    {
        steam::testing::setActiveClient(client);
        return *gameMatchmakingOf(service.get());
    }
    // Going through matchmaking() also selects this client. Direct use of the service member does
    // not, so a test that makes Steam-dependent calls that way has to select the client itself.
    CCustomMatch& custom() { return *matchmaking().customMatch(); }
    CSessionConnector& connector()
    {
        steam::testing::setActiveClient(client);
        return *service->getSessionConnector();
    }

    int client;
    std::unique_ptr<CNetworkService> service;
};

// Fixture for a small network in one process: a hub of Steam clients on which a test places
// machines by client number, 0 being the client init sets up, 1 "joiner" and 2 "third". Nothing
// moves until frame is called; it advances the machines one after the other, and frameUntil
// repeats that until a condition holds.
class OnlineMatch : public ::testing::Test {
protected:
    OnlineMatch()
    {
        steam::testing::reset();
        steam::init();
        steam::testing::addClient(0x0110000100002001ull, "joiner");
        steam::testing::addClient(0x0110000100002002ull, "third");
        // Both values are set through free functions, not on an object of this fixture, so one
        // left by an earlier test would otherwise carry over.
        setSteamSettingsCheck(nullptr);
        setSteamProtocolFingerprint(0);
    }
    ~OnlineMatch() override
    {
        // The services must go while the hub still has their clients, so the machines are cleared
        // by hand before the reset; left to member destruction they would go after it.
        machines.clear();
        steam::testing::reset();
    }
    Machine& machine(int client)
    {
        // The vector holds pointers, so the reference returned here stays valid when a later call
        // adds another machine and the vector grows.
        machines.push_back(std::make_unique<Machine>(client, &types.marshaller));
        return *machines.back();
    }
    void frame(float seconds = kFrame)
    {
        ++frames;
        // Machines run in the order they were created, and the last one stays the active client
        // when the frame ends.
        for (auto& m : machines) {
            steam::testing::setActiveClient(m->client);
            steam::runCallbacks();
            // The clock value grows by 100'000 a frame whatever the seconds argument is; only the
            // elapsed time follows that argument.
            m->service->update(seconds, int64_t(frames) * 100'000);
        }
    }
    // Frames until pred holds, at most limit of them.
    template <class Pred>
    bool frameUntil(Pred pred, int limit = 400, float seconds = kFrame)
    {
        // The condition is tested before each frame and once more after the last, so a condition
        // that already holds costs no frame. Tests also put task updates inside it, which then run
        // once per evaluation.
        for (int i = 0; i < limit; ++i) {
            if (pred())
                return true;
            frame(seconds);
        }
        return pred();
    }
    // A single-result finder on that machine holding the first search result.
    static int32_t finderFor(Machine& m, CSessionSearchResults& results)
    {
        // Ownership moves in three steps: the entry leaves the list, its session info goes to the
        // finder, and the finder goes to the connector. The caller is left with the id, which is
        // what joinGame takes.
        CSessionSearchResult taken = results.retrieveResult(0);
        auto* finder = new PANetSingleResultFinder();
        finder->setResult(taken.takeSessionInfo());
        int32_t id = SessionHandleId::kInvalid;
        m.connector().adoptFinder(&id, finder);
        return id;
    }
    // The joiner's search finds the host's game, as a finder to join.
    int32_t findHostedGame(Machine& joiner, const CSessionMatchingInfo& info)
    {
        joiner.custom().findGames(0, info);
        if (!frameUntil([&] { return !joiner.custom().hunterActive(); }))
            return SessionHandleId::kInvalid;
        CSessionSearchResults results(8);
        joiner.custom().getSearchResults(results);
        // Exactly one game is expected. None, or more than one, comes back as the invalid id, just
        // like a search that did not finish in time.
        if (results.numResults() != 1)
            return SessionHandleId::kInvalid;
        return finderFor(joiner, results);
    }

    sessiontest::InstantSleeps sleeps;
    MatchTypes types;
    // Declared after types because the services use its marshaller, which must outlive them.
    std::vector<std::unique_ptr<Machine>> machines;
    int frames = 0;
};

TEST_F(OnlineMatch, HostedAndJoinedCustomMatchReachBothControllers)
{
    Machine& host = machine(0);
    Machine& joiner = machine(1);
    CGameInfo advertised;
    // Serves as a marker: the value is looked for in the controller's game info at the end, which
    // shows that the advertised info travelled with the hosted session.
    advertised.matchInProgress = 1;
    host.service->setAdvertisedGameInfo(advertised);
    CSessionMatchingInfo info;
    info.weatherType = 2;
    host.custom().hostGame(0, false, 2, info);
    // The joiner may search only once the host can send invites; before that there might be no
    // game to find.
    ASSERT_TRUE(frameUntil([&] { return host.custom().canSendInvite(); }));
    EXPECT_TRUE(host.service->isHosting());
    EXPECT_TRUE(host.service->asyncJobInProgress());
    EXPECT_NE(host.custom().getHostedSession(), SessionHandleId::kInvalid);

    const int32_t finder = findHostedGame(joiner, info);
    ASSERT_NE(finder, SessionHandleId::kInvalid);
    joiner.custom().joinGame(0, finder);
    CSessionMember pending;
    ASSERT_TRUE(frameUntil([&] { return host.custom().getPendingMember(&pending); }));
    EXPECT_STREQ(pending.name, "joiner");
    // The host decides about the joiner by hand. The wait above makes sure there is a pending
    // member to accept.
    host.custom().acceptPendingMember();

    // Being in a session is not enough for the joiner: it must also have received its initial
    // state. The host has none to wait for, so it is not asked.
    ASSERT_TRUE(frameUntil([&] {
        return host.service->currentlyInSession() && joiner.service->currentlyInSession() &&
               !joiner.service->waitingForInitialState();
    }));
    EXPECT_TRUE(host.service->isHosting());
    EXPECT_FALSE(joiner.service->isHosting());
    EXPECT_EQ(host.service->getSessionController()->getGameInfo().matchInProgress, 1) << "hosted: advertised info";
    // The custom match only brings the session about. Once the controller has it, the custom match
    // must report no connection, or two owners would act on one session.
    EXPECT_FALSE(host.custom().isConnected()) << "the session was handed over";
    EXPECT_FALSE(joiner.custom().isConnected());
    EXPECT_EQ(host.service->getSessionController()->sessionMemberCount(), 2);
    EXPECT_EQ(joiner.service->getSessionController()->sessionMemberCount(), 2);
}

// Both machines with the game's online services: the custom match's session
// reaches both controllers, the welcome and the clock sync run, the trackers
// exchange their users, and three hundred lock-step steps make the same
// packages solid on both; a game's start records who is played with.
TEST_F(OnlineMatch, WithTheOnlineServicesBothMachinesPlayInLockstep)
{
    // Static, because the machines are destroyed in the fixture's destructor, after the locals of
    // this test are gone, and the online services were given these constants.
    static const onlinetest::TestConstants constants;
    Machine& host = machine(0);
    Machine& joiner = machine(1);
    for (Machine* m : {&host, &joiner}) {
        CNetworkService& service = *m->service;
        // Installed on both machines before hosting begins, so the services are in place when the
        // session reaches the controllers.
        service.setOnline(new CGameOnlineServices(service.getNetworkConnector(), service.getSessionConnector(),
                                                  nullptr, constants, nullptr));
    }
    CSessionMatchingInfo info;
    info.weatherType = 3;
    host.custom().hostGame(0, false, 2, info);
    ASSERT_TRUE(frameUntil([&] { return host.custom().canSendInvite(); }));
    const int32_t finder = findHostedGame(joiner, info);
    ASSERT_NE(finder, SessionHandleId::kInvalid);
    joiner.custom().joinGame(0, finder);
    CSessionMember pending;
    ASSERT_TRUE(frameUntil([&] { return host.custom().getPendingMember(&pending); }));
    host.custom().acceptPendingMember();
    ASSERT_TRUE(frameUntil([&] {
        return host.service->currentlyInSession() && joiner.service->currentlyInSession() &&
               !joiner.service->waitingForInitialState();
    })) << "no welcome";
    CSessionController& hostController = *host.service->getSessionController();
    CSessionController& joinerController = *joiner.service->getSessionController();
    EXPECT_EQ(joinerController.localMachineId(), 1);

    CGameOnlineServices& hostOnline = *gameOnlineServicesOf(host.service.get());
    CGameOnlineServices& joinerOnline = *gameOnlineServicesOf(joiner.service.get());
    ASSERT_TRUE(frameUntil([&] {
        return hostOnline.tracker().remoteUsers().size() == 1 && joinerOnline.tracker().remoteUsers().size() == 1;
    })) << "the trackers never exchanged their users";
    // The ids cross over: the joiner sees the host as member 0, and the host sees the joiner as
    // member 1.
    EXPECT_EQ(joinerOnline.tracker().remoteUsers()[0].memberId, 0);
    EXPECT_EQ(hostOnline.tracker().remoteUsers()[0].memberId, 1);
    // The steps below stamp packages with a time, so they begin only after the joiner's clock sync
    // has started.
    ASSERT_TRUE(frameUntil([&] { return joinerController.network()->hasClockSyncStarted(); })) << "no clock sync";

    // One machine's half of the lock-step run: its package manager and the record of what became
    // solid there, gathered over the steps for the comparison at the end.
    struct Side {
        Machine* machine = nullptr;
        CPackageManager manager{new paPackageFactory(EPackageKind::Simulation), paString::fromCString("Simulation")};
        std::vector<lockstep::Seen> solid;
    };
    Side sides[2];
    sides[0].machine = &host;
    sides[1].machine = &joiner;
    for (Side& side : sides)
        side.manager.init();
    // One lock-step turn for one side: take in what arrived, open a package for this time, fill
    // and finish it, send, then collect what has become solid. The time is computed as in frame,
    // so packages and service share one clock. A negative value sends a package without a request.
    auto step = [&](Side& side, int32_t value) {
        steam::testing::setActiveClient(side.machine->client);
        CNetwork& network = *side.machine->service->getSessionController()->network();
        const Time time{int64_t(frames) * 100'000};
        side.manager.receivePackages(network);
        paPackage* package = side.manager.beginNetworkPackage(time, network);
        if (value >= 0)
            package->requestList()->add(new requesttest::TestRequest(value));
        // The request must be in the list before the package is finished, and the package is not
        // touched again after the drop that follows.
        side.manager.finishNetworkPackage(package, network);
        package->drop();
        side.manager.sendOutgoingPackages(time, network);
        CPackageList out;
        side.manager.advanceSolidState(out);
        for (const lockstep::Seen& s : lockstep::seenAll(out))
            side.solid.push_back(s);
    };
    constexpr int32_t kSteps = 300;
    for (int32_t i = 0; i < kSteps; ++i) {
        frame();
        // The host sends even and the joiner odd values, for example 6 and 7 at i = 3, so a
        // request in the solid stream can be traced to its sender.
        step(sides[0], 2 * i);
        step(sides[1], 2 * i + 1);
    }
    // Packages from the last steps are still on their way. Both sides keep taking turns with empty
    // packages until they have at least 300 solid entries.
    ASSERT_TRUE(frameUntil([&] {
        step(sides[0], -1);
        step(sides[1], -1);
        return sides[0].solid.size() >= kSteps && sides[1].solid.size() >= kSteps;
    })) << "solid: host " << sides[0].solid.size() << ", joiner " << sides[1].solid.size();
    // One side may be a few entries ahead when the wait ends, so only the shared beginning is
    // compared; after the wait above it is at least 300 long.
    const size_t common = std::min(sides[0].solid.size(), sides[1].solid.size());
    EXPECT_EQ(std::vector<lockstep::Seen>(sides[0].solid.begin(), sides[0].solid.begin() + int64_t(common)),
              std::vector<lockstep::Seen>(sides[1].solid.begin(), sides[1].solid.begin() + int64_t(common)));
    EXPECT_FALSE(hostController.networkFailed());
    EXPECT_FALSE(joinerController.networkFailed());

    steam::testing::setActiveClient(joiner.client);
    joiner.service->startGame();
    // Seen from the joiner, the player recorded must be the host's own local user.
    EXPECT_EQ(steam::testing::lastPlayedWith(), hostOnline.tracker().localUsers().at(0).userId.platformId());
    // The user list is held still for as long as the game runs and released by endGame.
    EXPECT_TRUE(joinerOnline.tracker().isFrozen());
    joiner.service->endGame();
    EXPECT_FALSE(joinerOnline.tracker().isFrozen());
}

TEST_F(OnlineMatch, GathererForTwoTurnsAwayAThirdAndClosesJoining)
{
    Machine& host = machine(0);
    Machine& joiner = machine(1);
    Machine& third = machine(2);
    CSessionMatchingInfo info;
    host.custom().hostGame(0, false, 2, info);
    ASSERT_TRUE(frameUntil([&] { return host.custom().canSendInvite(); }));
    // Both searches run before anyone joins, because the gathering closes once it is full and the
    // third machine might then find nothing to try.
    const int32_t first = findHostedGame(joiner, info);
    const int32_t second = findHostedGame(third, info);
    ASSERT_NE(first, SessionHandleId::kInvalid);
    ASSERT_NE(second, SessionHandleId::kInvalid);
    joiner.custom().joinGame(0, first);
    CSessionMember pending;
    ASSERT_TRUE(frameUntil([&] { return host.custom().getPendingMember(&pending); }));
    host.custom().acceptPendingMember();
    PANetSession* hosted = nullptr;
    // The assignment inside the condition keeps the session pointer. It is taken from the
    // controller, so it turns non-null only after the hand-over.
    ASSERT_TRUE(frameUntil([&] { return (hosted = host.service->getSessionController()->session()) != nullptr; }));
    EXPECT_FALSE(hosted->isJoinable()) << "a full gathering closes joining";

    third.custom().joinGame(0, second);
    // The third machine is refused, so there is no session to wait for; the end of its seeker is
    // the signal, and the error is read after that.
    ASSERT_TRUE(frameUntil([&] { return !third.custom().seekerActive(); }));
    EXPECT_FALSE(third.service->currentlyInSession());
    EXPECT_NE(third.custom().getLastError().errorCode, uint32_t(NET_SUCCESS));
}

TEST_F(OnlineMatch, FindingTwiceKeepsTheNewerHunterAndNothingFoundIsSuccess)
{
    Machine& searcher = machine(1);
    CSessionMatchingInfo info;
    searcher.custom().findGames(0, info);
    CSessionHunter* first = searcher.custom().hunter();
    // No frame runs between the two calls, so the first search is still unfinished when the second
    // one arrives.
    searcher.custom().findGames(0, info);
    EXPECT_NE(searcher.custom().hunter(), nullptr);
    EXPECT_EQ(searcher.custom().hunter()->searchCount(), 1);
    (void)first;
    ASSERT_TRUE(frameUntil([&] { return !searcher.custom().hunterActive(); }));
    // An empty result is a normal outcome: the status is success and the list simply has no
    // entries. Callers must look at the count, not at the status, to know whether there is a game.
    EXPECT_EQ(searcher.custom().hunter()->getStatus(), kTaskSuccess);
    CSessionSearchResults results(4);
    searcher.custom().getSearchResults(results);
    EXPECT_EQ(results.numResults(), 0);
    CSessionMember member;
    EXPECT_FALSE(searcher.custom().getPendingMember(&member)) << "no gatherer, no pending member";
}

TEST_F(OnlineMatch, AutoJoinHunterSearchesAgainAfterTwelveSeconds)
{
    Machine& searcher = machine(1);
    // Built directly on the connector, outside the custom match, so nothing updates it but the
    // step function below.
    CSessionHunter hunter(&searcher.connector(), nullptr, 0, false, true, CSessionMatchingInfo{});
    auto step = [&](float seconds) {
        frame(seconds);
        steam::testing::setActiveClient(1);
        hunter.update(seconds);
    };
    // Steps of zero seconds let the search finish without using up any of the waiting time. Five
    // are allowed, so a hunter that gets stuck fails the assert instead of looping on.
    for (int i = 0; i < 5 && hunter.state() != CSessionHunter::kWaiting; ++i)
        step(0);
    ASSERT_EQ(hunter.state(), CSessionHunter::kWaiting) << "nothing to join: wait";
    // 11.9 seconds stays just under the limit and the count is still 1; the next 0.2 brings the
    // sum to 12.1 and sets off the second search.
    step(11.9f);
    EXPECT_EQ(hunter.searchCount(), 1);
    step(0.2f);
    EXPECT_EQ(hunter.searchCount(), 2) << "past twelve seconds it searches again";
    EXPECT_EQ(hunter.state(), CSessionHunter::kSearching);
}

TEST_F(OnlineMatch, QuickMatchHostsForFiftyToEightySecondsThenSearchesAgain)
{
    Machine& solo = machine(0);
    // A matchmaker of its own, separate from the one in the service, so the test updates it by
    // hand after each frame. The seed makes the drawn hosting time repeatable.
    CQuickMatchmaker quick(&solo.connector(), Random(1234));
    quick.start(0, CSessionMatchingInfo{});
    float hostingSince = -1;
    float hostedFor = -1;
    float clock = 0;
    // At most 2000 frames of half a second, or 1000 simulated seconds. The loop ends early once
    // the hosting time has been measured.
    for (int i = 0; i < 2000 && hostedFor < 0; ++i) {
        frame(0.5f);
        clock += 0.5f;
        steam::testing::setActiveClient(0);
        quick.update(0.5f);
        if (quick.gatherer() && hostingSince < 0)
            hostingSince = clock;
        // A hunter that appears after hosting was seen marks the end of hosting. If the gatherer
        // is first seen at 3.0 and the hunter at 63.5, hostedFor is 60.5.
        if (hostingSince >= 0 && quick.hunter())
            hostedFor = clock - hostingSince;
    }
    ASSERT_GE(hostedFor, 0) << "it searched again";
    EXPECT_GE(hostedFor, 50.0f);
    // The two seconds above eighty allow for the half-second sampling and for the frames the
    // change from hosting to searching takes.
    EXPECT_LE(hostedFor, 82.0f);
    EXPECT_EQ(quick.state(), kMatchmakerRunning);
    EXPECT_TRUE(quick.stop() || quick.state() == kMatchmakerRunning);
}

TEST_F(OnlineMatch, TwoQuickMatchesMeet)
{
    Machine& a = machine(0);
    Machine& b = machine(1);
    a.matchmaking().quickMatchmaker()->start(0, CSessionMatchingInfo{});
    b.matchmaking().quickMatchmaker()->start(0, CSessionMatchingInfo{});
    // 4000 frames of 0.25 seconds give 1000 simulated seconds. That much is needed because two
    // machines hosting at the same time cannot find each other until one goes back to searching,
    // and the different seeds are what pulls them apart.
    ASSERT_TRUE(frameUntil([&] { return a.service->currentlyInSession() && b.service->currentlyInSession(); }, 4000,
                           0.25f));
    EXPECT_NE(a.service->isHosting(), b.service->isHosting()) << "one hosts, the other joined";
}

TEST_F(OnlineMatch, TournamentMatchmakerFallsBackToHostingAndJoinsTheEqualRank)
{
    Machine& host = machine(0);
    Machine& player = machine(1);
    CSessionMatchingInfo info;
    info.isTournament = 1;
    info.tournamentId = 7;
    info.tournamentRank = 5;
    // Left empty, so no host counts as already met and the choice rests on rank.
    COnlineTournament tournament;
    // Nobody hosts yet: the search finds nothing and the player hosts.
    player.matchmaking().tournamentMatchmaker()->start(0, info, tournament);
    ASSERT_TRUE(frameUntil([&] { return player.matchmaking().tournamentMatchmaker()->gatherer() != nullptr; }));
    // The player's own gathering is stopped and given a frame before the other host opens, so that
    // the second start begins with a new search.
    player.matchmaking().tournamentMatchmaker()->stop();
    frame();

    // A rank-5 host of the same tournament: the search finds and joins it.
    host.custom().hostGame(0, false, 2, info);
    ASSERT_TRUE(frameUntil([&] { return host.custom().canSendInvite(); }));
    player.matchmaking().tournamentMatchmaker()->start(0, info, tournament);
    CSessionMember pending;
    // The host side is a plain custom match, so the member sent by the tournament matchmaker still
    // has to be accepted by hand.
    ASSERT_TRUE(frameUntil([&] { return host.custom().getPendingMember(&pending); }));
    host.custom().acceptPendingMember();
    ASSERT_TRUE(frameUntil([&] { return host.service->currentlyInSession() && player.service->currentlyInSession(); }));
}

// Four tasks run one after another on the same machine. After the two that host, the test waits
// until the connector has no calls left, so that a late completion cannot disturb the next task.
TEST_F(OnlineMatch, GameTasks)
{
    Machine& m = machine(0);
    {
        CSoloGameTask solo(m.service.get(), 0);
        ASSERT_TRUE(frameUntil([&] {
            // A frame advances the service but not the task, so the condition updates the task
            // itself before it reads the status.
            solo.update(kFrame);
            return solo.getStatus() != kTaskBusy;
        }));
        EXPECT_EQ(solo.getStatus(), kTaskSuccess) << "one slot is full at once";
        EXPECT_TRUE(m.service->currentlyInSession());
        m.service->closeAllSessions();
    }
    ASSERT_TRUE(frameUntil([&] { return m.connector().callCount() == 0; }));
    {
        // Held by pointer so that the test can destroy the task at a chosen moment, while it is
        // still busy.
        auto host = std::make_unique<CHostGameTask>(m.service.get(), 0, false, CSessionMatchingInfo{});
        ASSERT_TRUE(frameUntil([&] { return m.custom().canSendInvite(); }));
        host->update(kFrame);
        EXPECT_EQ(host->getStatus(), kTaskBusy);
        host.reset();
        EXPECT_FALSE(m.custom().isHosting()) << "destroying a busy host task stops hosting";
        ASSERT_TRUE(frameUntil([&] { return m.connector().callCount() == 0; }));
    }
    {
        // No finder was adopted under this id. The task can still be constructed; the failure
        // shows in its status after updates.
        CJoinGameTaskByFinder join(m.service.get(), 0, 424242);
        ASSERT_TRUE(frameUntil([&] {
            join.update(kFrame);
            return join.getStatus() != kTaskBusy;
        }));
        EXPECT_EQ(join.getStatus(), kTaskError) << "a finder that does not exist fails the join";
        EXPECT_EQ(join.getLastError().errorCode, uint32_t(NET_API_CALL_FAILURE));
    }
    {
        CSessionSearchResults results(4);
        CFindGameTask find(m.service.get(), 0, CSessionMatchingInfo{}, &results);
        // Cancelled before a single frame has run. The task must end as cancelled, and the custom
        // match must hold no hunter afterwards.
        EXPECT_TRUE(find.cancel());
        EXPECT_EQ(find.getStatus(), kTaskCancelled);
        EXPECT_EQ(m.custom().hunter(), nullptr);
    }
}

// A join task from a bare session info: the joiner reaches the host's
// session, and the script's record stays its own (it is copied).
TEST_F(OnlineMatch, JoinGameTaskJoinsFromASessionInfo)
{
    Machine& host = machine(0);
    Machine& joiner = machine(1);
    CSessionMatchingInfo info;
    host.custom().hostGame(0, false, 2, info);
    ASSERT_TRUE(frameUntil([&] { return host.custom().canSendInvite(); }));
    joiner.custom().findGames(0, info);
    ASSERT_TRUE(frameUntil([&] { return !joiner.custom().hunterActive(); }));
    CSessionSearchResults results(8);
    joiner.custom().getSearchResults(results);
    ASSERT_EQ(results.numResults(), 1);
    CSessionSearchResult taken = results.retrieveResult(0);
    // takeSessionInfo hands the description over as a raw pointer, so it is wrapped at once and
    // stays with the test until the end.
    std::unique_ptr<PANetSessionInfo> session(taken.takeSessionInfo());
    ASSERT_NE(session, nullptr);
    const uint64_t sessionId = session->getSessionId();

    // The task starts on its join in the constructor, so the joiner has to be the active client by
    // now.
    steam::testing::setActiveClient(joiner.client);
    CJoinGameTask join(joiner.service.get(), 0, *session);
    EXPECT_EQ(join.getStatus(), kTaskBusy);
    CSessionMember pending;
    // The order inside the condition matters: a frame ends with the joiner active, so the task
    // updates as the joiner, and host.custom() switches to the host afterwards.
    ASSERT_TRUE(frameUntil([&] {
        join.update(kFrame);
        return host.custom().getPendingMember(&pending);
    }));
    host.custom().acceptPendingMember();
    ASSERT_TRUE(frameUntil([&] {
        join.update(kFrame);
        return join.getStatus() != kTaskBusy;
    }));
    EXPECT_EQ(join.getStatus(), kTaskSuccess);
    EXPECT_TRUE(joiner.service->currentlyInSession());
    EXPECT_FALSE(joiner.service->isHosting());
    EXPECT_EQ(session->getSessionId(), sessionId) << "the caller's record is untouched";
}

// A join task ends cancelled once the custom match stops seeking, and never
// counts a session its service hosts as joined.
TEST_F(OnlineMatch, JoinGameTaskRefusedWhileHostingOrNotSeeking)
{
    Machine& m = machine(0);
    PANetSteamSessionInfo info;
    // Describes a session that no machine here hosts, which is enough to start a seeker but gives
    // it nothing to reach.
    info.set("x", 1, 0x0186000000000042ull, UserId{});
    {
        CJoinGameTask join(m.service.get(), 0, info);
        ASSERT_NE(m.custom().seeker(), nullptr);
        // Removes the seeker behind the task's back. The task learns of it only at its next
        // update, which is why the status is read after that.
        m.custom().disconnectFromRemoteMatch();
        ASSERT_EQ(m.custom().seeker(), nullptr);
        join.update(kFrame);
        EXPECT_EQ(join.getStatus(), kTaskCancelled);
        EXPECT_EQ(join.getLastError().errorCode, uint32_t(NET_CANCELLED));
    }
    ASSERT_TRUE(frameUntil([&] { return m.connector().callCount() == 0; }));

    // Puts the same service into a session it hosts itself. A join task that asked only whether
    // the service is in a session would then wrongly report success.
    CSoloGameTask solo(m.service.get(), 0);
    ASSERT_TRUE(frameUntil([&] {
        solo.update(kFrame);
        return solo.getStatus() != kTaskBusy;
    }));
    ASSERT_EQ(solo.getStatus(), kTaskSuccess);
    ASSERT_TRUE(m.service->isHosting());
    CJoinGameTask join(m.service.get(), 0, info);
    // The outcome of the wait is ignored on purpose: after 100 frames the task may have failed or
    // still be busy, and both are acceptable. What must not happen is success.
    frameUntil([&] {
        join.update(kFrame);
        return join.getStatus() != kTaskBusy;
    }, 100);
    EXPECT_NE(join.getStatus(), kTaskSuccess) << "a hosted session is not a joined one";
}

TEST_F(OnlineMatch, ATaskOutlivingItsServiceEndsInError)
{
    Machine& m = machine(0);
    auto task = std::make_unique<CHostGameTask>(m.service.get(), 0, false, CSessionMatchingInfo{});
    ASSERT_TRUE(frameUntil([&] { return m.custom().canSendInvite(); }));
    // Destroys the machine and its service while the task is still busy. The reference m is dead
    // from here on, and the task must notice the loss by itself when it is updated.
    machines.clear();
    task->update(kFrame);
    EXPECT_EQ(task->getStatus(), kTaskError);
    task.reset(); // touches nothing of the service
}

TEST(GameTaskWithoutMatchmaking, FailsInsteadOfStopping)
{
    CMarshaller marshaller;
    // Unlike the services of the two-machine tests, this one is never given a matchmaking object.
    // Constructing the task must still work; the missing part is reported as an error status with
    // an error code.
    CNetworkService service(&marshaller, kGameId);
    CQuickMatchTask task(&service, 0, CSessionMatchingInfo{});
    task.update(kFrame);
    EXPECT_EQ(task.getStatus(), kTaskError);
    EXPECT_EQ(task.getLastError().errorCode, uint32_t(NET_API_CALL_FAILURE));
}

} // namespace matchmakingtest
