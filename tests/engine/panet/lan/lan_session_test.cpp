// The LAN session: reliability, ordering, rate control, admission, time-outs
// and events, with time driven through update's seconds. Sockets are real,
// bound to ephemeral ports on the policy's loopback addresses; a "fake"
// client is a socket bound there that nobody reads (a datagram to a port
// where nothing is bound is refused, which drops the member).
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/lan/CLanSessionCreateTask.h"
#include "tests/engine/panet/lan/lan_session_fixture.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace lantest {
namespace {

// Recipient lists of one member id: the client is member 1 and the host member 0.
const int32_t kLanToClient[1] = {1};
const int32_t kLanToHost[1] = {0};

// The tests come in two kinds. Those with one session inject datagrams through receiveDatagram and
// look inside with the test peer; those with two call makePair and let pump move real datagrams
// between them.
class LanSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the first bind, so that the sockets opened here and later in the test all
        // come under the loopback mode.
        plat::net::testing::setMode(plat::net::NetMode::Loopback);
        // GoogleTest builds a new fixture object for each test, so the inUse counts checked later
        // reflect that test alone.
        pools.init();
        fakeClient = bindSilent(silentClient, lanTestIp(127, 0, 0, 4));
        fakeClientB = bindSilent(silentClientB, lanTestIp(127, 0, 0, 5));
    }

    // A socket on an ephemeral port of the address that hears and never
    // answers; its address.
    static PANetSocketAddress bindSilent(PANetSocket& socket, uint32_t address)
    {
        PANetSocketAddress local;
        // An EXPECT rather than an ASSERT, since an ASSERT returns without a value and cannot
        // stand in a function that returns one. After a failure the test still runs on with
        // whatever address it has.
        EXPECT_TRUE(socket.Initialise(false, address, 0, false, false) && socket.GetLocalAddress(&local));
        return local;
    }

    // A host with member 1 at the fake client's address, set up directly
    // (no announcement queued), and a listener.
    std::unique_ptr<PANetSocketSession> hostWithFakeClient()
    {
        auto made = lanMakeHost(pools, lanTestIp(127, 0, 0, 2));
        if (made) {
            // Going round the join exchange means the listener never hears "joined 1" and no
            // sequence number to member 1 is used up. Tests rely on both: they compare the heard
            // list exactly and acknowledge the first message as sequence 0.
            PANetSocketSessionTestPeer(*made).addMember(1, fakeClient);
            made->addListener(&hostListener);
        }
        return made;
    }

    // The recipient count is fixed at 1, so `to` must point at one id at least. The text goes out
    // without a terminating zero.
    static bool send(PANetSession& session, const std::string& text, int32_t delivery, const int32_t* to)
    {
        return session.sendToMembers(text.data(), int32_t(text.size()), to, 1, delivery);
    }

    // Keeps the order of delivery and drops sender and reliability, so a test that cares about
    // those looks at the messages themselves.
    static std::vector<std::string> texts(const std::vector<LanReceived>& messages)
    {
        std::vector<std::string> out;
        for (const LanReceived& m : messages)
            out.emplace_back(m.bytes.begin(), m.bytes.end());
        return out;
    }

    // Two sessions on real loopback sockets: a host at 127.0.0.2 and a
    // client at 127.0.0.3 that it admitted.
    void makePair()
    {
        // The host comes first because the client needs its address, and the port in it is not
        // known until the host is bound.
        host = lanMakeHost(pools, lanTestIp(127, 0, 0, 2));
        ASSERT_TRUE(host);
        client = lanMakeClient(pools, lanTestIp(127, 0, 0, 3), lanLocalAddress(*host));
        ASSERT_TRUE(client);
        // Both listeners are in place before the join is accepted, otherwise the events it causes
        // could go by unheard.
        host->addListener(&hostListener);
        client->addListener(&clientListener);
        lanFeedJoinRequest(*host, lanLocalAddress(*client));
        // The client was built as member 1, so any other id from the host would leave the two
        // sides in disagreement. A failed ASSERT leaves this method but not the test, which is why
        // callers check HasFatalFailure afterwards.
        ASSERT_EQ(host->acceptPendingMember(host->getPendingMember()), 1);
    }

    // Steps both sessions by dt until done() or the step or time bound.
    template <class Done>
    bool pump(float dt, int32_t maxSteps, Done done)
    {
        // Two separate clocks: dt is the time the sessions are told has passed, the deadline is
        // real time. Nothing sleeps here, so 200 steps of 0.02 s cover 4 s of session time as fast
        // as the machine can run them.
        LanDeadline deadline(60);
        for (int32_t step = 0; step < maxSteps && !deadline.passed(); ++step) {
            host->update(dt);
            client->update(dt);
            // Draining is more than collecting. Internal messages such as joins and data updates
            // are consumed by receive, so without it they would stay in the queue and their events
            // would not come about.
            for (LanReceived& m : lanDrain(*host))
                atHost.push_back(std::move(m));
            for (LanReceived& m : lanDrain(*client))
                atClient.push_back(std::move(m));
            // Called once after each full step, with the new messages already in atHost and
            // atClient. A test may do work in here too, as the loss test does when it tops up its
            // send queue.
            if (done())
                return true;
        }
        return false;
    }

    PANetSocket silentClient;
    PANetSocket silentClientB;
    PANetSocketAddress fakeClient;
    PANetSocketAddress fakeClientB;
    // The pools and the listeners are declared ahead of the two sessions, and members are
    // destroyed in reverse order. The sessions therefore go first, while the pools they draw from
    // and the listeners their destruction calls still exist.
    paLanPoolSet pools;
    LanTestListener hostListener;
    LanTestListener clientListener;
    std::unique_ptr<PANetSocketSession> host;
    std::unique_ptr<PANetSocketSession> client;
    std::vector<LanReceived> atHost;
    std::vector<LanReceived> atClient;
};

// Waits (bounded) for a datagram on a raw socket and reads it.
std::vector<uint8_t> lanAwaitDatagram(PANetSocket& socket)
{
    // Waits up to 10 s of real time. An empty result stands for both a time-out and a failed read,
    // and the loop in JoinRequestAnswers uses it to stop.
    pollfd entry{socket.handle(), POLLIN, 0};
    if (poll(&entry, 1, 10000) != 1)
        return {};
    uint8_t buffer[paLan::kMaxDatagram];
    PANetSocketAddress from;
    uint32_t size = 0;
    if (!socket.ReceiveFrom(buffer, sizeof(buffer), &from, &size))
        return {};
    return std::vector<uint8_t>(buffer, buffer + size);
}

