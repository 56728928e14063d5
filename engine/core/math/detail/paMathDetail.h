#pragma once
// Small helpers shared by the math sources. Internal: not for other folders.
#include "engine/core/math/paElementary.h"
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

// The weights of a spherical blend between unit vectors whose dot product is
// d; nearly parallel ends blend linearly, where the sine ratio loses precision.
inline void slerpWeights(float d, float t, float* wa, float* wb)
{
    if (d < 0.999f) {
        const float theta = paAcos(d);
        const float s = paSin(theta);
        *wa = paSin((1.0f - t) * theta) / s;
        *wb = paSin(t * theta) / s;
    } else {
        *wa = 1.0f - t;
        *wb = t;
    }
}

} // namespace paMathDetail
