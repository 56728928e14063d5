/*
 * Exercises the session protocol between one host and its clients, with a Hub holding a session
 * per simulated user and running them one at a time or together. Some tests let the sessions
 * exchange packets on their own. Others build messages by hand and pass them to
 * parseSessionPacket, or take raw packets off a channel to see what was really sent. Time passes
 * only through the seconds given to updates and pumps, so timeouts, resends and round trips come
 * out the same on each run.
 */
#include "steam_test_hub.h"

#include <cstring>
#include <map>
#include <random>

using namespace steamtest;

namespace {

std::vector<uint8_t> bytesOf(uint32_t tag)
{
    // Lowest byte first, the order get32 reads back: 42 becomes 42, 0, 0, 0.
    return {uint8_t(tag), uint8_t(tag >> 8), uint8_t(tag >> 16), uint8_t(tag >> 24)};
}

// Every application message the session hands out now, as tags.
std::vector<uint32_t> drain(PANetSteamSession& s)
{
    // Receives until the session has nothing more to give. A message shorter than four bytes
    // becomes 0xFFFFFFFF instead of being skipped, so the number of tags still equals the number
    // of messages.
    std::vector<uint32_t> tags;
    uint8_t buffer[PANetSession::kReceiveBufferBytes];
    int32_t length = 0;
    int32_t from = 0;
    bool reliable = false;
    while (s.receive(buffer, sizeof buffer, &length, &from, &reliable))
        tags.push_back(length >= 4 ? steamwire::get32(buffer) : 0xFFFFFFFFu);
    return tags;
}

// Raw packets waiting for user on channel, with their senders.
std::vector<std::pair<steam::SteamId, std::vector<uint8_t>>> readRaw(Hub& hub, int user, int channel)
{
    // Packets read here are gone, and the user's session will never see them. Tests use this both
    // to inspect traffic and to clear a channel before counting. It leaves the given user active,
    // so callers switch back before sending as someone else.
    hub.as(user);
    std::vector<std::pair<steam::SteamId, std::vector<uint8_t>>> out;
    uint8_t packet[1400];
    uint32_t length = 0;
    steam::SteamId from = 0;
    while (steam::networking()->readP2PPacket(packet, sizeof packet, &length, &from, channel))
        out.push_back({from, std::vector<uint8_t>(packet, packet + length)});
    return out;
}

} // namespace

TEST(SteamSession, AcceptAndRejectReasons)
{
    Hub hub(4);
    PANetSteamSession& host = hub.host();

    // Not joinable: the stored reason answers at once and nothing waits.
    host.setJoinState(false, 0, PANetSession::kRejectStarted);
    // The host is pumped with zero seconds, so it handles what has arrived without any timer
    // moving.
    hub.request(1);
    hub.pumpOne(0, 0);
    EXPECT_EQ(host.getPendingMember(), nullptr);
    EXPECT_EQ(hub.readReject(1), PANetSession::kRejectStarted);

    // Joinable: requests wait for the host's decision, oldest first.
    host.setJoinState(true, 0, 0);
    hub.request(2);
    hub.request(3);
    hub.pumpOne(0, 0);
    ASSERT_EQ(host.pendingCount(), 2);
    hub.as(0);
    // User 2 asked before user 3 and therefore comes first. The first byte of the data tells the
    // sides apart: 'c' for a client's member data, 'h' for the host's in the accept below.
    PANetSessionMemberInfo* first = host.getPendingMember();
    EXPECT_EQ(first->platformId(), userId(2));
    EXPECT_EQ(first->getData()[0], 'c');
    host.rejectPendingMember(first, PANetSession::kRejectFull);
    EXPECT_EQ(hub.readReject(2), PANetSession::kRejectFull);

    std::vector<uint8_t> accept;
    hub.as(0);
    // Member ids are not user numbers. User 2 was refused, so user 3 is the first one admitted and
    // becomes member 1.
    EXPECT_EQ(host.acceptPendingMember(host.getPendingMember()), 1);
    EXPECT_EQ(hub.readAccept(3, &accept), 1);
    ASSERT_EQ(accept.size(), size_t(steamwire::kJoinAcceptBytes));
    EXPECT_EQ(steamwire::get64(accept.data() + steamwire::kAcceptHostIdOffset), userId(0));
    EXPECT_EQ(steamwire::get64(accept.data() + steamwire::kAcceptLobbyOffset), hub.lobby);
    EXPECT_EQ(accept[steamwire::kAcceptHostMemberOffset], 'h');
    EXPECT_EQ(host.pendingCount(), 0);
    EXPECT_TRUE(host.isMember(1));
    // The host's joined event is checked after one more pump, while isMember is already true right
    // after the accept.
    hub.pumpOne(0, 0);
    EXPECT_EQ(hub.events[0].joined, std::vector<int>{1});
}

