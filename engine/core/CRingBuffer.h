#pragma once
// A 128-byte aligned byte buffer for scripts, with four counters for the
// native code that reads and writes it (three start at the size, one at 0).
// The buffer lives until dispose or destruction.
#include <cstdint>

class CRingBuffer {
public:
    explicit CRingBuffer(int32_t size);
    ~CRingBuffer() { dispose(); }
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // Frees the buffer now; later calls do nothing.
    void dispose();

    uint8_t* getBuffer() const { return m_buffer; }
    int32_t* getCounters() { return m_counters; }

private:
    uint8_t* m_buffer;
    int32_t m_counters[4];
};
