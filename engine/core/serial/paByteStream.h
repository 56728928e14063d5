#pragma once
// Raw bytes read from or written into a caller buffer. The ok flag records the
// first transfer that did not fit and stays false until restart or reset, so a
// serialiser can run to the end and check once. With null data the stream only
// counts, which measures the size a serialiser needs.
#include <cstddef>
#include <cstdint>

class paByteStream {
public:
    static constexpr uint8_t kRead = 0;
    static constexpr uint8_t kWrite = 1; // copies into the buffer

    // A read stream at position 0.
    paByteStream(void* data, size_t size);
    // A stream of the given direction at position 0.
    paByteStream(uint8_t direction, void* data, size_t size);
    virtual ~paByteStream();

    // Rebinds to a new buffer as a write stream.
    void reset(void* data, size_t size);
    void restart();

    // Moves min(n, size - position) bytes between bytes and the buffer in the
    // stream's direction; a shortfall clears ok. transferred (when given)
    // receives the count moved. Returns ok.
    bool serialiseBytes(void* bytes, size_t n, size_t* transferred = nullptr);
    // Advances by n; running past the end stops at the end and clears ok.
    bool skip(size_t n);
    // Writes n bytes at a given offset when they end strictly before the end of
    // the buffer (a write ending exactly at the end is refused, which callers
    // rely on), moving the position up to the written end.
    bool writeAt(size_t at, const void* bytes, size_t n);

    uint8_t* data;
    size_t size;
    size_t position; // bytes transferred or skipped so far
    uint8_t direction;
    bool ok;
};
