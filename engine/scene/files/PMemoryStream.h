#pragma once
// A stream over bytes in memory: it reads a caller's bytes in place (the
// caller keeps them alive) and collects what is written in a buffer of its
// own. For tools, tests and loads from memory.
#include "engine/scene/files/PStream.h"

#include <cstdint>

class PMemoryStream : public PStream {
public:
    // Reads the bytes given; writes go to the stream's own buffer.
    PMemoryStream(const void* bytes = nullptr, int64_t size = 0);
    ~PMemoryStream() override;

    int64_t readRaw(void* destination, int64_t bytes) override;
    bool skipRaw(int64_t bytes) override;
    // False when the buffer cannot grow.
    bool writeRaw(const void* source, int64_t bytes) override;
    void closeRaw() override {}
    bool isOpen() const override { return true; }
    int64_t size() const override { return m_size; }

    // What was written (after close, everything).
    const uint8_t* writtenBytes() const { return m_written; }
    int64_t writtenSize() const { return m_writtenSize; }

private:
    const uint8_t* m_bytes;
    int64_t m_size;
    int64_t m_at = 0;
    uint8_t* m_written = nullptr;
    int64_t m_writtenSize = 0;
    int64_t m_writtenCapacity = 0;
};