TEST_F(LanSession, ReliableSequencesOldAheadAndRepeated)
{
    auto single = hostWithFakeClient();
    ASSERT_TRUE(single);
    PANetSocketSessionTestPeer peer(*single);
    // One ahead of the expected 0: queued and acknowledged, not delivered.
    single->receiveDatagram(LanDatagramBuilder().reliable(kLanPacketReliable, 1, 1, "b").bytes.data(), 13,
                            fakeClient);
    // 40,000 behind: acknowledged, never delivered.
    const uint16_t farBehind = uint16_t(0 - 40000);
    // In 16 bits, minus 40,000 wraps to 25,536. Counted from the expected 0 that is ahead rather
    // than behind, so the record is queued, and the queue count of 2 below includes it.
    single->receiveDatagram(LanDatagramBuilder().reliable(kLanPacketReliable, 1, farBehind, "x").bytes.data(), 11,
                            fakeClient);
    // Neither record is the expected 0, so the first receive answers false with the count
    // unchanged and the drain stops there.
    EXPECT_TRUE(lanDrain(*single).empty());
    EXPECT_EQ(peer.receiveQueueCount(), 2);
    // The missing one arrives: both in order.
    auto zero = LanDatagramBuilder().reliable(kLanPacketReliable, 1, 0, "a").bytes;
    single->receiveDatagram(zero.data(), int32_t(zero.size()), fakeClient);
    const std::vector<LanReceived> got = lanDrain(*single);
    EXPECT_EQ(texts(got), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].from, 1);
    EXPECT_TRUE(got[0].reliable);
    // Delivering 0 made 1 deliverable as well, so one arrival moved the expected number on by two.
    EXPECT_EQ(peer.nextExpected(1), 2);
    // Sequence 1 again is old now: acknowledged again, not queued.
    auto again = LanDatagramBuilder().reliable(kLanPacketReliable, 1, 1, "b").bytes;
    single->receiveDatagram(again.data(), int32_t(again.size()), fakeClient);
    EXPECT_EQ(peer.receiveQueueCount(), 1) << "only the one far ahead waits";
    // No update has run, so the acknowledgements are still queued, in the order the packets came.
    // The old sequence 1 is acknowledged a second time: a sender that repeats a packet may have
    // missed the first answer, and silence would make it repeat for ever.
    EXPECT_EQ(lanDescribe(peer.queuedDatagrams(1)),
              (std::vector<std::string>{"ack 1", "ack " + std::to_string(farBehind), "ack 0", "ack 1"}));
}

TEST_F(LanSession, OnArrivalMessagesDoNotWaitForMissingOnes)
{
    auto single = hostWithFakeClient();
    ASSERT_TRUE(single);
    // Both kinds of reliable message draw on the same sequence numbers. Here 1 may be delivered at
    // once although 0 is missing, while 2 has to wait for it.
    auto datagram = LanDatagramBuilder()
                        .reliable(kLanPacketReliableUnsequenced, 1, 1, "on arrival")
                        .reliable(kLanPacketReliable, 1, 2, "in order")
                        .reliable(kLanPacketReliable, 1, 2, "in order") // a repeat: kept once
                        .bytes;
    single->receiveDatagram(datagram.data(), int32_t(datagram.size()), fakeClient);
    EXPECT_EQ(texts(lanDrain(*single)), (std::vector<std::string>{"on arrival"}));
    auto zero = LanDatagramBuilder().reliable(kLanPacketReliable, 1, 0, "first").bytes;
    single->receiveDatagram(zero.data(), int32_t(zero.size()), fakeClient);
    EXPECT_EQ(texts(lanDrain(*single)), (std::vector<std::string>{"first", "in order"}));
    // Sequence 1 was handed over early but still counts as received: after 0 the session steps
    // over it to 2, and then expects 3. If it were forgotten, 2 would wait for ever.
    EXPECT_EQ(PANetSocketSessionTestPeer(*single).nextExpected(1), 3);
    EXPECT_EQ(PANetSocketSessionTestPeer(*single).receiveQueueCount(), 0);
}

TEST_F(LanSession, UnreliableMessagesNewestFirst)
{
    auto single = hostWithFakeClient();
    ASSERT_TRUE(single);
    // Each text arrives in a datagram of its own, and both are queued before the first receive.
    // With a drain in between there would be no order to see.
    for (const char* text : {"older", "newer"}) {
        auto datagram = LanDatagramBuilder().unreliable(1, text).bytes;
        single->receiveDatagram(datagram.data(), int32_t(datagram.size()), fakeClient);
    }
    const std::vector<LanReceived> got = lanDrain(*single);
    EXPECT_EQ(texts(got), (std::vector<std::string>{"newer", "older"}));
    EXPECT_FALSE(got[0].reliable);
    EXPECT_TRUE(PANetSocketSessionTestPeer(*single).queuedDatagrams(1).empty()) << "unreliable messages get no ack";
}

TEST_F(LanSession, PacketsFromStrangersAreIgnored)
{
    auto single = hostWithFakeClient();
    ASSERT_TRUE(single);
    // The packets name member 1, a real member, as their sender. The address they come from is
    // what counts: fakeClientB belongs to no member, so nothing is delivered and no
    // acknowledgement is queued.
    auto datagram = LanDatagramBuilder().reliable(kLanPacketReliable, 1, 0, "who").unreliable(1, "me").bytes;
    single->receiveDatagram(datagram.data(), int32_t(datagram.size()), fakeClientB);
    EXPECT_TRUE(lanDrain(*single).empty());
    EXPECT_TRUE(PANetSocketSessionTestPeer(*single).queuedDatagrams(1).empty());
}

