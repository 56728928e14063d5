/*
 * Decodes the stored keys of animation channels into vectors and quaternions. A channel's format
 * number picks a function from one of two tables, which reads the raw key bytes and passes them to
 * a dequantizer together with the channel's range, axis or base angles where the format needs
 * them. keyFormatSize consults the same tables, so a pair of kind and format has a size exactly
 * when it has a decoder.
 */
#include "engine/animation/clips/paKeyDecoders.h"

#include "engine/animation/blob/paBlobBytes.h"
#include "engine/animation/blob/paPackedVec3.h"
#include "engine/animation/blob/paReplayQuantise.h"
#include "engine/core/math/paElementary.h"

// Copies the bits, as the same word holds a float for some formats and a packed vector for others.
float paKeyedChannel::range() const
{
    float r;
    std::memcpy(&r, &parameter, sizeof r);
    return r;
}

// Full-scale fields, 511 in x and 1023 in y and z, give a component of about factor in size.
vec3 dequantizePackedVec3(uint32_t word, float factor)
{
    const paPackedVec3Fields f = packedVec3Fields(word);
    const float x = float(f.x) * 0.0019569471f * factor;
    const float y = float(f.y) * 0.0009775171f * factor;
    const float z = float(f.z) * 0.0009775171f * factor;
    return vec3(f.positiveX ? x : -x, f.positiveY ? y : -y, f.positiveZ ? z : -z);
}

vec3 dequantizeKeySignedVec3(const uint16_t code[3], float factor)
{
    float v[3];
    for (int i = 0; i < 3; ++i) {
        const float m = float(signedCodeMagnitude(code[i])) * 0.000030518509f * factor;
        v[i] = signedCodePositive(code[i]) ? m : -m;
    }
    return vec3(v[0], v[1], v[2]);
}

// The 256 codes span a whole turn with both ends included: 51 is a fifth of it, 72 degrees, so
// half is 36. The axis is not normalised here, so the quaternion is only as close to unit length
// as the packed axis is.
quat dequantizeAxisAngleQuat(uint8_t angle, const paKeyedChannel& channel)
{
    const vec3 axis = dequantizePackedVec3(channel.parameter, 1.0f);
    const float half = float(angle) * 6.2831855f / 255.0f / 2.0f;
    float s, c;
    paSinCos(half, &s, &c);
    return {axis.x * s, axis.y * s, axis.z * s, c};
}

// Offsets only add to the base, from 0 up to a quarter turn, so the base is the lowest angle of
// each axis: an offset of 51 adds 18 degrees.
quat dequantizeEulerOffsetQuat(const uint8_t offsets[3], const paKeyedChannel& channel)
{
    const vec3 base = dequantizePackedVec3(channel.parameter, 6.2831855f);
    const float quarter = 1.5707964f;
    const float ax = float(offsets[0]) * quarter / 255.0f + base.x;
    const float ay = float(offsets[1]) * quarter / 255.0f + base.y;
    const float az = float(offsets[2]) * quarter / 255.0f + base.z;
    float sX, cX, sY, cY, sZ, cZ;
    paSinCos(ax / 2.0f, &sX, &cX);
    paSinCos(ay / 2.0f, &sY, &cY);
    paSinCos(az / 2.0f, &sZ, &cZ);
    // This is the Hamilton product qZ qY qX of the three single-axis turns, written out.
    return {cY * cZ * sX - sY * sZ * cX, sZ * cY * sX + sY * cZ * cX, sZ * cY * cX - sY * cZ * sX,
            sX * sY * sZ + cX * cY * cZ};
}

namespace {

vec3 vectorFormat4(const uint8_t* key, const paKeyedChannel& c)
{
    return dequantizePackedVec3(paReadBlob<uint32_t>(key, 0), c.range());
}

vec3 vectorFormat6(const uint8_t* key, const paKeyedChannel& c)
{
    const uint16_t code[3] = {paReadBlob<uint16_t>(key, 0), paReadBlob<uint16_t>(key, 2), paReadBlob<uint16_t>(key, 4)};
    return dequantizeKeySignedVec3(code, c.range());
}

vec3 vectorFormat16(const uint8_t* key, const paKeyedChannel&)
{
    return vec3(paReadBlob<float>(key, 0), paReadBlob<float>(key, 4), paReadBlob<float>(key, 8));
}

quat rotationFormat1(const uint8_t* key, const paKeyedChannel& c) { return dequantizeAxisAngleQuat(key[0], c); }

quat rotationFormat3(const uint8_t* key, const paKeyedChannel& c) { return dequantizeEulerOffsetQuat(key, c); }

quat rotationFormat4(const uint8_t* key, const paKeyedChannel&) { return unpackQuaternion(paReadBlob<uint32_t>(key, 0)); }

quat rotationFormat6(const uint8_t* key, const paKeyedChannel&)
{
    const uint16_t code[3] = {paReadBlob<uint16_t>(key, 0), paReadBlob<uint16_t>(key, 2), paReadBlob<uint16_t>(key, 4)};
    return dequantizeOrientation(code);
}

quat rotationFormat16(const uint8_t* key, const paKeyedChannel&)
{
    return {paReadBlob<float>(key, 0), paReadBlob<float>(key, 4), paReadBlob<float>(key, 8), paReadBlob<float>(key, 12)};
}

} // namespace

// ORDER: key formats (index = format number).
const paVectorKeyDecoder g_vectorKeyDecoders[kKeyFormatCount] = {
    nullptr, nullptr, nullptr, nullptr, &vectorFormat4, nullptr, &vectorFormat6, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,        nullptr, nullptr,        &vectorFormat16, nullptr,
};
// Formats 1 and 3 have an entry only here, so a vector channel naming them finds null.
const paRotationKeyDecoder g_rotationKeyDecoders[kKeyFormatCount] = {
    nullptr, &rotationFormat1, nullptr, &rotationFormat3, &rotationFormat4, nullptr, &rotationFormat6,
    nullptr, nullptr,          nullptr, nullptr,          nullptr,          nullptr, nullptr,
    nullptr, nullptr,          &rotationFormat16, nullptr,
};

// The format is tested against the table length before it is used as an index. The number doubles
// as the key size except for 16 on vectors, which is three floats: translation with 16 gives 12,
// rotation with 3 gives 3, translation with 3 gives -1. A new format whose size differs from its
// number needs its own case here.
int32_t keyFormatSize(int32_t kind, int32_t format)
{
    if (format < 0 || format >= kKeyFormatCount)
        return -1;
    if (kind == kChannelRotation) {
        if (!g_rotationKeyDecoders[format])
            return -1;
        return format == 16 ? 16 : format;
    }
    if (kind == kChannelTranslation || kind == kChannelScale) {
        if (!g_vectorKeyDecoders[format])
            return -1;
        return format == 16 ? 12 : format;
    }
    return -1;
}
