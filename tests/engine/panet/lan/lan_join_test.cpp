// The LAN join task against a hand-driven host socket: it repeats its
// request every 2.5 s of update time and gives up at 20 s, takes only its
// host's answers, maps each JoinReject reason to its error and makes the
// client session from a JoinAccept; and against a real host session, which
// answers an address it rejected within 5 s with a JoinReject again.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/lan/PANetSocketJoinRequest.h"
#include "engine/panet/lan/paLanSessions.h"
#include "tests/engine/panet/lan/lan_join_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The joining task and createLanHost are both given this id, so the two ends name the same game.
constexpr uint32_t kLanJoinGameId = 747474;
// One simulated frame. The timing tolerances below are multiples of it, because a task can act
// only when it is updated.
constexpr float kLanJoinFrame = 1.0f / 60.0f;

// Stands in for what a search would have found: a description and the host's address. The
// description differs from the one the accept packets carry, so a test can tell which of the two a
// session ended up with.
PANetSocketSessionInfo lanJoinResult(const PANetSocketAddress& host)
{
    PANetSocketSessionInfo info;
    const char description[] = "found match";
    info.setDescription(description, sizeof(description));
    info.setHost(host, UserId());
    return info;
}

class LanJoin : public lanjointest::LanPortsTest {
protected:
    // The base runs first because it claims the port offset, which has to be in place before the
    // fixed host port is bound. The result is then filled from the address the socket really has,
    // so a join is aimed at this host.
    void SetUp() override
    {
        lanjointest::LanPortsTest::SetUp();
        ASSERT_TRUE(host.open(lanjointest::lanJoinFirstAddress(), paLan::kHostPort));
        result.assign(lanJoinResult(host.address()));
    }

    // Passing null for found is allowed and is how the failing start is tested. The size includes
    // the terminating zero, so the receiving side can compare the member data as a C string. User
    // 3 is looked for again in the request.
    std::unique_ptr<PANetSocketJoinRequest> startJoin(const PANetSessionInfo* found)
    {
        auto task = std::make_unique<PANetSocketJoinRequest>(&pools.sessionPool, pools.lan.pools());
        const char member[] = "joiner";
        task->start(found, member, sizeof(member), kLanJoinGameId, UserId::forLocalUser(3, false));
        return task;
    }

    // A join whose first request the host has heard; the joiner's address
    // through joiner (a test failure when the request never came).
    std::unique_ptr<PANetSocketJoinRequest> startHeard(PANetSocketAddress* joiner)
    {
        // The first request goes out in the first update, not in start, so one update with no time
        // passing is enough to send it and leaves the 2.5 s and 20 s clocks at zero.
        auto task = startJoin(&result);
        task->update(0.0f);
        std::vector<uint8_t> bytes;
        // EXPECT rather than ASSERT, since a function that returns a value cannot use the fatal
        // form. The receive also fills in joiner, the address later answers must be sent to.
        EXPECT_TRUE(host.receive(&bytes, joiner)) << "the request never reached the host";
        return task;
    }
    // The host's answer, then updates until the task leaves busy.
    bool answer(PANetSocketJoinRequest& task, const PANetSocketAddress& joiner, const std::vector<uint8_t>& bytes)
    {
        // The send returns before the task has read anything, hence the polling in settle. False
        // means the task was still busy at the deadline.
        host.send(joiner, bytes.data(), int32_t(bytes.size()));
        return settle(task);
    }

    // Updates with no time passing until the task leaves busy.
    static bool settle(PANetSocketJoinRequest& task)
    {
        // Zero time per update keeps the wait from bringing on a repeated request or the 20 s
        // timeout, so a change of state comes from a datagram and not from the clock.
        return tvtest::waitUntil([&] {
            task.update(0.0f);
            return task.getStatus() != kTaskBusy;
        });
    }

    // Tasks point into these pools. They are locals of the test bodies, so they are destroyed
    // before the fixture's members are.
    lanjointest::LanJoinPools pools;
    lanjointest::LanFakePeer host;
    PANetSocketSessionInfo result;
};