// The rate moves by the loss and acknowledgement rules.
TEST_F(LanSession, RateControl)
{
    struct Row {
        uint32_t start;
        const char* action; // "timeout", "timeout twice", "ack"
        uint32_t expected;
    };
    // The time-out rows fit a loss of half of what lies above 6000, limited to 1000: 7000 loses
    // 500, 16000 loses 1000 instead of 5000, and 6001 loses nothing because half of 1 rounds down
    // to 0. An acknowledgement adds 400 at 16000 and 1 at 6000, and the rise from 31990 stops at
    // 32000.
    const Row rows[] = {
        {6000, "timeout", 6000},  {16000, "timeout", 15000},       {16000, "timeout twice", 15000},
        {16000, "ack", 16400},    {31990, "ack", 32000},           {6000, "ack", 6001},
        {6001, "timeout", 6001},  {7000, "timeout", 6500},
    };
    for (const Row& row : rows) {
        auto single = hostWithFakeClient();
        ASSERT_TRUE(single);
        PANetSocketSessionTestPeer peer(*single);
        // The rate is forced before the message is queued, so the row's one record is sent and
        // judged entirely under it.
        peer.setRate(row.start);
        ASSERT_TRUE(send(*single, "x", kLanReliableOrdered, kLanToClient));
        single->update(0.0f); // first send; resend after 0.6 s
        // Sending alone leaves the rate as it was; it moves when the fate of the record is known.
        EXPECT_EQ(peer.rate(), row.start) << row.action;
        const std::string action = row.action;
        if (action == "ack") {
            auto ack = LanDatagramBuilder().ack(0).bytes;
            single->receiveDatagram(ack.data(), int32_t(ack.size()), fakeClient);
            EXPECT_EQ(peer.sendQueueCount(), 0);
        } else {
            single->update(0.7f); // timed out: retransmitted
            if (action == "timeout twice")
                single->update(0.7f); // a retransmitted record lowers nothing
            // A retransmitted record stays in the queue until it is acknowledged.
            EXPECT_EQ(peer.sendQueueCount(), 1);
        }
        EXPECT_EQ(peer.rate(), row.expected) << row.start << " " << row.action;
    }
}

// A send step whose messages fill more than one datagram runs the packer
// again; a record the first pass sent is not retransmitted by that, so its
// acknowledgement raises the rate and a later time-out lowers it.
TEST_F(LanSession, ExtraPackerPassesDoNotCountAsRetransmissions)
{
    const std::string big(1000, 'b'); // two of them do not fit one datagram
    for (const char* action : {"ack", "timeout"}) {
        auto single = hostWithFakeClient();
        ASSERT_TRUE(single);
        PANetSocketSessionTestPeer peer(*single);
        ASSERT_TRUE(send(*single, big, kLanReliableOrdered, kLanToClient));
        ASSERT_TRUE(send(*single, big, kLanReliableOrdered, kLanToClient));
        single->update(0.0f);
        PANetSessionStat sent;
        // Guards the premise: if both messages had not left in this one step, there would have
        // been no second packer pass to test.
        ASSERT_TRUE(single->getStat(&sent, PANetSession::kStatSendReliable));
        ASSERT_EQ(sent.count, 2) << "both sent in one step, one datagram each";
        PANetSessionStat retransmitted;
        ASSERT_TRUE(single->getStat(&retransmitted, PANetSession::kStatRetransmitUniqueReliable));
        EXPECT_EQ(retransmitted.count, 0);
        if (std::string(action) == "ack") {
            auto ack = LanDatagramBuilder().ack(0).bytes;
            // Acknowledges the first message alone. Had the second pass marked that record as
            // retransmitted, the rate would stay at 16000 instead of rising by 400.
            single->receiveDatagram(ack.data(), int32_t(ack.size()), fakeClient);
            EXPECT_EQ(peer.rate(), 16400u) << "a record sent once was acknowledged";
        } else {
            single->update(0.7f); // both time out
            // Two records time out in the same step, and each takes 1000 off the starting 16000.
            EXPECT_EQ(peer.rate(), 14000u) << "each record's first time-out lowers the rate";
        }
    }
}

// The smoothed acknowledgement time stays within 0.5 to 8 s and a resend
// timer never exceeds 8 s.
TEST_F(LanSession, AcknowledgementTimeBounds)
{
    auto single = hostWithFakeClient();
    ASSERT_TRUE(single);
    PANetSocketSessionTestPeer peer(*single);
    ASSERT_TRUE(send(*single, "quick", kLanReliableOrdered, kLanToClient));
    single->update(0.0f);
    auto ack = LanDatagramBuilder().ack(0).bytes;
    single->receiveDatagram(ack.data(), int32_t(ack.size()), fakeClient);
    // No session time passes between the send and its answer, so the measured time is 0 and the
    // lower bound shows.
    EXPECT_EQ(peer.smoothedAckTime(), 0.5f) << "an instant answer cannot go below 0.5 s";
    // Starts at 1 because "quick" used sequence 0. The many rounds give the smoothed value time to
    // climb to its upper bound, and both bounds are checked on the way.
    for (uint16_t sequence = 1; sequence <= 40; ++sequence) {
        ASSERT_TRUE(send(*single, "slow", kLanReliableOrdered, kLanToClient));
        single->update(0.0f);
        // The member has to outlast this step, since the next round sends to it again. The late
        // acknowledgement below is the first thing heard from it after the long silence.
        single->update(300.0f); // never answered for 300 s; resent meanwhile
        auto late = LanDatagramBuilder().ack(sequence).bytes;
        single->receiveDatagram(late.data(), int32_t(late.size()), fakeClient);
        EXPECT_LE(peer.smoothedAckTime(), 8.0f);
        EXPECT_GE(peer.smoothedAckTime(), 0.5f);
    }
    // An exact comparison works here because the value is held at the bound and does not merely
    // approach it.
    EXPECT_EQ(peer.smoothedAckTime(), 8.0f);
    ASSERT_TRUE(send(*single, "capped", kLanReliableOrdered, kLanToClient));
    single->update(0.0f);
    ASSERT_EQ(peer.sendQueueCount(), 1);
    // Index 0 is the one record left in the queue. The factor of 1.2 would give 9.6 s; at the
    // lower bound of 0.5 s it gives the 0.6 s that the other tests step past with 0.7.
    EXPECT_EQ(peer.resendTimer(0), 8.0f) << "8 x 1.2 is capped";
}

