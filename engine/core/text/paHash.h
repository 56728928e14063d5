#pragma once
// The engine's 32-bit hash functions. Their results are stored in saves and
// data files, so each is exact to the bit; all arithmetic is modulo 2^32.
#include <cstdint>

constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 0x01000193u;

// MurmurHash2 (m = 0x5BD1E995, r = 24) seeded with length ^ 0xDEADBEEF.
uint32_t murmurHash2(const void* bytes, int32_t length);

// h = h * 33 ^ byte from 5381, bytes sign-extended.
uint32_t djb2XorHash(const char* text);

// One Park-Miller step (Schrage's method) on key ^ 0xDEADBEEF; 0..0x7FFFFFFE.
// Inline: every int-keyed map lookup starts here.
inline uint32_t hashInt32(int32_t key)
{
    const int32_t x = int32_t(uint32_t(key) ^ 0xDEADBEEFu);
    const int32_t q = x / 127773;
    const int32_t r = x - 127773 * q;
    int32_t h = 16807 * r - 2836 * q;
    if (h < 0)
        h += 0x7FFFFFFF;
    return uint32_t(h);
}

// FNV-1a over a zero-terminated text, bytes sign-extended.
uint32_t fnv1aHash(const char* text, uint32_t start = kFnvOffsetBasis);

// As fnv1aHash with ASCII capitals folded to lower case.
uint32_t fnv1aHashLower(const char* text, uint32_t start = kFnvOffsetBasis);

// FNV-1a over the four bytes of v, least significant first.
uint32_t fnv1aHashU32(uint32_t v);
