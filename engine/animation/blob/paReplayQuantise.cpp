/*
 * Packs vectors and unit quaternions into 16-bit words and unpacks them again. Scalars go through
 * a clamped sign and magnitude, and vectors repeat that per component. A quaternion becomes three
 * angles from 0 to pi/2, taken from absolute values with the signs kept apart, and decoding
 * multiplies their sines and cosines back together. Encoder and decoder share scales and bit
 * positions, so neither can change without the other.
 */
#include "engine/animation/blob/paReplayQuantise.h"

#include "engine/core/math/paElementary.h"

#include <cmath>

namespace {

constexpr float kHalfPi = 1.57079632679489662f;
constexpr float kTinyDivisor = 1.0f / 8388608.0f; // 2^-23

// Clamped to [0, 1]; NaN counts as 0.
float unit(float x)
{
    if (!(x > 0.0f))
        return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

float angle(float numerator, float divisor)
{
    // A divisor near 0 gives a quarter turn instead of a division. For the identity quaternion a1
    // and a2 take this path, and s0 = 0 cancels them on decoding.
    return divisor > kTinyDivisor ? paAtan(numerator / divisor) : kHalfPi;
}

} // namespace

uint16_t quantizeSigned(float v, float range)
{
    // The cast truncates: 0.5 over a range of 1 gives 16383.5, stored as 16383, which with the
    // sign bit is 0xBFFF.
    const uint16_t magnitude = uint16_t(unit(std::fabs(v) / range) * 32767.0f);
    return uint16_t(magnitude | (v >= 0.0f ? 0x8000u : 0u));
}

float dequantizeSigned(uint16_t code, float range)
{
    const float magnitude = float(signedCodeMagnitude(code)) / 32767.0f * range;
    return signedCodePositive(code) ? magnitude : -magnitude;
}

void quantizeSignedVec3(uint16_t out[3], const vec3& v, float range)
{
    out[0] = quantizeSigned(v.x, range);
    out[1] = quantizeSigned(v.y, range);
    out[2] = quantizeSigned(v.z, range);
}

vec3 dequantizeSignedVec3(const uint16_t code[3], float range)
{
    return {dequantizeSigned(code[0], range), dequantizeSigned(code[1], range), dequantizeSigned(code[2], range)};
}

void quantizeOrientation(uint16_t out[3], const quat& q)
{
    const float a0 = angle(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z), std::fabs(q.w));
    const float a1 = angle(std::sqrt(q.x * q.x + q.y * q.y), std::fabs(q.z));
    const float a2 = angle(std::fabs(q.x), std::fabs(q.y));
    out[0] = uint16_t(uint16_t(unit(a0 / kHalfPi) * 32767.0f) | (q.w >= 0.0f ? 0x8000u : 0u));
    out[1] = uint16_t(uint16_t(unit(a1 / kHalfPi) * 32767.0f) | (q.z >= 0.0f ? 0x8000u : 0u));
    out[2] = uint16_t(uint16_t(unit(a2 / kHalfPi) * 16383.0f) | (q.y >= 0.0f ? 0x8000u : 0u) |
                      (q.x >= 0.0f ? 0x4000u : 0u));
}

quat dequantizeOrientation(const uint16_t code[3])
{
    const float a0 = float(code[0] & 0x7FFF) / 32767.0f * kHalfPi;
    const float a1 = float(code[1] & 0x7FFF) / 32767.0f * kHalfPi;
    const float a2 = float(code[2] & 0x3FFF) / 16383.0f * kHalfPi;
    // paSinCos gives the bits of paSin and paCos with one reduction.
    float s0, c0, s1, c1, s2, c2;
    paSinCos(a0, &s0, &c0);
    paSinCos(a1, &s1, &c1);
    paSinCos(a2, &s2, &c2);
    const float w = c0;
    const float z = s0 * c1;
    const float y = s0 * s1 * c2;
    const float x = s0 * s1 * s2;
    return {(code[2] & 0x4000) ? x : -x, (code[2] & 0x8000) ? y : -y, (code[1] & 0x8000) ? z : -z,
            (code[0] & 0x8000) ? w : -w};
}