// Three reliable records unacknowledged for over 0.5 s make the pass drop
// the unreliable messages (removed, never delayed).
TEST_F(LanSession, StaleReliableRecordsDropUnreliableMessages)
{
    struct Row {
        int32_t stale;
        int32_t unreliableSent;
    };
    // Each member's scan counts the stale records again, the host's own
    // (empty) scan first: two records already count four by member 1.
    for (const Row row : {Row{1, 1}, Row{2, 0}, Row{3, 0}}) {
        auto single = hostWithFakeClient();
        ASSERT_TRUE(single);
        PANetSocketSessionTestPeer peer(*single);
        for (int32_t i = 0; i < row.stale; ++i)
            ASSERT_TRUE(send(*single, "reliable", kLanReliableOrdered, kLanToClient));
        single->update(0.0f);
        ASSERT_TRUE(send(*single, "unreliable", kLanUnreliable, kLanToClient));
        // The step has to fall between two limits: above 0.5 s, so that the records count as
        // stale, and below their resend time of 0.6 s, so that no retransmission mixes in.
        single->update(0.55f); // older than 0.5 s, not yet due again
        PANetSessionStat stat;
        ASSERT_TRUE(single->getStat(&stat, PANetSession::kStatSendUnreliable));
        // One stale record is counted in two scans, which makes 2 and stays below three, so the
        // message goes out. Two records make 4, and it is dropped.
        EXPECT_EQ(stat.count, row.unreliableSent) << row.stale;
        EXPECT_EQ(peer.sendQueueCount(), row.stale) << "the unreliable record is gone either way";
    }
}

// A reliable message that finds 2,048 records waiting fails and ends the
// session's membership; an unreliable one only fails.
TEST_F(LanSession, FullSendQueueDropsEveryMember)
{
    auto single = hostWithFakeClient();
    ASSERT_TRUE(single);
    PANetSocketSessionTestPeer peer(*single);
    // No update runs inside the loop, so nothing leaves the queue and it fills to exactly its
    // capacity.
    for (int32_t i = 0; i < PANetSocketSession::kSendQueueCapacity; ++i)
        ASSERT_TRUE(send(*single, "m", kLanReliableOrdered, kLanToClient)) << i;
    // The unreliable message has to be tried first. Once the reliable one has failed, member 1 is
    // already leaving, and it could no longer be shown that an unreliable failure leaves the
    // membership alone.
    EXPECT_FALSE(send(*single, "u", kLanUnreliable, kLanToClient));
    EXPECT_FALSE(peer.isLeaving(1));
    EXPECT_FALSE(send(*single, "r", kLanReliableOrdered, kLanToClient));
    EXPECT_TRUE(peer.isLeaving(1));
    // The failed send just marks the member. The update carries out the departure: it tells the
    // listener, removes the member and gives the queued records back to their pool.
    single->update(0.0f);
    EXPECT_TRUE(hostListener.has("left 1"));
    EXPECT_FALSE(single->isMember(1));
    EXPECT_EQ(peer.sendQueueCount(), 0);
    EXPECT_EQ(pools.records->inUse, 0);
}

TEST_F(LanSession, SendRefusals)
{
    auto single = hostWithFakeClient();
    ASSERT_TRUE(single);
    const std::vector<uint8_t> longest(paLan::kMaxPayload, 1);
    const std::vector<uint8_t> tooLong(paLan::kMaxPayload + 1, 1);
    const int32_t absent[1] = {5};
    const int32_t both[2] = {0, 1};
    // The longest payload is accepted and one byte more is refused. The other refusals are a null
    // pointer with a length, an empty recipient list and an id that is no member.
    EXPECT_TRUE(single->sendToMembers(longest.data(), int32_t(longest.size()), kLanToClient, 1, 1));
    EXPECT_FALSE(single->sendToMembers(tooLong.data(), int32_t(tooLong.size()), kLanToClient, 1, 1));
    EXPECT_FALSE(single->sendToMembers(nullptr, 1, kLanToClient, 1, 1));
    EXPECT_FALSE(single->sendToMembers("a", 1, kLanToClient, 0, 1));
    EXPECT_FALSE(single->sendToMembers("a", 1, absent, 1, 1));
    EXPECT_TRUE(single->sendToMembers("a", 1, both, 2, 1));
    // Sequence numbers are counted per recipient, and a refused call uses none. Member 1 was sent
    // the longest payload and the message to both, which makes 2; member 0 got just the latter.
    EXPECT_EQ(PANetSocketSessionTestPeer(*single).nextSend(1), 2);
    EXPECT_EQ(PANetSocketSessionTestPeer(*single).nextSend(0), 1);
}

// A message to the local member is parsed at once and acknowledged directly.
TEST_F(LanSession, MessagesToItself)
{
    auto single = hostWithFakeClient();
    ASSERT_TRUE(single);
    ASSERT_TRUE(send(*single, "self", kLanReliableOrdered, kLanToHost));
    // One update is enough to send, parse and acknowledge. A record for a remote member would stay
    // queued until an answer came in, while here the queue is empty straight away.
    single->update(0.0f);
    const std::vector<LanReceived> got = lanDrain(*single);
    EXPECT_EQ(texts(got), (std::vector<std::string>{"self"}));
    EXPECT_EQ(got[0].from, 0);
    EXPECT_EQ(PANetSocketSessionTestPeer(*single).sendQueueCount(), 0);
}

TEST_F(LanSession, SecondAcceptAnswers255)
{
    // Made without the fake member, so that id 1 is still free for the first accept.
    auto single = lanMakeHost(pools, lanTestIp(127, 0, 0, 2));
    ASSERT_TRUE(single);
    lanFeedJoinRequest(*single, fakeClient);
    lanFeedJoinRequest(*single, fakeClient); // the same address waits already: ignored
    lanFeedJoinRequest(*single, fakeClientB);
    lanFeedJoinRequest(*single, fakeClient, kLanTestGameId + 1); // another game: ignored
    // Four requests leave two entries: the repeated address and the other game's request take
    // nothing from the pool.
    EXPECT_EQ(pools.pendingMembers->inUse, 2);
    PANetSessionMemberInfo* first = single->getPendingMember();
    ASSERT_TRUE(first);
    // The byte that lanFeedJoinRequest puts in the member data, which shows that the request's
    // data reached the pending entry.
    EXPECT_EQ(first->getData()[0], 'j');
    EXPECT_EQ(single->acceptPendingMember(first), 1);
    PANetSessionMemberInfo* second = single->getPendingMember();
    ASSERT_TRUE(second);
    // Members 0 and 1 fill the session, so there is no id to give. The refused joiner is still
    // taken off the pending list, and its entry goes back to the pool.
    EXPECT_EQ(single->acceptPendingMember(second), PANetSession::kNoMember);
    EXPECT_EQ(single->getPendingMember(), nullptr);
    EXPECT_EQ(pools.pendingMembers->inUse, 0);
    // The pointer left the pending list with its accept. Passing it again must not admit anyone,
    // so the count below stays at the host plus one.
    EXPECT_EQ(single->acceptPendingMember(first), PANetSession::kNoMember) << "no longer pending";
    EXPECT_EQ(single->getMemberCount(), 2);
}

