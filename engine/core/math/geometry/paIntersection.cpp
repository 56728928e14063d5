/*
 * Intersects and measures segments, rays, circles, rectangles, capsules, ellipses, triangles,
 * boxes and cones, and publishes queries on them to Lua. Compound shapes reduce to a few cores:
 * rectangle and capsule sides go through segmentParameters, while ellipses and capsule caps go
 * through lineSegmentVsCircle. A query returns the number of points it wrote or a bool, and output
 * points are meaningful only up to that answer. The templates near the end turn the same answer
 * into the number of Lua results. No state is kept between calls.
 */
#include "engine/core/math/geometry/paIntersection.h"

#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/core/math/geometry/paCone.h"
#include "engine/core/math/geometry/paGeometry2D.h"
#include "engine/luabind/paLuaBind.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// NaN stays NaN, so that a zero-length segment yields no result downstream.
inline float clampUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

inline bool inUnit(float v) { return v >= 0.0f && v <= 1.0f; } // NaN fails

// The parameters ua on a1-a2 and ub on b1-b2 of the crossing of two segments.
bool segmentParameters(const vec2& a1, const vec2& a2, const vec2& b1, const vec2& b2, float* ua, float* ub)
{
    const vec2 d = a2 - a1;
    const vec2 e = b2 - b1;
    // The cross product of the directions vanishes for parallel segments, so collinear segments
    // that overlap report no crossing either. It grows with both lengths, so the threshold is not
    // a pure angle.
    const float den = e.y * d.x - d.y * e.x;
    if (std::fabs(den) < kGeometryEpsilon)
        return false;
    const float dy = a1.y - b1.y;
    const float dx = a1.x - b1.x;
    *ua = (dy * e.x - e.y * dx) / den;
    *ub = (dy * d.x - d.y * dx) / den;
    // Both parameters must lie in 0 to 1, ends included, so segments that merely touch at an end
    // do cross.
    return inUnit(*ua) && inUnit(*ub);
}

struct Edge {
    vec2 from, to;
};

// Bottom, right, top, left: the order and directions every rectangle query uses.
void rectangleEdges(const CRectangle& r, Edge edges[4])
{
    // Each edge starts where the one before it ends, so neighbouring edges share a corner exactly
    // and a query through a corner can find it twice.
    const vec2 a(r.min.x, r.min.y), b(r.max.x, r.min.y), c(r.max.x, r.max.y), d(r.min.x, r.max.y);
    edges[0] = {a, b};
    edges[1] = {b, c};
    edges[2] = {c, d};
    edges[3] = {d, a};
}

// A vector of no length stays zero instead of becoming NaN, so a later dot product with it is 0
// and fails a strict > 0 test.
inline vec2 unitOrZero(const vec2& v)
{
    const float length = vec2Length(v);
    return length == 0.0f ? vec2::Zero() : v / length;
}

// Squared length below which closestPointsBetweenLines treats a line as a point.
constexpr float kLineEpsilon = 1e-5f;

} // namespace

bool sweepSpherePlaneRaw(const vec3& c0, const vec3& c1, float r, const vec3& planePoint, const vec3& n,
                         paSweepContact* out)
{
    const float d = dot3(n, planePoint);
    // Signed height of the start centre above the plane; n must have unit length for it to be
    // comparable with r.
    const float dist0 = dot3(n, c0) - d;
    // Contact at the start is reported with time 0. The first point is the sphere's deepest one
    // and the second is the centre projected onto the plane, so they lie r - dist0 apart.
    if (r >= dist0) {
        // Behind the plane counts as touching, whatever the depth.
        *out = paSweepContact{c0 - n * r, c0 - n * dist0, n, 0.0f, {}};
        return true;
    }
    const float dist1 = dot3(n, c1) - d;
    // Here dist0 > r > dist1, so the divisor is positive and t falls between 0 and 1: heights 5
    // and 1 with radius 2 give t = 3 / 4. A sphere that ends exactly touching is not a contact,
    // because the test is strict.
    if (r > dist1) {
        const float t = (dist0 - r) / (dist0 - dist1);
        const vec3 c = c0 * (1.0f - t) + c1 * t;
        // At time t the centre is r above the plane, so the deepest point lies on it and serves as
        // both points.
        const vec3 p = c - n * r;
        *out = paSweepContact{p, p, n, t, {}};
        return true;
    }
    return false;
}

