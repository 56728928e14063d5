#pragma once
// How well a field covers the strokes a batter plays to one grid space of
// the batting grid, for the bowler heat map.
#include "engine/core/math/paVector.h"

#include <cstdint>

class CHeatMap;

// The stroke tables the coverage reads: `shotCount` shot records of 36
// timing zones (six int32 each: early, ideal and late start and end, in
// degrees, -1 for no window) and the 36 weights of the bowler's mentality.
struct paShotSectors {
    static constexpr int32_t kCells = 36;
    static constexpr int32_t kZoneWords = 6;

    const int32_t* zones;
    int32_t shotCount;
    const float* weights;
};

// The heat map's shot-sector score of grid space g: the last shot record
// whose zone for g has an ideal window; its window (the start lowered by
// 360 when it exceeds the end, both negated for a mirrored batter) turns
// `facing` to the start, and 12 rays step from there by a twelfth of the
// window, each judged by CHeatMap::lineHeat from 4 to 80 world units out
// from origin; the truncated sum divided by 12, times g's weight,
// truncated. 0 with no such record, for g outside 0 to 35 and for a sum or
// weighted score that does not fit 32 bits.
int32_t gridSpaceShotCoverage(const CHeatMap& map, const vec2& origin, const vec2& facing, bool mirror, int32_t g,
                              const paShotSectors& sectors);
