#pragma once
// IEEE 754 half-precision floats as 16-bit words, for vertex data and
// shader parameters stored at half size.
#include <cstdint>

// Truncates toward zero (the mantissa's low 13 bits dropped), as the
// character data was made: below 2^-24 gives zero, 2^-24 the smallest
// subnormal, 65520 the largest half (0x7BFF) and 65536 and above infinity;
// a NaN becomes 0x7C01 (sign kept).
uint16_t floatToHalf(float value);
// Exact for every finite half and the infinities; a NaN half gives a NaN
// whose mantissa is 1.
float halfToFloat(uint16_t half);