TEST(SteamSession, AcceptWhileFullAnswers255AndConsumesTheRequest)
{
    Hub hub(10);
    PANetSteamSession& host = hub.host();
    // Seven clients and the host fill all eight places, so user 8 can still ask but cannot be
    // admitted.
    for (int user = 1; user <= 7; ++user)
        EXPECT_EQ(hub.join(user), user);
    EXPECT_EQ(host.getMemberCount(), 8);
    hub.request(8);
    hub.pumpOne(0, 0);
    ASSERT_NE(host.getPendingMember(), nullptr);
    hub.as(0);
    // The failed accept uses up the request as well, so a host that accepts in a loop does not
    // meet the same applicant again.
    EXPECT_EQ(host.acceptPendingMember(host.getPendingMember()), PANetSession::kNoMember);
    EXPECT_EQ(host.getPendingMember(), nullptr);
    EXPECT_EQ(hub.readAccept(8), 0);
}

TEST(SteamSession, PendingRequestsAreCappedAtEight)
{
    Hub hub(11);
    PANetSteamSession& host = hub.host();
    for (int user = 1; user <= 10; ++user)
        hub.request(user);
    // All ten requests are handled in one pump. The first eight wait, and 9 and 10 are turned away
    // as full without the host being asked.
    hub.pumpOne(0, 0);
    EXPECT_EQ(host.pendingCount(), PANetSteamSession::kPendingLimit);
    EXPECT_EQ(hub.readReject(9), PANetSession::kRejectFull);
    EXPECT_EQ(hub.readReject(10), PANetSession::kRejectFull);
    // User 8 holds the last waiting place and has received no rejection, which reads as -1.
    EXPECT_EQ(hub.readReject(8), -1);
}

TEST(SteamSession, MembersLearnEachOtherFromTheHost)
{
    Hub hub(3);
    hub.host();
    hub.join(1);
    hub.join(2);
    // The clients never contact each other to join; the host's announcements need a few rounds to
    // reach them.
    hub.settle(0.1f, 4);
    PANetSteamSession& first = hub.session(1);
    ASSERT_TRUE(first.isMember(2));
    EXPECT_EQ(first.getMember(2)->platformId(), userId(2));
    EXPECT_EQ(first.getMember(2)->getData()[0], 'c');
    EXPECT_TRUE(hub.session(2).isMember(1));
    // Client 1 hears of the host first and of member 2 once that one has joined.
    EXPECT_EQ(hub.events[1].joined, (std::vector<int>{0, 2}));
}

