/*
 * Evaluates gradient noise at a point by hashing the eight corners of its unit cell and blending
 * what they contribute. noise3Sample splits each coordinate into a lattice index and a fraction,
 * chains lookups in the permutation to choose a hash per corner, then mixes the eight gradient
 * values along x, y and z in turn. The table is built at compile time and nothing else is kept, so
 * equal inputs give equal results in any order of calls. The script class forwards to the same
 * function.
 */
#include "engine/core/math/random/paNoise3.h"

#include "engine/luabind/paLuaBind.h"

#include <cmath>

namespace {

// Perlin's reference permutation, twice, so that an index up to 511 needs no wrap.
constexpr uint8_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};

struct Doubled {
    int32_t p[512];
    constexpr Doubled() : p()
    {
        for (int32_t i = 0; i < 512; ++i)
            p[i] = kPermutation[i & 255];
    }
};
constexpr Doubled kP;

// The cell's index AND 255. Floats beyond 2^31 are multiples of 256 (index
// 0); the range test keeps huge values and NaN off the integer conversion.
int32_t latticeIndex(float cell)
{
    if (!(std::fabs(cell) < 9.0e18f))
        return 0;
    // The mask also wraps negative cells: -1 becomes 255, so the pattern runs on unbroken across
    // 0.
    return int32_t(int64_t(cell) & 255);
}

// 0 at 0, 0.5 at 0.5 and 1 at 1, with first and second derivatives of 0 at both ends, so
// neighbouring cells join smoothly.
inline float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
inline float lerp(float t, float a, float b) { return a + t * (b - a); }

float gradient(int32_t hash, float x, float y, float z)
{
    // The low four bits choose a direction along two of the three axes, and the sum is its dot
    // product with the offset from the corner. Hash 14 takes u = y and v = x and negates v, giving
    // y - x.
    const int32_t h = hash & 15;
    const float u = h < 8 ? x : y;
    const float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

} // namespace

float noise3Sample(float x, float y, float z)
{
    const float cx = std::floor(x), cy = std::floor(y), cz = std::floor(z);
    const int32_t X = latticeIndex(cx), Y = latticeIndex(cy), Z = latticeIndex(cz);
    // What remains is the offset inside the cell: x = -0.25 has cell -1, index 255 and offset
    // 0.75.
    x -= cx;
    y -= cy;
    z -= cz;
    const float u = fade(x), v = fade(y), w = fade(z);
    const int32_t* P = kP.p;
    // Table values and lattice indices are at most 255, so the largest subscript formed here or
    // below is 255 + 255 + 1 = 511, the table's last entry.
    const int32_t h0 = P[X] + Y, h00 = P[h0] + Z, h01 = P[h0 + 1] + Z;
    const int32_t h1 = P[X + 1] + Y, h10 = P[h1] + Z, h11 = P[h1 + 1] + Z;
    return lerp(w,
                lerp(v, lerp(u, gradient(P[h00], x, y, z), gradient(P[h10], x - 1, y, z)),
                     lerp(u, gradient(P[h01], x, y - 1, z), gradient(P[h11], x - 1, y - 1, z))),
                lerp(v, lerp(u, gradient(P[h00 + 1], x, y, z - 1), gradient(P[h10 + 1], x - 1, y, z - 1)),
                     lerp(u, gradient(P[h01 + 1], x, y - 1, z - 1), gradient(P[h11 + 1], x - 1, y - 1, z - 1))));
}

// ---------------------------------------------------------------- Lua class "noise3"

paLuaClassInfo g_noise3ClassInfo;
PA_LUA_REGISTRATION(luaRegisterNoise3, g_noise3Registration);

void luaRegisterNoise3(paLuaTableScope& scope)
{
    luaBeginClass<noise3>(scope, "noise3").function("sample", &noise3::sample);
}