// The host socket is open but does not answer. Time is simulated through update, so the 20 seconds
// pass in a moment of real time.
TEST_F(LanJoin, RepeatsItsRequestEveryTwoAndAHalfSecondsAndGivesUpAtTwenty)
{
    auto task = startJoin(&result);
    ASSERT_EQ(task->getStatus(), kTaskBusy);
    std::vector<double> sentAt;
    double now = 0.0;
    uint32_t sent = 0;
    // 1300 frames are about 21.7 s, a little past the 20 s limit. A task that failed to give up
    // would leave the loop still busy and fail the next assertion instead of hanging the test.
    for (int32_t frame = 0; frame < 1300 && task->getStatus() == kTaskBusy; ++frame) {
        task->update(kLanJoinFrame);
        now += double(kLanJoinFrame);
        // A send shows as a change in the socket's counter. The time is noted after the frame was
        // added, so a request sent in the very first update is recorded at 1/60 s and not at 0.
        if (task->socket().sentCount != sent) {
            sent = task->socket().sentCount;
            sentAt.push_back(now);
        }
    }
    ASSERT_EQ(task->getStatus(), kTaskError);
    EXPECT_EQ(task->getLastError().errorCode, uint32_t(NET_CONNECT_TIMEOUT));
    EXPECT_NEAR(now, 20.0, 2.0 * double(kLanJoinFrame));
    // At once, then every 2.5 s (and the frame that notices): 0, 2.5, ... 17.5.
    ASSERT_EQ(sentAt.size(), 8u);
    EXPECT_NEAR(sentAt[0], double(kLanJoinFrame), 1e-6);
    // 2.5 s is 150 frames. The slack of two and a half frames covers the frame in which the task
    // notices that the interval is over and the rounding of the summed frame times.
    for (size_t i = 1; i < sentAt.size(); ++i)
        EXPECT_NEAR(sentAt[i] - sentAt[i - 1], 2.5, 2.5 * double(kLanJoinFrame)) << "request " << i;
    // A failed join leaves neither a session nor a member id behind.
    EXPECT_EQ(task->getResult(), nullptr);
    EXPECT_EQ(task->memberId(), PANetSocketJoinRequest::kNoMemberId);

    // All eight reached the host from port 1001, as the joiner's own record says.
    for (int32_t i = 0; i < 8; ++i) {
        // The requests have been queuing in the host's socket during the simulated 20 s and are
        // taken out only now, so the sender's count is checked against what really arrived.
        std::vector<uint8_t> bytes;
        PANetSocketAddress from;
        ASSERT_TRUE(host.receive(&bytes, &from)) << "request " << i;
        paLanJoinRequest request;
        ASSERT_TRUE(readLanJoinRequest(bytes.data(), int32_t(bytes.size()), &request));
        EXPECT_EQ(request.version, paLan::kProtocolVersion);
        EXPECT_EQ(request.gameId, kLanJoinGameId);
        EXPECT_STREQ(reinterpret_cast<const char*>(request.memberData), "joiner");
        EXPECT_TRUE(request.userId.isValid());
        EXPECT_EQ(request.userId.platformId(), 3u);
        // Host and joiner share one IP address here and differ by port alone. The expected port is
        // the plain constant, with no offset added.
        EXPECT_EQ(from.port, paLan::kClientPort);
        EXPECT_EQ(from.address, lanjointest::lanJoinFirstAddress());
    }
}

