/*
 * Converts between float and half by regrouping sign, exponent and mantissa bits, with separate
 * branches for subnormals, infinities and NaN.
 */
#include "engine/core/math/scalar/paHalf.h"

#include <bit>

uint16_t floatToHalf(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t exponent = (bits >> 23) & 0xffu;
    const uint32_t mantissa = bits & 0x7fffffu;
    if (exponent < 103)
        return uint16_t(sign);
    if (exponent == 103)
        return uint16_t(sign | 1u);
    // Subnormal result: the implicit leading one is restored and shifted into units of 2^-24.
    // 2^-15 has exponent 112, so the shift is 14 and the result 0x200.
    if (exponent <= 112)
        return uint16_t(sign | ((mantissa | 0x800000u) >> (126u - exponent)));
    // Rebiasing from 127 to 15 subtracts 112; 1.0 becomes 0x3C00.
    if (exponent <= 142)
        return uint16_t(sign | (exponent - 112u) << 10 | mantissa >> 13);
    if (exponent < 255 || mantissa == 0)
        return uint16_t(sign | 0x7c00u);
    return uint16_t(sign | 0x7c01u);
}

float halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1fu;
    const uint32_t mantissa = half & 0x3ffu;
    if (exponent == 0) {
        const float magnitude = float(mantissa) * 5.9604644775390625e-8f; // 2^-24, exact
        // Setting the sign bit directly preserves -0.
        return std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) | sign);
    }
    if (exponent == 31)
        return std::bit_cast<float>(sign | 0x7f800000u | (mantissa ? 1u : 0u));
    return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}
