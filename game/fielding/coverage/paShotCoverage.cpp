#include "game/fielding/coverage/paShotCoverage.h"

#include "engine/core/math/paElementary.h"
#include "game/fielding/coverage/CHeatMap.h"

#include <cmath>

namespace {

constexpr float kNear = 4.0f;
constexpr float kFar = 80.0f;
constexpr int32_t kRays = 12;
constexpr float kDegrees = 3.14159265358979f / 180.0f;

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
    const float facingLength = std::sqrt(facing.x * facing.x + facing.y * facing.y);
    if (!zone || !(facingLength > 0.0f) || !std::isfinite(facingLength))
        return 0;
    const vec2 ahead(facing.x / facingLength, facing.y / facingLength);
    float start = float(zone[2]);
    float end = float(zone[3]);
    if (zone[3] < zone[2])
        start -= 360.0f;
    if (mirror) {
        start = -start;
        end = -end;
    }
    const float step = (end - start) / float(kRays);
    float sum = 0.0f;
    for (int32_t i = 0; i < kRays; ++i) {
        const float angle = (start + float(i) * step) * kDegrees;
        const float c = paCos(angle), s = paSin(angle);
        const vec2 ray(ahead.x * c - ahead.y * s, ahead.x * s + ahead.y * c);
        sum += map.segmentIntegral(vec2(origin.x + ray.x * kNear, origin.y + ray.y * kNear),
                                   vec2(origin.x + ray.x * kFar, origin.y + ray.y * kFar));
    }
    if (!fitsInt32(sum))
        return 0;
    const float heat = float(int32_t(sum) / kRays) * sectors.weights[g];
    return fitsInt32(heat) ? int32_t(heat) : 0;
}
