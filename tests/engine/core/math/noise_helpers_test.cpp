/*
 * Checks the noise function against properties that hold whatever its tables contain, plus one
 * known value, and the geometry helpers against results that can be worked out by hand. Outputs
 * often start with values that cannot be right, such as 9 or -1, so a helper that leaves one
 * unwritten is caught.
 */
#include "engine/core/math/geometry/CEllipse.h"
#include "engine/core/math/geometry/paGeometryHelpers.h"
#include "engine/core/math/random/paNoise3.h"

#include "math_test_util.h"

#include <cmath>
#include <limits>

namespace {

TEST(Noise3, ZeroAtLatticePoints)
{
    // Covers negative coordinates, both sides of the 256 period and values far beyond it; a float
    // as large as 1e9 is a whole number anyway.
    const float points[][3] = {{0, 0, 0}, {1, 2, 3}, {-1, -7, 12}, {255, 256, 257}, {-300, 1000, 65536}, {1e9f, -1e9f, 0}};
    for (const auto& p : points)
        EXPECT_EQ(noise3Sample(p[0], p[1], p[2]), 0.0f) << p[0] << " " << p[1] << " " << p[2];
}

TEST(Noise3, PeriodicOver256)
{
    // Dyadic fractions keep the local coordinate exact after the shift.
    const float points[][3] = {{0.5f, 0.25f, 0.75f}, {3.125f, -7.5f, 10.375f}, {-0.625f, 100.25f, -3.875f}};
    for (const auto& p : points) {
        const float v = noise3Sample(p[0], p[1], p[2]);
        // A zero here would let the three period checks pass without showing anything.
        EXPECT_NE(v, 0.0f);
        EXPECT_EQ(noise3Sample(p[0] + 256, p[1], p[2]), v);
        EXPECT_EQ(noise3Sample(p[0], p[1] - 256, p[2]), v);
        EXPECT_EQ(noise3Sample(p[0], p[1], p[2] + 512), v);
    }
}

TEST(Noise3, MatchesTheReferenceAndStaysInRange)
{
    // The value the reference implementation prints for this point.
    EXPECT_NEAR(noise3Sample(3.14f, 42.0f, 7.0f), 0.136919958784, 1e-5);
    // x runs from 0 to about 548, past the period twice. The outer bounds catch overshoot, the
    // inner ones a result that is flat or nearly zero.
    float lo = 0, hi = 0;
    for (int i = 0; i < 4000; ++i) {
        const float v = noise3Sample(i * 0.137f, i * 0.071f - 20, i * 0.013f);
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    EXPECT_GE(lo, -1.1f);
    EXPECT_LE(hi, 1.1f);
    EXPECT_LT(lo, -0.3f);
    EXPECT_GT(hi, 0.3f);
    // Smooth: a small step moves the value a little.
    EXPECT_NEAR(noise3Sample(0.3f, 0.4f, 0.5f), noise3Sample(0.3001f, 0.4f, 0.5f), 1e-3f);
    // Out-of-range input gives a value, not undefined behaviour.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(std::isnan(noise3Sample(inf, 0.5f, 0.5f)));
    EXPECT_TRUE(std::isnan(noise3Sample(std::nanf(""), 0.5f, 0.5f)));
    // Floats of this size are whole numbers, so the lattice rule still applies although they do
    // not fit an integer type of 32 or 64 bits.
    EXPECT_EQ(noise3Sample(3e38f, -3e38f, 0), 0.0f);
}

TEST(GeometryHelpers, DirectionAndDistance)
{
    vec2 d(9, 9);
    float distance = -1;
    vec2DirectionAndDistance(&d, {3, 4}, {0, 0}, &distance);
    EXPECT_TRUE(nearVec(d, {0.6f, 0.8f}));
    EXPECT_FLOAT_EQ(distance, 5);
    // Coinciding points have no direction: both outputs become zero instead of the NaN that
    // dividing by the length would give.
    vec2DirectionAndDistance(&d, {2, 2}, {2, 2}, &distance);
    EXPECT_TRUE(nearVec(d, {0, 0}));
    EXPECT_EQ(distance, 0);
}

TEST(GeometryHelpers, ClampPointToEllipse)
{
    // The half axes are 2 and 1, so a margin of 0.1 puts the limits at 1.9 along x and 0.9 along
    // y.
    const CEllipse e({0, 0}, 2, 1);
    struct Case { vec2 p, want; };
    const Case cases[] = {
        {{3, 0}, {1.9f, 0}},          // outside: the boundary, margin inside
        {{1.95f, 0}, {1.9f, 0}},      // within the margin
        {{1, 0}, {1, 0}},             // further inside: kept
        {{0, 5}, {0, 0.9f}},
        {{0.0005f, 0}, {0.0005f, 0}}, // at the centre: kept
    };
    for (const Case& c : cases) {
        vec2 got;
        clampPointToEllipse(e, &got, c.p, 0.1f);
        EXPECT_TRUE(nearVec(got, c.want)) << c.p.x << ", " << c.p.y;
    }
    vec2 got;
    // A centre away from the origin: the point lies 3 to the right of it, beyond the half axis of
    // 2, so x becomes 5 + 2 = 7.
    clampPointToEllipse(CEllipse({5, 5}, 2, 1), &got, {8, 5}, 0);
    EXPECT_TRUE(nearVec(got, {7, 5}));
}

TEST(GeometryHelpers, FrustumCornersOfABox)
{
    // The box [-1, 1] x [-2, 2] x [-3, 3], its planes facing inwards.
    const vec4 planes[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 2}, {0, -1, 0, 2}, {0, 0, 1, 3}, {0, 0, -1, 3}};
    vec4 corners[8];
    frustumCorners(planes, corners);
    // Corners 0 to 3 go round the face at z = -3 and 4 to 7 repeat that order at z = 3. Corner 0
    // is where planes 0, 2 and 4 meet.
    const vec3 want[8] = {{-1, -2, -3}, {-1, 2, -3}, {1, 2, -3}, {1, -2, -3},
                          {-1, -2, 3},  {-1, 2, 3},  {1, 2, 3},  {1, -2, 3}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(nearVec(corners[i].tovec3(), want[i])) << i;
        EXPECT_EQ(corners[i].w, 0.0f) << i;
    }
    // These planes are not all perpendicular and the second normal is not of unit length, unlike
    // those of the box.
    vec4 p;
    intersectThreePlanes(&p, {0, 1, 0, -2}, {1, 1, 0, 0}, {0, 0, 1, 0}); // y = 2, x = -y, z = 0
    EXPECT_TRUE(nearVec(p.tovec3(), {-2, 2, 0}));
}

TEST(GeometryHelpers, Copies)
{
    const vec4 record(1, 2, 3, 4);
    EXPECT_EQ(loadFloatAt12(&record), 4.0f);
    // The 9 in w shows that the copy sets the fourth component to 0 rather than leaving it alone.
    vec4 out(9, 9, 9, 9);
    copyVec3ToVec4({1, 2, 3}, &out);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 2);
    EXPECT_EQ(out.z, 3);
    EXPECT_EQ(out.w, 0);
}

} // namespace
