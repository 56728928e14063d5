/*
 * Implements a byte ring with one write path and one read path. Incoming bytes enter through
 * write(), and reads that consume bytes go through take(), which checks the ring and the payload
 * bound before it moves anything. A handler's reads belong between beginPayload() and
 * endPayload(). The first failed read there makes the later ones fail too, so a handler may read
 * several fields and learn the outcome once at the end.
 */
#include "engine/luabind/debugger/ReceiveMessageBuffer.h"

#include "engine/core/malloc/paMemory.h"

#include <lua.hpp>

#include <cstring>

ReceiveMessageBuffer::ReceiveMessageBuffer(int32_t size)
    : m_bufsize(size), m_data(static_cast<uint8_t*>(paAlloc(size))), m_writeAvail(size)
{
}

ReceiveMessageBuffer::~ReceiveMessageBuffer() { paFree(m_data); }

// Free and filled bytes are counted separately because equal positions can mean either an empty or
// a full ring.
int32_t ReceiveMessageBuffer::write(const uint8_t* bytes, int32_t count)
{
    if (count > m_writeAvail)
        count = m_writeAvail;
    if (count <= 0)
        return 0;
    // The copy is split at the ring's end. With 4096 bytes, position 4090 and count 10, 6 bytes go
    // to the end, 4 to the start, and the position becomes 4.
    const int32_t first = count < m_bufsize - m_writePosition ? count : m_bufsize - m_writePosition;
    memcpy(m_data + m_writePosition, bytes, size_t(first));
    memcpy(m_data, bytes + first, size_t(count - first));
    m_writePosition = (m_writePosition + count) % m_bufsize;
    m_readAvail += count;
    m_writeAvail -= count;
    return count;
}

void ReceiveMessageBuffer::copyOut(int32_t from, void* out, int32_t count) const
{
    const int32_t first = count < m_bufsize - from ? count : m_bufsize - from;
    memcpy(out, m_data + from, size_t(first));
    memcpy(static_cast<uint8_t*>(out) + first, m_data, size_t(count - first));
}

bool ReceiveMessageBuffer::peekInt(int32_t* value) const
{
    if (m_readAvail < 4)
        return false;
    copyOut(m_readPosition, value, 4);
    return true;
}

bool ReceiveMessageBuffer::take(void* out, int32_t count)
{
    // A negative payload count means unbounded, so then only the ring's content limits the read. A
    // negative count is refused, as it would move the position backwards.
    const bool fits = count >= 0 && count <= m_readAvail && (m_payloadLeft < 0 || count <= m_payloadLeft);
    if (!fits || m_malformed) {
        m_malformed = true;
        return false;
    }
    if (out)
        copyOut(m_readPosition, out, count);
    m_readPosition = (m_readPosition + count) % m_bufsize;
    m_readAvail -= count;
    m_writeAvail += count;
    if (m_payloadLeft >= 0)
        m_payloadLeft -= count;
    return true;
}

void ReceiveMessageBuffer::beginPayload(int32_t payloadSize)
{
    m_payloadLeft = payloadSize;
    m_malformed = false;
}

bool ReceiveMessageBuffer::endPayload()
{
    // The verdict is saved first, because take() refuses to skip anything while the malformed mark
    // is set.
    const bool wellFormed = !m_malformed;
    const int32_t left = m_payloadLeft;
    m_payloadLeft = -1;
    m_malformed = false;
    if (left > 0)
        take(nullptr, left);
    m_malformed = false;
    return wellFormed;
}

int32_t ReceiveMessageBuffer::readInt()
{
    int32_t value = 0;
    if (!take(&value, 4))
        return 0;
    return value;
}

double ReceiveMessageBuffer::readNumber()
{
    double value = 0;
    if (!take(&value, 8))
        return 0;
    return value;
}

bool ReceiveMessageBuffer::readStringLength(int32_t* length, int32_t* padded)
{
    *length = readInt();
    // Checking against the ring's size before rounding also keeps the addition of 3 from
    // overflowing. A length of 5 occupies 8 bytes on the wire.
    if (m_malformed || *length < 0 || *length > m_bufsize) {
        m_malformed = true;
        return false;
    }
    *padded = (*length + 3) & ~3;
    if (*padded > m_readAvail || (m_payloadLeft >= 0 && *padded > m_payloadLeft)) {
        m_malformed = true;
        return false;
    }
    return true;
}

bool ReceiveMessageBuffer::readString(char* destination, int32_t size)
{
    if (size > 0)
        destination[0] = 0;
    int32_t length, padded;
    if (!readStringLength(&length, &padded))
        return false;
    // The peer may send the terminator or not: a text that fills the
    // destination exactly fits only when its last byte is that terminator.
    const bool fits = length < size || (length == size && size > 0 && m_data[(m_readPosition + length - 1) % m_bufsize] == 0);
    if (!fits) {
        m_malformed = true;
        return false;
    }
    take(destination, length);
    if (length < size)
        destination[length] = 0;
    take(nullptr, padded - length);
    return true;
}

bool ReceiveMessageBuffer::readLuaString(lua_State* L)
{
    // The Lua string is built straight from the ring. Text that wraps is pushed as two pieces,
    // which lua_concat replaces with one, so the stack grows by a single value either way.
    int32_t length, padded;
    if (!readStringLength(&length, &padded))
        return false;
    int32_t text = length;
    if (text > 0 && m_data[(m_readPosition + text - 1) % m_bufsize] == 0)
        --text; // the terminator is not part of the text
    const int32_t first = text < m_bufsize - m_readPosition ? text : m_bufsize - m_readPosition;
    lua_pushlstring(L, reinterpret_cast<const char*>(m_data + m_readPosition), size_t(first));
    if (text > first) {
        lua_pushlstring(L, reinterpret_cast<const char*>(m_data), size_t(text - first));
        lua_concat(L, 2);
    }
    // Consumed only after the push, since writers may reuse these bytes once they are released.
    take(nullptr, padded);
    return true;
}

void ReceiveMessageBuffer::skip(int32_t count) { take(nullptr, count); }

void ReceiveMessageBuffer::reset()
{
    m_readPosition = 0;
    m_writePosition = 0;
    m_readAvail = 0;
    m_writeAvail = m_bufsize;
    m_payloadLeft = -1;
    m_malformed = false;
}
