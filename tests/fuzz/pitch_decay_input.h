#pragma once
// One input of the pitch decay fuzz target, shared with the test that
// replays its corpus: a decay grid filled from arbitrary bytes as a blob
// (fillFromBlob's reader), over a state whose floats are either arbitrary (a
// peer's image) or made by a resize, then read and raised at arbitrary
// points.
//
// Input: one mode byte; bit 0 set: the state's 4,840-byte image follows
// (zero-filled when short), else two floats, the half extents of a resize.
// Then the blob's length (16 bits, little end) and its bytes, then
// operations of one byte and four floats each (zero-filled when short).
//
// Lookups must stay inside the grid, a fill must take exactly the blob's
// first 1,200 bytes or nothing, an impact must change its one cell alone,
// and a sound state must come back unchanged from its save. Answers false
// when a contract did not hold; a crash or a sanitizer report is the other
// failure.
#include "engine/core/serial/CDataBuffer.h"
#include "game/rules/pitch/CPitchDecayState.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pitchdecayfuzz {

inline size_t take(const uint8_t*& data, size_t& size, void* out, size_t n)
{
    const size_t got = size < n ? size : n;
    memset(out, 0, n);
    memcpy(out, data, got);
    data += got;
    size -= got;
    return got;
}

inline bool sameBytes(const CPitchDecayState& a, const CPitchDecayState& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

inline bool feedInput(const uint8_t* data, size_t size)
{
    uint8_t mode = 0;
    take(data, size, &mode, 1);
    CPitchDecayState state;
    if (mode & 1) {
        take(data, size, static_cast<void*>(&state), sizeof state);
    } else {
        float extents[2];
        take(data, size, extents, sizeof extents);
        const CPitchDecayState before = state;
        const bool resized = state.resize(vec2(extents[0], extents[1]));
        const bool usable = std::isfinite(extents[0]) && std::isfinite(extents[1]) && extents[0] != 0.0f &&
                            extents[1] != 0.0f;
        if (resized != usable || (!resized && !sameBytes(state, before)))
            return false;
    }

    uint16_t blobSize = 0;
    take(data, size, &blobSize, sizeof blobSize);
    const uint32_t blobBytes = uint32_t(blobSize < size ? blobSize : size);
    const CPitchDecayState unfilled = state;
    const bool filled = state.fillFromBytes(data, blobBytes);
    if (filled != (blobBytes >= uint32_t(CPitchDecayState::kCells)))
        return false;
    if (!filled && !sameBytes(state, unfilled))
        return false;
    for (int32_t i = 0; filled && i < CPitchDecayState::kCells; ++i)
        if (state.grid[i] != float(data[i]))
            return false;
    data += blobBytes;
    size -= blobBytes;

    while (size > 0) {
        uint8_t op = 0;
        float f[4];
        take(data, size, &op, 1);
        take(data, size, f, sizeof f);
        const vec2 a(f[0], f[1]), b(f[2], f[3]);
        int32_t column = -1, row = -1;
        const bool inside = state.cellOf(a, &column, &row);
        if (inside && (column < 0 || column >= CPitchDecayState::kColumns || row < 0 ||
                       row >= CPitchDecayState::kRows))
            return false;
        switch (op % 5) {
        case 0: {
            float value = 0.0f;
            if (state.getValue(a, &value) != inside)
                return false;
            if (inside && !(value == state.cell(column, row) || (std::isnan(value) && std::isnan(state.cell(column, row)))))
                return false;
            break;
        }
        case 1: {
            const CPitchDecayState before = state;
            float was = 0.0f, now = 0.0f;
            if (state.impact(a, f[2], &was, &now) != inside)
                return false;
            CPitchDecayState expected = before;
            if (inside)
                expected.cell(column, row) = now;
            if (!sameBytes(state, expected))
                return false;
            break;
        }
        case 2:
            state.getClampedValue(a);
            state.isContained(a);
            break;
        case 3: {
            // At most 1,200 cells of at most 1e30 each cannot overflow.
            const float average = state.getAverageDecay(a, b, f[0]);
            bool moderate = std::fabs(f[0]) <= 1e30f;
            for (float v : state.grid)
                moderate = moderate && std::fabs(v) <= 1e30f;
            if (moderate && !std::isfinite(average))
                return false;
            break;
        }
        default: {
            if (!state.isSound())
                break;
            CDataBuffer buffer(CPitchDecayState::getSaveSize());
            if (state.save(&buffer, 0) != CPitchDecayState::getSaveSize())
                return false;
            CPitchDecayState loaded;
            loaded.fill(-1.0f);
            if (!loaded.load(&buffer, 0) || !sameBytes(loaded, state))
                return false;
            break;
        }
        }
    }
    return true;
}

} // namespace pitchdecayfuzz
