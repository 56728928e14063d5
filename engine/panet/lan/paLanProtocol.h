#pragma once
// The LAN session's wire format: the 7-byte packet header, every packet type
// and control sub-type with its writer and its checked reader, the payloads
// of the internal message kinds, the 16-bit sequence arithmetic, and the walk
// over a datagram's packets with the dispatch rules both ends share.
//
// Multi-byte fields are little-endian; IPv4 addresses travel as their four
// octets in network order. Every reader takes the packet's bytes with the
// count actually held and fails on a wrong tag, type, sub-type or length
// field, so a peer's bytes fail their own packet and nothing else.
#include "engine/panet/transport/UserId.h"

#include <cstdint>

namespace paLan {

constexpr uint32_t kTag = 0x47614C71; // 'GaLq'; the bytes "qLaG" in memory
constexpr uint8_t kProtocolVersion = 6;
constexpr int32_t kMaxDatagram = 1264;
constexpr int32_t kHeaderSize = 7;
constexpr int32_t kUnreliableHeaderSize = 8;
constexpr int32_t kReliableHeaderSize = 10;
// The longest message: a reliable packet filling a whole datagram.
constexpr int32_t kMaxPayload = kMaxDatagram - kReliableHeaderSize;
constexpr uint16_t kHostPort = 1000;
constexpr uint16_t kClientPort = 1001;

constexpr int32_t kMemberDataSize = 64;
constexpr int32_t kMemberExtraSize = 80;
constexpr int32_t kDescriptionSize = 256;
constexpr int32_t kSessionDataSize = 600;

// Whole packet sizes.
constexpr int32_t kKeepAliveSize = 7;
constexpr int32_t kAckSize = 9;
constexpr int32_t kFindRequestSize = 13;
constexpr int32_t kFindReplySize = 906;
constexpr int32_t kJoinRequestSize = 194;
constexpr int32_t kJoinAcceptSize = 1045;
constexpr int32_t kJoinRejectSize = 12;
constexpr int32_t kDisconnectSize = 8;
constexpr int32_t kPingSize = 20;
constexpr int32_t kPongSize = 28;

// Payload sizes of the internal kinds.
constexpr int32_t kMemberAnnouncementSize = 188;
constexpr int32_t kMemberLeftSize = 1;
constexpr int32_t kMemberDataUpdateSize = 145;

} // namespace paLan

enum PANetSocketPacketType : uint8_t {
    kLanPacketControl = 1,
    kLanPacketKeepAlive = 2,
    kLanPacketUnreliable = 3,
    kLanPacketReliableUnsequenced = 4,
    kLanPacketReliable = 6,
    kLanPacketMemberJoined = 7,
    kLanPacketMemberLeft = 8,
    kLanPacketAck = 9,
    kLanPacketListenerMessage = 10,
    kLanPacketMemberData = 13,
    kLanPacketTypeLast = 13,
};

enum PANetSocketControlType : uint8_t {
    kLanControlFindRequest = 1,
    kLanControlFindReply = 2,
    kLanControlJoinRequest = 3,
    kLanControlJoinAccept = 4,
    kLanControlJoinReject = 5,
    kLanControlDisconnect = 6,
    kLanControlPing = 7,
    kLanControlPong = 8,
};

// What a queued message is to the receiving session.
enum ELanMessageKind : int32_t {
    kLanKindApplication = 1,
    kLanKindMemberAnnouncement = 2,
    kLanKindMemberLeft = 3,
    kLanKindListenerMessage = 5,
    kLanKindMemberData = 6,
};

// How a message is sent: delivery 0 unreliable, 1 reliable in order, 2
// reliable handed over on arrival. A receiver's order mode uses the same
// numbers.
enum ELanDelivery : int32_t {
    kLanUnreliable = 0,
    kLanReliableOrdered = 1,
    kLanReliableOnArrival = 2,
};

// JoinReject reasons.
enum ELanRejectReason : int32_t {
    kLanRejectOther = 0,
    kLanRejectFull = 1,
    kLanRejectInProgress = 2,
    kLanRejectInvalid = 3,
    kLanRejectNat = 4,
};