TEST(SteamSession, SequencesWrapInOrder)
{
    Hub hub(2);
    hub.host();
    hub.join(1);
    PANetSteamSession& client = hub.session(1);
    // Sets the next number expected from the host to 65534, two below the 16-bit wrap.
    client.setSequences(0, 0, 65534);
    hub.as(1);
    // The first message arrives five ahead of what is expected, since 3 - 65534 is 5 in 16-bit
    // arithmetic. A plain comparison would take it for an old one. It has to be held until the
    // five before it are there.
    for (uint16_t s : {uint16_t(3), uint16_t(65535), uint16_t(1), uint16_t(65534), uint16_t(0), uint16_t(2)}) {
        const std::vector<uint8_t> m = message(steamwire::kReliableApplication, bytesOf(s), s);
        EXPECT_EQ(client.parseSessionPacket(userId(0), m.data(), int32_t(m.size())), 1);
    }
    EXPECT_EQ(drain(client), (std::vector<uint32_t>{65534, 65535, 0, 1, 2, 3}));
    // Six messages starting at 65534 end at 3, so the next number is 65534 + 6 - 65536 = 4.
    EXPECT_EQ(client.nextExpected(0), 4);
}

TEST(SteamSession, ResentDuplicateIsAcknowledgedNotDelivered)
{
    Hub hub(2);
    hub.host();
    hub.join(1);
    PANetSteamSession& client = hub.session(1);
    // Clears acknowledgements left from joining, so that the count below covers this test's
    // message alone.
    readRaw(hub, 0, steamwire::kAck);
    hub.as(1);
    // Sequence 0 is the one the client expects next from the host, so the message is handed out at
    // once.
    const std::vector<uint8_t> m = message(steamwire::kReliableApplication, bytesOf(42), 0);
    client.parseSessionPacket(userId(0), m.data(), int32_t(m.size()));
    EXPECT_EQ(drain(client), std::vector<uint32_t>{42});
    // Resent before or after hand-out: acknowledged each time, delivered once.
    client.parseSessionPacket(userId(0), m.data(), int32_t(m.size()));
    client.parseSessionPacket(userId(0), m.data(), int32_t(m.size()));
    EXPECT_TRUE(drain(client).empty());
    EXPECT_EQ(client.receiveQueueCount(), 0);
    // Acknowledgements are sent by the flush, so they can be read only after it. One for the
    // original and two for the resends make three, all naming sequence 0. Without the repeats, a
    // sender whose first acknowledgement was lost would go on resending.
    client.flush();
    const auto acks = readRaw(hub, 0, steamwire::kAck);
    ASSERT_EQ(acks.size(), 3u);
    for (const auto& ack : acks)
        EXPECT_EQ(steamwire::get16(ack.second.data() + 4), 0);
}

TEST(SteamSession, HeartbeatsGoOnlyBetweenHostAndClients)
{
    Hub hub(3);
    hub.host();
    hub.join(1);
    hub.join(2);
    hub.settle(0.1f, 3);
    // Drops the traffic left from joining and settling, which could already contain heartbeats.
    for (int user = 0; user < 3; ++user)
        readRaw(hub, user, steamwire::kSession);
    // Opens the link between every pair of users, clients included. Otherwise a heartbeat sent
    // from client to client might not arrive, and the zeros expected below would prove nothing.
    for (int user = 0; user < 3; ++user) {
        hub.as(user);
        for (int peer = 0; peer < 3; ++peer)
            steam::networking()->acceptP2PSessionWithUser(userId(peer));
    }
    // Three seconds: three heartbeats on every host-client link, none between
    // clients. Each user's packets are read right after its update, before a
    // receiver's own update takes them.
    std::map<std::pair<int, int>, int> heartbeats; // (from, to)
    for (int second = 0; second < 3; ++second)
        for (int user = 0; user < 3; ++user) {
            hub.as(user);
            // One second per update makes one heartbeat due on each link, so three rounds give
            // three.
            hub.session(user).update(1.0f);
            // All three inboxes are emptied after each single update, and a packet is counted by
            // its actual sender. The type is at offset 4, after the magic, and the header takes 7
            // bytes, so shorter packets are not looked at.
            for (int to = 0; to < 3; ++to)
                for (const auto& [sender, bytes] : readRaw(hub, to, steamwire::kSession))
                    if (bytes.size() >= 7 && bytes[4] == steamwire::kHeartbeat)
                        for (int from = 0; from < 3; ++from)
                            heartbeats[{from, to}] += sender == userId(from) ? 1 : 0;
        }
    EXPECT_EQ((heartbeats[{1, 0}]), 3);
    EXPECT_EQ((heartbeats[{2, 0}]), 3);
    EXPECT_EQ((heartbeats[{0, 1}]), 3);
    EXPECT_EQ((heartbeats[{0, 2}]), 3);
    EXPECT_EQ((heartbeats[{1, 2}]), 0);
    EXPECT_EQ((heartbeats[{2, 1}]), 0);
}