// Each update is 0.5 s, so requests are about five updates apart. The third goes out after roughly
// 5.5 s, well inside the 20 s limit.
TEST_F(LanJoin, AcceptAfterRepeatedRequestsMakesTheClientSession)
{
    auto task = startJoin(&result);
    // The host stays silent for two requests and accepts the third.
    int32_t requests = 0;
    PANetSocketAddress joiner;
    while (requests < 3) {
        // Comparing the counter before and after tells whether this update sent a request. Without
        // that, receive would wait for its whole deadline on each update that sent nothing.
        const uint32_t before = task->socket().sentCount;
        task->update(0.5f);
        // This also bounds the loop: a task that stopped asking would reach its timeout, leave
        // busy and end the test here.
        ASSERT_EQ(task->getStatus(), kTaskBusy);
        if (task->socket().sentCount == before)
            continue;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(host.receive(&bytes, &joiner));
        ++requests;
    }
    // The three texts in play all differ: "host data" must end up with member 0, "the match" in
    // the session info, and "joiner" from the task's own start with member 1.
    ASSERT_TRUE(answer(*task, joiner, lanjointest::lanJoinAcceptBytes(1, "host data", "the match")));
    ASSERT_EQ(task->getStatus(), kTaskSuccess);
    EXPECT_EQ(task->memberId(), 1);

    // This call hands the session to the test, which must give it back with destroyPooledSession.
    // The checks on a second call and on the task's socket depend on it having come first.
    PANetSession* session = task->getResult();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(task->getResult(), nullptr) << "the session is handed over once";
    EXPECT_FALSE(task->socket().IsValid()) << "the session took the socket over";
    EXPECT_EQ(session->getRole(), PANetSession::kRoleClient);
    // The session's own id is the one the host gave in the accept, the same number the task
    // reports as memberId.
    EXPECT_EQ(session->getLocalDeviceId(), 1);
    EXPECT_TRUE(session->isMember(0));
    EXPECT_TRUE(session->isMember(1));
    EXPECT_STREQ(reinterpret_cast<const char*>(session->getMember(0)->getData()), "host data");
    // The id lanJoinAcceptBytes puts into each accept it builds.
    EXPECT_EQ(session->getMember(0)->getUserId().platformId(), 0x1234u);
    EXPECT_STREQ(reinterpret_cast<const char*>(session->getMember(1)->getData()), "joiner");
    // The description from the accept is the one kept, not "found match" from the search result.
    EXPECT_STREQ(reinterpret_cast<const char*>(session->getSessionInfo()->getData()), "the match");
    // The session id is the host's IPv4 address widened to 64 bits; the port has no part in it.
    EXPECT_EQ(session->getSessionId(), uint64_t(lanjointest::lanJoinFirstAddress()));
    // The block must go back to the pool it was taken from, and before the fixture releases that
    // pool.
    destroyPooledSession(session, &pools.sessionPool);
}

TEST_F(LanJoin, TakesOnlyItsHostsAnswers)
{
    PANetSocketAddress joiner;
    auto task = startHeard(&joiner);

    // Each stray answer is read (the receive counter moves on) and changes nothing.
    lanjointest::LanFakePeer stranger;
    // Port 0 lets the system pick a free port. The address differs from the host's as well.
    ASSERT_TRUE(stranger.open(lantest::lanTestIp(127, 0, 0, 3), 0));
    // Each stray has one thing wrong. The first carries the usable id 1 but comes from the
    // stranger; the other two come from the real host with ids 0 and 200. A failure therefore
    // points at a single check.
    const std::vector<uint8_t> strays[] = {
        lanjointest::lanJoinAcceptBytes(1, "stranger", "not the host"), // another address
        lanjointest::lanJoinAcceptBytes(0, "host", "id of the host"),   // ids other than a client's
        lanjointest::lanJoinAcceptBytes(200, "host", "id out of range"),
    };
    // The number of datagrams the task's socket should have received so far, raised by one for
    // each stray.
    uint32_t read = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (i == 0)
            stranger.send(joiner, strays[i].data(), int32_t(strays[i].size()));
        else
            host.send(joiner, strays[i].data(), int32_t(strays[i].size()));
        ++read;
        // Waiting for the counter makes the busy check below mean something: it runs once the
        // stray has been read, not while it is still on its way.
        ASSERT_TRUE(tvtest::waitUntil([&] {
            task->update(0.0f);
            return task->socket().receivedCount == read;
        })) << "stray " << i;
        EXPECT_EQ(task->getStatus(), kTaskBusy) << "stray " << i;
    }
    // A proper accept still works afterwards, so the strays neither ended the join nor spoiled its
    // state.
    ASSERT_TRUE(answer(*task, joiner, lanjointest::lanJoinAcceptBytes(1, "host", "the match")));
    EXPECT_EQ(task->getStatus(), kTaskSuccess);
}

// The reason as sent on the wire and the error code the task must report for it.
struct LanJoinRejectRow {
    uint32_t reason;
    uint32_t error;
};

class LanJoinRejects : public LanJoin, public ::testing::WithParamInterface<LanJoinRejectRow> {};

TEST_P(LanJoinRejects, ReasonMapsToItsError)
{
    PANetSocketAddress joiner;
    auto task = startHeard(&joiner);
    ASSERT_TRUE(answer(*task, joiner, lanjointest::lanJoinRejectBytes(GetParam().reason)));
    EXPECT_EQ(task->getStatus(), kTaskError);
    EXPECT_EQ(task->getLastError().errorCode, GetParam().error);
    // The raw reason is kept beside the error. It is needed to tell 0, 2 and 3 apart, because they
    // share one error code.
    EXPECT_EQ(task->rejectReason(), int32_t(GetParam().reason));
    EXPECT_EQ(task->getResult(), nullptr);
}

