#pragma once
// The replay's compact forms of vectors and orientations, with their exact
// inverses. A component of range R is a 16-bit sign and magnitude: bit 15 set
// for v >= 0, the low 15 bits |v| / R scaled to 32767 (values past R clamp).
// A unit quaternion is three angles: a0 between w and the vector part, a1
// between z and (x, y), a2 between y and x, scaled to 15, 15 and 14 bits,
// with the signs of w, z, y and x in the spare bits.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"

#include <cstdint>

// A 16-bit sign and magnitude code's magnitude (bits 0-14); bit 15 is set
// for a positive value. Every reader of the layout takes it from here.
inline uint32_t signedCodeMagnitude(uint16_t code) { return code & 0x7FFFu; }
inline bool signedCodePositive(uint16_t code) { return (code & 0x8000u) != 0; }

uint16_t quantizeSigned(float v, float range);
float dequantizeSigned(uint16_t code, float range);
void quantizeSignedVec3(uint16_t out[3], const vec3& v, float range);
vec3 dequantizeSignedVec3(const uint16_t code[3], float range);

void quantizeOrientation(uint16_t out[3], const quat& q);
quat dequantizeOrientation(const uint16_t code[3]);