TEST(SteamSession, AtMostSixtyFourReliableMessagesInFlight)
{
    Hub hub(2);
    PANetSteamSession& host = hub.host();
    hub.join(1);
    // Reading as user 1 also switches the active user, hence the change back to the host before it
    // sends.
    readRaw(hub, 1, steamwire::kSession);
    hub.as(0);
    const int32_t to = 1;
    // The host's own announcement to the newcomer is in flight too.
    ASSERT_EQ(host.sendQueueCount(), 1);
    for (uint32_t i = 0; i < 100; ++i) {
        const std::vector<uint8_t> payload = bytesOf(i);
        // Queueing succeeds beyond the in-flight limit; the messages that do not fit wait in the
        // send queue.
        ASSERT_TRUE(host.sendToMembers(payload.data(), 4, &to, 1, PANetSession::kReliableInOrder));
    }
    // Half a second apart, with no acknowledgement: the same 64 each time.
    for (int round = 0; round < 3; ++round) {
        hub.as(0);
        // Each update resends what is still unacknowledged. User 1's packets are read raw and its
        // session never runs, so no acknowledgement can free a place.
        host.update(0.5f);
        int reliable = 0;
        for (const auto& [sender, bytes] : readRaw(hub, 1, steamwire::kSession))
            if (bytes.size() >= 9 && bytes[4] >= steamwire::kReliableApplication) {
                // Reliable messages carry their sequence at offset 7. Staying below 64 shows that
                // the window does not move: it holds the announcement and the first 63 of the 100
                // messages.
                EXPECT_LT(steamwire::get16(bytes.data() + 7), 64);
                ++reliable;
            }
        EXPECT_EQ(reliable, PANetSteamSession::kInFlightPerMember) << "round " << round;
    }
    // Nothing was acknowledged, so nothing has left the queue: 100 messages plus the announcement.
    EXPECT_EQ(host.sendQueueCount(), 101);
}

TEST(SteamSession, StaleLagProbeReplyIsIgnored)
{
    Hub hub(2);
    PANetSteamSession& host = hub.host();
    hub.join(1);
    host.setLagProbing(1, true);
    hub.as(0);
    // Moves the host's clock to 5.0 s and sends a probe stamped with that time. A reply counts
    // only if it echoes this stamp.
    host.update(5.0f);
    ASSERT_FLOAT_EQ(host.lastProbeTime(1), 5.0f);
    // Sends a hand-made reply as the client, then advances the host by 0.25 s while it reads it.
    // The three replies are therefore handled at 5.25, 5.5 and 5.75 s.
    auto reply = [&](float echoed) {
        hub.as(1);
        uint8_t packet[steamwire::kProbeBytes] = {0};
        steamwire::putFloat(packet + 1, echoed);
        steamwire::putFloat(packet + 5, 1.0f);
        steam::networking()->sendP2PPacket(userId(0), packet, sizeof packet, steam::kUnreliable, steamwire::kProbe);
        hub.as(0);
        host.update(0.25f);
    };
    // Echoes a time that was never probed, so the round trip stays 0.
    reply(4.0f);
    EXPECT_EQ(host.getLastRoundtripTime(1), 0.0f);
    reply(5.0f);
    // The reply is read at 5.5 s and echoes 5.0, which gives 0.5 s.
    EXPECT_FLOAT_EQ(host.getLastRoundtripTime(1), 0.5f);
    // The same answer again is stale too.
    reply(5.0f);
    EXPECT_FLOAT_EQ(host.getLastRoundtripTime(1), 0.5f);
    float mean = 0, deviation = 0;
    // Accepting the repeated reply would have added a second sample of 0.75 s and raised the mean
    // to 0.625.
    host.getRoundtripStats(1, 0.0f, &mean, &deviation);
    EXPECT_FLOAT_EQ(mean, 0.5f);
}

