/*
 * Pins down how the range, rectangle, ellipse and cone types store their values and treat their
 * boundaries. Ranges and ellipses count the boundary as inside, while the rectangle leaves it out.
 * The range types are also checked for their interpolation, scoring and text, and the ellipse for
 * where a line enters and leaves it. Constructors are expected to keep what they are given, so
 * inverted ranges and axes that are not unit length stay as they are.
 */
#include "engine/core/math/geometry/CRange.h"
#include "engine/core/math/geometry/C2DRange.h"
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/geometry/paCone.h"

#include "math_test_util.h"

#include <cmath>

namespace {

TEST(Ranges, CRange)
{
    CRange r(2, 4);
    EXPECT_EQ(r.average, 3);
    r.min = 0;
    EXPECT_EQ(r.average, 3); // fields are independent once set

    const CRange k(2, 4);
    struct Case { float x; bool inside; float interval; };
    // Both ends are inside. The interval is (x - min) / (max - min) and is not clamped, so 6 gives
    // 4 / 2 = 2.
    const Case cases[] = {{2, true, 0}, {4, true, 1}, {3, true, 0.5f}, {1.99f, false, -0.005f}, {6, false, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(k.contains(c.x), c.inside) << c.x;
        EXPECT_NEAR(k.getInterval(c.x), c.interval, 1e-5f) << c.x;
    }
    // A range of no width divides 0 by 0.
    EXPECT_TRUE(std::isnan(CRange(1, 1).getInterval(1)));

    const CRange sum = CRange(1, 2) + CRange(10, 20);
    EXPECT_EQ(sum.min, 11);
    EXPECT_EQ(sum.max, 22);
    EXPECT_EQ(sum.average, 16.5f);
    // Subtraction works end by end, 1 - 10 and 2 - 20, so two ordered ranges can give an inverted
    // one.
    const CRange diff = CRange(1, 2) - CRange(10, 20);
    EXPECT_EQ(diff.min, -9);
    EXPECT_EQ(diff.max, -18);

    // Stored as given, even inverted.
    const CRange inverted(5, 1);
    EXPECT_EQ(inverted.min, 5);
    EXPECT_FALSE(inverted.contains(3));

    char buf[64];
    toText(buf, sizeof buf, CRange(2, 4.126f));
    EXPECT_STREQ(buf, "[2.00, 4.13]");
}

// The scores the fielding scripts rank choices by.
TEST(Ranges, CRangeScores)
{
    const CRange r(2, 6);
    EXPECT_EQ(r.lerp(0.25f), 3.0f);
    EXPECT_EQ(r.lerp(1.5f), 8.0f); // not clamped
    // The variant score is 1 inside the range and falls off linearly outside it, reaching 0 at the
    // tolerance: with tolerance 1, 6.25 is 0.25 above max and scores 0.75, and 1.0 is a full
    // tolerance below min and scores 0.
    struct Case { float x, rlerp, score, variant1, variant0; };
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},     // below min: more than the tolerance away
        {1.5f, 0.0f, 0.0f, 0.5f, 0.0f},     // below min, inside the tolerance
        {2.0f, 0.0f, 0.0f, 1.0f, 1.0f},     // on min
        {3.0f, 0.25f, 0.25f, 1.0f, 1.0f},
        {6.0f, 1.0f, 1.0f, 1.0f, 1.0f},     // on max
        {6.25f, 1.0f, 1.0f, 0.75f, 0.0f},   // above max, inside the tolerance
        {9.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.rlerp(c.x), c.rlerp) << c.x;
        EXPECT_EQ(r.calculateScore(c.x), c.score) << c.x;
        EXPECT_EQ(r.calculateVariantScore(c.x, 1.0f), c.variant1) << c.x;
        EXPECT_EQ(r.calculateVariantScore(c.x, 0.0f), c.variant0) << c.x;
        // A negative tolerance acts like 0: anything outside the range scores 0 at once.
        EXPECT_EQ(r.calculateVariantScore(c.x, -1.0f), c.variant0) << c.x;
    }
    // An empty or reversed range scores 0 everywhere.
    EXPECT_EQ(CRange(3, 3).calculateScore(3), 0.0f);
    EXPECT_EQ(CRange(5, 1).calculateScore(9), 0.0f);
}

