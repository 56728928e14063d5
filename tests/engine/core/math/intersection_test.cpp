/*
 * Checks the 2-D and 3-D intersection and closest-point queries against results worked out by
 * hand. Queries that write a list of points are held to the exact count and order as well as the
 * positions, since callers see both. Most 2-D cases bind their arguments in a lambda that takes
 * the output buffer, and one runner executes and compares them; the other tests loop over local
 * tables of inputs and expected values. Much of the data sits on boundaries: tangents, shared
 * ends, parallel lines and shapes without length.
 */
#include "engine/core/math/geometry/paIntersection.h"
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/core/math/geometry/paCone.h"

#include "math_test_util.h"

#include <cmath>
#include <functional>
#include <vector>

namespace {

// A query's results against the expected list, in order.
template <class V>
::testing::AssertionResult sameResults(const V* got, int32_t count, const std::vector<V>& want, float tol = kTol)
{
    // The count is compared first, so the loop cannot index past the end of want. Entries of got
    // beyond the count are not read.
    if (count != int32_t(want.size()))
        return ::testing::AssertionFailure() << count << " results, want " << want.size();
    for (int32_t i = 0; i < count; ++i) {
        const ::testing::AssertionResult same = nearVec(got[i], want[i], tol);
        if (!same)
            return ::testing::AssertionFailure() << "result " << i << ": " << same.message();
    }
    return ::testing::AssertionSuccess();
}

// std::function hides the differing parameter lists, so queries on circles, capsules and
// rectangles fit in one table.
struct Case2D {
    const char* name;
    std::function<int32_t(vec2*)> run;
    std::vector<vec2> want;
};

void runCases(const std::vector<Case2D>& cases)
{
    for (const Case2D& c : cases) {
        // Eight is the largest count in these tables: a circle that cuts each of a rectangle's
        // four edges twice.
        vec2 out[8];
        // The order in which the arguments are evaluated does not matter: out is passed as a
        // pointer, and its contents are read only inside sameResults, after the query has filled
        // them.
        EXPECT_TRUE(sameResults(out, c.run(out), c.want)) << c.name;
    }
}

const CRectangle kUnitSquare({0, 0}, {1, 1});

TEST(Intersection, SegmentsAndRays)
{
    using V = vec2;
    // The inner lambda captures by value because runCases calls it after segs has returned and its
    // parameters are gone.
    auto segs = [](V a1, V a2, V b1, V b2) { return [=](vec2* out) { return lineSegmentVsLineSegment(a1, a2, b1, b2, out); }; };
    auto rays = [](V o1, V d1, V o2, V d2) { return [=](vec2* out) { return rayVsRayIntercept(o1, d1, o2, d2, out); }; };
    // Segments that touch at an end give a point, but collinear ones give none even where they
    // overlap. Rays are treated as full lines, so a crossing behind both origins counts.
    // Directions need no unit length: (0, 0) + 1 * (2, 2) and (4, 0) + 2/3 * (-3, 3) both give (2,
    // 2).
    runCases({
        {"crossing", segs({0, 0}, {2, 0}, {1, -1}, {1, 1}), {{1, 0}}},
        {"touching at the ends", segs({0, 0}, {1, 0}, {1, 0}, {1, 1}), {{1, 0}}},
        {"touching at the first ends", segs({0, 0}, {1, 0}, {0, 0}, {0, 1}), {{0, 0}}},
        {"parallel", segs({0, 0}, {1, 0}, {0, 1}, {1, 1}), {}},
        {"collinear and overlapping", segs({0, 0}, {2, 0}, {1, 0}, {3, 0}), {}},
        {"the lines cross beyond an end", segs({0, 0}, {1, 0}, {2, -1}, {2, 1}), {}},
        {"degenerate", segs({0, 0}, {0, 0}, {0, -1}, {0, 1}), {}},
        {"rays as lines", rays({0, 0}, {1, 0}, {5, -3}, {0, 1}), {{5, 0}}},
        {"behind both origins", rays({0, 0}, {1, 0}, {-5, 3}, {0, 1}), {{-5, 0}}},
        {"unnormalised directions", rays({0, 0}, {2, 2}, {4, 0}, {-3, 3}), {{2, 2}}},
        {"parallel rays", rays({0, 0}, {1, 1}, {0, 1}, {2, 2}), {}},
    });
}

TEST(Intersection, CircleAndEllipse)
{
    using V = vec2;
    auto circle = [](V a, V b, V c, float r) { return [=](vec2* out) { return lineSegmentVsCircle(a, b, c, r, out); }; };
    // Centre (1, 1) with half-axes 2 and 1: the line y = 1 meets it at x = 1 - 2 and 1 + 2, the
    // line x = 1 at y = 0 and 2.
    const CEllipse e({1, 1}, 2, 1);
    auto ellipse = [e](V a, V b) { return [=](vec2* out) { return lineSegmentVsEllipse(a, b, e, out); }; };
    // Points come in order from a to b. Unlike two segments, a segment that only touches the
    // circle, at a tangent or with one of its ends, gives nothing.
    runCases({
        {"through", circle({-2, 0}, {2, 0}, {0, 0}, 1), {{-1, 0}, {1, 0}}},
        {"nearer to a first", circle({2, 0}, {-2, 0}, {0, 0}, 1), {{1, 0}, {-1, 0}}},
        {"from the centre out", circle({0, 0}, {2, 0}, {0, 0}, 1), {{1, 0}}},
        {"from outside in", circle({0, 3}, {0, 0.5f}, {0, 0}, 1), {{0, 1}}},
        {"tangent", circle({-2, 1}, {2, 1}, {0, 0}, 1), {}},
        {"ending on the circle", circle({-2, 0}, {-1, 0}, {0, 0}, 1), {}},
        {"starting on the circle", circle({-1, 0}, {-3, 0}, {0, 0}, 1), {}},
        {"wholly inside", circle({-0.5f, 0}, {0.5f, 0}, {0, 0}, 1), {}},
        {"a point", circle({0.5f, 0}, {0.5f, 0}, {0, 0}, 1), {}},
        {"ellipse across x", ellipse({-5, 1}, {5, 1}), {{-1, 1}, {3, 1}}},
        {"ellipse across y", ellipse({1, -5}, {1, 5}), {{1, 0}, {1, 2}}},
        {"ellipse missed", ellipse({-5, 3}, {5, 3}), {}},
    });
}

TEST(Intersection, Capsule)
{
    using V = vec2;
    // The segment from (1, 2) to (6, 0) lies on y = 2.4 - 0.4x. Put into (x - 4)^2 + y^2 = 1, this
    // gives 1.16x^2 - 9.92x + 20.76 = 0 with discriminant 2.08. The larger root, about 4.90, is on
    // the outer half of the cap; the smaller, about 3.65, lies inside the capsule and is not
    // expected.
    const float x2 = (9.92f + std::sqrt(2.08f)) / 2.32f;
    auto capsule = [](V a, V b, V c1, V c2, float r) {
        return [=](vec2* out) { return lineSegmentVsCapsule(a, b, c1, c2, r, out); };
    };
    // The order does not follow the segment: going up from y = -3, the side at y = 1 is still
    // listed first. Along the axis the two cap circles are also crossed at x = 1 and x = 3, but
    // those points are inside the capsule and must not appear.
    runCases({
        {"across the middle: one point on each side", capsule({2, -3}, {2, 3}, {0, 0}, {4, 0}, 1), {{2, 1}, {2, -1}}},
        {"along the axis: the caps away from each other",
         capsule({-3, 0}, {7, 0}, {0, 0}, {4, 0}, 1), {{-1, 0}, {5, 0}}},
        {"out through the first cap", capsule({0, 0}, {-3, 0}, {0, 0}, {4, 0}, 1), {{-1, 0}}},
        {"where a side meets a cap: once", capsule({4, 0}, {4, 0.5f}, {0, 0}, {4, 0}, 0.25f), {{4, 0.25f}}},
        {"in through a side, out through a cap", capsule({1, 2}, {6, 0}, {0, 0}, {4, 0}, 1), {{3.5f, 1}, {x2, 2.4f - 0.4f * x2}}},
        {"equal ends report nothing", capsule({-3, 0}, {3, 0}, {0, 0}, {0, 0}, 1), {}},
        {"missed", capsule({-3, 5}, {7, 5}, {0, 0}, {4, 0}, 1), {}},
    });
}

TEST(Intersection, Rectangle)
{
    using V = vec2;
    auto rect = [](V a, V b) { return [=](vec2* out) { return lineSegmentVsRectangle(a, b, kUnitSquare, out); }; };
    auto circle = [](const CRectangle& r, V c, float radius) {
        return [=](vec2* out) { return rectangleVsCircle(r, c, radius, out); };
    };
    // Half the chord that a circle of radius 1.2 cuts from a line at distance 1 from its centre,
    // about 0.663.
    const float k = std::sqrt(1.44f - 1.0f);
    const CRectangle square({-1, -1}, {1, 1});
    // The edges report in the order bottom, right, top, left, and the eight points show each edge
    // walked counter-clockwise. That is why a segment going right lists x = 1 before x = 0. A
    // corner belongs to two edges but may appear only once.
    runCases({
        {"a corner, once", rect({-1, -1}, {0.5f, 0.5f}), {{0, 0}}},
        {"the bottom right corner, once", rect({2, -1}, {0.5f, 0.5f}), {{1, 0}}},
        {"across: right edge before left", rect({-1, 0.5f}, {2, 0.5f}), {{1, 0.5f}, {0, 0.5f}}},
        {"corner to corner", rect({-1, -1}, {2, 2}), {{0, 0}, {1, 1}}},
        {"a corner and the top", rect({-1, -2}, {1, 2}), {{0, 0}, {0.5f, 1}}},
        {"inside", rect({0.25f, 0.25f}, {0.75f, 0.75f}), {}},
        {"outside", rect({2, 2}, {3, 3}), {}},
        {"eight points", circle(square, {0, 0}, 1.2f),
         {{-k, -1}, {k, -1}, {1, -k}, {1, k}, {k, 1}, {-k, 1}, {-1, k}, {-1, -k}}},
        {"tangent to every edge", circle(square, {0, 0}, 1), {}},
        {"inside the rectangle", circle(square, {0, 0}, 0.5f), {}},
        {"one edge", circle(square, {0, -1.5f}, 1), {{-std::sqrt(0.75f), -1}, {std::sqrt(0.75f), -1}}},
    });
}

TEST(Intersection, ClosestPoints2D)
{
    struct Case { vec2 a, b, p, want; };
    // The projection is clamped to the segment: (-3, 1) falls before a and gives a, (5, 1) falls
    // past b and gives b.
    const Case segment[] = {
        {{0, 0}, {2, 0}, {1, 5}, {1, 0}},
        {{0, 0}, {2, 0}, {-3, 1}, {0, 0}},
        {{0, 0}, {2, 0}, {5, 1}, {2, 0}},
        {{1, 1}, {1, 1}, {4, 4}, {1, 1}}, // no length: a
    };
    for (const Case& c : segment) {
        vec2 got;
        lineSegmentClosestPoint(&got, c.a, c.b, c.p);
        EXPECT_TRUE(nearVec(got, c.want));
    }
    struct Square { vec2 p, want; };
    // The answer is on the outline even for a point inside: (0.2, 0.5) is 0.2 from the left edge,
    // its nearest, and moves there.
    const Square square[] = {
        {{5, 0.5f}, {1, 0.5f}},
        {{0.5f, 0.5f}, {0.5f, 0}}, // four-way tie: the bottom edge
        {{0.5f, 0.9f}, {0.5f, 1}}, // inside: still on the outline
        {{0.2f, 0.5f}, {0, 0.5f}},
        {{-1, -1}, {0, 0}},
        {{3, 3}, {1, 1}},
    };
    for (const Square& c : square) {
        vec2 got;
        squareClosestPoint(&got, kUnitSquare, c.p);
        EXPECT_TRUE(nearVec(got, c.want)) << c.p.x << ", " << c.p.y;
    }
}

TEST(Intersection, Circles)
{
    using V = vec2;
    auto circles = [](V c1, float r1, V c2, float r2) {
        return [=](vec2* out) { return circleVsCircleCollision(c1, r1, c2, r2, out); };
    };
    // Half the common chord: the centres are 1.5 apart, so the chord crosses at x = 0.75 and h =
    // sqrt(1 - 0.5625), about 0.661.
    const float h = std::sqrt(3.9375f) / 3.0f;
    // Touching circles still count as two points, in contrast to a tangent segment, which gives
    // none.
    runCases({
        {"overlapping", circles({0, 0}, 1, {1.5f, 0}, 1), {{0.75f, -h}, {0.75f, h}}},
        {"apart", circles({0, 0}, 1, {3, 0}, 1), {}},
        {"touching: the same point twice", circles({0, 0}, 1, {2, 0}, 1), {{1, 0}, {1, 0}}},
        {"one inside the other", circles({0, 0}, 1, {0.1f, 0}, 0.2f), {}},
    });
    vec2 out[2];
    // Only the count is checked, since NaN coordinates would fail a comparison by distance.
    EXPECT_EQ(circleVsCircleCollision({1, 1}, 2, {1, 1}, 2, out), 2); // equal circles: 0/0 points

    struct Swept { vec2 p1, p2; float r1; vec2 q1, q2; float r2; bool want; };
    // The shortest distance between the two paths is held against the sum of the radii, and
    // equality counts. The parallel paths are 3 apart: radii 1 + 1 miss, 1 + 2 just reach. In the
    // last case the gap from x = 1 to x = 4 is 3, more than 2.5.
    const Swept swept[] = {
        {{0, 0}, {10, 0}, 1, {5, -5}, {5, 5}, 1, true},
        {{0, 0}, {10, 0}, 1, {0, 3}, {10, 3}, 1, false},
        {{0, 0}, {10, 0}, 1, {0, 3}, {10, 3}, 2, true}, // exactly in reach
        {{0, 0}, {1, 0}, 1, {4, 0}, {9, 0}, 1.5f, false},
    };
    for (const Swept& c : swept)
        EXPECT_EQ(sweptCircleVsSweptCircleOverlap(c.p1, c.p2, c.r1, c.q1, c.q2, c.r2), c.want) << c.r2;

    struct Focal { vec2 p; bool want; };
    // The foci are 2 apart and the limit for the summed distances is 4. (0, 1.7) gives about 3.94
    // and is inside, (0, 1.8) gives about 4.12 and is not.
    const Focal focal[] = {{{2, 0}, true}, {{2.01f, 0}, false}, {{0, 0}, true}, {{0, 1.7f}, true}, {{0, 1.8f}, false}};
    for (const Focal& c : focal)
        EXPECT_EQ(ellipseContains(c.p, {-1, 0}, {1, 0}, 1), c.want) << c.p.x << ", " << c.p.y;
}

TEST(Intersection, TriangleAndPlane)
{
    // A right triangle in the plane y = 0 with the hypotenuse x + z = 1, so (0.6, 0.6) with sum
    // 1.2 is just outside.
    const vec3 P(0, 0, 0), Q(1, 0, 0), R(0, 0, 1);
    struct Tri { const char* name; vec3 a, b; bool hit; vec3 want; };
    const Tri tri[] = {
        {"down through", {0.25f, 1, 0.25f}, {0.25f, -1, 0.25f}, true, {0.25f, 0, 0.25f}},
        {"up through: both faces count", {0.25f, -1, 0.25f}, {0.25f, 1, 0.25f}, true, {0.25f, 0, 0.25f}},
        {"on an edge", {0.5f, 1, 0}, {0.5f, -1, 0}, true, {0.5f, 0, 0}},
        {"ending on the triangle", {0.25f, 1, 0.25f}, {0.25f, 0, 0.25f}, false, {}},
        {"starting on the triangle", {0.25f, 0, 0.25f}, {0.25f, -1, 0.25f}, false, {}},
        {"short of it", {0.25f, 2, 0.25f}, {0.25f, 1, 0.25f}, false, {}},
        {"beside it", {2, 1, 2}, {2, -1, 2}, false, {}},
        {"beyond the hypotenuse", {0.6f, 1, 0.6f}, {0.6f, -1, 0.6f}, false, {}},
        {"parallel", {0, 1, 0}, {1, 1, 0}, false, {}},
    };
    for (const Tri& c : tri) {
        vec3 got;
        // ASSERT leaves the test on a wrong hit flag, because the point is only worth comparing
        // when the flag is right.
        ASSERT_EQ(lineSegmentVsTriangleIntercept(c.a, c.b, P, Q, R, &got), c.hit) << c.name;
        if (c.hit) {
            EXPECT_TRUE(nearVec(got, c.want)) << c.name;
        }
    }

    struct Plane { const char* name; vec3 o, d, q, n; bool hit; vec3 want; };
    // Only a ray that starts on the normal's side and heads against the normal hits. In the
    // slanting case the origin is 2 above the plane and sinks 0.8 per unit, so the step is 2 / 0.8
    // = 2.5 and x = 2.5 * 0.6 = 1.5; the normal's length 4 must cancel out.
    const Plane plane[] = {
        {"down onto the ground", {0, 5, 0}, {0, -1, 0}, {0, 0, 0}, {0, 1, 0}, true, {0, 0, 0}},
        {"from below", {0, -5, 0}, {0, -1, 0}, {0, 0, 0}, {0, 1, 0}, false, {}},
        {"from below, upwards", {0, -5, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, false, {}},
        {"pointing upwards", {0, 5, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, false, {}},
        {"along the plane", {0, 5, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, false, {}},
        {"slanting, unnormalised normal", {0, 3, 0}, {0.6f, -0.8f, 0}, {0, 1, 0}, {0, 4, 0}, true, {1.5f, 1, 0}},
        // The step is scaled by the given direction: only a unit one lands on the plane.
        {"a direction of length 2", {0, 5, 0}, {0, -2, 0}, {0, 0, 0}, {0, 1, 0}, true, {0, -5, 0}},
    };
    for (const Plane& c : plane) {
        vec3 got;
        ASSERT_EQ(rayVsPlaneIntercept(c.o, c.d, c.q, c.n, &got), c.hit) << c.name;
        if (c.hit) {
            EXPECT_TRUE(nearVec(got, c.want)) << c.name;
        }
    }
}

TEST(Intersection, Cone)
{
    // The cosine of 45 degrees, which makes the cone's radius equal to its height: in the plane z
    // = 0 its surface is |x| = y.
    const float c45 = 0.70710677f;
    const cone k({0, 0, 0}, {0, 1, 0}, c45);
    const vec3 slope = normalize3({2, 1, 0});
    const vec3 down(0.6f, -0.8f, 0);
    struct Case { const char* name; vec3 o, d; std::vector<vec3> want; };
    // When just one crossing counts, a point 1000 further along the ray is the second result, and
    // the lower of the two comes first. From (-3, 10, 0) along down, x = y at t = 65/7; the other
    // solution, t = 35, is at y = -18 on the other nappe and is replaced by the far point, which
    // lies lower and so leads the list.
    const Case cases[] = {
        {"one crossing and a far point", {0, 1, 0}, {1, 0, 0}, {{1, 1, 0}, {1001, 1, 0}}},
        {"two crossings, same height: as found", {-5, 2, 0}, {1, 0, 0}, {{2, 2, 0}, {-2, 2, 0}}},
        {"two crossings, the lower first", {-10, 3, 0}, slope, {{-16.0f / 3, 16.0f / 3, 0}, {16, 16, 0}}},
        {"the far point below: swapped", {-3, 10, 0}, down, {vec3(-3, 10, 0) + down * (65.0f / 7 + 1000), {18.0f / 7, 18.0f / 7, 0}}},
        {"up the axis: the vertex only, not on the nappe", {0, 1, 0}, {0, 1, 0}, {}},
        {"down the axis", {0, 1, 0}, {0, -1, 0}, {}},
        {"parallel to the surface: the crossing and the direction", {0, 1, 0}, {c45, c45, 0}, {{-0.5f, 0.5f, 0}, {c45, c45, 0}}},
        {"missed", {-5, 2, 3}, {0, 0, 1}, {}},
        {"behind the ray", {5, 2, 0}, {1, 0, 0}, {}},
        {"the other nappe only", {-5, -2, 0}, {1, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        vec3 out[2];
        // The tolerance leaves room for the far points, where a step of 1000 magnifies rounding in
        // the direction.
        EXPECT_TRUE(sameResults(out, rayVsConeIntercept(c.o, c.d, k, out), c.want, 2e-3f)) << c.name;
    }
}

TEST(Intersection, ClosestPointsBetweenLines)
{
    struct Case {
        const char* name;
        vec3 p1, q1, p2, q2;
        // True limits s and t to 0..1, which makes the inputs segments; false treats them as
        // endless lines.
        bool clamp;
        float s, t;
        vec3 c1, c2;
    };
    // In the parallel case s starts at 0, which puts t at (0 - 1) / 2 = -0.5. As segments t is
    // clamped to 0 and s is then worked out again for the point (1, 1, 0), giving 0.5; as lines
    // the first pair stands. Inputs without length take parameter 0.
    const Case cases[] = {
        {"crossing", {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, true, 0.5f, 0.5f, {0, 0, 0}, {0, 0, 0}},
        {"skew", {-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1}, true, 0.5f, 0.5f, {0, 0, 0}, {0, 0, 1}},
        {"parallel: s = 0, then t corrected", {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 1, 0}, true, 0.5f, 0, {1, 0, 0}, {1, 1, 0}},
        {"parallel lines", {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 1, 0}, false, 0, -0.5f, {0, 0, 0}, {0, 1, 0}},
        {"beyond an end", {0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, true, 1, 0.5f, {1, 0, 0}, {3, 0, 0}},
        {"beyond an end, as lines", {0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, false, 3, 0.5f, {3, 0, 0}, {3, 0, 0}},
        {"t below 0", {0, 0, 0}, {1, 0, 0}, {0.5f, 2, 0}, {0.5f, 3, 0}, true, 0.5f, 0, {0.5f, 0, 0}, {0.5f, 2, 0}},
        {"t past 1", {0, 0, 0}, {1, 0, 0}, {0.5f, -3, 0}, {0.5f, -2, 0}, true, 0.5f, 1, {0.5f, 0, 0}, {0.5f, -2, 0}},
        {"two points", {1, 2, 3}, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}, true, 0, 0, {1, 2, 3}, {4, 5, 6}},
        {"a point and a segment", {0, 5, 0}, {0, 5, 0}, {-1, 0, 0}, {1, 0, 0}, true, 0, 0.5f, {0, 5, 0}, {0, 0, 0}},
        {"a segment and a point", {-1, 0, 0}, {1, 0, 0}, {5, 5, 0}, {5, 5, 0}, true, 1, 0, {1, 0, 0}, {5, 5, 0}},
    };
    for (const Case& c : cases) {
        // No case expects -9, so an output that is left unwritten shows up as a mismatch.
        float s = -9, t = -9;
        vec3 c1, c2;
        closestPointsBetweenLines(c.p1, c.q1, c.p2, c.q2, &s, &t, &c1, &c2, c.clamp);
        EXPECT_NEAR(s, c.s, kTol) << c.name;
        EXPECT_NEAR(t, c.t, kTol) << c.name;
        EXPECT_TRUE(nearVec(c1, c.c1)) << c.name;
        EXPECT_TRUE(nearVec(c2, c.c2)) << c.name;
    }
}

} // namespace