// Reasons 1 and 4 have errors of their own; 2, 3 and 0 all become NET_JOIN_REJECTED_NOT_JOINABLE.
INSTANTIATE_TEST_SUITE_P(LanJoin, LanJoinRejects,
                         ::testing::Values(LanJoinRejectRow{1, NET_JOIN_REJECTED_SESSION_FULL},
                                           LanJoinRejectRow{4, NET_JOIN_REJECTED_NAT_MISMATCH},
                                           LanJoinRejectRow{2, NET_JOIN_REJECTED_NOT_JOINABLE},
                                           LanJoinRejectRow{3, NET_JOIN_REJECTED_NOT_JOINABLE},
                                           LanJoinRejectRow{0, NET_JOIN_REJECTED_NOT_JOINABLE}));

TEST_F(LanJoin, WithoutALanResultFailsAndCancelStops)
{
    // Without a search result the task fails inside start, so the error is there before any
    // update.
    auto missing = startJoin(nullptr);
    EXPECT_EQ(missing->getStatus(), kTaskError);
    EXPECT_EQ(missing->getLastError().errorCode, uint32_t(NET_INTERNAL_ERROR));

    auto task = startJoin(&result);
    ASSERT_TRUE(task->socket().IsValid());
    // Cancelling closes the socket at once and ends in idle, not in error. The later update of a
    // whole second shows that a cancelled task does not start asking again.
    EXPECT_TRUE(task->cancel());
    EXPECT_EQ(task->getStatus(), kTaskIdle);
    EXPECT_FALSE(task->socket().IsValid());
    task->update(1.0f);
    EXPECT_EQ(task->getStatus(), kTaskIdle);
    EXPECT_EQ(task->getResult(), nullptr);
}

TEST_F(LanJoin, NoSessionBlockFailsWithNoMemory)
{
    // LanJoinPools holds a single session block. Taking it here leaves none for the join.
    void* taken = pools.sessionPool.take();
    PANetSocketAddress joiner;
    auto task = startHeard(&joiner);
    ASSERT_TRUE(answer(*task, joiner, lanjointest::lanJoinAcceptBytes(1, "host", "the match")));
    // The accept itself succeeds. The shortage shows only in getResult, which returns null and
    // sets NET_NO_MEMORY, so a caller has to check the result even after kTaskSuccess.
    ASSERT_EQ(task->getStatus(), kTaskSuccess);
    EXPECT_EQ(task->getResult(), nullptr);
    EXPECT_EQ(task->getLastError().errorCode, uint32_t(NET_NO_MEMORY));
    // Returned by hand, since the test took it from the pool directly and no session owns it.
    pools.sessionPool.give(taken);
}

// A real host: the one that rejected an address answers it at once for 5 s
// of its own time, with its current reason, and lists it as pending after.
class LanJoinHost : public lanjointest::LanPortsTest {
protected:
    // Builds a real host and keeps a copy of its session info, so joins can be aimed at it without
    // a search. The element size must be set before init, which lays out the blocks. Two blocks
    // leave one free beside the host's.
    void SetUp() override
    {
        lanjointest::LanPortsTest::SetUp();
        hostPools.init(16, 64, 4);
        sessionPool.elementSize = PANetSession::kPoolBlockBytes;
        sessionPool.init(2, "LanJoinHostSessions");
        const char description[] = "hosted";
        const char member[] = "host member";
        std::unique_ptr<PANetSessionTask> create(createLanHost(description, sizeof(description), member,
                                                               sizeof(member), kLanJoinGameId, &sessionPool,
                                                               hostPools.pools()));
        ASSERT_NE(create, nullptr);
        // One update with no time passing is enough to finish the creation.
        create->update(0.0f);
        ASSERT_EQ(create->getStatus(), kTaskSuccess);
        session = create->getResult();
        ASSERT_NE(session, nullptr);
        found.assign(*static_cast<PANetSocketSessionInfo*>(session->getSessionInfo()));
    }
    void TearDown() override
    {
        // The session lives in a block of sessionPool, so it is destroyed before the pool is
        // released. It is null when SetUp stopped early.
        if (session)
            destroyPooledSession(session, &sessionPool);
        sessionPool.release();
    }

    // joinPools must have been initialised by the test first; SetUp prepares only the host's
    // pools.
    std::unique_ptr<PANetSocketJoinRequest> startJoin()
    {
        auto task = std::make_unique<PANetSocketJoinRequest>(&sessionPool, joinPools.pools());
        const char member[] = "joiner";
        task->start(&found, member, sizeof(member), kLanJoinGameId, UserId::forLocalUser(0, false));
        return task;
    }