// The host's answers to join requests, seen by a raw joiner socket.
TEST_F(LanSession, JoinRequestAnswers)
{
    auto single = lanMakeHost(pools, lanTestIp(127, 0, 0, 2));
    ASSERT_TRUE(single);
    const PANetSocketAddress hostAddress = lanLocalAddress(*single);
    PANetSocket joiner;
    ASSERT_TRUE(joiner.Initialise(false, lanTestIp(127, 0, 0, 3), 0, false, false));
    paLanJoinRequest request;
    request.gameId = kLanTestGameId;
    uint8_t bytes[paLan::kJoinRequestSize];
    writeLanJoinRequest(bytes, sizeof(bytes), request);
    // The request travels through a real socket, and the update is what makes the host read and
    // answer it. The step is 0 s long, so asking does not move the session's clock. An ASSERT that
    // fails in here leaves just the lambda.
    const auto ask = [&]() {
        ASSERT_GT(joiner.SendTo(&hostAddress, bytes, sizeof(bytes)), 0);
        single->update(0.0f);
    };
    // A start value that none of the expected reasons has, 0 included, so a reader that failed to
    // store the reason would be noticed.
    uint32_t reason = 99;

    // A host closed to joins answers by itself during the update, with the reason given here and
    // without a call from the game.
    single->setJoinState(false, 0, kLanRejectFull);
    ask();
    std::vector<uint8_t> answer = lanAwaitDatagram(joiner);
    ASSERT_TRUE(readLanJoinReject(answer.data(), int32_t(answer.size()), &reason));
    EXPECT_EQ(reason, uint32_t(kLanRejectFull));

    // Open again, with 0 as the current reason. The quick second request further down gets this 0
    // and not the reason passed to rejectPendingMember.
    single->setJoinState(true, 0, 0);
    ask();
    ASSERT_TRUE(single->getPendingMember());
    single->rejectPendingMember(single->getPendingMember(), kLanRejectInProgress);
    answer = lanAwaitDatagram(joiner);
    ASSERT_TRUE(readLanJoinReject(answer.data(), int32_t(answer.size()), &reason));
    EXPECT_EQ(reason, uint32_t(kLanRejectInProgress));

    ask(); // within 5 s of the rejection: refused at once with the current reason
    answer = lanAwaitDatagram(joiner);
    ASSERT_TRUE(readLanJoinReject(answer.data(), int32_t(answer.size()), &reason));
    EXPECT_EQ(reason, 0u);
    EXPECT_EQ(single->getPendingMember(), nullptr);

    // Moves the session's clock past the 5 s in which a rejected joiner is refused, so the next
    // request becomes pending again.
    single->update(5.0f);
    ask();
    ASSERT_TRUE(single->getPendingMember());
    ASSERT_EQ(single->acceptPendingMember(single->getPendingMember()), 1);
    const std::vector<uint8_t> accept = lanAwaitDatagram(joiner);
    paLanJoinAccept body;
    ASSERT_TRUE(readLanJoinAccept(accept.data(), int32_t(accept.size()), &body));
    EXPECT_EQ(body.memberId, 1);
    // Reads up to the first zero byte, which is there because lanMakeHost passes the description
    // with its terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.description)), "a test match");

    // An accepted member asking again gets the same accept.
    ask();
    std::vector<uint8_t> repeat = lanAwaitDatagram(joiner);
    // The accept is recognised by its size, since other datagrams for this member may be waiting
    // ahead of it. An empty result ends the loop, and the comparison below then fails.
    while (!repeat.empty() && repeat.size() != accept.size())
        repeat = lanAwaitDatagram(joiner); // the announcements and keep-alives the host sent meanwhile
    EXPECT_EQ(repeat, accept);
    EXPECT_EQ(single->getPendingMember(), nullptr);
}

// Member announcements, data updates and departures count only from the
// host and only for member ids 0 and 1.
TEST_F(LanSession, InternalMessagesFromTheHost)
{
    // Has to stay open for the whole test: were its port unbound, the client's datagrams to it
    // would be refused and the host dropped for that reason.
    PANetSocket silentHost;
    const PANetSocketAddress hostAddress = bindSilent(silentHost, lanTestIp(127, 0, 0, 4));
    auto single = lanMakeClient(pools, lanTestIp(127, 0, 0, 3), hostAddress);
    ASSERT_TRUE(single);
    single->addListener(&clientListener);
    // The builder takes its payload as a string, and a string can hold zero bytes. The size passed
    // must be the one the writer needs for its body.
    const auto payload = [](auto write, const auto& body, int32_t size) {
        std::string bytes(size_t(size), '\0');
        write(reinterpret_cast<uint8_t*>(bytes.data()), size, body);
        return bytes;
    };
    paLanMemberAnnouncement stranger;
    stranger.memberId = 7;
    paLanMemberAnnouncement hostItself;
    hostItself.memberId = 0;
    paLanMemberDataUpdate rename;
    rename.memberId = 1;
    // Eight bytes are the seven letters and the terminating zero, so the name reads back as a C
    // string.
    std::memcpy(rename.memberData, "renamed", 8);
    const std::string leftSelf(1, '\1');
    // Built by count and character, because the payload is one zero byte and the literal "\0"
    // would be converted to an empty string.
    const std::string leftHost(1, '\0');
    auto datagram =
        LanDatagramBuilder()
            .reliable(kLanPacketMemberJoined, 0, 0,
                      payload(writeLanMemberAnnouncement, stranger, paLan::kMemberAnnouncementSize))
            .reliable(kLanPacketMemberJoined, 0, 1,
                      payload(writeLanMemberAnnouncement, hostItself, paLan::kMemberAnnouncementSize))
            .reliable(kLanPacketMemberData, 0, 2,
                      payload(writeLanMemberDataUpdate, rename, paLan::kMemberDataUpdateSize))
            .reliable(kLanPacketMemberLeft, 0, 3, leftSelf)
            .bytes;
    single->receiveDatagram(datagram.data(), int32_t(datagram.size()), hostAddress);
    // The drain is what has the four internal messages processed. None of them is a user message,
    // so the result is empty, and the events they raised reach the listener with the update.
    EXPECT_TRUE(lanDrain(*single).empty());
    single->update(0.0f);
    // The announcement of id 7 leaves no trace, and an exact comparison shows that as well as the
    // one join that counts.
    EXPECT_EQ(clientListener.heard, (std::vector<std::string>{"joined 0"}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(single->getMember(1)->getData())), "renamed");
    EXPECT_TRUE(single->isMember(1)) << "a departure of the local member is not taken";
    // The same departure of the host from the client itself is not taken either.
    auto fromSelf = LanDatagramBuilder().reliable(kLanPacketMemberLeft, 1, 0, leftHost).bytes;
    single->receiveDatagram(fromSelf.data(), int32_t(fromSelf.size()), lanLocalAddress(*single));
    lanDrain(*single);
    single->update(0.0f);
    EXPECT_TRUE(single->isMember(0));
    // The host has used sequences 0 to 3 above, so 4 is the next the client expects; a higher
    // number would wait in the queue.
    auto hostLeaves = LanDatagramBuilder().reliable(kLanPacketMemberLeft, 0, 4, leftHost).bytes;
    single->receiveDatagram(hostLeaves.data(), int32_t(hostLeaves.size()), hostAddress);
    lanDrain(*single);
    single->update(0.0f);
    EXPECT_TRUE(clientListener.has("left 0"));
    EXPECT_FALSE(single->isMember(0));
}

