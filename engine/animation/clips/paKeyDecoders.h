#pragma once
// The key formats of animation clips and their decoders, chosen through two
// 18-entry tables by format number: one for vector channels (translation,
// scale), one for rotation channels. Every other number has no decoder, and
// a clip that names one is refused when its set arrives. The animation
// network job decodes the same key rows through the same tables.
//
//   format  size  rotation                              vector
//   1       1     8-bit angle about the channel's axis  -
//   3       3     three 8-bit angle offsets over a base -
//   4       4     32-bit spherical (unpackQuaternion)    packed word x range
//   6       6     48-bit spherical (dequantizeOrientation) three 16-bit x range
//   16      16/12 four f32                              three f32
//
// The packed and 16-bit vector forms share their bit layouts with the
// physics' and replay's readers and multiply by 0.0019569471 (1/511),
// 0.0009775171 (1/1023) and 0.000030518509 (1/32767), as clips are made.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"

#include <cstdint>

enum paChannelKind : int32_t { kChannelRotation = 1, kChannelTranslation = 2, kChannelScale = 4 };

// One keyed channel of a clip: 16 bytes as stored.
struct paKeyedChannel {
    uint32_t parameter; // vector formats: the f32 range; rotation 1 and 3: a packed vector word
    uint16_t keyOffset; // of this channel's key inside a key row
    uint16_t nameIndex;
    uint16_t kind;
    uint8_t format;
    uint8_t unused[5];

    float range() const;
};
static_assert(sizeof(paKeyedChannel) == 16);

constexpr int32_t kKeyFormatCount = 18;

using paVectorKeyDecoder = vec3 (*)(const uint8_t* key, const paKeyedChannel& channel);
using paRotationKeyDecoder = quat (*)(const uint8_t* key, const paKeyedChannel& channel);
extern const paVectorKeyDecoder g_vectorKeyDecoders[kKeyFormatCount];
extern const paRotationKeyDecoder g_rotationKeyDecoders[kKeyFormatCount];

// The bytes a key of the format takes in a channel of the kind; -1 when the
// pair has no decoder.
int32_t keyFormatSize(int32_t kind, int32_t format);

// The decoders (all decoded vectors carry w = 0; a set sign bit is positive).
vec3 dequantizePackedVec3(uint32_t word, float factor);
vec3 dequantizeKeySignedVec3(const uint16_t code[3], float factor);
quat dequantizeAxisAngleQuat(uint8_t angle, const paKeyedChannel& channel);
quat dequantizeEulerOffsetQuat(const uint8_t offsets[3], const paKeyedChannel& channel);