int32_t lineSegmentVsLineSegment(const vec2& a1, const vec2& a2, const vec2& b1, const vec2& b2, vec2* out)
{
    float ua, ub;
    if (!segmentParameters(a1, a2, b1, b2, &ua, &ub))
        return 0;
    *out = a1 + (a2 - a1) * ua;
    return 1;
}

int32_t rayVsRayIntercept(const vec2& o1, const vec2& d1, const vec2& o2, const vec2& d2, vec2* out)
{
    const float den = d1.x * d2.y - d2.x * d1.y;
    if (std::fabs(den) < kGeometryEpsilon)
        return 0;
    // The sign of t is not tested, so both rays act as whole lines and a crossing behind either
    // origin counts.
    const float t = ((o1.y - o2.y) * d2.x - (o1.x - o2.x) * d2.y) / den;
    *out = o1 + d1 * t;
    return 1;
}

int32_t lineSegmentVsCircle(const vec2& a, const vec2& b, const vec2& centre, float radius, vec2 out[2])
{
    const vec2 d = b - a;
    const float length = vec2Length(d);
    const vec2 u = length == 0.0f ? vec2::Zero() : d / length;
    const vec2 toCentre = centre - a;
    const float l = dot2(toCentre, u);
    // The square of a unit vector is 1 up to rounding. For a segment of no length u is zero, which
    // makes m and D 0, and the test on D returns before the divisions by m.
    const float m = dot2(u, u);
    const float D = l * l + (radius * radius - lengthSqr2(toCentre)) * m;
    // A line that only touches the circle has D = 0 and counts as a miss.
    if (D <= 0.0f)
        return 0;
    const float root = std::sqrt(D);
    const float t1 = (l - root) / m;
    const float t2 = (root + l) / m;
    int32_t count = 0;
    // t1 and t2 are distances along the segment, nearer first, and crossings exactly at its ends
    // are left out. From (0, 0) to (10, 0) with a circle of radius 2 at (5, 0), l is 5 and D is 4,
    // which gives 3 and 7.
    if (t1 > 0.0f && t1 < length)
        out[count++] = a + u * t1;
    if (t2 > 0.0f && t2 < length)
        out[count++] = a + u * t2;
    return count;
}

int32_t lineSegmentVsEllipse(const vec2& a, const vec2& b, const CEllipse& ellipse, vec2 out[2])
{
    const vec2 inv(ellipse.invRadiusX, ellipse.invRadiusY);
    // Scaling by the inverse radii turns the ellipse into a unit circle and keeps segments
    // straight, so the circle query applies. The crossings keep their order and are divided back
    // below.
    const int32_t count = lineSegmentVsCircle(a.mulPerElem(inv), b.mulPerElem(inv), ellipse.pos.mulPerElem(inv), 1.0f, out);
    for (int32_t i = 0; i < count; ++i)
        out[i] = {out[i].x / inv.x, out[i].y / inv.y};
    return count;
}

