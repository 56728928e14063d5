#pragma once
// One piece of a packet too large to send whole: up to 256 bytes of it, with
// the group (the packet's sequence number), the piece's index and the count
// of pieces. The receiver joins a group's pieces in index order.
//
// Decoding checks what a peer claims: a data length over 256, an index at or
// beyond the count, or a count beyond what one coded packet can need fails
// the block instead of reaching memory.
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

class paByteStream;

class paPacketFragment final : public paSerialisable<paPacketFragment, CMessage> {
public:
    static constexpr const char* kRegisteredName = "paPacketFragment";
    static constexpr int32_t kMaxDataLength = 256;
    // The pieces of the largest packet an encoder writes (256 KB).
    static constexpr int32_t kMaxCount = paMessageBuffer::kWriteCapacity / kMaxDataLength;

    // Empty, for decoding into.
    paPacketFragment() = default;
    // Takes min(source.remaining(), 256) bytes from the read position of the
    // reading buffer source, which moves past them.
    paPacketFragment(paMessageBuffer& source, int16_t group, uint16_t index, uint16_t count);

    paString typeName() const override { return registeredName(); }

    // Codes the fields in either direction; false when the block failed
    // (also when writing a fragment that is not well formed).
    bool serialiseFields(paSerialiser& s);
    // Writes the data at the stream's position; false when it did not fit.
    bool appendTo(paByteStream& stream) const;

    // Length at most 256, index below count, count at most kMaxCount.
    bool isWellFormed() const;

    const uint8_t* data() const { return m_data; }
    uint16_t dataLength() const { return m_dataLength; }
    int16_t groupId() const { return m_groupId; }
    uint16_t fragmentIndex() const { return m_fragmentIndex; }
    uint16_t fragmentCount() const { return m_fragmentCount; }

private:
    uint8_t m_data[kMaxDataLength] = {};
    uint16_t m_dataLength = 0;
    int16_t m_groupId = 0;
    uint16_t m_fragmentIndex = 0;
    uint16_t m_fragmentCount = 0;
};