TEST(SteamSession, SessionMessageParsingStopsAtTheFirstMalformedMessage)
{
    Hub hub(2);
    hub.host();
    hub.join(1);
    PANetSteamSession& client = hub.session(1);
    // Seven header bytes and four of payload, 11 in all. The length field counts the header too,
    // which is why 6 is too small a value.
    const std::vector<uint8_t> good = message(steamwire::kUnreliable, bytesOf(7));
    auto withLength = [](std::vector<uint8_t> m, uint16_t length) {
        steamwire::put16(m.data() + 5, length);
        return m;
    };
    auto withType = [](std::vector<uint8_t> m, uint8_t type) {
        m[4] = type;
        return m;
    };
    std::vector<uint8_t> badMagic = good;
    // Flipping a single bit is enough to spoil the magic.
    badMagic[0] ^= 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> bad;
    } cases[] = {
        {"too short", {0x57, 0x75, 0x71}},
        {"magic", badMagic},
        {"type 0", withType(good, 0)},
        {"type 9", withType(good, 9)},
        {"length below header", withLength(good, 6)},
        {"length beyond packet", withLength(good, 200)},
    };
    for (const Case& c : cases) {
        // The bad message sits between two good ones. One result shows that the message before it
        // is kept and that parsing does not pick up again at the one after it.
        std::vector<uint8_t> packet = good;
        packet.insert(packet.end(), c.bad.begin(), c.bad.end());
        packet.insert(packet.end(), good.begin(), good.end());
        hub.as(1);
        EXPECT_EQ(client.parseSessionPacket(userId(0), packet.data(), int32_t(packet.size())), 1) << c.name;
        EXPECT_EQ(drain(client).size(), 1u) << c.name;
    }
    // The running total may not pass the largest packet.
    std::vector<uint8_t> big = message(steamwire::kUnreliable, std::vector<uint8_t>(1000, 1));
    std::vector<uint8_t> packet = big;
    packet.insert(packet.end(), big.begin(), big.end());
    // Each message is 1007 bytes with its header. The first is taken; the second would bring the
    // total to 2014, so it is refused although it is well formed by itself.
    EXPECT_EQ(client.parseSessionPacket(userId(0), packet.data(), int32_t(packet.size())), 1);
    drain(client);
}

TEST(SteamSession, AnnouncementsAreTakenFromTheHostOnly)
{
    Hub hub(3);
    hub.host();
    hub.join(1);
    hub.join(2);
    hub.settle(0.1f, 4);
    PANetSteamSession& client = hub.session(1);
    hub.as(1);
    // Member 2 claims member 5 joined and that member 2 itself left; a host
    // announcement naming id 9 is refused too.
    std::vector<uint8_t> joined(steamwire::kJoinedBytes, 0);
    // The first byte of an announcement is the member id. 5 is a possible id that nobody holds; 9
    // lies outside the range 0 to 7.
    joined[0] = 5;
    std::vector<uint8_t> bogus = joined;
    bogus[0] = 9;
    // Both messages carry the sequence expected from their sender, so they are refused for their
    // content or origin and not for arriving out of order.
    const auto fromPeer = message(steamwire::kReliableJoined, joined, client.nextExpected(2));
    client.parseSessionPacket(userId(2), fromPeer.data(), int32_t(fromPeer.size()));
    const auto fromHost = message(steamwire::kReliableJoined, bogus, client.nextExpected(0));
    client.parseSessionPacket(userId(0), fromHost.data(), int32_t(fromHost.size()));
    drain(client);
    EXPECT_FALSE(client.isMember(5));
    // The count still covers the host and the two clients, so neither announcement added or
    // removed anyone.
    EXPECT_EQ(client.getMemberCount(), 3);
}