int32_t lineSegmentVsCapsule(const vec2& a, const vec2& b, const vec2& c1, const vec2& c2, float radius, vec2 out[2])
{
    // The axis points from c2 to c1, and side is perpendicular to it with the length of the
    // radius, so c1 and c2 shifted by plus and minus side are the ends of the two straight sides.
    const vec2 axis = unitOrZero(c1 - c2);
    const vec2 side(axis.y * radius, -axis.x * radius);
    int32_t count = 0;
    // A straight segment meets the convex outline at most twice; rounding at
    // a side's end must not write past the caller's two points.
    const auto add = [&](const vec2& p) {
        if (count < 2)
            out[count++] = p;
    };
    vec2 p;
    if (lineSegmentVsLineSegment(a, b, c1 + side, c2 + side, &p))
        add(p);
    if (lineSegmentVsLineSegment(a, b, c1 - side, c2 - side, &p))
        add(p);
    vec2 caps[2];
    // Whole circles are intersected, then only points on the half facing away from the other end
    // are kept; the remaining half lies inside the capsule. Hence the test uses axis for c1 and
    // -axis for c2.
    const int32_t n1 = lineSegmentVsCircle(a, b, c1, radius, caps);
    for (int32_t i = 0; i < n1; ++i)
        if (dot2(unitOrZero(caps[i] - c1), axis) > 0.0f)
            add(caps[i]);
    const int32_t n2 = lineSegmentVsCircle(a, b, c2, radius, caps);
    for (int32_t i = 0; i < n2; ++i)
        if (dot2(unitOrZero(caps[i] - c2), -axis) > 0.0f)
            add(caps[i]);
    return count;
}

int32_t lineSegmentVsRectangle(const vec2& a, const vec2& b, const CRectangle& rectangle, vec2 out[2])
{
    Edge edges[4];
    rectangleEdges(rectangle, edges);
    int32_t count = 0;
    for (const Edge& e : edges) {
        float ua, ub;
        // The point is taken from the edge's own parameter ub, so the coordinate that is constant
        // along that edge comes out exact.
        if (segmentParameters(a, b, e.from, e.to, &ua, &ub))
            out[count++] = e.from + (e.to - e.from) * ub;
        // Two distinct points are the most a segment can have on the outline, so the search ends
        // there. Dropping a repeated corner brings count back to 1 and keeps the next write within
        // the two slots.
        if (count == 2) {
            if (!(out[0] == out[1]))
                return 2;
            count = 1; // a corner met by both of its edges
        }
    }
    // One point remains when the segment has an end inside the rectangle or only touches a corner;
    // a segment wholly inside gives 0.
    return count;
}

int32_t rectangleVsCircle(const CRectangle& rectangle, const vec2& centre, float radius, vec2 out[8])
{
    Edge edges[4];
    rectangleEdges(rectangle, edges);
    int32_t count = 0;
    // Each edge appends up to two points, so out needs room for eight. A circle of radius 2
    // centred on a square of side 3 fills them all, since 2 lies between the 1.5 to an edge and
    // the 2.12 to a corner.
    for (const Edge& e : edges)
        count += lineSegmentVsCircle(e.from, e.to, centre, radius, out + count);
    return count;
}

void lineSegmentClosestPoint(vec2* out, const vec2& a, const vec2& b, const vec2& p)
{
    const vec2 d = b - a;
    const float dd = dot2(d, d);
    // Too short to divide by its squared length, the segment is treated as its first end.
    if (std::fabs(dd) < kGeometryEpsilon) {
        *out = a;
        return;
    }
    *out = a + d * clampUnit(dot2(p - a, d) / dd);
}

void squareClosestPoint(vec2* out, const CRectangle& rectangle, const vec2& p)
{
    Edge edges[4];
    rectangleEdges(rectangle, edges);
    float best = 0.0f;
    // The result lies on the outline even when p is inside the rectangle. The first edge seeds
    // best, and a tie keeps the earlier edge, so the centre of a square maps to its bottom edge.
    for (int32_t i = 0; i < 4; ++i) {
        vec2 candidate;
        lineSegmentClosestPoint(&candidate, edges[i].from, edges[i].to, p);
        const float distance = distance2(candidate, p);
        if (i == 0 || distance < best) {
            best = distance;
            *out = candidate;
        }
    }
}

