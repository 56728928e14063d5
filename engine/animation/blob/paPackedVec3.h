#pragma once
// A vector packed into one 32-bit word under a scale s: the three sign bits
// (31 x, 30 y, 29 z; set for a component >= 0), then |x| / s in 9 bits and
// |y| / s and |z| / s in 10 bits each, every magnitude clamped to the scale.
#include "engine/core/math/paVector.h"

#include <cstdint>

// The word's fields: the magnitudes (x 9 bits, y and z 10 bits) and whether
// each component is positive. Every reader of the layout takes them from here
// and does its own arithmetic.
struct paPackedVec3Fields {
    uint32_t x, y, z;
    bool positiveX, positiveY, positiveZ;
};
inline paPackedVec3Fields packedVec3Fields(uint32_t word)
{
    return {(word >> 20) & 511u, (word >> 10) & 1023u, word & 1023u, ((word >> 31) & 1u) != 0,
            ((word >> 30) & 1u) != 0, ((word >> 29) & 1u) != 0};
}

// 0 when the scale is not above 0; a component that is not a number packs as 0.
uint32_t packVec3(const vec3& v, float scale);
// x = s * bits(28..20) / 511, y and z over 1023, negated when the sign bit
// is clear; the fourth component 0.
vec3 unpackVec3(uint32_t word, float scale);