    // Runs both ends (no time passing) until the host lists a pending member
    // or the task ends.
    bool runUntilPendingOrDone(PANetSocketJoinRequest& task)
    {
        // Neither clock moves here, so the host's 5 s window advances only through the explicit
        // updates in the test. Either outcome ends the wait, and the caller must check which one
        // it got.
        return tvtest::waitUntil([&] {
            task.update(0.0f);
            session->update(0.0f);
            return session->getPendingMember() != nullptr || task.getStatus() != kTaskBusy;
        });
    }

    paLanPoolSet hostPools;
    paLanPoolSet joinPools;
    PFreeList sessionPool;
    PANetSession* session = nullptr;
    PANetSocketSessionInfo found;
};

// On the host's clock: the rejection is at 0, the second try at 4.9 s is refused, and the third at
// 5.1 s is listed. That third try comes 0.2 s after the second refusal, so being refused again
// does not restart the window.
TEST_F(LanJoinHost, ARejectedAddressAskingAgainWithinFiveSecondsIsRejectedAgain)
{
    joinPools.init(16, 64, 4);
    EXPECT_TRUE(found.hostAddress().port == paLan::kHostPort);
    {
        // The inner scope destroys this task before the next one starts, which frees the client
        // port so that the second join asks from the same address.
        auto first = startJoin();
        ASSERT_TRUE(runUntilPendingOrDone(*first));
        PANetSessionMemberInfo* pending = session->getPendingMember();
        ASSERT_NE(pending, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(pending->getData()), "joiner");
        session->rejectPendingMember(pending, 1);
        // The rejection has taken the member off the pending list, so this second wait runs until
        // the task has read the reject and ended.
        ASSERT_TRUE(runUntilPendingOrDone(*first));
        EXPECT_EQ(first->getLastError().errorCode, uint32_t(NET_JOIN_REJECTED_SESSION_FULL));
    }
    {
        // The same address (port 1001 again): refused at once with the host's
        // current reason (0), never listed.
        session->update(4.9f);
        auto second = startJoin();
        ASSERT_TRUE(runUntilPendingOrDone(*second));
        EXPECT_EQ(session->getPendingMember(), nullptr);
        EXPECT_EQ(second->getLastError().errorCode, uint32_t(NET_JOIN_REJECTED_NOT_JOINABLE));
        // The first task was given reason 1. This one gets 0, so the host does not repeat the
        // reason of the earlier rejection.
        EXPECT_EQ(second->rejectReason(), 0);
    }
    // 4.9 s and 0.2 s make 5.1 s since the rejection, just past the window.
    session->update(0.2f);
    auto third = startJoin();
    ASSERT_TRUE(runUntilPendingOrDone(*third));
    EXPECT_NE(session->getPendingMember(), nullptr);
    // Listed but not yet decided on: the joiner stays busy until the host accepts or rejects it.
    EXPECT_EQ(third->getStatus(), kTaskBusy);
}

// A creation task given up before it hands its session over takes the
// session with it: the pool block comes back and the hosts' port is free.
using LanCreateHost = lanjointest::LanPortsTest;

TEST_F(LanCreateHost, ATaskDroppedBeforeHandingOverReleasesItsSession)
{
    paLanPoolSet hostPools;
    hostPools.init(16, 64, 4);
    PFreeList sessionPool;
    sessionPool.elementSize = PANetSession::kPoolBlockBytes;
    sessionPool.init(2, "LanCreateHostSessions");
    const char description[] = "hosted";
    const char member[] = "host member";
    // Each task is dropped at the end of its round without an update. A port still held would make
    // the next creation fail, and a block lost per round would empty the pool of two by the third.
    for (int32_t round = 0; round < 3; ++round) {
        std::unique_ptr<PANetSessionTask> create(createLanHost(description, sizeof(description), member,
                                                               sizeof(member), kLanJoinGameId, &sessionPool,
                                                               hostPools.pools()));
        ASSERT_NE(create, nullptr);
        EXPECT_EQ(create->getStatus(), kTaskBusy) << "round " << round << ": "
                                                  << create->getLastError().errorCode;
    }
    // Both blocks can be taken only if no dropped task kept one.
    void* a = sessionPool.take();
    void* b = sessionPool.take();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    for (void* block : {a, b})
        if (block)
            sessionPool.give(block);
    sessionPool.release();
}

} // namespace