int32_t circleVsCircleCollision(const vec2& c1, float r1, const vec2& c2, float r2, vec2 out[2])
{
    const vec2 w = c2 - c1;
    const float e = vec2Length(w);
    const float B = e * e + r1 * r1 - r2 * r2;
    // B / (2e) is the distance from c1 to the chord through the crossings, and K is the square of
    // 2e times half that chord. Two radii of 5 with centres 6 apart give B = 36 and K = 2304, so
    // the chord is 3 from c1 and h is 48 / 12 = 4.
    const float K = 4.0f * r1 * r1 * e * e - B * B;
    // Negative when the circles are apart or one lies wholly inside the other. Circles that touch
    // give K = 0 and the same point twice.
    if (K < 0.0f)
        return 0;
    const vec2 u = w / e;
    const vec2 middle = c1 + u * (B / (2.0f * e));
    const float h = std::sqrt(K) / (2.0f * e);
    const vec2 across(u.y * h, -u.x * h);
    out[0] = middle + across;
    out[1] = middle - across;
    return 2;
}

bool sweptCircleVsSweptCircleOverlap(const vec2& p1, const vec2& p2, float r1, const vec2& q1, const vec2& q2, float r2)
{
    float s, t;
    vec2 c1, c2;
    closestPointsBetweenSegments2D(p1, p2, q1, q2, &s, &t, &c1, &c2);
    // Only the two paths are compared, not the times at which the circles pass: true means the
    // swept areas meet, even if the circles would not be there together.
    return r1 + r2 >= vec2Length(c1 - c2);
}

bool ellipseContains(const vec2& p, const vec2& f1, const vec2& f2, float r)
{
    // r is how far the ellipse reaches beyond each focus along its long axis. Foci at -3 and 3
    // with r = 2 give a limit of 10, so the point at 5, with distances 8 and 2, is just contained.
    return vec2Length(f1 - f2) + 2.0f * r >= vec2Length(p - f1) + vec2Length(p - f2);
}

bool lineSegmentVsTriangleIntercept(const vec3& a, const vec3& b, const vec3& P, const vec3& Q, const vec3& R, vec3* out)
{
    const float length = length3(b - a);
    // With u of unit length, tau below is a distance along the segment and can be compared with
    // length.
    const vec3 u = (b - a) / length;
    const vec3 e1 = Q - P;
    const vec3 e2 = R - P;
    const vec3 h = cross3(u, e2);
    const float det = dot3(e1, h);
    // The absolute value accepts triangles facing either way; only a segment nearly parallel to
    // the plane, or a degenerate triangle, is dropped.
    if (std::fabs(det) < kGeometryEpsilon)
        return false;
    const vec3 s = a - P;
    const float beta = dot3(s, h) / det;
    // beta is the weight of Q and gamma that of R, so the point is inside when both are at least 0
    // and their sum is at most 1. A segment of no length makes beta NaN and is rejected here.
    if (!inUnit(beta))
        return false;
    const vec3 q = cross3(s, e1);
    const float gamma = dot3(u, q) / det;
    if (!(gamma >= 0.0f && beta + gamma <= 1.0f))
        return false;
    const float tau = dot3(e2, q) / det;
    // A hit at either end of the segment does not count.
    if (!(tau > kGeometryEpsilon && tau < length))
        return false;
    *out = a + u * tau;
    return true;
}

bool intersectRayWithBox(const vec3& o, const vec3& d, const vec3& minimum, const vec3& maximum, float* distance)
{
    const float origin[3] = {o.x, o.y, o.z};
    const float direction[3] = {d.x, d.y, d.z};
    const float lo[3] = {minimum.x, minimum.y, minimum.z};
    const float hi[3] = {maximum.x, maximum.y, maximum.z};
    float enter = -INFINITY, leave = INFINITY;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(direction[i]) < 1e-12f) {
            // Parallel to this slab: inside it or never.
            if (origin[i] < lo[i] || origin[i] > hi[i])
                return false;
            continue;
        }
        float t1 = (lo[i] - origin[i]) / direction[i];
        float t2 = (hi[i] - origin[i]) / direction[i];
        if (t1 > t2)
            std::swap(t1, t2);
        // The box is occupied between the latest entry and the earliest exit: slabs crossed over 2
        // to 5 and 3 to 4 leave 3 to 4. An empty span is a miss.
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
        if (enter > leave)
            return false;
    }
    // The whole box is behind the origin. If only the entry is behind, the origin is in the box
    // and the exit becomes the distance, which stays infinite for a zero direction.
    if (leave < 0.0f)
        return false;
    *distance = enter >= 0.0f ? enter : leave;
    return true;
}

