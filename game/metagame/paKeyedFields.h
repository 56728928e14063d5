#pragma once
// Typed fields of the game data's keyed records: numbers written big-endian
// at their declared width, and the stored form read back through the keyed
// blob's width-converting readers (a missing field gives the default).
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"

#include <cstdint>

// Writes the low `bytes` bytes of v, most significant first (1, 2 or 4).
inline void writeKeyedBe(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* name, uint32_t v,
                         int32_t bytes)
{
    uint8_t out[4];
    for (int32_t i = 0; i < bytes; ++i)
        out[i] = uint8_t(v >> (8 * (bytes - 1 - i)));
    blob.writeField(buffer, base, name, out, bytes);
}

// The readers below answer false when the stored field lies outside the
// blob or the buffer (the value then keeps the default).
inline bool readKeyedU8(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                        uint8_t* out, uint8_t missing)
{
    return blob.readFieldInt8(buffer, base, name, out, missing) != paKeyedBlob::kError;
}
inline bool readKeyedU16(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                         uint16_t* out, uint16_t missing)
{
    return readKeyedFieldInt16(&blob, buffer, base, name, out, missing) != paKeyedBlob::kError;
}
inline bool readKeyedI32(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                         int32_t* out, int32_t missing)
{
    uint32_t value = uint32_t(missing);
    const bool read = blob.readFieldInt32(buffer, base, name, &value, uint32_t(missing)) != paKeyedBlob::kError;
    *out = int32_t(value);
    return read;
}
inline bool readKeyedFlag(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                          uint8_t* out)
{
    bool value = false;
    const bool read = blob.readFieldBool(buffer, base, name, &value, false) != paKeyedBlob::kError;
    *out = value ? 1 : 0;
    return read;
}
// A raw field (texts, little-endian blocks): at most n stored bytes; a
// missing field leaves the destination as it is.
inline bool readKeyedRaw(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name,
                         void* out, int32_t n)
{
    return blob.readField(buffer, base, name, out, n) != paKeyedBlob::kError;
}
