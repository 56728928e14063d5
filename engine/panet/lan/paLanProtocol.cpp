// The LAN session's wire format: packet writers, checked readers and the
// datagram walk.
#include "engine/panet/lan/paLanProtocol.h"

#include <cstring>

namespace paLanBytes {

// Converts between the LAN session's structures and their byte layout, and splits received
// datagrams back into packets. Every packet starts with a tag, a type and a 16-bit total length,
// written by lanBeginPacket; control packets add a sub-type byte and have a fixed size. Writers
// return the number of bytes written, or 0 when they refuse, so a caller can add the result to its
// write position. Readers check size and type before filling their output. walkLanDatagram passes
// the packets it finds to a sink, while member announcements and data updates are bare payloads
// carried inside reliable packets.
void putF64(uint8_t* at, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // Lowest byte first, whatever the machine's own byte order: 1.0 becomes six zero bytes, then
    // F0 and 3F.
    for (int32_t i = 0; i < 8; ++i)
        at[i] = uint8_t(bits >> (8 * i));
}

// Reverses putF64 by rebuilding the bit pattern from the lowest byte up. The copy through memcpy
// avoids reading the bytes through a double pointer, which could break alignment and aliasing
// rules.
double getF64(const uint8_t* at)
{
    uint64_t bits = 0;
    for (int32_t i = 0; i < 8; ++i)
        bits |= uint64_t(at[i]) << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

} // namespace paLanBytes

namespace {

// Writes the header of a packet of total size bytes of the given type; false
// (nothing written) when it does not fit.
bool lanBeginPacket(uint8_t* out, int32_t capacity, uint8_t type, int32_t size)
{
    // The size counts the header too and has to fit the 16-bit length field.
    if (out == nullptr || size < paLan::kHeaderSize || size > 0xFFFF || capacity < size)
        return false;
    paLanBytes::putU32(out, paLan::kTag);
    out[4] = type;
    paLanBytes::putU16(out + 5, uint16_t(size));
    return true;
}

// Starts a control packet with its body cleared, so bytes that a writer leaves unset go out as
// zeros instead of old buffer contents.
bool lanBeginControl(uint8_t* out, int32_t capacity, uint8_t controlType, int32_t size)
{
    if (!lanBeginPacket(out, capacity, kLanPacketControl, size))
        return false;
    std::memset(out + paLan::kHeaderSize, 0, size_t(size - paLan::kHeaderSize));
    // Set after the clearing, because the sub-type byte lies inside the cleared range.
    out[7] = controlType;
    return true;
}

// A control packet whose tag, type, sub-type and length field are those of
// a packet of exactly size bytes, with the bytes held.
bool lanIsControl(const uint8_t* packet, int32_t held, uint8_t controlType, int32_t size)
{
    // Checked first so that the reads below, and those of the caller up to size, stay inside the
    // buffer. More bytes than needed may be held, but the packet's own length field must match
    // exactly.
    if (packet == nullptr || held < size)
        return false;
    return paLanBytes::getU32(packet) == paLan::kTag && packet[4] == kLanPacketControl && paLanBytes::getU16(packet + 5) == size &&
           packet[7] == controlType;
}

// Copies the raw id alone; whether it is valid has to travel in a separate byte.
void lanPutUserId(uint8_t* at, const UserId& id)
{
    std::memcpy(at, id.id, UserId::kIdBytes);
}

UserId lanGetUserId(const uint8_t* at, bool valid)
{
    uint8_t bytes[UserId::kIdBytes];
    std::memcpy(bytes, at, UserId::kIdBytes);
    UserId id = UserId::fromRawBytes(bytes);
    // The flag from the packet replaces whatever fromRawBytes set.
    id.valid = valid;
    return id;
}

// These types share one layout, with a sender byte and a sequence number ahead of the payload.
// Both writeLanReliable and walkLanDatagram rely on this list, so a new reliable type has to be
// added here as well.
bool lanIsReliableType(uint8_t type)
{
    switch (type) {
    case kLanPacketReliableUnsequenced:
    case kLanPacketReliable:
    case kLanPacketMemberJoined:
    case kLanPacketMemberLeft:
    case kLanPacketListenerMessage:
    case kLanPacketMemberData:
        return true;
    default:
        return false;
    }
}

} // namespace

// The bare header is the whole message; there is no body to fill.
int32_t writeLanKeepAlive(uint8_t* out, int32_t capacity)
{
    return lanBeginPacket(out, capacity, kLanPacketKeepAlive, paLan::kKeepAliveSize) ? paLan::kKeepAliveSize : 0;
}

int32_t writeLanAck(uint8_t* out, int32_t capacity, uint16_t sequence)
{
    if (!lanBeginPacket(out, capacity, kLanPacketAck, paLan::kAckSize))
        return 0;
    paLanBytes::putU16(out + 7, sequence);
    return paLan::kAckSize;
}

// The sender's member id sits at byte 7 and the payload follows it. An empty payload is accepted,
// even with a null pointer.
int32_t writeLanUnreliable(uint8_t* out, int32_t capacity, uint8_t sender, const uint8_t* payload, int32_t length)
{
    if (length < 0 || (length > 0 && payload == nullptr))
        return 0;
    const int32_t size = paLan::kUnreliableHeaderSize + length;
    if (!lanBeginPacket(out, capacity, kLanPacketUnreliable, size))
        return 0;
    out[7] = sender;
    if (length > 0)
        std::memcpy(out + paLan::kUnreliableHeaderSize, payload, size_t(length));
    return size;
}

// Like the unreliable form, with the sequence number at bytes 8 and 9 that the receiver names in
// its acknowledgement. A type outside the reliable set is refused with 0.
int32_t writeLanReliable(uint8_t* out, int32_t capacity, PANetSocketPacketType type, uint8_t sender, uint16_t sequence,
                         const uint8_t* payload, int32_t length)
{
    if (!lanIsReliableType(type) || length < 0 || (length > 0 && payload == nullptr))
        return 0;
    const int32_t size = paLan::kReliableHeaderSize + length;
    if (!lanBeginPacket(out, capacity, type, size))
        return 0;
    out[7] = sender;
    paLanBytes::putU16(out + 8, sequence);
    if (length > 0)
        std::memcpy(out + paLan::kReliableHeaderSize, payload, size_t(length));
    return size;
}

// The version byte and the game id sit at the same offsets in the find request, find reply and
// join request.
int32_t writeLanFindRequest(uint8_t* out, int32_t capacity, const paLanFindRequest& body)
{
    if (!lanBeginControl(out, capacity, kLanControlFindRequest, paLan::kFindRequestSize))
        return 0;
    out[8] = body.version;
    paLanBytes::putU32(out + 9, body.gameId);
    return paLan::kFindRequestSize;
}

int32_t writeLanFindReply(uint8_t* out, int32_t capacity, const paLanFindReply& body)
{
    if (!lanBeginControl(out, capacity, kLanControlFindReply, paLan::kFindReplySize))
        return 0;
    out[8] = body.version;
    paLanBytes::putU32(out + 9, body.gameId);
    lanPutUserId(out + 13, body.hostUserId);
    // The id's 36 bytes fill 13 to 48, so its valid flag follows at 49. The description then has
    // 50 to 305, which is 256 bytes, before the session data at 306.
    out[49] = body.hostUserId.valid ? 1 : 0;
    std::memcpy(out + 50, body.description, sizeof(body.description));
    std::memcpy(out + 306, body.sessionData, sizeof(body.sessionData));
    return paLan::kFindReplySize;
}

// Offsets are fixed by hand and must match readLanJoinRequest: member data from 13, extra data
// from 77, user id from 157 and its valid flag at 193.
int32_t writeLanJoinRequest(uint8_t* out, int32_t capacity, const paLanJoinRequest& body)
{
    if (!lanBeginControl(out, capacity, kLanControlJoinRequest, paLan::kJoinRequestSize))
        return 0;
    out[8] = body.version;
    paLanBytes::putU32(out + 9, body.gameId);
    std::memcpy(out + 13, body.memberData, sizeof(body.memberData));
    std::memcpy(out + 77, body.memberExtra, sizeof(body.memberExtra));
    lanPutUserId(out + 157, body.userId);
    out[193] = body.userId.valid ? 1 : 0;
    return paLan::kJoinRequestSize;
}

int32_t writeLanJoinAccept(uint8_t* out, int32_t capacity, const paLanJoinAccept& body)
{
    if (!lanBeginControl(out, capacity, kLanControlJoinAccept, paLan::kJoinAcceptSize))
        return 0;
    out[8] = body.memberId;
    std::memcpy(out + 9, body.hostData, sizeof(body.hostData));
    std::memcpy(out + 73, body.hostExtra, sizeof(body.hostExtra));
    std::memcpy(out + 153, body.description, sizeof(body.description));
    std::memcpy(out + 409, body.sessionData, sizeof(body.sessionData));
    // No valid flag is written for the host's id here, unlike in the find reply; readLanJoinAccept
    // marks the id as valid itself.
    lanPutUserId(out + 1009, body.hostUserId);
    return paLan::kJoinAcceptSize;
}

int32_t writeLanJoinReject(uint8_t* out, int32_t capacity, uint32_t reason)
{
    if (!lanBeginControl(out, capacity, kLanControlJoinReject, paLan::kJoinRejectSize))
        return 0;
    // The reason starts directly after the sub-type byte.
    paLanBytes::putU32(out + 8, reason);
    return paLan::kJoinRejectSize;
}

int32_t writeLanDisconnect(uint8_t* out, int32_t capacity)
{
    return lanBeginControl(out, capacity, kLanControlDisconnect, paLan::kDisconnectSize) ? paLan::kDisconnectSize : 0;
}

int32_t writeLanPing(uint8_t* out, int32_t capacity, const paLanPing& body)
{
    if (!lanBeginControl(out, capacity, kLanControlPing, paLan::kPingSize))
        return 0;
    // The clock starts at 12, and bytes 8 to 11 keep the zeros from lanBeginControl.
    paLanBytes::putF64(out + 12, body.clock);
    return paLan::kPingSize;
}

int32_t writeLanPong(uint8_t* out, int32_t capacity, const paLanPong& body)
{
    if (!lanBeginControl(out, capacity, kLanControlPong, paLan::kPongSize))
        return 0;
    // The echoed clock takes the same bytes, 12 to 19, that the clock has in a ping, and the
    // second clock follows at 20.
    paLanBytes::putF64(out + 12, body.echoedClock);
    paLanBytes::putF64(out + 20, body.clock);
    return paLan::kPongSize;
}

// Picks the packet type for a queued message. Delivery matters only for application messages; the
// other kinds have a single type each, so their delivery mode is not carried on the wire.
PANetSocketPacketType lanReliableTypeFor(int32_t kind, int32_t delivery)
{
    switch (kind) {
    case kLanKindApplication:
        return delivery == kLanReliableOnArrival ? kLanPacketReliableUnsequenced : kLanPacketReliable;
    case kLanKindMemberAnnouncement:
        return kLanPacketMemberJoined;
    case kLanKindMemberLeft:
        return kLanPacketMemberLeft;
    case kLanKindListenerMessage:
        return kLanPacketListenerMessage;
    case kLanKindMemberData:
        return kLanPacketMemberData;
    default:
        // Zero is not a reliable type, so writeLanReliable writes nothing for an unknown kind.
        return PANetSocketPacketType(0);
    }
}

// The receiving counterpart of lanReliableTypeFor. Every type except the unsequenced one reads
// back as ordered, so a listener message queued for delivery on arrival is reported as ordered. On
// false both outputs are left untouched.
bool lanKindOfReliableType(uint8_t type, int32_t* kind, int32_t* orderMode)
{
    int32_t k = 0;
    switch (type) {
    case kLanPacketReliableUnsequenced:
    case kLanPacketReliable:
        k = kLanKindApplication;
        break;
    case kLanPacketMemberJoined:
        k = kLanKindMemberAnnouncement;
        break;
    case kLanPacketMemberLeft:
        k = kLanKindMemberLeft;
        break;
    case kLanPacketListenerMessage:
        k = kLanKindListenerMessage;
        break;
    case kLanPacketMemberData:
        k = kLanKindMemberData;
        break;
    default:
        return false;
    }
    *kind = k;
    *orderMode = type == kLanPacketReliableUnsequenced ? kLanReliableOnArrival : kLanReliableOrdered;
    return true;
}

// Only extracts the fields. The tag, type and length are not judged here, so the caller has to
// check them, as walkLanDatagram does.
bool readLanHeader(const uint8_t* packet, int32_t size, PANetSocketPacketHeader* out)
{
    if (packet == nullptr || size < paLan::kHeaderSize)
        return false;
    out->tag = paLanBytes::getU32(packet);
    out->type = packet[4];
    out->length = paLanBytes::getU16(packet + 5);
    return true;
}

// Returns 0 for anything that is not a control packet long enough to hold a sub-type. Both the
// bytes held and the packet's own length field must cover byte 7. The tag is not compared here.
uint8_t lanControlType(const uint8_t* packet, int32_t size)
{
    if (packet == nullptr || size < paLan::kHeaderSize + 1 || packet[4] != kLanPacketControl ||
        paLanBytes::getU16(packet + 5) < paLan::kHeaderSize + 1)
        return 0;
    return packet[7];
}

bool readLanFindRequest(const uint8_t* packet, int32_t size, paLanFindRequest* out)
{
    if (!lanIsControl(packet, size, kLanControlFindRequest, paLan::kFindRequestSize))
        return false;
    out->version = packet[8];
    out->gameId = paLanBytes::getU32(packet + 9);
    return true;
}

// Any non-zero flag byte counts as a valid user id. The output is written only after the whole
// packet has passed the check.
bool readLanFindReply(const uint8_t* packet, int32_t size, paLanFindReply* out)
{
    if (!lanIsControl(packet, size, kLanControlFindReply, paLan::kFindReplySize))
        return false;
    out->version = packet[8];
    out->gameId = paLanBytes::getU32(packet + 9);
    out->hostUserId = lanGetUserId(packet + 13, packet[49] != 0);
    std::memcpy(out->description, packet + 50, sizeof(out->description));
    std::memcpy(out->sessionData, packet + 306, sizeof(out->sessionData));
    return true;
}

bool readLanJoinRequest(const uint8_t* packet, int32_t size, paLanJoinRequest* out)
{
    if (!lanIsControl(packet, size, kLanControlJoinRequest, paLan::kJoinRequestSize))
        return false;
    out->version = packet[8];
    out->gameId = paLanBytes::getU32(packet + 9);
    std::memcpy(out->memberData, packet + 13, sizeof(out->memberData));
    std::memcpy(out->memberExtra, packet + 77, sizeof(out->memberExtra));
    out->userId = lanGetUserId(packet + 157, packet[193] != 0);
    return true;
}

// Mirrors writeLanJoinAccept, so a change to one set of offsets has to be made in the other.
bool readLanJoinAccept(const uint8_t* packet, int32_t size, paLanJoinAccept* out)
{
    if (!lanIsControl(packet, size, kLanControlJoinAccept, paLan::kJoinAcceptSize))
        return false;
    out->memberId = packet[8];
    std::memcpy(out->hostData, packet + 9, sizeof(out->hostData));
    std::memcpy(out->hostExtra, packet + 73, sizeof(out->hostExtra));
    std::memcpy(out->description, packet + 153, sizeof(out->description));
    std::memcpy(out->sessionData, packet + 409, sizeof(out->sessionData));
    // The packet has no flag for this id, so it is taken as valid.
    out->hostUserId = lanGetUserId(packet + 1009, true);
    return true;
}

bool readLanJoinReject(const uint8_t* packet, int32_t size, uint32_t* reason)
{
    if (!lanIsControl(packet, size, kLanControlJoinReject, paLan::kJoinRejectSize))
        return false;
    *reason = paLanBytes::getU32(packet + 8);
    return true;
}

// There is no body to extract, so the check is the entire result.
bool readLanDisconnect(const uint8_t* packet, int32_t size)
{
    return lanIsControl(packet, size, kLanControlDisconnect, paLan::kDisconnectSize);
}

bool readLanPing(const uint8_t* packet, int32_t size, paLanPing* out)
{
    if (!lanIsControl(packet, size, kLanControlPing, paLan::kPingSize))
        return false;
    out->clock = paLanBytes::getF64(packet + 12);
    return true;
}

bool readLanPong(const uint8_t* packet, int32_t size, paLanPong* out)
{
    if (!lanIsControl(packet, size, kLanControlPong, paLan::kPongSize))
        return false;
    out->echoedClock = paLanBytes::getF64(packet + 12);
    out->clock = paLanBytes::getF64(packet + 20);
    return true;
}

// Writes a payload without packet header, meant to be wrapped by a reliable packet; offsets
// therefore count from 0. The address takes bytes 1 to 4, the port 5 and 6, member data starts at
// 7, extra data at 71, the user id at 151, and its flag is byte 187.
int32_t writeLanMemberAnnouncement(uint8_t* out, int32_t capacity, const paLanMemberAnnouncement& body)
{
    if (out == nullptr || capacity < paLan::kMemberAnnouncementSize)
        return 0;
    out[0] = body.memberId;
    std::memcpy(out + 1, body.address, 4);
    paLanBytes::putU16(out + 5, body.port);
    std::memcpy(out + 7, body.memberData, sizeof(body.memberData));
    std::memcpy(out + 71, body.memberExtra, sizeof(body.memberExtra));
    lanPutUserId(out + 151, body.userId);
    out[187] = body.userId.valid ? 1 : 0;
    return paLan::kMemberAnnouncementSize;
}

bool readLanMemberAnnouncement(const uint8_t* payload, int32_t length, paLanMemberAnnouncement* out)
{
    // The length must match exactly, since a payload has no length field of its own to compare
    // with.
    if (payload == nullptr || length != paLan::kMemberAnnouncementSize)
        return false;
    out->memberId = payload[0];
    std::memcpy(out->address, payload + 1, 4);
    out->port = paLanBytes::getU16(payload + 5);
    std::memcpy(out->memberData, payload + 7, sizeof(out->memberData));
    std::memcpy(out->memberExtra, payload + 71, sizeof(out->memberExtra));
    out->userId = lanGetUserId(payload + 151, payload[187] != 0);
    return true;
}

// Also a bare payload. It carries the member id and the two data blocks, without address or user
// id, for a member the receiver can find by its id.
int32_t writeLanMemberDataUpdate(uint8_t* out, int32_t capacity, const paLanMemberDataUpdate& body)
{
    if (out == nullptr || capacity < paLan::kMemberDataUpdateSize)
        return 0;
    out[0] = body.memberId;
    std::memcpy(out + 1, body.memberData, sizeof(body.memberData));
    std::memcpy(out + 65, body.memberExtra, sizeof(body.memberExtra));
    return paLan::kMemberDataUpdateSize;
}

bool readLanMemberDataUpdate(const uint8_t* payload, int32_t length, paLanMemberDataUpdate* out)
{
    if (payload == nullptr || length != paLan::kMemberDataUpdateSize)
        return false;
    out->memberId = payload[0];
    std::memcpy(out->memberData, payload + 1, sizeof(out->memberData));
    std::memcpy(out->memberExtra, payload + 65, sizeof(out->memberExtra));
    return true;
}

// Walks packets laid end to end, as packPass and flushBuffers join them, and calls the sink for
// each in order. It stops at the first malformed header, but packets before that point have
// already been delivered. With packets of 20 and 30 bytes followed by 10 bytes with a different
// tag, the sink sees two packets and the result is 2.
int32_t walkLanDatagram(const uint8_t* data, int32_t size, paLanPacketSink& sink)
{
    if (data == nullptr || size <= 0)
        return 0;
    int32_t at = 0;
    int32_t total = 0;
    int32_t walked = 0;
    while (size - at >= paLan::kHeaderSize) {
        PANetSocketPacketHeader header;
        readLanHeader(data + at, size - at, &header);
        // The lower bound on the length guarantees that the walk moves forward, since a length of
        // 0 would repeat the same position forever. The upper bound keeps the packet inside the
        // received bytes.
        if (header.tag != paLan::kTag || header.type == 0 || header.type > kLanPacketTypeLast ||
            header.length < paLan::kHeaderSize || header.length > size - at)
            break;
        total += header.length;
        // Limits the combined length of the accepted packets, even if the caller passes a larger
        // buffer.
        if (total > paLan::kMaxDatagram)
            break;
        const uint8_t* packet = data + at;
        const int32_t length = header.length;
        switch (header.type) {
        case kLanPacketControl:
            // A packet too short for its type is skipped without a callback, but it still counts
            // as walked and the walk continues after it.
            if (length >= paLan::kHeaderSize + 1)
                sink.onLanControl(packet[7], paLanPacketView{header.type, header.length, packet});
            break;
        case kLanPacketKeepAlive:
            sink.onLanKeepAlive();
            break;
        case kLanPacketUnreliable:
            // The payload pointer refers to the caller's datagram, so it lasts only as long as
            // that buffer does. A length equal to the header gives an empty payload.
            if (length >= paLan::kUnreliableHeaderSize)
                sink.onLanUnreliable(packet[7], packet + paLan::kUnreliableHeaderSize,
                                     length - paLan::kUnreliableHeaderSize);
            break;
        case kLanPacketAck:
            // Acknowledgements have a fixed size, so a longer one is ignored as well.
            if (length == paLan::kAckSize)
                sink.onLanAck(paLanBytes::getU16(packet + 7));
            break;
        default:
            if (lanIsReliableType(header.type) && length >= paLan::kReliableHeaderSize)
                sink.onLanReliable(header.type, packet[7], paLanBytes::getU16(packet + 8), packet + paLan::kReliableHeaderSize,
                                   length - paLan::kReliableHeaderSize);
            break; // types 5, 11 and 12 are never sent
        }
        ++walked;
        at += length;
    }
    return walked;
}