bool rayVsPlaneIntercept(const vec3& o, const vec3& d, const vec3& q, const vec3& n, vec3* out)
{
    const vec3 nn = normalize3(n);
    const float c = dot3(nn, normalize3(d));
    // Only rays running against the normal can hit, and the height test below then requires the
    // origin on the normal's side or on the plane. With h >= 0 and c < 0, h / c is not positive,
    // so subtracting it moves forward.
    if (c >= 0.0f)
        return false;
    // h / c is a length along the ray, so d must itself be a unit vector; only the copy used for c
    // is normalised.
    const float h = dot3(nn, o) - dot3(nn, q);
    if (h < 0.0f)
        return false;
    *out = o - d * (h / c);
    return true;
}

int32_t rayVsConeIntercept(const vec3& o, const vec3& d, const cone& k, vec3 out[2])
{
    const vec3& A = k.axis;
    const float m = k.cosfAngle * k.cosfAngle;
    const vec3 delta = o - k.vertex;
    const float ad = dot3(A, d);
    const float aDelta = dot3(A, delta);
    // Squaring the cone's angle condition gives c2 t^2 + 2 c1 t + c0 = 0, for an axis of unit
    // length. Squaring also admits the mirrored nappe behind the vertex, which is why each
    // crossing found is passed to onNappe.
    const float c2 = ad * ad - m;
    const float c1 = aDelta * ad - dot3(delta, d) * m;
    const float c0 = aDelta * aDelta - dot3(delta, delta) * m;
    const auto nearZero = [](float v) { return std::fabs(v) < kGeometryEpsilon; };
    const auto onNappe = [&](const vec3& p) { return dot3(A, p - k.vertex) > 0.0f; };

    int32_t count = 0;
    if (nearZero(c2)) {
        // Parallel to the surface: the one crossing (or the origin, for a ray
        // lying in the surface) and the direction.
        if (nearZero(c1)) {
            if (nearZero(c0)) {
                out[0] = o;
                out[1] = d;
                count = 2;
            }
        } else {
            // Without the square term 2 c1 t + c0 = 0 remains, so t = -c0 / (2 c1).
            const vec3 p = o - d * (c0 * 0.5f / c1);
            if (onNappe(p)) {
                out[0] = p;
                out[1] = d;
                count = 2;
            }
        }
    } else {
        // c1 is already half the linear coefficient, so the usual factors of 4 and 2 drop out of
        // the discriminant and the roots.
        const float H = c1 * c1 - c0 * c2;
        if (H < 0.0f)
            return 0;
        // The roots merge at -c1 / c2, and the touching point is written twice so that a hit still
        // yields two values.
        if (H <= kGeometryEpsilon) {
            const vec3 p = o - d * (c1 / c2);
            if (onNappe(p)) {
                out[0] = p;
                out[1] = p;
                count = 2;
            }
        } else {
            const float root = std::sqrt(H);
            // A negative c2 makes t1 the larger root, so neither can be assumed nearer and each is
            // tested by itself for nappe and direction.
            const float t1 = (-c1 - root) / c2;
            const float t2 = (root - c1) / c2;
            const vec3 p1 = o + d * t1;
            const vec3 p2 = o + d * t2;
            const bool first = onNappe(p1) && t1 > 0.0f;
            const bool second = onNappe(p2) && t2 > 0.0f;
            if (first && second) {
                out[0] = p1;
                out[1] = p2;
                count = 2;
            } else if (first || second) {
                // With a single crossing ahead, a far point 1000 d beyond it completes the pair.
                out[0] = first ? p1 : p2;
                out[1] = out[0] + d * 1000.0f;
                count = 2;
            }
        }
    }
    // Pairs are returned with the lower y first, which need not be their order along the ray.
    if (count == 2 && out[0].y > out[1].y)
        std::swap(out[0], out[1]);
    return count;
}

