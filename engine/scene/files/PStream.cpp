/*
 * Puts one memory buffer between callers and the raw operations of a derived stream. Reads drain
 * the buffer from m_position to m_valid and refill it when it runs dry, while writes fill it up to
 * m_pending and flush it when more room is needed. Both directions use the same memory, so a
 * stream should serve one of them at a time. Writers must call close, since the base destructor
 * does not flush.
 */
#include "engine/scene/files/PStream.h"

#include "engine/scene/containers/PStringStore.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

PStream::PStream(int32_t bufferBytes)
{
    m_bufferBytes = bufferBytes < kMinBufferBytes ? kMinBufferBytes : bufferBytes;
    m_buffer = static_cast<uint8_t*>(sceneAlloc(m_bufferBytes));
    if (!m_buffer) {
        m_bufferBytes = 0;
        m_status = kPOutOfMemory;
    }
}

PStream::~PStream()
{
    sceneFree(m_buffer);
    PStringStore::library().free(m_name);
}

PResult PStream::setName(const char* name)
{
    // Copying before freeing lets the caller pass the current name, and keeps the old one when
    // memory runs out.
    char* copy = name ? PStringStore::library().copy(name) : nullptr;
    if (name && !copy)
        return kPOutOfMemory;
    PStringStore::library().free(m_name);
    m_name = copy;
    return kPOk;
}

const PElementType* PStream::getType() const
{
    return &PTypes::STREAM;
}

// Fallback for streams that cannot seek: reads the bytes and drops them, so 600 go as 256, 256 and
// 88.
bool PStream::skipRaw(int64_t bytes)
{
    uint8_t scratch[256];
    while (bytes > 0) {
        const int64_t step = bytes < int64_t(sizeof scratch) ? bytes : int64_t(sizeof scratch);
        if (readRaw(scratch, step) != step)
            return false;
        bytes -= step;
    }
    return true;
}

int64_t PStream::read(void* destination, int64_t bytes)
{
    auto* out = static_cast<uint8_t*>(destination);
    int64_t done = 0;
    while (done < bytes) {
        if (m_position < m_valid) {
            const int64_t have = m_valid - m_position;
            const int64_t step = bytes - done < have ? bytes - done : have;
            std::memcpy(out + done, m_buffer + m_position, size_t(step));
            m_position += int32_t(step);
            done += step;
            continue;
        }
        // Large reads go straight to the destination.
        if (bytes - done >= m_bufferBytes || !m_buffer) {
            // With 48 bytes buffered and a 2,048-byte buffer, a read of 5,000 copies 48 and
            // fetches the other 4,952 here. A short raw read counts as the end and is not retried.
            const int64_t got = readRaw(out + done, bytes - done);
            return got > 0 ? done + got : done;
        }
        const int64_t got = readRaw(m_buffer, m_bufferBytes);
        m_position = 0;
        m_valid = got > 0 ? int32_t(got) : 0;
        if (m_valid == 0)
            break;
    }
    return done;
}

int32_t PStream::readByteSlow()
{
    uint8_t byte;
    return read(&byte, 1) == 1 ? byte : -1;
}

PResult PStream::peek(void* destination, int32_t bytes, int32_t* got)
{
    // Refills only a fully consumed buffer. With 3 bytes left, a peek of 4 gives 3 and reports too
    // little data, even if the stream holds more.
    if (m_position == m_valid && m_buffer) {
        const int64_t filled = readRaw(m_buffer, m_bufferBytes);
        m_position = 0;
        m_valid = filled > 0 ? int32_t(filled) : 0;
    }
    const int32_t have = m_valid - m_position;
    const int32_t n = bytes < have ? bytes : have;
    if (n > 0)
        std::memcpy(destination, m_buffer + m_position, size_t(n));
    if (got)
        *got = n;
    return n < bytes ? kPInsufficientData : kPOk;
}

bool PStream::skip(int64_t bytes)
{
    const int64_t have = m_valid - m_position;
    if (bytes <= have) {
        m_position += int32_t(bytes);
        return true;
    }
    // The buffered bytes count towards the skip: with 100 buffered, a skip of 300 passes 200 to
    // the raw stream.
    m_position = m_valid;
    return skipRaw(bytes - have);
}

bool PStream::write(const void* source, int64_t bytes)
{
    const auto* in = static_cast<const uint8_t*>(source);
    if (!m_buffer)
        return writeRaw(in, bytes);
    while (bytes > 0) {
        // A buffer that is exactly full waits until another byte comes or the stream closes.
        if (m_pending == m_bufferBytes && !flushWrites())
            return false;
        const int64_t room = m_bufferBytes - m_pending;
        const int64_t step = bytes < room ? bytes : room;
        std::memcpy(m_buffer + m_pending, in, size_t(step));
        m_pending += int32_t(step);
        in += step;
        bytes -= step;
    }
    return true;
}

bool PStream::flushWrites()
{
    if (m_pending == 0)
        return true;
    const bool written = writeRaw(m_buffer, m_pending);
    m_pending = 0;
    return written;
}

void PStream::close()
{
    // The flush must come first, because it writes through the raw stream that closeRaw ends.
    flushWrites();
    closeRaw();
    m_valid = 0;
    m_position = 0;
}
