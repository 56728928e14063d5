#pragma once
// The replay's bounded byte writer and reader: what a replay system writes a
// frame's payload through and what its playback reads it back through. Both
// refuse a transfer that would pass their end: the writer keeps its count and
// marks itself failed (its owner drops the payload), the reader leaves its
// position and marks itself failed (its user stops reading). They live in the
// core because the animation core's props record into them too.
#include <cstdint>
#include <cstring>

struct CReplayRecordWriter {
    uint8_t* buffer = nullptr;
    int32_t used = 0;
    int32_t capacity = 0;
    bool failed = false;

    CReplayRecordWriter() = default;
    CReplayRecordWriter(uint8_t* b, int32_t c) : buffer(b), capacity(c) {}

    int32_t remaining() const { return capacity - used; }
    bool write(const void* bytes, int32_t n)
    {
        if (n < 0 || n > capacity - used) {
            failed = true;
            return false;
        }
        if (n > 0)
            std::memcpy(buffer + used, bytes, size_t(n));
        used += n;
        return true;
    }
    bool writeU8(uint8_t v) { return write(&v, 1); }
    bool writeU16(uint16_t v)
    {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        return write(b, 2);
    }
    bool writeF32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        const uint8_t b[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
        return write(b, 4);
    }
};

struct CReplayRecordReader {
    const uint8_t* data = nullptr;
    int32_t position = 0;
    int32_t size = 0;
    bool failed = false;

    CReplayRecordReader() = default;
    CReplayRecordReader(const uint8_t* d, int32_t s) : data(d), size(s) {}

    int32_t remaining() const { return size - position; }
    bool read(void* out, int32_t n)
    {
        if (n < 0 || n > size - position) {
            failed = true;
            return false;
        }
        if (n > 0)
            std::memcpy(out, data + position, size_t(n));
        position += n;
        return true;
    }
    bool skip(int32_t n)
    {
        if (n < 0 || n > size - position) {
            failed = true;
            return false;
        }
        position += n;
        return true;
    }
    // Failed reads give 0.
    uint8_t readU8()
    {
        uint8_t v = 0;
        read(&v, 1);
        return v;
    }
    uint16_t readU16()
    {
        uint8_t b[2] = {0, 0};
        if (!read(b, 2))
            return 0;
        return uint16_t(b[0] | (b[1] << 8));
    }
    float readF32()
    {
        uint8_t b[4] = {0, 0, 0, 0};
        if (!read(b, 4))
            return 0.0f;
        const uint32_t bits = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
};