TEST(SteamSession, SilentClientIsDroppedAndOthersAreTold)
{
    Hub hub(3);
    PANetSteamSession& host = hub.host();
    hub.join(1);
    hub.join(2);
    hub.settle(0.1f, 4);
    // Client 2 goes quiet; the others keep talking.
    hub.sessions[2]->setTimeoutsEnabled(false);
    // User 2 is not pumped and so sends nothing, while user 1 keeps the host hearing from it. The
    // loop allows 20 s in steps of 0.5 s and ends as soon as the host gives up on member 2.
    for (int step = 0; step < 40 && host.isMember(2); ++step) {
        hub.pumpOne(0, 0.5f);
        hub.pumpOne(1, 0.5f);
    }
    EXPECT_FALSE(host.isMember(2));
    EXPECT_EQ(hub.events[0].left, std::vector<int>{2});
    // Client 1 does not find the loss out by itself; it needs the host's word, which gets up to
    // one second to arrive.
    for (int step = 0; step < 10 && hub.session(1).isMember(2); ++step) {
        hub.pumpOne(0, 0.1f);
        hub.pumpOne(1, 0.1f);
        drain(hub.session(1));
    }
    EXPECT_FALSE(hub.session(1).isMember(2));
    // Exactly one entry, so the departure is reported once.
    EXPECT_EQ(hub.events[1].left, std::vector<int>{2});
    EXPECT_TRUE(host.isMember(1));
}

TEST(SteamSession, ListenerMessagesReachTheListeners)
{
    Hub hub(2);
    PANetSteamSession& host = hub.host();
    hub.join(1);
    hub.as(0);
    const int32_t to = 1;
    const uint8_t text[] = {1, 2, 3};
    ASSERT_TRUE(host.sendListenerMessage(text, 3, &to, 1, PANetSession::kUnreliable));
    // The message is unreliable but no loss is set, so a few rounds deliver it. The drained tags
    // are thrown away, because listener messages are checked through the hub's events.
    for (int step = 0; step < 5; ++step) {
        hub.pump(0.1f);
        drain(hub.session(1));
    }
    ASSERT_EQ(hub.events[1].listenerMessages.size(), 1u);
    EXPECT_EQ(hub.events[1].listenerMessages[0], (std::vector<uint8_t>{1, 2, 3}));
}

TEST(SteamSession, OversizedOrAddresslessSendsFail)
{
    Hub hub(2);
    PANetSteamSession& host = hub.host();
    hub.join(1);
    hub.as(0);
    // One byte over the limit. The second send below takes one byte off and shows that the limit
    // itself is still allowed.
    std::vector<uint8_t> big(PANetSteamSession::kMaxPayloadBytes + 1, 0);
    // Member 5 does not exist and 0 is the host itself. Neither leaves a recipient, so the send
    // reports failure, as it does for null data or a recipient count of 0.
    const int32_t one = 1, absent = 5, self = 0;
    EXPECT_FALSE(host.sendToMembers(big.data(), int32_t(big.size()), &one, 1, 1));
    EXPECT_TRUE(host.sendToMembers(big.data(), int32_t(big.size()) - 1, &one, 1, 1));
    EXPECT_FALSE(host.sendToMembers(big.data(), 4, &absent, 1, 1));
    EXPECT_FALSE(host.sendToMembers(big.data(), 4, &self, 1, 1));
    EXPECT_FALSE(host.sendToMembers(nullptr, 4, &one, 1, 1));
    EXPECT_FALSE(host.sendToMembers(big.data(), 4, &one, 0, 1));
}