TEST(Ranges, C2DRange)
{
    // The arguments run minX, maxX, minY, maxY, while the text further down pairs them as corners,
    // (minX, minY) and then (maxX, maxY).
    const C2DRange r(0, 10, 100, 200);
    EXPECT_EQ(r.minX, 0);
    EXPECT_EQ(r.maxX, 10);
    EXPECT_EQ(r.minY, 100);
    EXPECT_EQ(r.maxY, 200);
    // Each axis is interpolated by its own factor, giving 5 and 150; lerp returns their mean,
    // 77.5, and munge their product, 750.
    EXPECT_FLOAT_EQ(r.lerp(0.5f, 0.5f), 77.5f);
    EXPECT_FLOAT_EQ(r.munge(0.5f, 0.5f), 750);
    EXPECT_FLOAT_EQ(r.lerp(1, 0), 55);
    EXPECT_FLOAT_EQ(r.munge(1, 0), 1000);

    struct Case { float x, y; bool inside; };
    // The last row swaps x and y, which catches a test against the wrong axis.
    const Case cases[] = {{0, 100, true}, {10, 200, true}, {5, 150, true}, {10.1f, 150, false}, {5, 99, false},
                          {150, 5, false}};
    for (const Case& c : cases)
        EXPECT_EQ(r.contains(c.x, c.y), c.inside) << c.x << " " << c.y;

    char buf[64];
    toText(buf, sizeof buf, r);
    EXPECT_STREQ(buf, "[0.00, 100.00], [10.00, 200.00]");
}

TEST(Rectangle, ContainsIsStrict)
{
    const CRectangle r({0, 0}, {2, 1});
    struct Case { vec2 p; bool inside; };
    // After the inside point come one point on each of the four edges and one beyond the right
    // edge.
    const Case cases[] = {{{1, 0.5f}, true}, {{0, 0.5f}, false}, {{2, 0.5f}, false}, {{1, 1}, false},
                          {{1, 0}, false}, {{3, 0.5f}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(r.containsPoint(c.p), c.inside) << c.p.x << " " << c.p.y;
    EXPECT_TRUE(r.getCentre() == vec2(1, 0.5f));
}

TEST(Ellipse, RadiiAndContainment)
{
    const CEllipse e({0, 0}, 2, 1);
    EXPECT_TRUE(e.radius() == vec2(2, 1));
    EXPECT_EQ(e.invRadiusX, 0.5f);
    EXPECT_TRUE(e.containsPoint({2, 0})); // boundary included
    // Offsets are scaled by the inverse radii and their squares summed: (2, 0.1) gives 1 + 0.01,
    // just over the limit of 1.
    EXPECT_FALSE(e.containsPoint({2, 0.1f}));
    EXPECT_TRUE(e.containsPoint({0, -1}));
    EXPECT_TRUE(e.containsPoint({1.4f, 0.7f}));  // 0.49 + 0.49
    EXPECT_FALSE(e.containsPoint({1.5f, 0.7f})); // 0.5625 + 0.49

    const CEllipse shifted({10, -5}, 1, 4);
    EXPECT_TRUE(shifted.containsPoint({10, -1}));
    EXPECT_FALSE(shifted.containsPoint({0, 0}));
}

TEST(Ellipse, Chord)
{
    const CEllipse e({0, 0}, 2, 1);
    struct Case { vec2 p, d; bool hit; vec2 first, second; };
    // Each row is a point, a direction, and the two crossings in the order met along the
    // direction. In the third the line reaches y = 1 after one step of (0, -2) and y = -1 after
    // two.
    const Case cases[] = {
        {{-5, 0}, {1, 0}, true, {-2, 0}, {2, 0}},
        {{5, 0}, {-1, 0}, true, {2, 0}, {-2, 0}}, // the point further back along d first
        {{0, 3}, {0, -2}, true, {0, 1}, {0, -1}},  // d need not be unit
        {{-5, 2}, {1, 0}, false, {}, {}},         // misses
        {{-5, 1}, {1, 0}, false, {}, {}},         // tangent: the discriminant must exceed the tolerance
    };
    for (const Case& c : cases) {
        vec2 a, b;
        EXPECT_EQ(e.getChord(c.p, c.d, &a, &b), c.hit) << c.p.x << " " << c.p.y;
        // A miss has no crossings to compare, so the outputs are looked at only on a hit.
        if (c.hit) {
            EXPECT_TRUE(nearVec(a, c.first, 1e-4f));
            EXPECT_TRUE(nearVec(b, c.second, 1e-4f));
        }
    }
    // Off the origin: a vertical line through the centre of the ellipse at
    // (1, 1) with radii (2, 1).
    const CEllipse off({1, 1}, 2, 1);
    vec2 a, b;
    ASSERT_TRUE(off.getChord({1, -5}, {0, 1}, &a, &b));
    EXPECT_TRUE(nearVec(a, {1, 0}, 1e-4f));
    EXPECT_TRUE(nearVec(b, {1, 2}, 1e-4f));
}

TEST(Cone, StoredAsGiven)
{
    const cone k({1, 2, 3}, {0, 2, 0}, 0.5f);
    EXPECT_TRUE(k.vertex == vec3(1, 2, 3));
    EXPECT_TRUE(k.axis == vec3(0, 2, 0)); // not normalised
    EXPECT_EQ(k.cosfAngle, 0.5f);
    // The vectors carry a fourth word beside x, y and z, and the cone must leave it cleared.
    EXPECT_EQ(fourthWord(k.vertex), 0u);
    EXPECT_EQ(fourthWord(k.axis), 0u);
}

} // namespace
