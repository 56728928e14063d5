/*
 * Copies bytes into and out of a circular buffer whose state is just the write position and the
 * free count. The oldest byte is worked out from these two, so a read only has to raise the free
 * count.
 */
#include "engine/panet/session/paByteRing.h"

#include <cstring>

uint32_t paByteRing::write(const void* source, uint32_t length)
{
    const uint32_t count = length < m_free ? length : m_free;
    // Also keeps a ring of capacity 0 away from the modulo below.
    if (count == 0)
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    // With capacity 8 and write position 6, 5 bytes split into 2 at the end and 3 at the start,
    // and the position becomes 3.
    const uint32_t first = count < m_capacity - m_writePosition ? count : m_capacity - m_writePosition;
    memcpy(m_storage + m_writePosition, bytes, first);
    memcpy(m_storage, bytes + first, count - first);
    m_writePosition = (m_writePosition + count) % m_capacity;
    m_free -= count;
    return count;
}

uint32_t paByteRing::copyOut(void* destination, uint32_t length) const
{
    const uint32_t used = m_capacity - m_free;
    const uint32_t count = length < used ? length : used;
    if (count == 0)
        return 0;
    // The free space runs from the write position up to the oldest byte: position 3 with 3 of 8
    // bytes free puts the start at 6.
    const uint32_t start = (m_writePosition + m_free) % m_capacity;
    uint8_t* bytes = static_cast<uint8_t*>(destination);
    const uint32_t first = count < m_capacity - start ? count : m_capacity - start;
    memcpy(bytes, m_storage + start, first);
    memcpy(bytes + first, m_storage, count - first);
    return count;
}

uint32_t paByteRing::read(void* destination, uint32_t length)
{
    const uint32_t count = copyOut(destination, length);
    m_free += count;
    return count;
}

uint32_t paByteRing::peek(void* destination, uint32_t length) { return copyOut(destination, length); }

void paByteRing::reset()
{
    m_writePosition = 0;
    m_free = m_capacity;
}

void paByteRing::markFull()
{
    m_writePosition = 0;
    m_free = 0;
}

uint32_t paByteRing::usedBytes() { return m_capacity - m_free; }