TEST_F(LanSession, SilentHostGivesMemberLeftZero)
{
    // Kept bound to the end, so that the member is lost through silence alone and not through a
    // refused datagram.
    PANetSocket silentHost;
    auto client = lanMakeClient(pools, lanTestIp(127, 0, 0, 3), bindSilent(silentHost, lanTestIp(127, 0, 0, 4)));
    ASSERT_TRUE(client);
    client->addListener(&clientListener);
    // Sixteen steps of 1 s reach the limit without passing it, and the one after them ends the
    // membership.
    for (int32_t second = 0; second < 16; ++second)
        client->update(1.0f);
    EXPECT_FALSE(clientListener.has("left 0")) << "silent for exactly the keep-alive time";
    EXPECT_TRUE(client->isMember(0));
    client->update(1.0f);
    EXPECT_EQ(clientListener.heard, (std::vector<std::string>{"left 0"}));
    EXPECT_FALSE(client->isMember(0));
}

// A member whose socket went without a word: the host's next datagram to it
// is refused, the receive error that tells of it names the member, and the
// member is dropped at once, not after the keep-alive time.
TEST_F(LanSession, ARefusedDatagramDropsItsMemberAtOnce)
{
    auto single = hostWithFakeClient();
    ASSERT_TRUE(single);
    // Closing the socket leaves the port without an owner, which is what makes the system refuse
    // the next datagram.
    silentClient.Finalise();
    ASSERT_TRUE(send(*single, "anyone there?", kLanReliableOrdered, kLanToClient));
    // No events are asked for, because poll reports POLLERR unasked. Ordinary incoming data
    // therefore does not end the wait; the refusal does.
    pollfd entry{single->socket().handle(), 0, 0};
    LanDeadline deadline(30);
    int32_t steps = 0;
    // Each round waits up to 10 ms of real time and then advances the session by the same 0.01 s,
    // so the session's clock keeps roughly in step with the real one.
    while (poll(&entry, 1, 10) == 0 && !deadline.passed()) {
        single->update(0.01f);
        ++steps;
    }
    ASSERT_TRUE(entry.revents & POLLERR) << "the refusal never reached the host's socket";
    // A few steps are allowed between reading the error and telling the listener. They are 0 s
    // long, so the keep-alive time cannot be what drops the member here.
    for (int32_t i = 0; i < 4 && !hostListener.has("left 1"); ++i)
        single->update(0.0f);
    EXPECT_EQ(hostListener.heard, (std::vector<std::string>{"left 1"})) << "after " << steps << " steps of 10 ms";
    EXPECT_FALSE(single->isMember(1));
    EXPECT_TRUE(single->isMember(0));
}

TEST_F(LanSession, TimeoutsCanBeTurnedOff)
{
    auto single = hostWithFakeClient();
    ASSERT_TRUE(single);
    single->setTimeoutsEnabled(false);
    // Thirty seconds is well past the 16 after which a silent member would otherwise go.
    for (int32_t second = 0; second < 30; ++second)
        single->update(1.0f);
    EXPECT_TRUE(single->isMember(1));
    single->setTimeoutsEnabled(true);
    // The silence from the time without time-outs does not count afterwards. If it did, the member
    // would be dropped almost at once instead of getting the full time again.
    EXPECT_EQ(PANetSocketSessionTestPeer(*single).silence(1), 0.0f);
    for (int32_t second = 0; second < 17; ++second)
        single->update(1.0f);
    EXPECT_TRUE(hostListener.has("left 1"));
}

TEST_F(LanSession, EventsThatDoNotFitAreLost)
{
    auto single = hostWithFakeClient();
    ASSERT_TRUE(single);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(single->postEvent(PANetSocketSession::kEventMemberJoined, 1, 0)) << i;
    // The ninth event is refused without disturbing the eight that wait, all of which the update
    // then delivers.
    EXPECT_FALSE(single->postEvent(PANetSocketSession::kEventMemberJoined, 1, 0));
    single->update(0.0f);
    EXPECT_EQ(hostListener.heard, std::vector<std::string>(8, "joined 1"));
    EXPECT_TRUE(single->postEvent(PANetSocketSession::kEventMemberJoined, 1, 0)) << "read events free their room";
}

