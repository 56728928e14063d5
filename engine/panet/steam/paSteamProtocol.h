#pragma once
// The Steam session's wire format: what travels on each peer-to-peer
// channel, the session message header of channel 7, and little-endian field
// access. Multi-byte fields are little-endian; Steam ids are 64-bit.
#include <cstdint>

namespace steamwire {

enum Channel : int {
    kJoinRequest = 0,  // 72 bytes: member data (64), the joiner's id
    kJoinAccept = 1,   // 336 bytes: member id, session info (255), host member data (64), host id, lobby id
    kJoinReject = 2,   // 4 bytes: reason
    kQuery = 3,        // anything
    kQueryReply = 4,   // 271 bytes: host id, lobby id, session info (255)
    kAck = 5,          // 6 bytes: magic, sequence
    kProbe = 6,        // 9 bytes: request flag, requester's clock, replier's clock
    kSession = 7,      // session messages
    kDisconnect = 8,   // 1 byte: 0
};

constexpr int32_t kJoinRequestBytes = 72;
constexpr int32_t kJoinAcceptBytes = 336;
constexpr int32_t kJoinRejectBytes = 4;
constexpr int32_t kQueryReplyBytes = 271;
constexpr int32_t kAckBytes = 6;
constexpr int32_t kProbeBytes = 9;
constexpr int32_t kInfoBytes = 255;
constexpr int32_t kMemberBytes = 64;
constexpr int32_t kAcceptInfoOffset = 1;
constexpr int32_t kAcceptHostMemberOffset = 256;
constexpr int32_t kAcceptHostIdOffset = 320;
constexpr int32_t kAcceptLobbyOffset = 328;

// "Wuqt" in memory order.
constexpr uint32_t kMagic = 0x74717557u;
constexpr int32_t kHeaderBytes = 7;
constexpr int32_t kReliableHeaderBytes = 9;
// Message types of channel 7.
enum MessageType : uint8_t {
    kHeartbeat = 1,
    kUnreliable = 2,
    kReliableApplication = 4, // kind 1
    kReliableJoined = 5,      // kind 2
    kReliableLeft = 6,        // kind 3
    kReliableListener = 7,    // kind 5
    kReliableKind6 = 8,       // kind 6
};
// Reliable kinds.
enum Kind : uint32_t {
    kKindApplication = 1,
    kKindJoined = 2,
    kKindLeft = 3,
    kKindListener = 5,
    kKindUnused = 6,
};
// A member-joined announcement: member id, Steam id, member data.
constexpr int32_t kJoinedBytes = 73;

inline uint8_t typeOfKind(uint32_t kind)
{
    switch (kind) {
    case kKindApplication: return kReliableApplication;
    case kKindJoined: return kReliableJoined;
    case kKindLeft: return kReliableLeft;
    case kKindListener: return kReliableListener;
    default: return kReliableKind6;
    }
}

inline uint32_t kindOfType(uint8_t type)
{
    static const uint32_t kinds[] = {0, 0, 0, 0, kKindApplication, kKindJoined, kKindLeft, kKindListener, kKindUnused};
    return type < 9 ? kinds[type] : 0;
}

inline void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32); }
inline void putFloat(uint8_t* p, float f)
{
    uint32_t bits;
    __builtin_memcpy(&bits, &f, 4);
    put32(p, bits);
}
inline float getFloat(const uint8_t* p)
{
    const uint32_t bits = get32(p);
    float f;
    __builtin_memcpy(&f, &bits, 4);
    return f;
}

} // namespace steamwire
