#include "engine/panet/codec/paMessageBuffer.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"

#include <cstring>
#include <new>

namespace {
// The record rounded up so that a writing buffer's area behind it is aligned.
constexpr int32_t kRecordBytes = int32_t((sizeof(paMessageBuffer) + 15) & ~size_t(15));
} // namespace

paMessageBuffer::paMessageBuffer(int32_t mode, uint8_t* data, int32_t size, uint8_t* copy)
    : m_mode(mode),
      m_stream(mode == kModeWrite ? paByteStream::kWrite : paByteStream::kRead, data, size_t(size)),
      m_copy(copy)
{
}

paMessageBuffer::~paMessageBuffer() { paFree(m_copy); }

paMessageBuffer* paMessageBuffer::makeForWriting()
{
    void* block = paAlloc(kRecordBytes + kWriteCapacity);
    if (block == nullptr)
        paFatal("no memory for a message buffer");
    uint8_t* area = static_cast<uint8_t*>(block) + kRecordBytes;
    return new (block) paMessageBuffer(kModeWrite, area, kWriteCapacity, nullptr);
}

paMessageBuffer* paMessageBuffer::makeForReading(const void* bytes, int32_t count)
{
    if (count < 0)
        paFatal("message buffer over %d bytes", count);
    uint8_t* copy = nullptr;
    if (count > 0) {
        copy = static_cast<uint8_t*>(paAlloc(count));
        if (copy == nullptr)
            paFatal("no memory for a message buffer of %d bytes", count);
        memcpy(copy, bytes, size_t(count));
    }
    void* block = paAlloc(kRecordBytes);
    if (block == nullptr)
        paFatal("no memory for a message buffer");
    return new (block) paMessageBuffer(kModeRead, copy, count, copy);
}

paMessageBuffer* paMessageBuffer::makeReaderOf(const paMessageBuffer& writer)
{
    return makeForReading(writer.m_stream.data, int32_t(writer.m_stream.position));
}

void paMessageBuffer::destroy(paMessageBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    buffer->~paMessageBuffer();
    paFree(buffer);
}

void paMessageBuffer::rewind() { m_stream.restart(); }
