#include "engine/scene/d3d9/PD3DIndexStitch.h"

#include <cstring>

namespace {

uint32_t readIndex(const uint8_t* bytes, uint32_t i, uint32_t width)
{
    switch (width) {
    case 1: return bytes[i];
    case 2: {
        uint16_t v;
        memcpy(&v, bytes + size_t(i) * 2, 2);
        return v;
    }
    default: {
        uint32_t v;
        memcpy(&v, bytes + size_t(i) * 4, 4);
        return v;
    }
    }
}

// The restart value compared at the source's width.
uint32_t restartAt(uint32_t restart, uint32_t width)
{
    return width == 1 ? (restart & 0xFFu) : width == 2 ? (restart & 0xFFFFu) : restart;
}

struct StitchWriter {
    uint8_t* out;
    uint32_t width;
    uint64_t capacity;
    uint32_t written = 0;
    void put(uint32_t index)
    {
        if (written >= capacity)
            return;
        if (width == 2) {
            const auto v = uint16_t(index);
            memcpy(out + size_t(written) * 2, &v, 2);
        } else {
            memcpy(out + size_t(written) * 4, &index, 4);
        }
        ++written;
    }
};

} // namespace

namespace PD3DIndexStitch {

uint64_t capacityFor(const void* source, uint32_t count, uint32_t width, uint32_t restart)
{
    const auto* bytes = static_cast<const uint8_t*>(source);
    const uint32_t r = restartAt(restart, width);
    uint64_t total = count;
    for (uint32_t i = 0; i < count; ++i)
        if (readIndex(bytes, i, width) == r)
            total += 2;
    return total;
}

uint32_t stitch(const void* source, uint32_t count, uint32_t width, uint32_t restart, void* out, uint32_t outWidth,
                uint64_t outCapacity)
{
    const auto* bytes = static_cast<const uint8_t*>(source);
    const uint32_t r = restartAt(restart, width);
    StitchWriter writer{static_cast<uint8_t*>(out), outWidth, outCapacity};
    uint32_t parity = 0;
    bool haveBefore = false;
    uint32_t before = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = readIndex(bytes, i, width);
        if (index != r) {
            writer.put(index);
            parity ^= 1;
            before = index;
            haveBefore = true;
            continue;
        }
        // A run of restarts is one; one at the start or the end is dropped.
        uint32_t next = i + 1;
        while (next < count && readIndex(bytes, next, width) == r)
            ++next;
        if (!haveBefore || next >= count) {
            i = next - 1;
            continue;
        }
        const uint32_t after = readIndex(bytes, next, width);
        writer.put(before);
        if (parity == 1) {
            writer.put(before);
            writer.put(after);
            parity ^= 1;
        } else {
            writer.put(after);
        }
        i = next - 1; // the index after is written again as an ordinary one
    }
    return writer.written;
}

void copyIndices(const void* source, uint32_t count, uint32_t width, void* out, uint32_t outWidth)
{
    if (width == outWidth) {
        memcpy(out, source, size_t(count) * width);
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(source);
    auto* wide = static_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < count; ++i) {
        const auto v = uint16_t(bytes[i]);
        memcpy(wide + size_t(i) * 2, &v, 2);
    }
}

} // namespace PD3DIndexStitch
