#include "engine/panet/sync/detail/paSyncMessageWriter.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"

#include <cstring>

paSyncMessageWriter::paSyncMessageWriter(uint16_t type, uint16_t version, bool replyExpected)
    : m_data(m_inline), m_size(kLengthBytes + kHeaderBytes), m_capacity(int32_t(sizeof m_inline)), m_type(type),
      m_version(version), m_replyExpected(replyExpected)
{
    memset(m_inline, 0, size_t(m_size));
}

paSyncMessageWriter::~paSyncMessageWriter()
{
    if (m_data != m_inline)
        paFree(m_data);
}

void paSyncMessageWriter::append(const void* bytes, int32_t count)
{
    if (count <= 0)
        return;
    if (count > m_capacity - m_size) {
        const int64_t needed = int64_t(m_size) + count;
        int64_t capacity = int64_t(m_capacity) * 2;
        while (capacity < needed)
            capacity *= 2;
        if (capacity > INT32_MAX / 2)
            paFatal("paSyncMessageWriter: a message of %lld bytes is beyond the protocol", static_cast<long long>(needed));
        auto* grown = static_cast<uint8_t*>(paAlloc(int32_t(capacity)));
        memcpy(grown, m_data, size_t(m_size));
        if (m_data != m_inline)
            paFree(m_data);
        m_data = grown;
        m_capacity = int32_t(capacity);
    }
    memcpy(m_data + m_size, bytes, size_t(count));
    m_size += count;
}

void paSyncMessageWriter::writeU8(uint8_t value)
{
    append(&value, 1);
}

void paSyncMessageWriter::writeBool(bool value)
{
    writeU8(value ? 1 : 0);
}

void paSyncMessageWriter::writeU16(uint16_t value)
{
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    append(bytes, 2);
}

void paSyncMessageWriter::writeU32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    append(bytes, 4);
}

void paSyncMessageWriter::writeString(const char* text, int32_t length)
{
    if (!text || length < 0)
        length = 0;
    if (length > kMaxStringBytes)
        length = kMaxStringBytes;
    writeU16(uint16_t(length));
    append(text, length);
}

void paSyncMessageWriter::writeString(const char* text)
{
    const size_t length = text ? strlen(text) : 0;
    writeString(text, length > size_t(kMaxStringBytes) ? kMaxStringBytes : int32_t(length));
}

const uint8_t* paSyncMessageWriter::finish(int32_t* size)
{
    const uint32_t frame = uint32_t(m_size - kLengthBytes);
    const uint32_t body = uint32_t(getBodySize());
    const uint16_t versionWord = uint16_t((kFlags << 12) | (m_version & 0x0FFF));
    uint8_t* p = m_data;
    const uint8_t header[kLengthBytes + kHeaderBytes] = {
        uint8_t(frame), uint8_t(frame >> 8), uint8_t(frame >> 16), uint8_t(frame >> 24),
        uint8_t(m_type), uint8_t(m_type >> 8),
        uint8_t(versionWord), uint8_t(versionWord >> 8),
        uint8_t(m_replyExpected ? 1 : 0),
        uint8_t(body), uint8_t(body >> 8), uint8_t(body >> 16), uint8_t(body >> 24),
    };
    memcpy(p, header, sizeof header);
    *size = m_size;
    return m_data;
}

bool syncSendInPieces(const uint8_t* data, int32_t size, paSyncPieceSend send, void* context)
{
    for (int32_t done = 0; done < size;) {
        const int32_t piece = size - done < kSyncPieceBytes ? size - done : kSyncPieceBytes;
        const int32_t sent = send(context, data + done, piece);
        if (sent < 0)
            return false;
        // A send takes all its bytes or fails; anything else ends the message too.
        if (sent != piece)
            return false;
        done += piece;
    }
    return true;
}
