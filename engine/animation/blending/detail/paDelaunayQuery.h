#pragma once
// The queries both blend spaces share: the locate walk, the pull onto the
// nearest edge and the barycentric weights, over a view of either blender's
// arrays (float points and 8-bit indices, or double points and 32-bit ones).
// A view V has: T (its coordinate type), triangleCount(), corner(t, k),
// neighbour(t, k), x(i), y(i), bounds(j), edgeCount(), edge(e, j),
// pointTriangleCount(i) and pointTriangle(i, n).
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/math/paVector.h"

#include <cstdint>

// The triangle that holds (x, y), points on an edge included, or -1. The
// walk starts at `start` (0 when out of range) and takes at most as many
// steps as there are triangles: a constrained triangulation is not Delaunay,
// and a walk over it can cycle. When the walk gives up, or leaves through a
// side without a neighbour (which in a region that is not convex need not
// mean outside), the triangles are scanned in order.
template <class V>
int32_t delaunayLocate(const V& view, typename V::T x, typename V::T y, int32_t start)
{
    using T = typename V::T;
    const int32_t count = view.triangleCount();
    if (count <= 0 || x < view.bounds(0) || x > view.bounds(1) || y < view.bounds(2) || y > view.bounds(3))
        return -1;
    // The first edge of t that has the point outside, or -1.
    auto outsideEdge = [&](int32_t t) {
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t j = (i + 1) % 3;
            const int32_t pi = view.corner(t, i);
            const int32_t pj = view.corner(t, j);
            const T lhs = (view.y(pi) - y) * (view.x(pj) - x);
            const T rhs = (view.y(pj) - y) * (view.x(pi) - x);
            if (lhs > rhs)
                return i;
        }
        return -1;
    };
    int32_t t = start >= 0 && start < count ? start : 0;
    for (int32_t step = 0; step <= count; ++step) {
        const int32_t edge = outsideEdge(t);
        if (edge < 0)
            return t;
        t = view.neighbour(t, (edge + 2) % 3);
        if (t < 0)
            break;
    }
    for (t = 0; t < count; ++t)
        if (outsideEdge(t) < 0)
            return t;
    return -1;
}

// Moves (x, y) onto the closest point of the nearest edge whose two ends are
// both at most `highest` (the first of equal distances) and answers the first
// triangle at the edge's first point that also lies at its second; -1 when no
// edge qualifies.
template <class V>
int32_t delaunayPullOntoEdge(const V& view, typename V::T* x, typename V::T* y, int32_t highest)
{
    using T = typename V::T;
    const vec2 query{float(*x), float(*y)};
    int32_t best = -1;
    float bestDistance = 0.0f;
    vec2 bestPoint;
    for (int32_t e = 0; e < view.edgeCount(); ++e) {
        const int32_t a = view.edge(e, 0);
        const int32_t b = view.edge(e, 1);
        if (a > highest || b > highest)
            continue;
        vec2 closest;
        lineSegmentClosestPoint(&closest, vec2(float(view.x(a)), float(view.y(a))),
                                vec2(float(view.x(b)), float(view.y(b))), query);
        const float dx = closest.x - query.x;
        const float dy = closest.y - query.y;
        const float distance = dx * dx + dy * dy;
        if (best < 0 || distance < bestDistance) {
            best = e;
            bestDistance = distance;
            bestPoint = closest;
        }
    }
    if (best < 0)
        return -1;
    *x = T(bestPoint.x);
    *y = T(bestPoint.y);
    const int32_t a = view.edge(best, 0);
    const int32_t b = view.edge(best, 1);
    for (int32_t n = 0; n < view.pointTriangleCount(a); ++n) {
        const int32_t t = view.pointTriangle(a, n);
        for (int32_t m = 0; m < view.pointTriangleCount(b); ++m)
            if (view.pointTriangle(b, m) == t)
                return t;
    }
    return -1;
}

// The weights of (x, y) at the corners of triangle t: the differences in
// Diff, the products in Product. False (weights untouched) when the triangle
// has no area, so no NaN weight ever leaves.
template <class Diff, class Product, class V>
bool delaunayWeights(const V& view, int32_t t, typename V::T x, typename V::T y, Product weights[3])
{
    const int32_t c0 = view.corner(t, 0);
    const int32_t c1 = view.corner(t, 1);
    const int32_t c2 = view.corner(t, 2);
    const Diff e1x = Diff(view.x(c1) - view.x(c0)), e1y = Diff(view.y(c1) - view.y(c0));
    const Diff e2x = Diff(view.x(c2) - view.x(c0)), e2y = Diff(view.y(c2) - view.y(c0));
    const Diff qx = Diff(x - view.x(c0)), qy = Diff(y - view.y(c0));
    const Product d22 = Product(e2x) * Product(e2x) + Product(e2y) * Product(e2y);
    const Product d21 = Product(e2x) * Product(e1x) + Product(e2y) * Product(e1y);
    const Product d11 = Product(e1x) * Product(e1x) + Product(e1y) * Product(e1y);
    const Product q1 = Product(qx) * Product(e1x) + Product(qy) * Product(e1y);
    const Product q2 = Product(qx) * Product(e2x) + Product(qy) * Product(e2y);
    const Product denominator = d22 * d11 - d21 * d21;
    if (!(denominator != Product(0)))
        return false;
    const Product s = Product(1) / denominator;
    const Product w1 = (q1 * d22 - q2 * d21) * s;
    const Product w2 = (q2 * d11 - q1 * d21) * s;
    weights[0] = Product(1) - w1 - w2;
    weights[1] = w1;
    weights[2] = w2;
    return true;
}

// Locate, pull onto an edge when outside and `highest` >= 0, then weigh:
// the triangle (corners and weights written) or -1 (nothing written).
template <class Diff, class Product, class V>
int32_t delaunayInterpolate(const V& view, typename V::T x, typename V::T y, int32_t highest, int32_t start,
                            int32_t corners[3], Product weights[3])
{
    int32_t t = delaunayLocate(view, x, y, start);
    if (t < 0 && highest >= 0)
        t = delaunayPullOntoEdge(view, &x, &y, highest);
    if (t < 0 || !delaunayWeights<Diff>(view, t, x, y, weights))
        return -1;
    for (int32_t k = 0; k < 3; ++k)
        corners[k] = view.corner(t, k);
    return t;
}
