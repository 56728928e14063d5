/*
 * Builds outgoing messages back to back in one fixed buffer. beginMessage() reserves a length
 * field, the write methods append through append(), and endMessage() pads the message and fills in
 * the length. When room runs out, finished messages go to the drain and the open one moves to the
 * front. A message that still does not fit is dropped whole, leaving those before it intact.
 */
#include "engine/luabind/debugger/SendMessageBuffer.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"

#include <cstring>

SendMessageBuffer::SendMessageBuffer(int32_t size)
    : m_bufsize(size), m_buffer(static_cast<uint8_t*>(paAlloc(size)))
{
    // Padding goes out as the buffer holds it: never stale heap bytes.
    memset(m_buffer, 0, size_t(size));
}

SendMessageBuffer::~SendMessageBuffer() { paFree(m_buffer); }

void SendMessageBuffer::setDrain(Drain drain, void* userData)
{
    m_drain = drain;
    m_drainUserData = userData;
}

void SendMessageBuffer::beginMessage(int32_t id)
{
    if (m_messageStart >= 0)
        paFatal("SendMessageBuffer: message %d begun inside another", id);
    m_messageStart = m_position;
    m_messageId = id;
    m_shift = 0;
    m_overflow = false;
    m_overflowBytes = 0;
    // Placeholder for the length, which endMessage() overwrites.
    writeInt(0);
    writeInt(id);
}

void SendMessageBuffer::drainWhole()
{
    // Only bytes before the open message may leave, since its length is not known yet.
    const int32_t whole = m_messageStart >= 0 ? m_messageStart : m_position;
    if (!m_drain || whole <= 0)
        return;
    m_drain(m_drainUserData, m_buffer, whole);
    memmove(m_buffer, m_buffer + whole, size_t(m_position - whole));
    m_position -= whole;
    if (m_messageStart >= 0) {
        m_messageStart = 0;
        // Keeps positions already handed out usable. If the open message started at 100, an int
        // written at 120 now lies at 20, and patchInt() gets there by subtracting the shift of
        // 100.
        m_shift += whole;
    }
}

int32_t SendMessageBuffer::append(const void* bytes, int32_t count)
{
    if (!m_overflow && count > m_bufsize - m_position)
        drainWhole();
    if (m_overflow || count > m_bufsize - m_position) {
        // Once set, this stays until the message ends, so a later small write cannot slip in after
        // a missing one. The bytes are still counted for the dropped size.
        m_overflow = true;
        m_overflowBytes += count;
        return -1;
    }
    const int32_t at = m_position;
    memcpy(m_buffer + at, bytes, size_t(count));
    m_position += count;
    return at + m_shift;
}

int32_t SendMessageBuffer::writeInt(int32_t value) { return append(&value, 4); }

int32_t SendMessageBuffer::writeShort(uint16_t value) { return append(&value, 2); }

int32_t SendMessageBuffer::writeNumber(double value) { return append(&value, 8); }

int32_t SendMessageBuffer::writeString(const char* text)
{
    if (!text)
        return writeInt(0);
    const size_t length = strlen(text);
    // The wire's length is an int: a text too long for it cannot be sent.
    if (length >= size_t(m_bufsize)) {
        m_overflow = true;
        m_overflowBytes += int64_t(length) + 8;
        return -1;
    }
    // The length counts the terminator: "hi" sends 3, three bytes and one of padding. Empty text
    // sends 1, which tells it apart from null's 0.
    const int32_t at = writeInt(int32_t(length) + 1);
    append(text, int32_t(length) + 1);
    static const uint8_t kZeros[4] = {};
    const int32_t pad = (4 - (m_position & 3)) & 3;
    append(kZeros, pad);
    return m_overflow ? -1 : at;
}

void SendMessageBuffer::patchInt(int32_t value, int32_t position)
{
    const int32_t at = position - m_shift;
    if (position < 0 || at < 0 || at > m_position - 4)
        return; // the write it names was dropped with its message
    memcpy(m_buffer + at, &value, 4);
}

int32_t SendMessageBuffer::endMessage()
{
    if (m_messageStart < 0)
        paFatal("SendMessageBuffer: no message to end");
    // Padding bytes keep whatever the buffer held.
    const int32_t padded = (m_position + 3) & ~3;
    if (!m_overflow && padded > m_bufsize)
        m_overflow = true;
    if (m_overflow) {
        m_droppedId = m_messageId;
        m_droppedSize = int64_t(m_position - m_messageStart) + m_overflowBytes;
        // Rewinding to the message's start removes its partial bytes.
        m_position = m_messageStart;
        m_messageStart = -1;
        m_overflow = false;
        m_overflowBytes = 0;
        return -1;
    }
    m_position = padded;
    // The length covers the whole message, including its own field, the id and the padding.
    const int32_t length = m_position - m_messageStart;
    memcpy(m_buffer + m_messageStart, &length, 4);
    m_messageStart = -1;
    return m_position;
}

void SendMessageBuffer::reset()
{
    m_position = 0;
    m_messageStart = -1;
    m_shift = 0;
    m_overflow = false;
    m_overflowBytes = 0;
}
