/*
 * Serves reads from a caller's bytes and gathers writes in a separate growing buffer, so the two
 * sides never touch each other's data. The base class buffers both, so written bytes arrive here
 * when it flushes.
 */
#include "engine/scene/files/PMemoryStream.h"

#include "engine/scene/host/PSceneMemory.h"

#include <cstring>

PMemoryStream::PMemoryStream(const void* bytes, int64_t size)
    : m_bytes(static_cast<const uint8_t*>(bytes)), m_size(bytes && size > 0 ? size : 0)
{
    // The base starts as not opened. There is nothing to open here, so the stream is ready at once
    // unless its buffer is missing.
    if (m_status != kPOutOfMemory)
        m_status = kPOk;
}

PMemoryStream::~PMemoryStream()
{
    sceneFree(m_written);
}

int64_t PMemoryStream::readRaw(void* destination, int64_t bytes)
{
    const int64_t left = m_size - m_at;
    const int64_t n = bytes < left ? bytes : left;
    if (n <= 0)
        return 0;
    std::memcpy(destination, m_bytes + m_at, size_t(n));
    m_at += n;
    return n;
}

bool PMemoryStream::skipRaw(int64_t bytes)
{
    // A skip past the end fails without moving the read position.
    if (bytes > m_size - m_at)
        return false;
    m_at += bytes;
    return true;
}

bool PMemoryStream::writeRaw(const void* source, int64_t bytes)
{
    if (m_writtenSize + bytes > m_writtenCapacity) {
        // Doubling keeps repeated copying rare. A first write of 5,000 bytes goes from 4,096 to a
        // capacity of 8,192.
        int64_t capacity = m_writtenCapacity ? m_writtenCapacity * 2 : 4096;
        while (capacity < m_writtenSize + bytes)
            capacity *= 2;
        auto* grown = static_cast<uint8_t*>(sceneAlloc(capacity));
        if (!grown)
            return false;
        if (m_writtenSize)
            std::memcpy(grown, m_written, size_t(m_writtenSize));
        sceneFree(m_written);
        m_written = grown;
        m_writtenCapacity = capacity;
    }
    std::memcpy(m_written + m_writtenSize, source, size_t(bytes));
    m_writtenSize += bytes;
    return true;
}