TEST_F(LanSession, StatIds)
{
    auto single = hostWithFakeClient();
    ASSERT_TRUE(single);
    ASSERT_TRUE(send(*single, "abc", kLanReliableOrdered, kLanToClient));
    ASSERT_TRUE(send(*single, "abcd", kLanReliableOnArrival, kLanToClient));
    ASSERT_TRUE(send(*single, "abcde", kLanUnreliable, kLanToClient));
    single->update(0.0f);
    // Splits the retransmission counts. The first resend of a record goes to the "unique"
    // statistics and the second to the plain ones, so after two steps both stand at 1.
    single->update(0.7f); // first retransmissions
    single->update(0.7f); // later retransmissions
    auto datagram = LanDatagramBuilder().reliable(kLanPacketReliable, 1, 0, "12345678").bytes;
    single->receiveDatagram(datagram.data(), int32_t(datagram.size()), fakeClient);
    struct Row {
        int32_t id;
        int32_t count;
        int32_t bytes;
    };
    // Sent bytes include the packet's own overhead and received bytes do not. "abc" and "abcd"
    // take 10 bytes more, giving 13 and 14; the unreliable "abcde" takes 8 more, giving 13; the
    // eight characters received count as 8.
    const Row rows[] = {
        {PANetSession::kStatSendReliable, 1, 13},
        {PANetSession::kStatSendUnsequenced, 1, 14},
        {PANetSession::kStatSendUnreliable, 1, 13},
        {PANetSession::kStatRetransmitUniqueReliable, 1, 13},
        {PANetSession::kStatRetransmitUniqueUnsequenced, 1, 14},
        {PANetSession::kStatRetransmitReliable, 1, 13},
        {PANetSession::kStatRetransmitUnsequenced, 1, 14},
        {PANetSession::kStatReceiveReliable, 1, 8},
        {PANetSession::kStatReceiveUnsequenced, 0, 0},
        {PANetSession::kStatReceiveUnreliable, 0, 0},
    };
    for (const Row& row : rows) {
        PANetSessionStat stat;
        ASSERT_TRUE(single->getStat(&stat, row.id)) << row.id;
        EXPECT_EQ(stat.count, row.count) << row.id;
        EXPECT_EQ(stat.bytes, row.bytes) << row.id;
    }
    PANetSessionStat stat;
    ASSERT_TRUE(single->getStat(&stat, PANetSession::kStatSendThroughput));
    EXPECT_GT(stat.count, 0);
    // An id that names no statistic is refused, so a caller must look at the result before using
    // the numbers.
    for (int32_t id : {0, 3, 0x10, 0x31, 0x91, 0x80, 131, 0x13})
        EXPECT_FALSE(single->getStat(&stat, id)) << id;
    // Starting the game sets the counters back, so what was sent before it does not show in the
    // game's figures.
    single->startGame();
    for (int32_t id : {int32_t(PANetSession::kStatSendReliable), int32_t(PANetSession::kStatSendThroughput)}) {
        ASSERT_TRUE(single->getStat(&stat, id));
        EXPECT_EQ(stat.count, 0) << id;
    }
}

TEST_F(LanSession, CreateTaskQueuesTheHostsJoin)
{
    auto single = lanMakeHost(pools, lanTestIp(127, 0, 0, 2));
    ASSERT_TRUE(single);
    single->addListener(&hostListener);
    CLanSessionCreateTask task(single.get(), nullptr);
    // Until its first update the task is busy and already reports a failure code, so the error
    // code means something only once the status has left busy.
    EXPECT_EQ(task.getStatus(), kTaskBusy);
    EXPECT_EQ(task.getLastError().errorCode, uint32_t(NET_API_CALL_FAILURE));
    task.update(0.0f);
    EXPECT_EQ(task.getStatus(), kTaskSuccess);
    EXPECT_EQ(task.getLastError().errorCode, uint32_t(NET_SUCCESS));
    EXPECT_EQ(task.getResult(), single.get());
    EXPECT_FALSE(task.cancel());
    // The task just queues the join. The listener hears it when the session's own update runs.
    single->update(0.0f);
    EXPECT_EQ(hostListener.heard, (std::vector<std::string>{"joined 0"}));

    CLanSessionCreateTask empty(nullptr, nullptr);
    // Without a session the task ends in an error instead of staying busy, so a caller that polls
    // it does not wait for ever.
    empty.update(0.0f);
    EXPECT_EQ(empty.getStatus(), kTaskError);
    EXPECT_EQ(empty.getResult(), nullptr);
}

TEST_F(LanSession, ExchangeMessagesAndMemberData)
{
    makePair();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(send(*host, "reliable", kLanReliableOrdered, kLanToClient));
    ASSERT_TRUE(send(*host, "on arrival", kLanReliableOnArrival, kLanToClient));
    ASSERT_TRUE(send(*host, "unreliable", kLanUnreliable, kLanToClient));
    ASSERT_TRUE(send(*client, "to the host", kLanReliableOrdered, kLanToHost));
    // Goes to the host's listener and not to receive, which is why atHost is expected to hold one
    // message although the client sends two.
    ASSERT_TRUE(client->sendListenerMessage("hello", 5, kLanToHost, 1, kLanReliableOrdered));
    const char newData[] = "renamed";
    client->setMemberData(1, newData, sizeof(newData));
    // Messages, events and member data arrive by different ways, so the condition waits for all of
    // them together. getMember is tested for null before its data is read.
    ASSERT_TRUE(pump(0.02f, 200, [&]() {
        return atClient.size() == 3 && atHost.size() == 1 && hostListener.has("message hello from 1") &&
               clientListener.has("joined 0") && host->getMember(1) &&
               std::string(reinterpret_cast<const char*>(host->getMember(1)->getData())) == "renamed";
    }));
    EXPECT_EQ(texts(atClient), (std::vector<std::string>{"reliable", "on arrival", "unreliable"}));
    EXPECT_EQ(texts(atHost), (std::vector<std::string>{"to the host"}));
    EXPECT_EQ(atHost[0].from, 1);
    EXPECT_TRUE(hostListener.has("joined 1"));
    EXPECT_EQ(client->getMemberCount(), 2);
    EXPECT_EQ(client->getLocalDeviceId(), 1);
    EXPECT_FALSE(client->isHost());
    EXPECT_TRUE(host->isHost());
    EXPECT_EQ(host->getSessionType(), PANetSocketSession::kSessionTypeHost);
    EXPECT_EQ(client->getSessionType(), PANetSocketSession::kSessionTypeClient);
    // The id is the host's IP address without the port, the same value that lanTestIp gives.
    EXPECT_EQ(client->getSessionId(), uint64_t(lanTestIp(127, 0, 0, 2)));
    int32_t ids[2] = {-1, -1};
    // With false as the last argument the local member is left out: the host knows ids 0 and 1 but
    // gets back 1 alone. The array starts at -1, so an entry that was not written would be seen.
    EXPECT_EQ(host->getMemberIds(ids, 2, false), 1);
    EXPECT_EQ(ids[0], 1);
}

