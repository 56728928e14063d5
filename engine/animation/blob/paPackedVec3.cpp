/*
 * Packs a vector into 32 bits and back: three sign bits on top, then magnitudes of 9, 10 and 10
 * bits as fractions of scale. Unpacking needs the scale used for packing.
 */
#include "engine/animation/blob/paPackedVec3.h"

#include <cmath>

namespace {

uint32_t magnitude(float component, float scale, uint32_t steps)
{
    float f = std::fabs(component) / scale;
    if (!(f > 0.0f))
        f = 0.0f; // also a NaN
    if (f > 1.0f)
        f = 1.0f;
    // Truncates rather than rounds: 0.5 at scale 1 with 511 steps gives 255, which unpacks to
    // about 0.499.
    return uint32_t(f * float(steps));
}

float component(uint32_t bits, uint32_t steps, float scale, bool positive)
{
    const float v = scale * float(bits) / float(steps);
    return positive ? v : -v;
}

} // namespace

uint32_t packVec3(const vec3& v, float scale)
{
    // Also catches a NaN scale, and keeps magnitude from dividing by zero.
    if (!(scale > 0.0f))
        return 0;
    uint32_t word = 0;
    if (v.x >= 0.0f)
        word |= 1u << 31;
    if (v.y >= 0.0f)
        word |= 1u << 30;
    if (v.z >= 0.0f)
        word |= 1u << 29;
    word |= magnitude(v.x, scale, 511) << 20;
    word |= magnitude(v.y, scale, 1023) << 10;
    word |= magnitude(v.z, scale, 1023);
    return word;
}

vec3 unpackVec3(uint32_t word, float scale)
{
    const paPackedVec3Fields f = packedVec3Fields(word);
    return vec3(component(f.x, 511, scale, f.positiveX), component(f.y, 1023, scale, f.positiveY),
                component(f.z, 1023, scale, f.positiveZ));
}
