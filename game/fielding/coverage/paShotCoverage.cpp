/*
 * Turns a stroke's ideal timing window into a fan of rays from the origin, sums the heat
 * CHeatMap::lineHeat finds along them, and scales the average by the grid space's weight. Without
 * usable tables or a window the score is 0.
 */
#include "game/fielding/coverage/paShotCoverage.h"

#include "game/fielding/coverage/CHeatMap.h"

#include <cmath>

namespace {

constexpr float kNear = 4.0f;
constexpr float kFar = 80.0f;

// A float that converts to int32 without leaving its range (NaN fails).
bool fitsInt32(float v)
{
    return v > -2147483648.0f && v < 2147483648.0f;
}

} // namespace

int32_t gridSpaceShotCoverage(const CHeatMap& map, const vec2& origin, const vec2& facing, bool mirror, int32_t g,
                              const paShotSectors& sectors)
{
    if (g < 0 || g >= paShotSectors::kCells || !sectors.zones || !sectors.weights)
        return 0;
    const int32_t* zone = nullptr;
    for (int32_t k = sectors.shotCount - 1; k >= 0 && !zone; --k) {
        const int32_t* candidate = sectors.zones + (int64_t(k) * paShotSectors::kCells + g) * paShotSectors::kZoneWords;
        if (candidate[2] != -1)
            zone = candidate;
    }
    if (!zone)
        return 0;
    float from = float(zone[2]);
    float to = float(zone[3]);
    // A window across 0 degrees, such as 350 to 10, becomes -10 to 10; its rays then step 20 / 12
    // degrees, not backwards through 340.
    if (zone[2] > zone[3])
        from -= 360.0f;
    if (mirror) {
        from = -from;
        to = -to;
    }
    const vec2 base = rotateByAngle2(facing, from);
    const float step = (to - from) / float(CHeatMap::kDirections);
    float sum = 0.0f;
    for (int32_t i = 0; i < CHeatMap::kDirections; ++i) {
        const vec2 ray = rotateByAngle2(base, float(i) * step);
        sum += CHeatMap::lineHeat(map, origin + ray * kNear, origin + ray * kFar);
    }
    if (!fitsInt32(sum))
        return 0;
    // The division is between integers: a sum of 30 gives 2, and a weight of 1.5 makes that 3, not
    // 3.75.
    const float heat = float(int32_t(sum) / CHeatMap::kDirections) * sectors.weights[g];
    return fitsInt32(heat) ? int32_t(heat) : 0;
}
