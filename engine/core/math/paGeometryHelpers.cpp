/*
 * Keeps a point inside an ellipse by probing outward from the centre, and finds frustum corners by
 * intersecting planes three at a time, beside small vector and memory adapters.
 */
#include "engine/core/math/paGeometryHelpers.h"

#include "engine/core/math/CEllipse.h"
#include "engine/core/math/paIntersection.h"

#include <cstring>

void vec2DirectionAndDistance(vec2* direction, const vec2& a, const vec2& b, float* distance)
{
    *direction = dirlen2(a, b, distance);
}

void clampPointToEllipse(const CEllipse& ellipse, vec2* out, const vec2& p, float margin)
{
    float distance;
    const vec2 d = dirlen2(p, ellipse.pos, &distance);
    *out = p;
    if (distance < 0.001f)
        return;
    vec2 boundary[2];
    if (lineSegmentVsEllipse(ellipse.pos, ellipse.pos + d * 1000.0f, ellipse, boundary) == 0)
        return; // an ellipse reaching beyond the probe: nothing to keep it inside
    // With the boundary 5 from the centre and margin 1, points at distance 4 or more land at 4.
    if (distance >= distance2(boundary[0], ellipse.pos) - margin)
        *out = boundary[0] - d * margin;
}

void intersectThreePlanes(vec4* out, const vec4& a, const vec4& b, const vec4& e)
{
    const vec3 na = a.tovec3(), nb = b.tovec3(), ne = e.tovec3();
    const vec3 be = cross3(nb, ne);
    // Solves n . p + w = 0 for all three: (1,0,0,-1), (0,1,0,-2), (0,0,1,-3) give k = -1 and (1,
    // 2, 3). Parallel planes divide by 0.
    const float k = -1.0f / dot3(na, be);
    const vec3 p = (be * a.w + cross3(ne, na) * b.w + cross3(na, nb) * e.w) * k;
    *out = vec4(p.x, p.y, p.z, 0.0f);
}

float loadFloatAt12(const void* record)
{
    float v;
    std::memcpy(&v, static_cast<const char*>(record) + 12, sizeof v);
    return v;
}

void frustumCorners(const vec4 planes[6], vec4 corners[8])
{
    // Neighbouring pairs share a plane, so corners run round each end; corner 6 uses planes 5, 1
    // and 3.
    static constexpr int kSides[4][2] = {{0, 2}, {0, 3}, {1, 3}, {1, 2}};
    for (int i = 0; i < 8; ++i)
        intersectThreePlanes(&corners[i], planes[4 + i / 4], planes[kSides[i % 4][0]], planes[kSides[i % 4][1]]);
}

void copyVec3ToVec4(const vec3& v, vec4* out) { *out = vec4(v.x, v.y, v.z, 0.0f); }
