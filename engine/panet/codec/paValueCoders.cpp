#include "engine/panet/codec/paValueCoders.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/panet/codec/paQuantise.h"
#include "engine/panet/codec/paSerialiser.h"

#include <cstring>

namespace {
constexpr uint64_t k2To32 = uint64_t(1) << 32;

// The caller's value matters only when writing: a reader's variable may
// hold anything, an invalid bool included.
template <class T>
T mine(const paSerialiser& s, const T* value)
{
    return s.isWriting() ? *value : T();
}

uint64_t codeIn(paSerialiser& s, uint64_t value, uint64_t n)
{
    s.coder()->codeValue(&value, n);
    return value;
}

// A float travels as its 32-bit pattern.
void codeFloat(paSerialiser& s, float* value, bool storeWhenWriting)
{
    uint32_t bits = 0;
    if (s.isWriting())
        memcpy(&bits, value, 4);
    bits = uint32_t(codeIn(s, bits, k2To32));
    if (storeWhenWriting || s.isReading())
        memcpy(value, &bits, 4);
}
} // namespace

void serialiseBool(paSerialiser& s, bool* value) { *value = codeIn(s, mine(s, value) ? 1 : 0, 2) != 0; }

void serialiseUInt8(paSerialiser& s, uint8_t* value) { *value = uint8_t(codeIn(s, mine(s, value), 256)); }

void serialiseInt16(paSerialiser& s, int16_t* value)
{
    *value = int16_t(int32_t(codeIn(s, uint64_t(int32_t(mine(s, value)) + 32768), 65536)) - 32768);
}

void serialiseUInt16(paSerialiser& s, uint16_t* value) { *value = uint16_t(codeIn(s, mine(s, value), 65536)); }

void serialiseInt32(paSerialiser& s, int32_t* value)
{
    *value = int32_t(uint32_t(codeIn(s, uint32_t(mine(s, value)) ^ 0x80000000u, k2To32)) ^ 0x80000000u);
}

void serialiseUInt32(paSerialiser& s, uint32_t* value) { *value = uint32_t(codeIn(s, mine(s, value), k2To32)); }

void serialiseEnum(paSerialiser& s, int32_t* value) { serialiseInt32(s, value); }

void serialiseSize(paSerialiser& s, uint32_t* value) { serialiseUInt32(s, value); }

void serialiseRangedUInt64(paSerialiser& s, uint64_t* value, uint64_t n)
{
    const uint64_t v = mine(s, value);
    if (n != 0 && n < k2To32) {
        *value = codeIn(s, v, n);
        return;
    }
    const uint64_t nh = n == 0 ? k2To32 : n >> 32;
    const uint64_t nl = n & 0xFFFFFFFFu;
    const uint64_t h = codeIn(s, v >> 32, nl > 0 ? nh + 1 : nh);
    const uint64_t l = codeIn(s, v & 0xFFFFFFFFu, h == nh ? nl : k2To32);
    *value = (h << 32) | l;
}

void serialiseRangedUInt8(paSerialiser& s, uint8_t* value, uint32_t n)
{
    if (n == 0 || n > 256)
        paFatal("serialiseRangedUInt8: the range %u does not fit 8 bits", n);
    const uint64_t v = codeIn(s, mine(s, value), n);
    if (s.isReading() && s.isOk())
        *value = uint8_t(v);
}

void serialiseUInt64(paSerialiser& s, uint64_t* value) { serialiseRangedUInt64(s, value, 0); }

void serialiseInt64(paSerialiser& s, int64_t* value)
{
    uint64_t biased = uint64_t(mine(s, value)) ^ (uint64_t(1) << 63);
    serialiseRangedUInt64(s, &biased, 0);
    *value = int64_t(biased ^ (uint64_t(1) << 63));
}

void serialiseInt64Delta(paSerialiser& s, int64_t* value)
{
    uint64_t ref = 0;
    s.top(&paSerialiser::kTimeContext, &ref);
    int64_t v = mine(s, value);
    uint64_t d = uint64_t(v) - ref;
    bool full = d > 0xFFFFFFu;
    serialiseBool(s, &full);
    if (full) {
        serialiseInt64(s, &v);
    } else {
        serialiseRangedUInt64(s, &d, uint64_t(1) << 24);
        v = int64_t(ref + d);
    }
    if (s.isReading())
        *value = v;
}

void serialiseVec2(paSerialiser& s, vec2* value)
{
    codeFloat(s, &value->x, true);
    codeFloat(s, &value->y, true);
}

void serialiseVec3(paSerialiser& s, vec3* value)
{
    codeFloat(s, &value->x, false);
    codeFloat(s, &value->y, false);
    codeFloat(s, &value->z, false);
}

void serialiseVec4(paSerialiser& s, vec4* value)
{
    codeFloat(s, &value->x, false);
    codeFloat(s, &value->y, false);
    codeFloat(s, &value->z, false);
    codeFloat(s, &value->w, false);
}

void serialiseStringRaw(paSerialiser& s, paString* value)
{
    char chars[paStreamCoder::kMaxStringLength + 1];
    int32_t length = 0;
    if (s.isWriting()) {
        length = value->isNull() ? 0 : value->length();
        if (length > paStreamCoder::kMaxStringLength) {
            // Readers take at most 127 characters; a longer string fails the block.
            paLogLine("serialiser: a string of %d characters is refused (at most %d)\n", length,
                      paStreamCoder::kMaxStringLength);
            s.setFailed();
            length = 0;
        }
        serialiseInt32(s, &length);
        if (length > 0) {
            memcpy(chars, value->c_str(), size_t(length));
            s.coder()->codeBytes(chars, length);
        }
        return;
    }
    serialiseInt32(s, &length);
    if (length < 0 || length > paStreamCoder::kMaxStringLength) {
        s.setFailed();
        *value = paString();
        return;
    }
    s.coder()->codeBytes(chars, length);
    chars[length] = 0;
    *value = paString::fromChars(chars, length);
}

void serialiseString(paSerialiser& s, const paSerialisedString& value)
{
    s.coder()->codeString(value.string, value.category);
}

void serialiseBytes(paSerialiser& s, void* bytes, int32_t count)
{
    if (count < 0)
        paFatal("serialiser: %d bytes", count);
    s.coder()->codeBytes(bytes, count);
}

void serialiseQuantisedVec2(paSerialiser& s, quantisedVec2* steps, const range2D& range)
{
    const uint64_t stepsX = quantiseStepCount(range.min.x, range.max.x, range.resolution.x);
    const uint64_t stepsY = quantiseStepCount(range.min.y, range.max.y, range.resolution.y);
    serialiseRangedUInt64(s, &steps->x, stepsX + 1);
    serialiseRangedUInt64(s, &steps->y, stepsY + 1);
}
