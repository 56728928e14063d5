#pragma once
// IEEE 754 half-precision floats as 16-bit words, for vertex data and
// shader parameters stored at half size.
#include <cstdint>

// Rounds to nearest, ties to even; overflow gives infinity, NaN stays NaN.
uint16_t floatToHalf(float value);
// Exact: every half is a float.
float halfToFloat(uint16_t half);
