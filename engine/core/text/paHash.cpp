/*
 * Computes 32-bit hashes of byte spans, zero-terminated texts and single integers. Each function
 * is pure and keeps no state between calls. The text hashes widen each byte with its sign, while
 * the murmur and integer ones take bytes as 0..255, so they differ for bytes from 0x80 up.
 */
#include "engine/core/text/paHash.h"

#include <cstring>

uint32_t murmurHash2(const void* bytes, int32_t length)
{
    const uint32_t m = 0x5BD1E995u;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t n = uint32_t(length);
    uint32_t h = n ^ 0xDEADBEEFu;
    while (n >= 4) {
        // Assembled by shifts, so the value depends neither on the machine's byte order nor on the
        // alignment of bytes.
        uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        n -= 4;
    }
    // The one to three bytes left over fall through to a single multiply; a length divisible by 4
    // skips it.
    switch (n) {
    case 3:
        h ^= uint32_t(p[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= uint32_t(p[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= p[0];
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

uint32_t djb2XorHash(const char* text)
{
    uint32_t h = 5381;
    // The explicit signed char fixes the result whatever the sign of plain char: byte 0xE9 enters
    // as 0xFFFFFFE9.
    for (const signed char* p = reinterpret_cast<const signed char*>(text); *p; ++p)
        h = (h * 33) ^ uint32_t(int32_t(*p));
    return h;
}

// Passing one text's hash as the start of the next gives the hash of both joined.
uint32_t fnv1aHash(const char* text, uint32_t x)
{
    for (const signed char* p = reinterpret_cast<const signed char*>(text); *p; ++p) {
        x ^= uint32_t(int32_t(*p));
        x *= kFnvPrime;
    }
    return x;
}

uint32_t fnv1aHashLower(const char* text, uint32_t x)
{
    for (const signed char* p = reinterpret_cast<const signed char*>(text); *p; ++p) {
        int32_t b = *p;
        if (b >= 'A' && b <= 'Z')
            b += 32;
        x ^= uint32_t(b);
        x *= kFnvPrime;
    }
    return x;
}

uint32_t fnv1aHashU32(uint32_t v)
{
    uint32_t x = kFnvOffsetBasis;
    for (int i = 0; i < 4; ++i) {
        x ^= (v >> (8 * i)) & 0xFFu;
        x *= kFnvPrime;
    }
    return x;
}
