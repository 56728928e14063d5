#pragma once
// The value coders: each codes one field through a serialiser in its fixed
// range, writing or reading by the serialiser's mode. The ranges are the wire
// format; a value outside a coder's range is a caller's mistake that fails
// the coded block rather than corrupting it.
#include <cstdint>

class paSerialiser;
class paString;
struct vec2;
struct vec3;
struct vec4;
struct range2D;
struct quantisedVec2;

// A string coded by the coder's own string coding, with its category.
struct paSerialisedString {
    paString* string;
    const paString* category;
};

void serialiseBool(paSerialiser& s, bool* value);
void serialiseUInt8(paSerialiser& s, uint8_t* value);
void serialiseInt16(paSerialiser& s, int16_t* value);
void serialiseUInt16(paSerialiser& s, uint16_t* value);
void serialiseInt32(paSerialiser& s, int32_t* value);
void serialiseUInt32(paSerialiser& s, uint32_t* value);
// Enumerations and sizes: coded as serialiseInt32 and serialiseUInt32.
void serialiseEnum(paSerialiser& s, int32_t* value);
void serialiseSize(paSerialiser& s, uint32_t* value);
void serialiseUInt64(paSerialiser& s, uint64_t* value);
void serialiseInt64(paSerialiser& s, int64_t* value);
// Against the top of the time context: a difference below 2^24 in 24 bits,
// anything else in full. Only reading stores into *value.
void serialiseInt64Delta(paSerialiser& s, int64_t* value);
// v in range n (0 stands for 2^64); ranges of 2^32 and more take two values.
void serialiseRangedUInt64(paSerialiser& s, uint64_t* value, uint64_t n);
// An 8-bit value in range n (1 to 256), coded as serialiseRangedUInt64;
// only a read that succeeds stores into *value.
void serialiseRangedUInt8(paSerialiser& s, uint8_t* value, uint32_t n);
void serialiseVec2(paSerialiser& s, vec2* value);
// serialiseVec3 and serialiseVec4 store only when reading.
void serialiseVec3(paSerialiser& s, vec3* value);
void serialiseVec4(paSerialiser& s, vec4* value);
// A length (at most 127) as serialiseInt32, then the characters.
void serialiseStringRaw(paSerialiser& s, paString* value);
void serialiseString(paSerialiser& s, const paSerialisedString& value);
// count raw bytes, each in range 256.
void serialiseBytes(paSerialiser& s, void* bytes, int32_t count);
// The x step in range stepsX + 1, then the y step in range stepsY + 1.
void serialiseQuantisedVec2(paSerialiser& s, quantisedVec2* steps, const range2D& range);
