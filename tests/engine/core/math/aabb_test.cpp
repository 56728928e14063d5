#include "engine/core/math/geometry/paAabb.h"
#include "engine/core/math/geometry/paGeometry2D.h"

#include "math_test_util.h"

#include <cmath>

namespace {

paAabb box(vec3 lo, vec3 hi) { return paAabb::fromMinMax(lo, hi); }

TEST(Aabb, FromMinMaxClearsTheFourthWords)
{
    vec3 lo = {1, 2, 3}, hi = {4, 5, 6};
    lo.pad = 7;
    hi.pad = 9;
    const paAabb b = paAabb::fromMinMax(lo, hi);
    EXPECT_TRUE(b.min == vec3(1, 2, 3));
    EXPECT_TRUE(b.max == vec3(4, 5, 6));
}

TEST(Aabb, Expand)
{
    paAabb b = box({0, 0, 0}, {1, 1, 1});
    b.expandToPoint({2, -1, 0.5f});
    EXPECT_TRUE(b.min == vec3(0, -1, 0));
    EXPECT_TRUE(b.max == vec3(2, 1, 1));

    paAabb u = box({0, 0, 0}, {1, 1, 1});
    u.expandToBox(box({-3, 0.5f, 0.5f}, {0.5f, 4, 0.6f}));
    EXPECT_TRUE(u.min == vec3(-3, 0, 0));
    EXPECT_TRUE(u.max == vec3(1, 4, 1));
}

TEST(Aabb, Inflate)
{
    paAabb b = box({0, 0, 0}, {1, 2, 3});
    b.inflate(0.5f);
    EXPECT_TRUE(b.min == vec3(-0.5f, -0.5f, -0.5f));
    EXPECT_TRUE(b.max == vec3(1.5f, 2.5f, 3.5f));
    b = box({0, 0, 0}, {1, 2, 3});
    b.inflate(-1);
    EXPECT_TRUE(b.min == vec3(1, 1, 1));
    EXPECT_TRUE(b.max == vec3(0, 1, 2)); // inverted on x, as asked
}

TEST(Aabb, OverlapsAndProximity)
{
    const paAabb unit = box({0, 0, 0}, {1, 1, 1});
    struct Case { paAabb other; bool overlaps; float proximity; };
    const Case cases[] = {
        {unit, true, 0},
        {box({1, 0, 0}, {2, 1, 1}), true, 2},          // touching
        {box({1.001f, 0, 0}, {2.001f, 1, 1}), false, 2.002f},
        {box({0.5f, 0.5f, 0.5f}, {0.6f, 0.6f, 0.6f}), true, 0.3f},
        {box({0, 3, 0}, {1, 4, 1}), false, 6},
        {box({0, 0, -2}, {1, 1, -1.5f}), false, 4.5f},
        {box({-1, -1, -1}, {0, 0, 0}), true, 6},        // touching at a corner
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paAabb::overlaps(unit, c.other), c.overlaps);
        EXPECT_EQ(paAabb::overlaps(c.other, unit), c.overlaps);
        EXPECT_NEAR(paAabb::proximity(unit, c.other), c.proximity, 1e-5f);
    }
}

