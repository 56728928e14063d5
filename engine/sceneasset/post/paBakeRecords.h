#pragma once
// The light matrices of a light-map bake: one record per light direction or
// per tile of a light's view of the field, each mapping its tile to x and y
// in [-1, 1] and depth in [0, 1] (row vectors, p M). The sun bake spends
// its finer tiles on an inner box around the origin and eight coarse ones
// on the rest of the field; the ambient-occlusion bake draws its directions
// from a generator seeded 42, so every machine bakes the same records.
#include "engine/core/math/paVector.h"

#include <cstdint>

// The look-at view from the origin toward a direction and the box it sees
// in that view's space.
struct paLightBounds {
    float view[16];
    vec3 min, max;
};

struct paBakeRecord {
    float matrix[16];
    vec3 direction; // the light direction the record was made for
};

// Rows (cz cy, sz cy, -sy), (cz sy sx - sz cx, ...), ... of the angles in
// radians.
void eulerRotationMatrix(float out[16], float x, float y, float z);
// The view toward direction with the up hint (direction.y, direction.z,
// direction.x); a hint along the direction falls back to another axis.
paLightBounds lightSpaceBounds(const vec3& direction, const vec3& boxMin, const vec3& boxMax);
// The record matrix of the tile [uLo, uHi] x [vLo, vHi] (fractions of the
// bounds' x and y, each widened by 1/128 of its length at both ends).
void makeTileProjection(float out[16], const paLightBounds& bounds, float uLo, float uHi, float vLo, float vHi);

struct paBakeQuality {
    bool lowQuality = false; // "lowQualityBake"
    bool midQuality = false; // "midQualityBake"
    bool fast = false; // "fastBakePlease"
    bool noSuperSampling = false;
};

// Sub-tiles per side of one record's light map: 4 with super-sampling, 2
// without.
int32_t bakeSubTilesPerSide(const paBakeQuality& quality);
// A depth pass and a light and an accumulate pass per sub-tile.
int32_t bakePassesPerRecord(const paBakeQuality& quality);
// The dilation passes that end every bake.
constexpr int32_t kBakeFinalPasses = 4;
inline int32_t bakePassCount(const paBakeQuality& quality, int32_t records)
{
    return bakePassesPerRecord(quality) * records + kBakeFinalPasses;
}

// The sun's records over the field box with an nx x ny grid (a quarter of it
// at the lower qualities); -1 when they would not fit in capacity, with
// nothing written.
int32_t sunBakeRecords(paBakeRecord* records, int32_t capacity, const vec3& direction, const vec3& fieldMin,
                       const vec3& fieldMax, int32_t nx, int32_t ny, const paBakeQuality& quality);
// The ambient-occlusion records: directions (halved with the grid at low
// quality), at most capacity; divisor gets max(1, directions / grid cells).
int32_t aoBakeRecords(paBakeRecord* records, int32_t capacity, const vec3& fieldMin, const vec3& fieldMax,
                      int32_t gridX, int32_t gridY, int32_t directions, const paBakeQuality& quality,
                      int32_t* divisor);
// The light pass's "ShadowTint" of an ambient-occlusion record: scale /
// divisor, never below 1/255.
float aoBakeTint(float scale, int32_t divisor);

// A light node's record: the inverse of its world matrix, a perspective of
// its outer cone (degrees, aspect 1, near 0.01, far 20000), then depth
// from -w..w to 0..w.
void lightNodeBakeRecord(float out[16], const float world[16], float outerConeDegrees);

// The light pass's parameters ("ShadowDirection", "ShadowAngleFactors",
// "ShadowAttenFactors", "ShadowPosition", "ShadowTint", "ShadowColor").
struct paBakeLightParameters {
    vec4 direction, angleFactors, attenFactors, position, tint, colour;
};
struct paBakeLight {
    float world[16];
    float innerConeDegrees, outerConeDegrees;
    vec4 colour;
    float attenuation[3];
};
paBakeLightParameters bakeLightNodeParameters(const paBakeLight& light);
// A record without a light node: the sun's (tint 1, its shadow colour) or
// an ambient-occlusion direction's (aoBakeTint, no colour).
paBakeLightParameters bakeDirectionalParameters(const float record[16], bool sun, const vec4& sunShadowColour,
                                                float aoTint);

// Sub-tile s / 2 of an n x n light map: the "LightmapScaleOffset" that makes
// it fill the scratch target, and its square of the accumulation.
struct paBakeSubTile {
    int32_t row, col;
    vec4 scaleOffset;
    int32_t x, y, size;
};
constexpr int32_t kBakeAccumulationSize = 2048;
paBakeSubTile bakeSubTile(int32_t n, int32_t pass);

// Quarter q of the dilation: the accumulation's part it reads (offset and
// scale of dilateLightmap) and the square it writes back.
struct paBakeDilationQuarter {
    float offset[2], scale[2];
    int32_t x, y, size;
};
paBakeDilationQuarter bakeDilationQuarter(int32_t quarter);
