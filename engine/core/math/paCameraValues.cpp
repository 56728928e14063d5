/*
 * Builds a camera's position and axes; up is compared with the direction after normalising, so the
 * dot product is a cosine.
 */
#include "engine/core/math/paCameraValues.h"

#include <cmath>

namespace {

vec3 normalisedOrKept(const vec3& v)
{
    const float length = length3(v);
    return length > 0.0f ? vec3(v.x / length, v.y / length, v.z / length) : v;
}

} // namespace

void placeCamera(vec3* pos, vec3* dir, vec3* up, const vec3& position, const vec3& direction, const vec3& upVector)
{
    *pos = position;
    *dir = normalisedOrKept(direction);
    *up = normalisedOrKept(upVector);
    // Within about 0.8 degrees of parallel, either way, the components rotate: (0, 1, 0) becomes
    // (0, 0, 1).
    if (std::fabs(dot3(*dir, *up)) > 0.9999f)
        *up = vec3(up->z, up->x, up->y);
}