struct PANetSocketPacketHeader {
    uint32_t tag = paLan::kTag;
    uint8_t type = 0;
    uint16_t length = 0; // the whole packet, header included
};

// The control packets' bodies (sizes and layouts in paLanProtocol.cpp).
struct paLanFindRequest {
    uint8_t version = paLan::kProtocolVersion;
    uint32_t gameId = 0;
};

struct paLanFindReply {
    uint8_t version = paLan::kProtocolVersion;
    uint32_t gameId = 0;
    UserId hostUserId; // with its valid flag
    uint8_t description[paLan::kDescriptionSize] = {};
    uint8_t sessionData[paLan::kSessionDataSize] = {};
};

struct paLanJoinRequest {
    uint8_t version = paLan::kProtocolVersion;
    uint32_t gameId = 0;
    uint8_t memberData[paLan::kMemberDataSize] = {};
    uint8_t memberExtra[paLan::kMemberExtraSize] = {};
    UserId userId; // with its valid flag
};

struct paLanJoinAccept {
    uint8_t memberId = 0;
    uint8_t hostData[paLan::kMemberDataSize] = {};
    uint8_t hostExtra[paLan::kMemberExtraSize] = {};
    uint8_t description[paLan::kDescriptionSize] = {};
    uint8_t sessionData[paLan::kSessionDataSize] = {};
    UserId hostUserId; // the reader marks it valid
};

struct paLanPing {
    double clock = 0.0;
};

struct paLanPong {
    double echoedClock = 0.0;
    double clock = 0.0;
};

// Kind 2: a member announced to the others by the host.
struct paLanMemberAnnouncement {
    uint8_t memberId = 0;
    uint8_t address[4] = {}; // IPv4 octets in network order
    uint16_t port = 0;
    uint8_t memberData[paLan::kMemberDataSize] = {};
    uint8_t memberExtra[paLan::kMemberExtraSize] = {};
    UserId userId; // with its valid flag
};

// Kind 6: a member's data replaced.
struct paLanMemberDataUpdate {
    uint8_t memberId = 0;
    uint8_t memberData[paLan::kMemberDataSize] = {};
    uint8_t memberExtra[paLan::kMemberExtraSize] = {};
};

