/*
 * Answers planar distance, containment and nearest-point queries, plus two plane queries in space.
 * The segment queries describe a nearest point by a parameter clamped to 0 to 1, and treat a
 * segment of tiny squared length as a point so that they do not divide by it.
 */
#include "engine/core/math/geometry/paGeometry2D.h"

#include <cmath>

namespace {

inline float clampUnitInterval(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

} // namespace

float distanceSquared2D(const vec2& a, const vec2& b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return dx * dx + dy * dy;
}

bool pointInTriangle2D(const vec2& p, const vec2& a, const vec2& b, const vec2& c)
{
    const vec2* edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    for (const auto& e : edges) {
        const vec2& u = *e[0];
        const vec2& w = *e[1];
        // The cross product is positive when p lies to the right of the edge. For the edge (0, 0)
        // to (0, 1) and p = (0.2, 0.2) it is 0.2. The negated test makes NaN fail too.
        if (!((u.x - w.x) * (p.y - u.y) - (p.x - u.x) * (u.y - w.y) > 0.0f))
            return false;
    }
    return true;
}

float segmentClosestParameter2D(const vec2& a, const vec2& b, const vec2& p)
{
    const vec2 d = b - a;
    const float dd = dot2(d, d);
    if (std::fabs(dd) < kGeometryEpsilon)
        return 0.0f;
    return clampUnitInterval(dot2(d, p - a) / dd);
}

float closestPointsBetweenSegments2D(const vec2& a1, const vec2& a2, const vec2& b1, const vec2& b2, float* sOut,
                                     float* tOut, vec2* c1Out, vec2* c2Out)
{
    const vec2 d1 = a2 - a1;
    const vec2 d2 = b2 - b1;
    const vec2 r = a1 - b1;
    const float a = dot2(d1, d1);
    const float e = dot2(d2, d2);
    const float f = dot2(d2, r);
    float s, t;
    if (a <= kGeometryEpsilon && e <= kGeometryEpsilon) {
        s = 0.0f;
        t = 0.0f;
    } else if (a <= kGeometryEpsilon) {
        s = 0.0f;
        t = clampUnitInterval(f / e);
    } else {
        const float c = dot2(d1, r);
        if (e <= kGeometryEpsilon) {
            t = 0.0f;
            s = clampUnitInterval(-c / a);
        } else {
            const float b = dot2(d1, d2);
            const float denom = a * e - b * b;
            // This is the nearest parameter between the infinite lines. denom is 0 for parallel
            // segments, where s = 0 serves as the starting choice.
            s = denom != 0.0f ? clampUnitInterval((b * f - c * e) / denom) : 0.0f;
            t = (b * s + f) / e;
            // Once t is pinned to an end, s has to be solved again as the point of the first
            // segment nearest that end.
            if (t < 0.0f) {
                t = 0.0f;
                s = clampUnitInterval(-c / a);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = clampUnitInterval((b - c) / a);
            }
        }
    }
    const vec2 c1 = a1 + d1 * s;
    const vec2 c2 = b1 + d2 * t;
    *sOut = s;
    *tOut = t;
    *c1Out = c1;
    *c2Out = c2;
    return distanceSquared2D(c1, c2);
}

float signedDistanceToPlane(vec3 a, vec3 n, vec3 p) { return dot3(p - a, n); }

// The normal must have unit length: one of length 2 would move p four times too far.
vec3 projectPointOntoPlane(vec3 a, vec3 n, vec3 p) { return p - n * dot3(p - a, n); }
