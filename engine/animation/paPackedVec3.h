#pragma once
// A vector packed into one 32-bit word under a scale s: the three sign bits
// (31 x, 30 y, 29 z; set for a component >= 0), then |x| / s in 9 bits and
// |y| / s and |z| / s in 10 bits each, every magnitude clamped to the scale.
#include "engine/core/math/paVector.h"

#include <cstdint>

// 0 when the scale is not above 0; a component that is not a number packs as 0.
uint32_t packVec3(const vec3& v, float scale);
// x = s * bits(28..20) / 511, y and z over 1023, negated when the sign bit
// is clear; the fourth component 0.
vec3 unpackVec3(uint32_t word, float scale);