TEST(Aabb, Transform)
{
    // 45 degrees about y, row-vector form: rows are the images of x, y, z.
    const float c = 0.70710678f;
    const float m[16] = {c, 0, -c, 0, 0, 1, 0, 0, c, 0, c, 0, 5, 6, 7, 1};
    const paAabb r = paAabb::transform(box({-1, -1, -1}, {1, 1, 1}), m);
    const float root2 = std::sqrt(2.0f);
    EXPECT_TRUE(nearVec(r.min, {5 - root2, 5, 7 - root2}));
    EXPECT_TRUE(nearVec(r.max, {5 + root2, 7, 7 + root2}));

    // A quarter turn is exact: the box (0..2, 0..1, 0..1) turned so x goes
    // to -z covers (0..1, 0..1, -2..0).
    const float q[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    const paAabb t = paAabb::transform(box({0, 0, 0}, {2, 1, 1}), q);
    EXPECT_TRUE(nearVec(t.min, {0, 0, -2}));
    EXPECT_TRUE(nearVec(t.max, {1, 1, 0}));
    EXPECT_EQ(fourthWord(t.min), 0u);
}

TEST(Geometry2D, PointInTriangle)
{
    const vec2 a = {0, 0}, b = {0, 1}, c = {1, 0}; // clockwise
    struct Case { vec2 p, a, b, c; bool inside; };
    const Case cases[] = {
        {{0.25f, 0.25f}, a, b, c, true},
        {{0.25f, 0.25f}, a, c, b, false}, // counter-clockwise
        {{0.5f, 0.5f}, a, b, c, false},   // on the edge b-c
        {{0, 0.5f}, a, b, c, false},      // on the edge a-b
        {{1, 1}, a, b, c, false},
        {{0.25f, 0.25f}, b, c, a, true},  // the starting corner does not matter
    };
    for (const Case& k : cases)
        EXPECT_EQ(pointInTriangle2D(k.p, k.a, k.b, k.c), k.inside) << k.p.x << " " << k.p.y;
}

TEST(Geometry2D, SegmentHelpers)
{
    EXPECT_EQ(distanceSquared2D({1, 1}, {4, 5}), 25);
    struct Case { vec2 a, b, p; float t; };
    const Case cases[] = {
        {{0, 0}, {10, 0}, {3, 5}, 0.3f},
        {{0, 0}, {10, 0}, {-5, 0}, 0},
        {{0, 0}, {10, 0}, {15, 1}, 1},
        {{2, 2}, {2, 2}, {5, 5}, 0}, // zero length
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(segmentClosestParameter2D(c.a, c.b, c.p), c.t);

    EXPECT_EQ(signedDistanceToPlane({0, 1, 0}, {0, 1, 0}, {5, 4, 2}), 3);
    EXPECT_EQ(signedDistanceToPlane({0, 1, 0}, {0, 1, 0}, {5, -4, 2}), -5);
    const vec3 p = projectPointOntoPlane({0, 1, 0}, {0, 1, 0}, {5, 4, 2});
    EXPECT_TRUE(p == vec3(5, 1, 2));
}

TEST(Geometry2D, ClosestPointsBetweenSegments)
{
    struct Case { vec2 a1, a2, b1, b2; float s, t; vec2 c1, c2; float distSq; };
    const Case cases[] = {
        // Crossing.
        {{0, 0}, {2, 0}, {1, -1}, {1, 1}, 0.5f, 0.5f, {1, 0}, {1, 0}, 0},
        // Parallel and overlapping: s = 0 and the matching t.
        {{0, 0}, {2, 0}, {-1, 1}, {3, 1}, 0, 0.25f, {0, 0}, {0, 1}, 1},
        // Parallel, t below 0: t = 0 and s recomputed.
        {{0, 0}, {2, 0}, {1, 1}, {3, 1}, 0.5f, 0, {1, 0}, {1, 1}, 1},
        // Apart: end a2 against end b1.
        {{0, 0}, {1, 0}, {3, 1}, {3, 5}, 1, 0, {1, 0}, {3, 1}, 5},
        // t above 1.
        {{0, 0}, {4, 0}, {2, -3}, {2, -1}, 0.5f, 1, {2, 0}, {2, -1}, 1},
        // Both degenerate.
        {{1, 1}, {1, 1}, {4, 5}, {4, 5}, 0, 0, {1, 1}, {4, 5}, 25},
        // First degenerate.
        {{1, 1}, {1, 1}, {0, 0}, {0, 4}, 0, 0.25f, {1, 1}, {0, 1}, 1},
        // Second degenerate.
        {{0, 0}, {4, 0}, {1, 2}, {1, 2}, 0.25f, 0, {1, 0}, {1, 2}, 4},
    };
    for (const Case& c : cases) {
        float s = -1, t = -1;
        vec2 c1, c2;
        const float d = closestPointsBetweenSegments2D(c.a1, c.a2, c.b1, c.b2, &s, &t, &c1, &c2);
        EXPECT_FLOAT_EQ(s, c.s);
        EXPECT_FLOAT_EQ(t, c.t);
        EXPECT_TRUE(nearVec(c1, c.c1));
        EXPECT_TRUE(nearVec(c2, c.c2));
        EXPECT_FLOAT_EQ(d, c.distSq);
    }
}

} // namespace