// Little-endian fields at fixed offsets; callers have checked the room.
namespace paLanBytes {
inline void putU16(uint8_t* at, uint16_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
inline void putU32(uint8_t* at, uint32_t v)
{
    for (int32_t i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}
inline uint16_t getU16(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }
inline uint32_t getU32(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}
void putF64(uint8_t* at, double v);
double getF64(const uint8_t* at);
} // namespace paLanBytes

// Writers: each writes one whole packet at out and returns its size, or 0
// (nothing written) when capacity is too small or a length is out of range.
int32_t writeLanKeepAlive(uint8_t* out, int32_t capacity);
int32_t writeLanAck(uint8_t* out, int32_t capacity, uint16_t sequence);
// Type 3: the sender's member id and the payload.
int32_t writeLanUnreliable(uint8_t* out, int32_t capacity, uint8_t sender, const uint8_t* payload, int32_t length);
// One of the reliable types (4, 6, 7, 8, 10, 13): sender, sequence, payload.
int32_t writeLanReliable(uint8_t* out, int32_t capacity, PANetSocketPacketType type, uint8_t sender, uint16_t sequence,
                         const uint8_t* payload, int32_t length);
int32_t writeLanFindRequest(uint8_t* out, int32_t capacity, const paLanFindRequest& body);
int32_t writeLanFindReply(uint8_t* out, int32_t capacity, const paLanFindReply& body);
int32_t writeLanJoinRequest(uint8_t* out, int32_t capacity, const paLanJoinRequest& body);
int32_t writeLanJoinAccept(uint8_t* out, int32_t capacity, const paLanJoinAccept& body);
int32_t writeLanJoinReject(uint8_t* out, int32_t capacity, uint32_t reason);
int32_t writeLanDisconnect(uint8_t* out, int32_t capacity);
int32_t writeLanPing(uint8_t* out, int32_t capacity, const paLanPing& body);
int32_t writeLanPong(uint8_t* out, int32_t capacity, const paLanPong& body);

// The reliable packet type for a message kind and delivery (kind 1 with
// delivery 2 is type 4, with delivery 1 type 6); 0 for an unknown kind.
PANetSocketPacketType lanReliableTypeFor(int32_t kind, int32_t delivery);
// The kind a reliable packet type carries and its receiver's order mode
// (2 for type 4, 1 for the others); false for a type that is not reliable.
bool lanKindOfReliableType(uint8_t type, int32_t* kind, int32_t* orderMode);

// The header at packet when size holds at least 7 bytes; false otherwise.
// The fields are not judged.
bool readLanHeader(const uint8_t* packet, int32_t size, PANetSocketPacketHeader* out);
// The control sub-type of a type-1 packet whose length field is at least 8;
// 0 otherwise.
uint8_t lanControlType(const uint8_t* packet, int32_t size);

// Control readers: each checks the tag, type 1, the sub-type and that the
// length field equals the sub-type's size (which size must hold). They check
// no version or game id: that is the receiver's rule.
bool readLanFindRequest(const uint8_t* packet, int32_t size, paLanFindRequest* out);
bool readLanFindReply(const uint8_t* packet, int32_t size, paLanFindReply* out);
bool readLanJoinRequest(const uint8_t* packet, int32_t size, paLanJoinRequest* out);
bool readLanJoinAccept(const uint8_t* packet, int32_t size, paLanJoinAccept* out);
bool readLanJoinReject(const uint8_t* packet, int32_t size, uint32_t* reason);
bool readLanDisconnect(const uint8_t* packet, int32_t size);
bool readLanPing(const uint8_t* packet, int32_t size, paLanPing* out);
bool readLanPong(const uint8_t* packet, int32_t size, paLanPong* out);

// Kind payloads: writers return the size written (0 when it does not fit),
// readers need exactly the kind's size.
int32_t writeLanMemberAnnouncement(uint8_t* out, int32_t capacity, const paLanMemberAnnouncement& body);
bool readLanMemberAnnouncement(const uint8_t* payload, int32_t length, paLanMemberAnnouncement* out);
int32_t writeLanMemberDataUpdate(uint8_t* out, int32_t capacity, const paLanMemberDataUpdate& body);
bool readLanMemberDataUpdate(const uint8_t* payload, int32_t length, paLanMemberDataUpdate* out);

// A received sequence is new when (s - expected) mod 65536 is at most 32767.
constexpr bool lanSequenceIsNew(uint16_t sequence, uint16_t expected)
{
    return uint16_t(sequence - expected) <= 32767;
}

// One packet of a datagram as the walk found it: its type, its length field
// and its bytes (length bytes, all inside the datagram).
struct paLanPacketView {
    uint8_t type = 0;
    uint16_t length = 0;
    const uint8_t* bytes = nullptr;
};

// Receives a datagram's packets in order, after the dispatch rules' length
// checks; packets that fail them, and types 5, 11 and 12, are skipped
// without ending the walk. payload points into the datagram.
class paLanPacketSink {
public:
    virtual ~paLanPacketSink() = default;
    // Type 1 with at least a sub-type byte; the packet whole.
    virtual void onLanControl(uint8_t controlType, const paLanPacketView& packet) = 0;
    virtual void onLanKeepAlive() = 0;
    // Type 3, length at least 8.
    virtual void onLanUnreliable(uint8_t sender, const uint8_t* payload, int32_t length) = 0;
    // The reliable types, length at least 10.
    virtual void onLanReliable(uint8_t type, uint8_t sender, uint16_t sequence, const uint8_t* payload,
                               int32_t length) = 0;
    // Type 9 with a length field of exactly 9.
    virtual void onLanAck(uint16_t sequence) = 0;
};

// Walks a datagram of size bytes: stops when no whole header remains, at a
// wrong tag, a type of 0 or above 13, a length field below 7 or beyond the
// bytes left, or when the length fields so far add up past 1264; otherwise
// dispatches each packet to sink in order. Returns the number of packets
// dispatched or skipped by type (those walked over).
int32_t walkLanDatagram(const uint8_t* data, int32_t size, paLanPacketSink& sink);
