#include "engine/scene/d3d9/PD3DIndexStitch.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The first restart value at or after `from`, or `count`. Same-width
// sources are scanned a 64-bit word at a time (a lane equal to the restart
// value turns zero, which the borrow test finds).
template <typename In>
uint32_t findRestart(const In* source, uint32_t from, uint32_t count, In restart)
{
    uint32_t j = from;
    if constexpr (sizeof(In) == 2 || sizeof(In) == 4) {
        constexpr uint32_t lanes = 8 / sizeof(In);
        constexpr uint64_t ones = sizeof(In) == 2 ? 0x0001000100010001ull : 0x0000000100000001ull;
        constexpr uint64_t highs = sizeof(In) == 2 ? 0x8000800080008000ull : 0x8000000080000000ull;
        const uint64_t pattern = ones * uint64_t(restart);
        while (j + lanes <= count) {
            uint64_t word;
            memcpy(&word, source + j, 8);
            const uint64_t x = word ^ pattern;
            if (((x - ones) & ~x & highs) != 0)
                break;
            j += lanes;
        }
    }
    while (j < count && source[j] != restart)
        ++j;
    return j;
}

template <typename In, typename Out>
void copyRun(const In* source, uint64_t count, Out* out)
{
    if constexpr (sizeof(In) == sizeof(Out)) {
        memcpy(out, source, size_t(count) * sizeof(In));
    } else {
        for (uint64_t i = 0; i < count; ++i)
            out[i] = Out(source[i]);
    }
}

// Copies the ordinary indices from `from` up to the next restart value (or
// the end) and answers where it stopped. With room for the rest of the
// source, same-width runs are found and copied in one pass a word at a
// time; otherwise the copy stops at the capacity.
template <typename In, typename Out>
uint32_t copyOrdinaryRun(const In* source, uint32_t from, uint32_t count, In restart, Out* out, uint64_t* written,
                         uint64_t capacity)
{
    uint32_t end = from;
    if constexpr (sizeof(In) == sizeof(Out) && sizeof(In) >= 2) {
        if (capacity - *written >= uint64_t(count - from)) {
            constexpr uint32_t lanes = 8 / sizeof(In);
            constexpr uint64_t ones = sizeof(In) == 2 ? 0x0001000100010001ull : 0x0000000100000001ull;
            constexpr uint64_t highs = sizeof(In) == 2 ? 0x8000800080008000ull : 0x8000000080000000ull;
            const uint64_t pattern = ones * uint64_t(restart);
            Out* to = out + *written;
#if defined(__SSE2__)
            // Sixteen bytes a step where the processor has the registers.
            const __m128i wanted = sizeof(In) == 2 ? _mm_set1_epi16(int16_t(restart)) : _mm_set1_epi32(int32_t(restart));
            while (end + 2 * lanes <= count) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + end));
                const __m128i equal =
                    sizeof(In) == 2 ? _mm_cmpeq_epi16(block, wanted) : _mm_cmpeq_epi32(block, wanted);
                if (_mm_movemask_epi8(equal) != 0)
                    break;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
                to += 2 * lanes;
                end += 2 * lanes;
            }
#endif
            while (end + lanes <= count) {
                uint64_t word;
                memcpy(&word, source + end, 8);
                const uint64_t x = word ^ pattern;
                if (((x - ones) & ~x & highs) != 0)
                    break;
                memcpy(to, &word, 8);
                to += lanes;
                end += lanes;
            }
            while (end < count && source[end] != restart)
                *to++ = Out(source[end++]);
            *written += end - from;
            return end;
        }
    }
    end = findRestart(source, from, count, restart);
    const uint64_t run = end - from;
    const uint64_t room = capacity - *written;
    copyRun(source + from, run < room ? run : room, out + *written);
    *written += run < room ? run : room;
    return end;
}

template <typename In, typename Out>
uint32_t stitchAs(const In* source, uint32_t count, In restart, Out* out, uint64_t capacity)
{
    uint64_t written = 0;
    const auto put = [&](Out index) {
        if (written < capacity)
            out[written++] = index;
    };
    uint32_t parity = 0;
    bool haveBefore = false;
    In before = 0;
    uint32_t i = 0;
    while (i < count) {
        const uint32_t end = copyOrdinaryRun(source, i, count, restart, out, &written, capacity);
        if (end > i) {
            parity ^= uint32_t((end - i) & 1);
            before = source[end - 1];
            haveBefore = true;
        }
        if (end >= count)
            break;
        // A run of restarts is one; one at the start or the end is dropped.
        uint32_t next = end + 1;
        while (next < count && source[next] == restart)
            ++next;
        if (haveBefore && next < count) {
            const In after = source[next];
            put(Out(before));
            if (parity == 1) {
                put(Out(before));
                put(Out(after));
                parity ^= 1;
            } else {
                put(Out(after));
            }
        }
        i = next; // the index after is written again as an ordinary one
    }
    return uint32_t(written);
}

} // namespace

namespace PD3DIndexStitch {

uint64_t capacityFor(const void* source, uint32_t count, uint32_t width, uint32_t restart)
{
    uint64_t total = count;
    const auto countRestarts = [&](const auto* indices, auto r) {
        for (uint32_t i = findRestart(indices, 0, count, r); i < count; i = findRestart(indices, i + 1, count, r))
            total += 2;
    };
    if (width == 1)
        countRestarts(static_cast<const uint8_t*>(source), uint8_t(restart));
    else if (width == 2)
        countRestarts(static_cast<const uint16_t*>(source), uint16_t(restart));
    else
        countRestarts(static_cast<const uint32_t*>(source), restart);
    return total;
}

uint32_t stitch(const void* source, uint32_t count, uint32_t width, uint32_t restart, void* out, uint32_t outWidth,
                uint64_t outCapacity)
{
    // The restart value is compared at the source's width.
    if (width == 1)
        return stitchAs(static_cast<const uint8_t*>(source), count, uint8_t(restart), static_cast<uint16_t*>(out),
                        outCapacity);
    if (width == 2 && outWidth == 2)
        return stitchAs(static_cast<const uint16_t*>(source), count, uint16_t(restart), static_cast<uint16_t*>(out),
                        outCapacity);
    if (width == 2)
        return stitchAs(static_cast<const uint16_t*>(source), count, uint16_t(restart), static_cast<uint32_t*>(out),
                        outCapacity);
    return stitchAs(static_cast<const uint32_t*>(source), count, restart, static_cast<uint32_t*>(out), outCapacity);
}

void copyIndices(const void* source, uint32_t count, uint32_t width, void* out, uint32_t outWidth)
{
    if (width == outWidth) {
        memcpy(out, source, size_t(count) * width);
        return;
    }
    copyRun(static_cast<const uint8_t*>(source), count, static_cast<uint16_t*>(out));
}

} // namespace PD3DIndexStitch
