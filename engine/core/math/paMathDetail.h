#pragma once
// Small helpers shared by the math sources. Internal: not for other folders.
#include <cmath>

namespace paMathDetail {

constexpr float kFloatMax = 3.4028235e38f;

inline float clampUnit(float c)
{
    if (c > 1.0f)
        return 1.0f;
    if (c < -1.0f)
        return -1.0f;
    return c;
}

inline float minf(float a, float b) { return a < b ? a : b; }
inline float maxf(float a, float b) { return a > b ? a : b; }

inline bool finiteComponent(float v) { return !std::isnan(v) && v <= kFloatMax && v >= -kFloatMax; }

// The length clamp shared by both dimensions: max first, then min (min wins).
inline float constrainedLength(float length, float min, float max)
{
    float n = max < length ? max : length;
    if (min > n)
        n = min;
    return n;
}

} // namespace paMathDetail
