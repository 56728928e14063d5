#pragma once
// One input of the pitch-crack impact fuzz target, shared with the test that
// replays its corpus: arbitrary bytes decoded as a peer's
// CPitchCrackImpactData (its network form) and applied to a crack state.
//
// Input: the state's 276-byte image (count, capacity, reserved words, 64
// alphas, change index; zero-filled when short), one byte of strength
// choice, then the coded block of the impact data.
//
// An impact may only change alphas the state holds (below its bounded
// count) and the change index; everything past them must stay as it was.
// Answers false when that did not hold; a crash or a sanitizer report is the
// other failure.
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "game/rules/pitch/CPitchCracks.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace crackfuzz {

inline bool feedInput(const uint8_t* data, size_t size)
{
    CPitchCracksState state;
    const size_t image = size < sizeof state ? size : sizeof state;
    memset(static_cast<void*>(&state), 0, sizeof state);
    memcpy(static_cast<void*>(&state), data, image);
    data += image;
    size -= image;
    const uint8_t choice = size > 0 ? data[0] : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    static const float kStrengths[] = {0.5f, 0.0f, -1.0f, 1e30f, std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN(), 1e-30f, 2.0f};
    const float strength = kStrengths[choice & 7];

    CPitchCrackImpactData impact;
    paMessageBuffer* buffer = paMessageBuffer::makeForReading(data, int32_t(size));
    bool decoded;
    {
        paRangeCoderStream stream(buffer);
        paSerialiser s(&stream, nullptr, stream.mode());
        decoded = impact.serialise(s) && s.isOk();
    }
    paMessageBuffer::destroy(buffer);
    if (!decoded)
        return true;

    const CPitchCracksState before = state;
    state.impact(impact, strength);
    const int32_t held = before.crackAlpha.size();
    // Nothing outside the alphas changes but the change index.
    if (memcmp(&state.crackAlpha, &before.crackAlpha, offsetof(CPitchCrackAlphas, values)) != 0)
        return false;
    if (memcmp(state.crackAlpha.values + held, before.crackAlpha.values + held,
               sizeof(float) * size_t(kPitchCrackMaxVertices - held)) != 0)
        return false;
    const bool changed = memcmp(&state, &before, sizeof state) != 0;
    if (changed && state.changeIndex != int32_t(uint32_t(before.changeIndex) + 1))
        return false;
    // An alpha an impact changed is at most 1.
    for (int32_t i = 0; i < held; ++i)
        if (memcmp(&state.crackAlpha.values[i], &before.crackAlpha.values[i], sizeof(float)) != 0 &&
            !(state.crackAlpha.values[i] <= 1.0f))
            return false;
    return true;
}

} // namespace crackfuzz
