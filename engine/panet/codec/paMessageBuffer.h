#pragma once
// The byte container that connections carry. A buffer made for writing holds
// a fixed 256 KB area right behind its own record; one made for reading owns
// a copy of the bytes it was given. Either way its stream starts at 0.
#include "engine/core/serial/paByteStream.h"

#include <cstdint>

class paMessageBuffer {
public:
    static constexpr int32_t kWriteCapacity = 0x40000;
    static constexpr int32_t kModeRead = 0;
    static constexpr int32_t kModeWrite = 1;

    static paMessageBuffer* makeForWriting();
    // A reading buffer over a copy of count bytes (count >= 0).
    static paMessageBuffer* makeForReading(const void* bytes, int32_t count);
    // A reading buffer over a copy of what the writing buffer holds so far.
    static paMessageBuffer* makeReaderOf(const paMessageBuffer& writer);
    static void destroy(paMessageBuffer* buffer);

    paMessageBuffer(const paMessageBuffer&) = delete;
    paMessageBuffer& operator=(const paMessageBuffer&) = delete;

    int32_t mode() const { return m_mode; }
    paByteStream& stream() { return m_stream; }
    const paByteStream& stream() const { return m_stream; }
    int32_t remaining() const { return int32_t(m_stream.size - m_stream.position); }
    // Written length of a writing buffer.
    int32_t position() const { return int32_t(m_stream.position); }
    const uint8_t* data() const { return m_stream.data; }
    // The bytes the buffer carries: the written length of a writing buffer,
    // every byte of a reading one.
    int32_t contentLength() const { return m_mode == kModeWrite ? position() : int32_t(m_stream.size); }
    // Back to position 0 with the ok flag set, to read a received buffer again.
    void rewind();

private:
    paMessageBuffer(int32_t mode, uint8_t* data, int32_t size, uint8_t* copy);
    ~paMessageBuffer();

    int32_t m_mode;
    paByteStream m_stream;
    uint8_t* m_copy; // the bytes of a reading buffer; null for a writing one
};