void closestPointsBetweenLines(const vec3& p1, const vec3& q1, const vec3& p2, const vec3& q2, float* sOut, float* tOut,
                               vec3* c1, vec3* c2, bool clamp)
{
    // With clamp set the inputs act as segments; without it they are infinite lines and s and t
    // may leave 0 to 1.
    const auto limit = [clamp](float v) { return clamp ? clampUnit(v) : v; };
    const vec3 d1 = q1 - p1;
    const vec3 d2 = q2 - p2;
    const vec3 r = p1 - p2;
    const float a = dot3(d1, d1);
    const float e = dot3(d2, d2);
    const float f = dot3(d2, r);
    float s = 0.0f;
    float t = 0.0f;
    if (a < kLineEpsilon && e < kLineEpsilon) {
        // both points
    } else if (a < kLineEpsilon) {
        t = limit(f / e);
    } else {
        const float c = dot3(d1, r);
        if (e < kLineEpsilon) {
            s = limit(-c / a);
        } else {
            const float b = dot3(d1, d2);
            const float D = a * e - b * b;
            // D is 0 for parallel lines, where s = 0 is taken and t follows from it.
            s = limit(D != 0.0f ? (b * f - c * e) / D : 0.0f);
            t = (b * s + f) / e;
            // An end reached by t forces s to be solved again for that end. From (0, 0, 0) to (2,
            // 0, 0) and from (1, 1, 1) to (1, 3, 1), s is 0.5 and t is -0.5; clamping sets t to 0
            // and s stays 2 / 4 = 0.5.
            if (clamp && t < 0.0f) {
                t = 0.0f;
                s = clampUnit(-c / a);
            } else if (clamp && t > 1.0f) {
                t = 1.0f;
                s = clampUnit((b - c) / a);
            }
        }
    }
    *sOut = s;
    *tOut = t;
    *c1 = p1 + d1 * s;
    *c2 = p2 + d2 * t;
}

// ---------------------------------------------------------------- Lua functions

namespace {

// F(P..., T* out) returning how many it wrote, as a function of P... whose
// results are those values (up to N): a query without a result gives the
// script none.
template <auto F, int32_t N, class Sig = decltype(F), class Seq = void>
struct AllResults;
// Splits the query's pointer type and numbers every parameter except the last, which is the output
// pointer.
template <auto F, int32_t N, class R, class... P>
struct AllResults<F, N, R (*)(P...), void>
    : AllResults<F, N, R (*)(P...), std::make_index_sequence<sizeof...(P) - 1>> {};
template <auto F, int32_t N, class R, class... P, size_t... I>
struct AllResults<F, N, R (*)(P...), std::index_sequence<I...>> {
    using Params = std::tuple<P...>;
    using Out = std::remove_pointer_t<std::tuple_element_t<sizeof...(I), Params>>;
    // Takes the inputs alone and lets F write straight into the result array, so N must be at
    // least the most values F can write. A bool answer becomes a count of 0 or 1.
    static paLuaResults<Out, N> call(std::tuple_element_t<I, Params>... a)
    {
        paLuaResults<Out, N> r;
        r.count = int32_t(F(a..., r.values));
        return r;
    }
};

vec2 lineSegmentClosestPointLua(const vec2& a, const vec2& b, const vec2& p)
{
    vec2 r;
    lineSegmentClosestPoint(&r, a, b, p);
    return r;
}

vec2 squareClosestPointLua(const CRectangle& rectangle, const vec2& p)
{
    vec2 r;
    squareClosestPoint(&r, rectangle, p);
    return r;
}

bool circleVsCircleCollisionLua(const vec2& c1, float r1, const vec2& c2, float r2)
{
    vec2 points[2];
    // Scripts learn only whether the outlines meet; a circle wholly inside the other gives false.
    return circleVsCircleCollision(c1, r1, c2, r2, points) != 0;
}

// The distance from c to the path a-b of the first circle when the circles
// meet on it. A path of no length gives 0/0 and never meets.
paLuaOptional<float> sweptCircleVsCircleCollision(const vec2& a, const vec2& b, float r1, const vec2& c, float r2)
{
    const vec2 path = b - a;
    const float t = clampUnit(dot2(c - a, path) / dot2(path, path));
    const float distance = vec2Length(c - (a + path * t));
    paLuaOptional<float> result;
    if (r2 + r1 >= distance) {
        result.value = distance;
        result.present = true;
    }
    return result;
}

// Scripts always get the closest points of the segments.
std::tuple<float, float, vec3, vec3> closestPointsBetweenSegmentsLua(const vec3& p1, const vec3& q1, const vec3& p2,
                                                                     const vec3& q2)
{
    std::tuple<float, float, vec3, vec3> r;
    closestPointsBetweenLines(p1, q1, p2, q2, &std::get<0>(r), &std::get<1>(r), &std::get<2>(r), &std::get<3>(r), true);
    return r;
}

} // namespace

