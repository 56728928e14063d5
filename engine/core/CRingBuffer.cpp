/*
 * Allocates only for a positive size; otherwise the buffer is null, though the counters still take
 * the size.
 */
#include "engine/core/CRingBuffer.h"

#include "engine/core/malloc/paMemory.h"

CRingBuffer::CRingBuffer(int32_t size)
    : m_buffer(size > 0 ? static_cast<uint8_t*>(paAllocAligned(size, 128)) : nullptr),
      m_counters{size, size, size, 0}
{
}

void CRingBuffer::dispose()
{
    paFree(m_buffer);
    m_buffer = nullptr;
}