TEST(SteamSession, LossInjected)
{
    Hub hub(2);
    PANetSteamSession& host = hub.host();
    hub.join(1);
    PANetSteamSession& client = hub.session(1);
    // Losing both messages and acknowledgements covers two cases: a lost message has to be resent,
    // and a lost acknowledgement causes a resend that must not be delivered twice.
    steam::testing::setLoss(steamwire::kAck, 0.10, 12345);
    steam::testing::setLoss(steamwire::kSession, 0.10, 54321);
    constexpr uint32_t kCount = 1000;
    const int32_t toClient = 1, toHost = 0;
    hub.as(0);
    // The bytes from bytesOf are destroyed at the end of the statement, so sendToMembers must have
    // copied them by then. With 64 in flight at most, 1000 messages take about 16 windows.
    for (uint32_t i = 0; i < kCount; ++i)
        ASSERT_TRUE(host.sendToMembers(bytesOf(i).data(), 4, &toClient, 1, PANetSession::kReliableInOrder));
    hub.as(1);
    for (uint32_t i = 0; i < kCount; ++i)
        ASSERT_TRUE(client.sendToMembers(bytesOf(i).data(), 4, &toHost, 1, PANetSession::kReliableInOrder));
    std::vector<uint32_t> atHost, atClient;
    // Gives up after 2000 rounds of 0.1 s, 200 s of session time, so a stalled queue fails the
    // comparison below instead of hanging the test.
    for (int step = 0; step < 2000 && (atHost.size() < kCount || atClient.size() < kCount); ++step) {
        hub.pumpOne(0, 0.1f);
        for (uint32_t t : drain(host))
            atHost.push_back(t);
        hub.pumpOne(1, 0.1f);
        for (uint32_t t : drain(client))
            atClient.push_back(t);
    }
    // Comparing with 0 to 999 in order catches gaps, duplicates and swaps all at once.
    std::vector<uint32_t> expected(kCount);
    for (uint32_t i = 0; i < kCount; ++i)
        expected[i] = i;
    EXPECT_EQ(atHost, expected);
    EXPECT_EQ(atClient, expected);
    // Ten percent loss must not look like silence, so both ends still have each other as members.
    EXPECT_TRUE(host.isMember(1));
    EXPECT_TRUE(client.isMember(0));
}

// Random blocks, some starting like a real message, fed to the parser and
// then drained: nothing may read or write outside the packet (ASan).
TEST(SteamSession, RandomSessionPacketsAreParsedSafely)
{
    Hub hub(2);
    hub.host();
    hub.join(1);
    PANetSteamSession& client = hub.session(1);
    hub.as(1);
    // The fixed seed makes the blocks the same on each run, so a failure can be repeated.
    std::mt19937 random(20261217u);
    std::vector<uint8_t> block;
    for (int i = 0; i < 20000; ++i) {
        // Sizes run from 0 to 1399, which includes the empty packet.
        block.resize(random() % 1400);
        for (uint8_t& b : block)
            b = uint8_t(random());
        // Nine bytes are needed to write the sequence at offset 7. About half of the long enough
        // blocks get a correct magic, a type from 1 to 8, a length up to 15 beyond the block and a
        // sequence 0 to 3 ahead, so they get past the first checks and reach the queue.
        if (block.size() >= 9 && random() % 2) {
            steamwire::put32(block.data(), steamwire::kMagic);
            block[4] = uint8_t(1 + random() % 8);
            steamwire::put16(block.data() + 5, uint16_t(random() % (block.size() + 16)));
            steamwire::put16(block.data() + 7, uint16_t(client.nextExpected(0) + random() % 4));
        }
        client.parseSessionPacket(userId(0), block.data(), int32_t(block.size()));
        // Draining only once in 50 blocks lets messages gather in the receive queue, so its limit
        // is tried as well.
        if (i % 50 == 0)
            drain(client);
    }
    drain(client);
    EXPECT_LE(client.receiveQueueCount(), PANetSteamSession::kReceiveQueueLimit);
}