void luaRegisterIntersections(paLuaTableScope& scope)
{
    // Each number matches the output room its query needs, such as 8 for a rectangle's four edges
    // with two points each. Queries returning a single value use plain wrappers or are bound
    // directly.
    const paLuaFunctionEntry functions[] = {
        luaFunctionEntry("lineSegmentVsLineSegment", &AllResults<&lineSegmentVsLineSegment, 1>::call),
        luaFunctionEntry("rayVsRayIntercept", &AllResults<&rayVsRayIntercept, 1>::call),
        luaFunctionEntry("lineSegmentVsCircle", &AllResults<&lineSegmentVsCircle, 2>::call),
        luaFunctionEntry("lineSegmentVsEllipse", &AllResults<&lineSegmentVsEllipse, 2>::call),
        luaFunctionEntry("lineSegmentVsCapsule", &AllResults<&lineSegmentVsCapsule, 2>::call),
        luaFunctionEntry("lineSegmentVsRectangle", &AllResults<&lineSegmentVsRectangle, 2>::call),
        luaFunctionEntry("rectangleVsCircle", &AllResults<&rectangleVsCircle, 8>::call),
        luaFunctionEntry("lineSegmentClosestPoint", &lineSegmentClosestPointLua),
        luaFunctionEntry("squareClosestPoint", &squareClosestPointLua),
        luaFunctionEntry("circleVsCircleCollision", &circleVsCircleCollisionLua),
        PA_LUA_FUNCTION(sweptCircleVsCircleCollision),
        PA_LUA_FUNCTION(sweptCircleVsSweptCircleOverlap),
        luaFunctionEntry("lineSegmentVsTriangleIntercept", &AllResults<&lineSegmentVsTriangleIntercept, 1>::call),
        luaFunctionEntry("rayVsPlaneIntercept", &AllResults<&rayVsPlaneIntercept, 1>::call),
        luaFunctionEntry("rayVsConeIntercept", &AllResults<&rayVsConeIntercept, 2>::call),
    };
    luaAddFunctions(scope, functions);
}

void luaAddIntersectionScalarFunctions(paLuaTableScope& scope)
{
    // The script name closestPointsBetweenLines is bound to the segment wrapper, so its parameters
    // stay within 0 to 1, unlike the C++ function of that name called without clamp.
    const paLuaFunctionEntry functions[] = {
        luaFunctionEntry("closestPointsBetweenLines", &closestPointsBetweenSegmentsLua),
        PA_LUA_FUNCTION(ellipseContains),
    };
    luaAddFunctions(scope, functions);
}
