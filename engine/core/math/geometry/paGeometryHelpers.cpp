/*
 * Provides small vector and plane helpers, among them a point clamp for ellipses, a plane
 * intersection, a ray test against a box in another frame and a two-bone joint solver. The frustum
 * corners come from repeated three-plane intersections and the ellipse clamp from the segment
 * query of the intersection code. No state is kept between calls, and results go out through the
 * caller's pointers.
 */
#include "engine/core/math/geometry/paGeometryHelpers.h"

#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/geometry/paIntersection.h"

#include <algorithm>
#include <cmath>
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
    // The probe starts at the centre, inside the ellipse, so it can leave the outline only once
    // and boundary[0] is the sole point read.
    if (lineSegmentVsEllipse(ellipse.pos, ellipse.pos + d * 1000.0f, ellipse, boundary) == 0)
        return; // an ellipse reaching beyond the probe: nothing to keep it inside
    // With the boundary 5 from the centre and a margin of 1, a point at 4.5 is pulled back to 4,
    // while one at 3 stays.
    if (distance >= distance2(boundary[0], ellipse.pos) - margin)
        *out = boundary[0] - d * margin;
}

void intersectThreePlanes(vec4* out, const vec4& a, const vec4& b, const vec4& e)
{
    const vec3 na = a.tovec3(), nb = b.tovec3(), ne = e.tovec3();
    const vec3 be = cross3(nb, ne);
    // Each cross product is perpendicular to two of the normals, so its term affects only the
    // third plane's equation. The minus sign comes from n . p = -d.
    const float k = -1.0f / dot3(na, be);
    const vec3 p = (be * a.w + cross3(ne, na) * b.w + cross3(na, nb) * e.w) * k;
    *out = vec4(p.x, p.y, p.z, 0.0f);
}

float loadFloatAt12(const void* record)
{
    float v;
    // Copying the bytes avoids any demand on the record's type or alignment; 16 bytes must be
    // readable.
    std::memcpy(&v, static_cast<const char*>(record) + 12, sizeof v);
    return v;
}

void frustumCorners(const vec4 planes[6], vec4 corners[8])
{
    // Neighbouring pairs differ in one plane, so successive corners of each group of four share an
    // edge of the frustum. i / 4 selects plane 4 for the first group and plane 5 for the second.
    static constexpr int kSides[4][2] = {{0, 2}, {0, 3}, {1, 3}, {1, 2}};
    for (int i = 0; i < 8; ++i)
        intersectThreePlanes(&corners[i], planes[4 + i / 4], planes[kSides[i % 4][0]], planes[kSides[i % 4][1]]);
}

void copyVec3ToVec4(const vec3& v, vec4* out) { *out = vec4(v.x, v.y, v.z, 0.0f); }

bool rayIntersectsTransformedBox(const float m[16], const vec3& boxMin, const vec3& boxMax, const vec3& origin,
                                 const vec3& direction, float* distance)
{
    // Carrying the ray into the box's frame keeps the box axis-aligned, so three slab tests
    // suffice. The direction is not normalised afterwards, which keeps the distance in its units.
    const float o[3] = {origin.x * m[0] + origin.y * m[4] + origin.z * m[8] + m[12],
                        origin.x * m[1] + origin.y * m[5] + origin.z * m[9] + m[13],
                        origin.x * m[2] + origin.y * m[6] + origin.z * m[10] + m[14]};
    const float d[3] = {direction.x * m[0] + direction.y * m[4] + direction.z * m[8],
                        direction.x * m[1] + direction.y * m[5] + direction.z * m[9],
                        direction.x * m[2] + direction.y * m[6] + direction.z * m[10]};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    bool inside = true;
    for (int axis = 0; axis < 3; ++axis)
        inside = inside && lo[axis] < o[axis] && o[axis] < hi[axis];
    float tmin = -3.4028235e38f;
    float tmax = 3.4028235e38f;
    bool hit = true;
    for (int axis = 0; axis < 3 && hit; ++axis) {
        // A ray parallel to the slab would divide by zero; its origin alone decides, and here the
        // faces count as inside.
        if (d[axis] == 0.0f) {
            hit = !(o[axis] < lo[axis] || o[axis] > hi[axis]);
            continue;
        }
        float t1 = (lo[axis] - o[axis]) / d[axis];
        float t2 = (hi[axis] - o[axis]) / d[axis];
        if (t1 > t2)
            std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        // The ray is in the box between its latest entry and its earliest exit. An exit below 0
        // puts the whole box behind the origin.
        hit = !(tmin > tmax || tmax < 0.0f);
    }
    // From inside, the entry lies behind the origin, so the exit is reported. A zero direction
    // leaves tmax at the largest float.
    if (inside) {
        if (distance)
            *distance = tmin < 0.0f ? tmax : tmin;
        return true;
    }
    if (hit && distance)
        *distance = tmin;
    return hit;
}

bool solveTwoBoneJoint(vec3* middle, const vec3& root, const vec3& target, const vec3& hinge, float a, float b)
{
    const vec3 toTarget = target - root;
    const float reachSqr = lengthSqr3(toTarget);
    const vec3 side = cross3(hinge, toTarget);
    // Relative to the lengths involved, so that a tiny but well-formed chain
    // still counts; a zero or parallel hinge and a target at the root do not.
    const float sideSqr = lengthSqr3(side);
    if (!(reachSqr > 0.0f) || !(sideSqr > 1e-12f * reachSqr * lengthSqr3(hinge))) {
        *middle = root;
        return false;
    }
    const float reach = std::sqrt(reachSqr);
    const vec3 x = toTarget * (1.0f / reach);
    const vec3 z = side * (1.0f / std::sqrt(sideSqr));
    const float f = dot3(toTarget, x);
    // z is perpendicular to toTarget, so g is 0 up to rounding and f is the reach.
    const float g = dot3(toTarget, z);
    const float twoAB = 2.0f * a * b;
    bool reachable;
    float bend = 0.0f;
    if (twoAB > 0.0001f) {
        // The law of cosines gives the cosine of the bend: bones of 1 and 1 with a target at
        // distance 1 give (1 - 1 - 1) / 2 = -0.5, a bend of 120 degrees. A target beyond a + b
        // gives k above 1, which the clamp turns into a straight chain.
        float k = (f * f + g * g - a * a - b * b) / twoAB;
        reachable = k >= -1.0f && k <= 1.0f;
        k = std::clamp(k, -1.0f, 1.0f);
        bend = paAcos(k);
    } else {
        // With a bone of almost no length there is no bend to solve, so the target counts as
        // reached only at the summed length, compared as squares.
        const float sum = a + b;
        reachable = std::fabs(f * f + g * g - sum * sum) <= 0.0001f;
    }
    float sinBend, cosBend;
    paSinCos(bend, &sinBend, &cosBend);
    // The angle of (f, g) plus the angle of (a + b cos, b sin), taken as one
    // arctangent of the summed angle (the product of the two directions).
    const float u = a + b * cosBend;
    const float v = b * sinBend;
    const float degrees = paAtan2(g * u + f * v, f * u - g * v) * 57.295776f;
    const float first = degrees * 0.017453292f;
    float sinFirst, cosFirst;
    paSinCos(first, &sinFirst, &cosFirst);
    *middle = root + x * (a * cosFirst) + z * (a * sinFirst);
    return reachable;
}
