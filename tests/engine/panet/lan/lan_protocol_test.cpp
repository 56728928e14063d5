// The LAN wire format: exact bytes of the packets, checked readers and the
// datagram walk.
#include "engine/panet/lan/paLanProtocol.h"
#include "tests/engine/panet/lan/lan_recording_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace lantest {
namespace {

// A packet starts with the four tag bytes, a type byte and a 16-bit length, low byte first, that
// counts the whole packet. For this one that is 7 header bytes, a sub-type, a version and a 4-byte
// game id: 13.
TEST(LanProtocol, HeaderAndFindRequestBytes)
{
    uint8_t out[32] = {};
    ASSERT_EQ(writeLanFindRequest(out, sizeof(out), paLanFindRequest{6, 0x11223344u}), 13);
    const uint8_t expected[13] = {'q', 'L', 'a', 'G', 1, 13, 0, 1, 6, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(std::memcmp(out, expected, 13), 0);
    // One byte short of room writes nothing.
    uint8_t small[12];
    // The request needs 13 bytes and gets 12. The fill pattern shows that the room is checked
    // before the first byte is written.
    std::memset(small, 0xAB, sizeof(small));
    EXPECT_EQ(writeLanFindRequest(small, sizeof(small), paLanFindRequest{}), 0);
    EXPECT_EQ(small[0], 0xAB);
}

// A reliable packet has 10 bytes before its payload: the header, one byte for the fourth argument
// and a 16-bit sequence. An Ack has just the header and the sequence, 9 bytes. An Unreliable has
// no sequence, so its payload starts at byte 8.
TEST(LanProtocol, ReliableAckAndUnreliableBytes)
{
    uint8_t out[64] = {};
    const uint8_t payload[3] = {7, 8, 9};
    ASSERT_EQ(writeLanReliable(out, sizeof(out), kLanPacketReliable, 1, 0xBEEF, payload, 3), 13);
    // The sequence 0xBEEF goes out low byte first, as EF BE.
    const uint8_t reliable[13] = {'q', 'L', 'a', 'G', 6, 13, 0, 1, 0xEF, 0xBE, 7, 8, 9};
    EXPECT_EQ(std::memcmp(out, reliable, 13), 0);
    ASSERT_EQ(writeLanAck(out, sizeof(out), 0x0102), 9);
    const uint8_t ack[9] = {'q', 'L', 'a', 'G', 9, 9, 0, 2, 1};
    EXPECT_EQ(std::memcmp(out, ack, 9), 0);
    ASSERT_EQ(writeLanUnreliable(out, sizeof(out), 0, payload, 3), 11);
    EXPECT_EQ(out[4], 3);
    EXPECT_EQ(out[5], 11);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[8], 7);
    // Only the reliable types take a sequence.
    EXPECT_EQ(writeLanReliable(out, sizeof(out), kLanPacketAck, 0, 0, payload, 3), 0);
    // Type 5 is refused like the Ack above: the writer returns 0 for a type that has no sequence,
    // whatever room there is.
    EXPECT_EQ(writeLanReliable(out, sizeof(out), PANetSocketPacketType(5), 0, 0, payload, 3), 0);
}

// Each packet is written, checked at fixed offsets and read back. They share one buffer and each
// starts at its front, so a packet must be read before the next is written.
TEST(LanProtocol, ControlPacketsRoundTrip)
{
    // Room for the largest packet here, the JoinAccept of 1045 bytes.
    std::vector<uint8_t> buffer(2000);
    uint8_t* out = buffer.data();
    const int32_t room = int32_t(buffer.size());

    paLanFindReply reply;
    reply.version = 9;
    reply.gameId = 0xCAFEF00Du;
    reply.hostUserId = UserId::fromPlatformId(0x1234567890ull);
    // Marking the first and last bytes of the arrays makes a field that is shifted or one byte too
    // short show up at the offsets below.
    reply.description[0] = 'd';
    reply.description[255] = 'D';
    reply.sessionData[599] = 0x5A;
    // 906 is 8 bytes of header and sub-type, version 1, game id 4, user id 36 and its valid flag
    // 1, description 256 and session data 600. The flag is therefore at 49, the description at 50
    // to 305, and the session data ends at 905.
    ASSERT_EQ(writeLanFindReply(out, room, reply), 906);
    EXPECT_EQ(out[49], 1);
    EXPECT_EQ(out[50], 'd');
    EXPECT_EQ(out[305], 'D');
    EXPECT_EQ(out[905], 0x5A);
    paLanFindReply readReply;
    ASSERT_TRUE(readLanFindReply(out, 906, &readReply));
    EXPECT_EQ(readReply.version, 9);
    EXPECT_EQ(readReply.gameId, 0xCAFEF00Du);
    EXPECT_TRUE(readReply.hostUserId.isValid());
    EXPECT_EQ(readReply.hostUserId.platformId(), 0x1234567890ull);
    EXPECT_EQ(std::memcmp(readReply.sessionData, reply.sessionData, 600), 0);
    EXPECT_FALSE(readLanFindReply(out, 905, &readReply)) << "fewer bytes held than the packet";

    paLanJoinRequest request;
    request.gameId = 77;
    request.memberData[63] = 0x11;
    request.memberExtra[79] = 0x22;
    request.userId = UserId::forLocalUser(3, false);
    // 194 is 8 bytes of header and sub-type, version 1, game id 4, member data 64, member extra
    // 80, and user id 36 with its flag. Member data ends at 76, the extra at 156, and the id runs
    // from 157 to the flag at 193.
    ASSERT_EQ(writeLanJoinRequest(out, room, request), 194);
    EXPECT_EQ(out[76], 0x11);
    EXPECT_EQ(out[156], 0x22);
    EXPECT_EQ(out[157], 3);
    EXPECT_EQ(out[193], 1);
    paLanJoinRequest readRequest;
    ASSERT_TRUE(readLanJoinRequest(out, 194, &readRequest));
    EXPECT_EQ(readRequest.gameId, 77u);
    EXPECT_EQ(readRequest.userId, request.userId);
    EXPECT_TRUE(readRequest.userId.isValid());
    EXPECT_EQ(readRequest.memberExtra[79], 0x22);

    paLanJoinAccept accept;
    accept.memberId = 1;
    accept.hostData[0] = 0x31;
    accept.hostExtra[0] = 0x32;
    accept.description[0] = 0x33;
    accept.sessionData[0] = 0x34;
    accept.hostUserId = UserId::fromPlatformId(5); // the valid flag is not sent
    // 1045 is 8 + 1 for the member id, then 64, 80, 256 and 600 for the arrays, and 36 for the
    // user id. The id starts at 1009 and ends the packet, with no flag byte after it.
    ASSERT_EQ(writeLanJoinAccept(out, room, accept), 1045);
    EXPECT_EQ(out[8], 1);
    EXPECT_EQ(out[9], 0x31);
    EXPECT_EQ(out[73], 0x32);
    EXPECT_EQ(out[153], 0x33);
    EXPECT_EQ(out[409], 0x34);
    EXPECT_EQ(out[1009], 5);
    paLanJoinAccept readAccept;
    ASSERT_TRUE(readLanJoinAccept(out, 1045, &readAccept));
    EXPECT_EQ(readAccept.memberId, 1);
    // No flag was sent, so the reader itself must mark the id valid.
    EXPECT_TRUE(readAccept.hostUserId.isValid());
    EXPECT_EQ(readAccept.hostUserId.platformId(), 5u);

    uint32_t reason = 0;
    // Header, sub-type and a 4-byte reason.
    ASSERT_EQ(writeLanJoinReject(out, room, 4), 12);
    ASSERT_TRUE(readLanJoinReject(out, 12, &reason));
    EXPECT_EQ(reason, 4u);

    // A disconnect has no body; the 8 bytes are the header and the sub-type.
    ASSERT_EQ(writeLanDisconnect(out, room), 8);
    EXPECT_TRUE(readLanDisconnect(out, 8));

    ASSERT_EQ(writeLanPing(out, room, paLanPing{12.25}), 20);
    // Byte 8 held the reject reason 4 a moment ago and the disconnect stopped before it, so the
    // zeros are written by the ping and not left over from the buffer.
    EXPECT_EQ(out[8] | out[9] | out[10] | out[11], 0);
    paLanPing ping;
    ASSERT_TRUE(readLanPing(out, 20, &ping));
    // 12.25 and 3.5 have exact binary forms and travel as doubles, so comparing with equality is
    // right here.
    EXPECT_EQ(ping.clock, 12.25);

    // 8 bytes longer than the ping: it returns the clock it was sent and adds the sender's own.
    ASSERT_EQ(writeLanPong(out, room, paLanPong{12.25, 3.5}), 28);
    paLanPong pong;
    ASSERT_TRUE(readLanPong(out, 28, &pong));
    EXPECT_EQ(pong.echoedClock, 12.25);
    EXPECT_EQ(pong.clock, 3.5);
}

// A reader fails a packet whose length field, sub-type, type or tag is not
// exactly its own, whatever the bytes held.
TEST(LanProtocol, ControlReadersRefuseWrongFields)
{
    uint8_t out[64] = {};
    // The valid packet each row starts from. Its length field is 20 although the buffer holds 64
    // bytes.
    ASSERT_EQ(writeLanPing(out, sizeof(out), paLanPing{1.0}), 20);
    paLanPing ping;
    struct Row {
        int32_t offset;
        uint8_t value;
        const char* what;
    };
    // The lengths 21 and 19 sit on either side of the right one. Both would fit in the 64 bytes
    // held, so the refusal comes from the exact match and not from a lack of bytes.
    const Row rows[] = {
        {5, 21, "length field 21"},     {5, 19, "length field 19"}, {7, kLanControlPong, "sub-type"},
        {4, kLanPacketKeepAlive, "type"}, {0, 'x', "tag"},
    };
    for (const Row& row : rows) {
        // Each row changes one byte of a fresh copy, so the faults do not add up from row to row.
        uint8_t copy[64];
        std::memcpy(copy, out, sizeof(copy));
        copy[row.offset] = row.value;
        EXPECT_FALSE(readLanPing(copy, sizeof(copy), &ping)) << row.what;
    }
    EXPECT_TRUE(readLanPing(out, sizeof(out), &ping)) << "more bytes held than the packet is fine";
    EXPECT_EQ(lanControlType(out, 20), kLanControlPing);
    // The sub-type is byte 7, so seven bytes hold the header alone and the answer is 0.
    EXPECT_EQ(lanControlType(out, 7), 0) << "no sub-type byte held";
}

// These layouts have no tag or header of their own: byte 0 is already the member id.
TEST(LanProtocol, KindPayloads)
{
    paLanMemberAnnouncement announcement;
    announcement.memberId = 1;
    const uint8_t address[4] = {127, 0, 0, 3};
    std::memcpy(announcement.address, address, 4);
    announcement.port = 1001;
    announcement.memberData[0] = 0x41;
    announcement.memberExtra[79] = 0x42;
    announcement.userId = UserId::fromPlatformId(99);
    uint8_t out[200];
    // 188 is id 1, address 4, port 2, member data 64, member extra 80, user id 36 and its flag 1.
    // The data therefore starts at 7, the extra ends at 150, and the id runs from 151 to the flag
    // at 187.
    ASSERT_EQ(writeLanMemberAnnouncement(out, sizeof(out), announcement), 188);
    EXPECT_EQ(out[1], 127);
    EXPECT_EQ(out[4], 3);
    // 1001 is 0x03E9, sent low byte first: E9, then 03.
    EXPECT_EQ(out[5], 1001 & 0xFF);
    EXPECT_EQ(out[6], 1001 >> 8);
    EXPECT_EQ(out[7], 0x41);
    EXPECT_EQ(out[150], 0x42);
    EXPECT_EQ(out[151], 99);
    EXPECT_EQ(out[187], 1);
    paLanMemberAnnouncement read;
    ASSERT_TRUE(readLanMemberAnnouncement(out, 188, &read));
    EXPECT_EQ(read.memberId, 1);
    EXPECT_EQ(read.port, 1001);
    EXPECT_EQ(std::memcmp(read.address, address, 4), 0);
    EXPECT_EQ(read.userId, announcement.userId);
    // The size must match exactly. Unlike the control readers, this one also refuses a byte too
    // many, since the payload has no length field of its own to go by.
    EXPECT_FALSE(readLanMemberAnnouncement(out, 187, &read));
    EXPECT_FALSE(readLanMemberAnnouncement(out, 189, &read));

    paLanMemberDataUpdate update;
    update.memberId = 0;
    update.memberData[63] = 0x51;
    update.memberExtra[0] = 0x52;
    // 1 for the member id, 64 for the data and 80 for the extra; a data update carries no address
    // or user id.
    ASSERT_EQ(writeLanMemberDataUpdate(out, sizeof(out), update), 145);
    EXPECT_EQ(out[64], 0x51);
    EXPECT_EQ(out[65], 0x52);
    paLanMemberDataUpdate readUpdate;
    ASSERT_TRUE(readLanMemberDataUpdate(out, 145, &readUpdate));
    EXPECT_EQ(readUpdate.memberData[63], 0x51);
    EXPECT_FALSE(readLanMemberDataUpdate(out, 144, &readUpdate));
}

// Each row is checked both ways: from kind and delivery to the packet type, and from that type
// back to the kind and its order mode.
TEST(LanProtocol, ReliableTypesForKinds)
{
    struct Row {
        int32_t kind;
        int32_t delivery;
        uint8_t type;
        int32_t orderMode;
    };
    // Delivery makes a difference for application data, which has a type for each of the two ways.
    // The listener message is asked for on arrival and still comes back with order mode 1, because
    // its single type settles the mode.
    const Row rows[] = {
        {kLanKindApplication, kLanReliableOrdered, kLanPacketReliable, 1},
        {kLanKindApplication, kLanReliableOnArrival, kLanPacketReliableUnsequenced, 2},
        {kLanKindMemberAnnouncement, kLanReliableOrdered, kLanPacketMemberJoined, 1},
        {kLanKindMemberLeft, kLanReliableOrdered, kLanPacketMemberLeft, 1},
        {kLanKindListenerMessage, kLanReliableOnArrival, kLanPacketListenerMessage, 1},
        {kLanKindMemberData, kLanReliableOrdered, kLanPacketMemberData, 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(lanReliableTypeFor(row.kind, row.delivery), row.type) << row.kind;
        int32_t kind = 0;
        int32_t orderMode = 0;
        ASSERT_TRUE(lanKindOfReliableType(row.type, &kind, &orderMode));
        EXPECT_EQ(kind, row.kind);
        EXPECT_EQ(orderMode, row.orderMode);
    }
    int32_t kind = 0;
    int32_t orderMode = 0;
    // These numbers must give no kind, so a receiver cannot take an Ack or an Unreliable for a
    // reliable packet.
    for (uint8_t type : {0, 1, 2, 3, 5, 9, 11, 12, 14})
        EXPECT_FALSE(lanKindOfReliableType(type, &kind, &orderMode)) << int(type);
    // A kind without a type gives 0, which is itself among the types refused above.
    EXPECT_EQ(lanReliableTypeFor(4, 1), 0);
}

// What counts is the distance from expected to sequence, modulo 65,536: 0 to 32,767 is new,
// anything larger is old. So 99 against 100 is a distance of 65,535 and old, while 2 against 65530
// is a distance of 8 and new.
TEST(LanProtocol, SequenceArithmetic)
{
    struct Row {
        uint16_t sequence;
        uint16_t expected;
        bool isNew;
    };
    const Row rows[] = {
        {100, 100, true},
        {101, 100, true},
        // 40,000 behind is 25,536 ahead modulo 65,536: new, so it is queued
        // and waits there (the session test shows it acknowledged, not delivered).
        {uint16_t(100 - 40000), 100, true},
        {uint16_t(100 - 20000), 100, false},
        {99, 100, false},
        {uint16_t(100 + 32767), 100, true},
        {uint16_t(100 + 32768), 100, false},
        {2, 65530, true}, // ahead across the wrap
        {65530, 2, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(lanSequenceIsNew(row.sequence, row.expected), row.isNew) << row.sequence << " vs " << row.expected;
}

TEST(LanProtocol, DatagramDispatchesInOrder)
{
    std::vector<uint8_t> datagram(paLan::kMaxDatagram);
    int32_t at = 0;
    const int32_t room = int32_t(datagram.size());
    // Each writer returns the bytes it used, so adding them up places the next packet directly
    // behind. The four take 9, 28, 12 and 13 bytes, 62 in all.
    at += writeLanAck(datagram.data() + at, room - at, 41);
    at += writeLanPong(datagram.data() + at, room - at, paLanPong{1.0, 2.0});
    const uint8_t one[2] = {1, 1};
    const uint8_t two[3] = {2, 2, 2};
    at += writeLanReliable(datagram.data() + at, room - at, kLanPacketReliable, 1, 7, one, 2);
    at += writeLanReliable(datagram.data() + at, room - at, kLanPacketReliable, 1, 8, two, 3);
    LanRecordingSink sink;
    // The walk returns the number of packets it handed to the sink.
    EXPECT_EQ(walkLanDatagram(datagram.data(), at, sink), 4);
    ASSERT_EQ(sink.events.size(), 4u);
    EXPECT_EQ(sink.events[0].what, "ack");
    EXPECT_EQ(sink.events[0].sequence, 41);
    EXPECT_EQ(sink.events[1].what, "control");
    EXPECT_EQ(sink.events[1].type, kLanControlPong);
    // For a control packet the sink gets the length of the whole packet, header included. For a
    // reliable one it gets just the payload, without the 10 bytes in front.
    EXPECT_EQ(sink.events[1].length, 28);
    EXPECT_EQ(sink.events[2].what, "reliable");
    EXPECT_EQ(sink.events[2].sequence, 7);
    EXPECT_EQ(sink.events[2].payload, std::vector<uint8_t>(one, one + 2));
    EXPECT_EQ(sink.events[3].what, "reliable");
    EXPECT_EQ(sink.events[3].sequence, 8);
    EXPECT_EQ(sink.events[3].payload, std::vector<uint8_t>(two, two + 3));
}

// A datagram of 1,300 bytes is walked only up to the packet whose length
// takes the running total past 1,264.
TEST(LanProtocol, DatagramStopsPastTheLargestTotal)
{
    std::vector<uint8_t> datagram(1300);
    // 590 bytes of payload and the 10 in front make packets of exactly 600.
    const std::vector<uint8_t> payload(590, 0x66);
    int32_t at = 0;
    const int32_t room = int32_t(datagram.size());
    at += writeLanReliable(datagram.data() + at, room - at, kLanPacketReliable, 0, 1, payload.data(), 590); // 600
    at += writeLanReliable(datagram.data() + at, room - at, kLanPacketReliable, 0, 2, payload.data(), 590); // 1200
    at += writeLanKeepAlive(datagram.data() + at, room - at);                                               // 1207
    // This packet is well formed and lies wholly within the datagram. It is 93 bytes long, and
    // 1207 + 93 = 1300 is over 1,264, so the total alone is what stops the walk.
    at += writeLanReliable(datagram.data() + at, room - at, kLanPacketReliable, 0, 3, payload.data(), 83);  // 1300
    // Pins the sizes noted beside the writes; if a layout changed, the test would no longer cross
    // the limit where it means to.
    ASSERT_EQ(at, 1300);
    LanRecordingSink sink;
    EXPECT_EQ(walkLanDatagram(datagram.data(), at, sink), 3);
    ASSERT_EQ(sink.events.size(), 3u);
    EXPECT_EQ(sink.events[2].what, "keepalive");
}

// A malformed packet ends the walk; what came before stays dispatched. A
// packet that only fails its type's length rule is skipped.
TEST(LanProtocol, DatagramMalformedPackets)
{
    // One byte to overwrite in the middle packet, and how many events the whole walk should then
    // give.
    struct Row {
        int32_t offset; // into the second packet (a 9-byte Ack)
        uint8_t value;
        int32_t events;
        const char* what;
    };
    // The datagram is a KeepAlive of 7 bytes, an Ack of 9 and another KeepAlive of 7; untouched it
    // gives 3 events. One event means the walk ended at the Ack, two that the Ack was skipped and
    // the last KeepAlive reached. With length 8 the walk resumes at byte 15, the Ack's last byte,
    // where no tag starts.
    const Row rows[] = {
        {0, 'x', 1, "wrong tag"},
        {4, 0, 1, "type 0"},
        {4, 14, 1, "type 14"},
        {5, 6, 1, "length field 6"},
        {5, 200, 1, "length field past the datagram's end"},
        {4, 5, 2, "type 5 is ignored, the walk goes on"},
        {4, 11, 2, "type 11 is ignored"},
        {5, 8, 1, "an 8-byte Ack is skipped; the walk stops at the byte left over"},
        {5, 7, 1, "a header-only Ack is skipped; its leftover bytes make no header"},
        {4, kLanPacketUnreliable, 3, "a 9-byte Unreliable carries one byte"},
        {4, kLanPacketReliable, 2, "a 9-byte Reliable is too short and skipped"},
    };
    for (const Row& row : rows) {
        uint8_t datagram[64] = {};
        int32_t at = writeLanKeepAlive(datagram, sizeof(datagram));
        // The Ack starts here, at byte 7. The row offsets count from this point.
        const int32_t second = at;
        at += writeLanAck(datagram + at, int32_t(sizeof(datagram)) - at, 5);
        at += writeLanKeepAlive(datagram + at, int32_t(sizeof(datagram)) - at);
        // Patched after all three are written, so the bytes behind the changed one stay as they
        // were.
        datagram[second + row.offset] = row.value;
        LanRecordingSink sink;
        walkLanDatagram(datagram, at, sink);
        // Counted in the sink, so a packet that was skipped does not count.
        EXPECT_EQ(int32_t(sink.events.size()), row.events) << row.what;
        EXPECT_EQ(sink.events[0].what, "keepalive") << row.what;
    }
    LanRecordingSink sink;
    // A null pointer gives 0 even with a length of 10.
    EXPECT_EQ(walkLanDatagram(nullptr, 10, sink), 0);
    // The right beginning of a KeepAlive, but one byte short of the 7-byte header, so nothing is
    // read from it.
    const uint8_t six[6] = {'q', 'L', 'a', 'G', 2, 7};
    EXPECT_EQ(walkLanDatagram(six, 6, sink), 0) << "no whole header";
}

} // namespace
} // namespace lantest
