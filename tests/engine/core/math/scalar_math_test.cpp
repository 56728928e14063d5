/*
 * Checks the scalar helpers and the least-squares line fit against values worked out by hand,
 * mostly by walking a table of inputs and wanted results. The validation test depends on shared
 * state: a failed check leaves a debug break request, which must be taken before the next check
 * can prove anything. The regression tests follow the fit through its cycle, where a new point
 * makes it stale and an estimate solves it again.
 */
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/core/math/scalar/CLinearRegression.h"

#include "engine/core/base/paDebugBreak.h"

#include "math_test_util.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace {


struct Three { float a, b, c, want; };

TEST(ScalarMath, Angles)
{
    // The difference is unsigned and takes the short way round: 170 and -170 are 340 apart by
    // subtraction but 20 on the circle.
    const Three cases[] = {
        {170, -170, 0, 20}, {10, 20, 0, 10}, {-90, 180, 0, 90}, {-170, 170, 0, 20}, {0, 180, 0, 180}, {-10, 350, 0, 0},
    };
    for (const Three& c : cases)
        EXPECT_FLOAT_EQ(angleDiff(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(ScalarMath, ClampWrapAndInterpolate)
{
    // The range is half open, so 360 wraps to 0, and 5 in -1..1 drops three widths of 2 to reach
    // -1.
    const Three wrap[] = {{370, 0, 360, 10}, {-10, 0, 360, 350}, {360, 0, 360, 0}, {0, 0, 360, 0}, {5, -1, 1, -1},
                          {-1.5f, -1, 1, 0.5f}};
    for (const Three& c : wrap)
        EXPECT_NEAR(wrap1(c.a, c.b, c.c), c.want, 1e-4f) << c.a;

    // The first row has crossed bounds, minimum 3 and maximum 1, and the minimum wins.
    const Three clamp[] = {{5, 3, 1, 3}, {0, 1, 3, 1}, {4, 1, 3, 3}, {2, 1, 3, 2}};
    for (const Three& c : clamp)
        EXPECT_EQ(clamp1(c.a, c.b, c.c), c.want) << c.a;

    // The blend factor comes first and is held to 0..1, so 2 gives 10, not 20.
    const Three lerp[] = {{2, 0, 10, 10}, {-1, 0, 10, 0}, {0.25f, 0, 10, 2.5f}, {0.5f, 10, 0, 5}};
    for (const Three& c : lerp)
        EXPECT_FLOAT_EQ(lerp1(c.a, c.b, c.c), c.want) << c.a;

    const Three rlerp[] = {{5, 0, 10, 0.5f}, {-1, 0, 10, 0}, {11, 0, 10, 1}, {0, 0, 10, 0}, {10, 0, 10, 1}};
    for (const Three& c : rlerp)
        EXPECT_FLOAT_EQ(rlerp1(c.a, c.b, c.c), c.want) << c.a;
    EXPECT_TRUE(std::isnan(rlerp1(3, 3, 3))); // 0 / 0

    // The values fit 3t^2 - 2t^3, which is 12 - 16 at 2, and its derivative 6t - 6t^2, which is 3
    // - 1.5 at 0.5.
    EXPECT_FLOAT_EQ(smoothstep(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(smoothstep(1), 1);
    EXPECT_FLOAT_EQ(smoothstep(2), -4); // not clamped
    EXPECT_FLOAT_EQ(smoothstepDifferential(0.5f), 1.5f);
    EXPECT_FLOAT_EQ(smoothstepDifferential(1), 0);

    // A tent that peaks at the value v, v - |x - v| held at 0 from below: 12 against 10 gives 10 -
    // 2 = 8.
    const Three dist[] = {{3, 10, 0, 3}, {12, 10, 0, 8}, {25, 10, 0, 0}, {20, 10, 0, 0}, {10, 10, 0, 10}};
    for (const Three& c : dist)
        EXPECT_FLOAT_EQ(distanceFromValue(c.a, c.b), c.want) << c.a;
}

TEST(ScalarMath, Align)
{
    struct Case { int32_t a, b, want; };
    const Case cases[] = {{13, 8, 16}, {16, 8, 16}, {0, 16, 0}, {17, 16, 32}, {1, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(align(c.a, c.b), c.want) << c.a;
}

TEST(ScalarMath, QuadraticRoots)
{
    float r1 = 0, r2 = 0;
    EXPECT_FALSE(calculateQuadraticRoot(1, 0, 1, &r1, &r2));
    struct Case { float a, b, c, first, second; };
    // The root with the minus sign before the square root comes first: for -1, 0, 4 it is (0 - 4)
    // / -2 = 2.
    const Case cases[] = {
        {1, -3, 2, 1, 2},
        {2, 0, -8, -2, 2},
        {-1, 0, 4, 2, -2}, // a < 0: the larger root comes first
        {1, -2, 1, 1, 1},  // a double root
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(calculateQuadraticRoot(c.a, c.b, c.c, &r1, &r2));
        EXPECT_FLOAT_EQ(r1, c.first);
        EXPECT_FLOAT_EQ(r2, c.second);
    }
}

TEST(ScalarMath, Gaussian)
{
    EXPECT_NEAR(gaussian(0, 0, 1), 0.3989422764, 1e-7);
    EXPECT_NEAR(gaussian(1, 0, 1), 0.2419707221, 1e-7);
    EXPECT_NEAR(gaussian(5, 3, 2), 0.2419707221 / 2, 1e-7);
    // The wanted value is 2 * exp(-16 / 8), and the next line feeds it back to recover the
    // positive x, 4.
    EXPECT_NEAR(solveGaussianForY(2, 8, 4), 0.2706705665, 1e-7);
    EXPECT_NEAR(solveGaussianForX(2, 8, float(solveGaussianForY(2, 8, 4))), 4, 1e-5);
}

TEST(ScalarMath, Noise)
{
    // Expected values from the hash by hand in 64-bit arithmetic.
    struct Case { int32_t n; double want; };
    const Case cases[] = {
        {0, -0.2817909838631749}, {1, -0.9602634320035577}, {57, 0.5634687086567283},
        {-1, -0.9592755669727921}, {123456, 0.5136822937056422},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(noise(c.n), c.want) << c.n;
    // The second coordinate counts 57 times, so (3, 2) hashes 3 + 114 = 117.
    EXPECT_EQ(noise2D(0, 1), noise(57));
    EXPECT_EQ(noise2D(3, 2), noise(117));
    EXPECT_DOUBLE_EQ(rangedNoise(0, 10, 20), 10 + (-0.2817909838631749 + 1) * 0.5 * 10);
    for (int32_t n = -1000; n < 1000; n += 7) {
        const double v = noiseInt(n);
        EXPECT_TRUE(v > -1.0 && v <= 1.0) << n;
    }
}

TEST(ScalarMath, Accelerate)
{
    EXPECT_TRUE(accelerate2({0, 0}, {10, 0}, 2, 3) == vec2(6, 0));
    EXPECT_TRUE(accelerate2({0, 0}, {10, 0}, 4, 3) == vec2(10, 0)); // would pass: stops at to
    // With no distance left there is no direction to normalise, and the point must come back
    // unchanged.
    EXPECT_TRUE(accelerate2({1, 1}, {1, 1}, 4, 3) == vec2(1, 1));
    EXPECT_TRUE(nearVec(accelerate2({0, 0}, {3, 4}, 1, 1), {0.6f, 0.8f}));
}

TEST(ScalarMath, ValidationRequestsADebugBreak)
{
    // Drops a request an earlier test may have left, so the check after the valid inputs speaks
    // for them alone.
    takeDebugBreakRequest();
    EXPECT_TRUE(validFloat(1.0f));
    EXPECT_TRUE(validFloat(FLT_MAX));
    EXPECT_TRUE(validVec3({1, -FLT_MAX, 0}));
    EXPECT_FALSE(takeDebugBreakRequest());

    struct Case { vec3 v; };
    // The bad value moves through x, y and z, so skipping one component would fail a row.
    const Case bad[] = {{{kInf, 0, 0}}, {{0, -kInf, 0}}, {{0, 0, kNaN}}};
    for (const Case& c : bad) {
        EXPECT_FALSE(validVec3(c.v));
        EXPECT_TRUE(takeDebugBreakRequest());
    }
    EXPECT_FALSE(validFloat(kInf));
    // Read before the take below, which clears it: one failed check makes one request.
    EXPECT_EQ(debugBreakRequested, 1);
    EXPECT_TRUE(takeDebugBreakRequest());
    EXPECT_FALSE(validFloat(kNaN));
    EXPECT_TRUE(takeDebugBreakRequest());

    EXPECT_TRUE(validVec2({kNaN, kNaN}));
    EXPECT_FALSE(takeDebugBreakRequest());
}

TEST(LinearRegression, FitsALine)
{
    CLinearRegression fit;
    EXPECT_FALSE(fit.valid());
    fit.addPoint(0, 1);
    fit.addPoint(1, 3);
    fit.addPoint(2, 5);
    // Three points are enough for a line, but the fit is not valid until an estimate has solved
    // it.
    EXPECT_FALSE(fit.valid());
    EXPECT_FLOAT_EQ(fit.estimateY(3), 7);
    EXPECT_TRUE(fit.valid());
    EXPECT_FLOAT_EQ(fit.slope(), 2);
    EXPECT_FLOAT_EQ(fit.intercept(), 1);
    EXPECT_FLOAT_EQ(fit.rSquared(), 1);
    EXPECT_FLOAT_EQ(fit.r(), 1);
    EXPECT_FLOAT_EQ(fit.standardError(), 0);
    fit.addPoint(3, 7);
    EXPECT_FALSE(fit.valid());
    EXPECT_FLOAT_EQ(fit.estimateY(10), 21);
    EXPECT_TRUE(fit.valid());
}

TEST(LinearRegression, Statistics)
{
    // Sums: n 4, x 6, y 2, xx 14, yy 2, xy 4: slope 0.2, intercept 0.2,
    // Sxy 1, Syy 1, r^2 0.2, standard error sqrt(0.8 / 2).
    CLinearRegression fit;
    const vec2 points[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    for (const vec2& p : points)
        fit.addPoint(p.x, p.y);
    EXPECT_FLOAT_EQ(fit.estimateY(5), 1.2f);
    EXPECT_FLOAT_EQ(fit.slope(), 0.2f);
    EXPECT_FLOAT_EQ(fit.intercept(), 0.2f);
    EXPECT_FLOAT_EQ(fit.rSquared(), 0.2f);
    EXPECT_FLOAT_EQ(fit.r(), std::sqrt(0.2f));
    // The residual sum is Syy - slope * Sxy = 1 - 0.2 = 0.8, divided by n - 2.
    EXPECT_FLOAT_EQ(fit.standardError(), std::sqrt(0.4f));
}

TEST(LinearRegression, TooFewOrDegenerateSamplesEstimateZero)
{
    CLinearRegression two;
    two.addPoint(0, 1);
    two.addPoint(1, 3);
    // Two points fix the line y = 2x + 1, yet the estimate is 0 and not 7: the fit wants more
    // samples.
    EXPECT_EQ(two.estimateY(3), 0);
    EXPECT_FALSE(two.valid());

    // With one x for all samples the slope's denominator, n * xx - x * x over the sums, is 5 * 20
    // - 10 * 10 = 0.
    CLinearRegression sameX;
    for (int i = 0; i < 5; ++i)
        sameX.addPoint(2, float(i));
    EXPECT_EQ(sameX.estimateY(3), 0);
    EXPECT_FALSE(sameX.valid());
    EXPECT_EQ(sameX.count(), 5);
}

} // namespace