TEST_F(LanSession, RoundTripProbing)
{
    makePair();
    ASSERT_FALSE(HasFatalFailure());
    host->setLagProbing(1, true);
    ASSERT_TRUE(pump(0.05f, 100, [&]() { return host->getLastRoundtripTime(1) > 0.0f; }));
    // The round trip is measured in session time, so it comes in steps of 0.05 s, and the bound
    // allows four of them.
    EXPECT_LE(host->getLastRoundtripTime(1), 0.2f) << "a reply within a few steps";
    float mean = 0.0f;
    float deviation = -1.0f;
    host->getRoundtripStats(1, 1.0f, &mean, &deviation);
    EXPECT_GT(mean, 0.0f);
    EXPECT_EQ(client->getLastRoundtripTime(0), 0.0f) << "the client does not probe";
    // Clears the collected samples, so the mean is 0 again although earlier probes were answered.
    host->resetRoundtripStats();
    host->getRoundtripStats(1, 0.0f, &mean, &deviation);
    EXPECT_EQ(mean, 0.0f);
}

TEST_F(LanSession, LeavingTellsTheOtherSide)
{
    makePair();
    ASSERT_FALSE(HasFatalFailure());
    // The client must have heard of the host first. Otherwise it would leave before the join had
    // run its course, and the test would cover something else.
    ASSERT_TRUE(pump(0.02f, 50, [&]() { return clientListener.has("joined 0"); }));
    client->disconnectFromAll();
    ASSERT_TRUE(pump(0.02f, 50, [&]() { return hostListener.has("left 1") && clientListener.has("left 0"); }));
    EXPECT_FALSE(host->isMember(1));
    // The client stays a member of its own session and loses just the host.
    EXPECT_EQ(client->getMemberCount(), 1);
}

TEST_F(LanSession, DestroyingTheHostEndsTheClientsSession)
{
    makePair();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pump(0.02f, 50, [&]() { return clientListener.has("joined 0"); }));
    // The destructor itself reports the loss of control, so the event is there with no further
    // update.
    host.reset();
    EXPECT_TRUE(hostListener.has("lost 3"));
    LanDeadline deadline(30);
    // pump cannot be used now, since it updates the host as well. The steps add up to the 16 s of
    // silence after a little over 800 rounds, so the client gives up on the host even if no word
    // of the departure arrives.
    while (!clientListener.has("left 0") && !deadline.passed())
        client->update(0.02f);
    EXPECT_TRUE(clientListener.has("left 0"));
    EXPECT_EQ(pools.buffers->inUse, 0) << "nothing queued for a session that went";
}

// Every tenth datagram or so lost, by a seeded filter on what leaves.
struct LanLossFilter {
    // A fixed start value gives the same series of decisions on each run. Which datagram a
    // decision falls on still depends on the order of sending.
    uint64_t state = 0x2545F4914F6CDD1Dull;
    int32_t dropped = 0;
    int32_t passed = 0;

    static bool decide(void* context, uint32_t, uint16_t, int32_t)
    {
        auto* self = static_cast<LanLossFilter*>(context);
        self->state = self->state * 6364136223846793005ull + 1442695040888963407ull;
        // The upper bits are used because the low bits of such a generator repeat after a short
        // period. A remainder of 0 out of ten values drops the datagram, about one in ten.
        const bool keep = (self->state >> 33) % 10 != 0;
        ++(keep ? self->passed : self->dropped);
        return keep;
    }
};

TEST_F(LanSession, RealSocketsWithLoss)
{
    makePair();
    ASSERT_FALSE(HasFatalFailure());
    LanLossFilter loss;
    // From here on the filter holds a pointer to a local variable, so it has to be taken out
    // before this function ends.
    plat::net::testing::setDatagramFilter(&LanLossFilter::decide, &loss);
    constexpr int32_t kCount = 1000;
    int32_t queued = 0;
    // 20,000 steps of 0.02 s are 400 s of session time, which leaves room for many resends. The
    // limit of 100 waiting records keeps far below the queue's capacity of 2,048, where a reliable
    // send would fail and drop the members.
    const bool done = pump(0.02f, 20000, [&]() {
        // Keep about a hundred messages in flight each way.
        while (queued < kCount && PANetSocketSessionTestPeer(*host).sendQueueCount() < 100) {
            const std::string text = "message " + std::to_string(queued);
            if (!send(*host, text, kLanReliableOrdered, kLanToClient) ||
                !send(*client, text, kLanReliableOrdered, kLanToHost))
                break;
            ++queued;
        }
        return int32_t(atClient.size()) == kCount && int32_t(atHost.size()) == kCount;
    });
    // Removed before the ASSERT below, which would return from the test on failure and leave the
    // filter pointing at a variable that is gone.
    plat::net::testing::setDatagramFilter(nullptr, nullptr);
    ASSERT_TRUE(done) << atClient.size() << " at the client, " << atHost.size() << " at the host";
    for (int32_t i = 0; i < kCount; ++i) {
        const std::string expected = "message " + std::to_string(i);
        // The text carries its index, so comparing by position shows a lost, repeated or misplaced
        // message alike.
        ASSERT_EQ(std::string(atClient[i].bytes.begin(), atClient[i].bytes.end()), expected);
        ASSERT_EQ(std::string(atHost[i].bytes.begin(), atHost[i].bytes.end()), expected);
    }
    // Together with the counts below this shows that the loss really happened and was made good by
    // resending. Without it the test could pass on a run where nothing was dropped.
    EXPECT_GT(loss.dropped, 0);
    for (PANetSocketSession* session : {host.get(), client.get()}) {
        PANetSessionStat unique;
        ASSERT_TRUE(session->getStat(&unique, PANetSession::kStatRetransmitUniqueReliable));
        EXPECT_GT(unique.count, 0);
    }
}

} // namespace
} // namespace lantest
