#include "engine/panet/sync/detail/paSyncMessageWriter.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"

#include <cstring>

paSyncMessageWriter::paSyncMessageWriter(uint16_t type, uint16_t version, bool replyExpected)
    : m_first(m_inline), m_firstCapacity(kFirstBufferBytes), m_currentUsed(kLengthBytes + kHeaderBytes),
      m_written(kHeaderBytes), m_growable(true), m_type(type), m_version(version), m_replyExpected(replyExpected)
{
    finish();
}

paSyncMessageWriter::paSyncMessageWriter(uint8_t* buffer, int32_t capacity, uint16_t type, uint16_t version,
                                         bool replyExpected)
    : m_first(buffer), m_firstCapacity(capacity), m_currentUsed(kLengthBytes + kHeaderBytes),
      m_written(kHeaderBytes), m_growable(false), m_type(type), m_version(version), m_replyExpected(replyExpected)
{
    if (!buffer || capacity < kLengthBytes + kHeaderBytes)
        paFatal("paSyncMessageWriter: a buffer of %d bytes cannot hold a message", capacity);
    finish();
}

paSyncMessageWriter::~paSyncMessageWriter()
{
    for (int32_t i = 0; i < m_extraCount; ++i)
        paFree(m_extra[i]);
}

int32_t paSyncMessageWriter::currentCapacity() const
{
    return m_extraCount == 0 ? m_firstCapacity : kExtraBufferBytes;
}

uint8_t* paSyncMessageWriter::currentData() const
{
    return m_extraCount == 0 ? m_first : m_extra[m_extraCount - 1];
}

void paSyncMessageWriter::writeRaw(const void* bytes, int32_t count)
{
    const auto* from = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        int32_t room = currentCapacity() - m_currentUsed;
        if (room == 0) {
            if (!m_growable || m_extraCount == kMaxExtraBuffers)
                paFatal("paSyncMessageWriter: message %d outgrew its buffers after %d bytes", m_type, m_written);
            m_extra[m_extraCount] = static_cast<uint8_t*>(paAlloc(kExtraBufferBytes));
            if (!m_extra[m_extraCount])
                paFatal("paSyncMessageWriter: no memory for a buffer of message %d", m_type);
            ++m_extraCount;
            m_currentUsed = 0;
            room = kExtraBufferBytes;
        }
        const int32_t piece = count < room ? count : room;
        memcpy(currentData() + m_currentUsed, from, size_t(piece));
        m_currentUsed += piece;
        m_written += piece;
        from += piece;
        count -= piece;
    }
}

void paSyncMessageWriter::writeU8(uint8_t value)
{
    writeRaw(&value, 1);
}

void paSyncMessageWriter::writeBool(bool value)
{
    writeU8(value ? 1 : 0);
}

void paSyncMessageWriter::writeU16(uint16_t value)
{
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    writeRaw(bytes, 2);
}

void paSyncMessageWriter::writeU32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    writeRaw(bytes, 4);
}

void paSyncMessageWriter::writeU64(uint64_t value)
{
    writeU32(uint32_t(value));
    writeU32(uint32_t(value >> 32));
}

void paSyncMessageWriter::writeBytes(const void* data, int32_t count)
{
    if (data && count > 0)
        writeRaw(data, count);
}

void paSyncMessageWriter::writeString(const char* text, int32_t length)
{
    if (!text || length < 0)
        length = 0;
    if (length > kMaxStringBytes)
        length = kMaxStringBytes;
    writeU16(uint16_t(length));
    writeBytes(text, length);
}

void paSyncMessageWriter::writeString(const char* text)
{
    const size_t length = text ? strlen(text) : 0;
    writeString(text, length > size_t(kMaxStringBytes) ? kMaxStringBytes : int32_t(length));
}

void paSyncMessageWriter::finish()
{
    const uint32_t frame = uint32_t(m_written);
    const uint32_t body = uint32_t(getBodySize());
    const uint16_t versionWord = uint16_t((kFlags << 12) | (m_version & 0x0FFF));
    const uint8_t header[kLengthBytes + kHeaderBytes] = {
        uint8_t(frame), uint8_t(frame >> 8), uint8_t(frame >> 16), uint8_t(frame >> 24),
        uint8_t(m_type), uint8_t(m_type >> 8),
        uint8_t(versionWord), uint8_t(versionWord >> 8),
        uint8_t(m_replyExpected ? 1 : 0),
        uint8_t(body), uint8_t(body >> 8), uint8_t(body >> 16), uint8_t(body >> 24),
    };
    memcpy(m_first, header, sizeof header);
}

const uint8_t* paSyncMessageWriter::getBuffer(int32_t index, int32_t* size) const
{
    if (index < 0 || index > m_extraCount) {
        *size = 0;
        return nullptr;
    }
    const bool last = index == m_extraCount;
    if (index == 0) {
        *size = last ? m_currentUsed : m_firstCapacity;
        return m_first;
    }
    *size = last ? m_currentUsed : kExtraBufferBytes;
    return m_extra[index - 1];
}

bool paSyncMessageWriter::send(paSyncPieceSend sendPiece, void* context)
{
    finish();
    for (int32_t i = 0; i < getBufferCount(); ++i) {
        int32_t size = 0;
        const uint8_t* data = getBuffer(i, &size);
        if (!syncSendInPieces(data, size, sendPiece, context))
            return false;
    }
    return true;
}

int32_t paSyncMessageWriter::copyFrame(uint8_t* out, int32_t capacity)
{
    finish();
    int32_t copied = 0;
    for (int32_t i = 0; i < getBufferCount() && copied < capacity; ++i) {
        int32_t size = 0;
        const uint8_t* data = getBuffer(i, &size);
        const int32_t piece = size < capacity - copied ? size : capacity - copied;
        memcpy(out + copied, data, size_t(piece));
        copied += piece;
    }
    return copied;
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
