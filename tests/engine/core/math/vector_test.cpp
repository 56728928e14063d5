/*
 * Fixes the conventions of vec2, vec3 and vec4 that other code can come to depend on: the sense of
 * angles, argument order, and what happens with zero, NaN and infinite input. The ground plane is
 * x and z, so a vec2's y becomes the z of a vec3 and the vec3's y is the height. The two smaller
 * types differ on purpose-built cases of equality: vec2 compares as floats, vec3 by its bits. Many
 * checks use nearVec with a tolerance, while those written with == ask for the exact result.
 */
#include "engine/core/math/paVector.h"

#include "math_test_util.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

const float kRoot3Over2 = 0.86602540f;

// ---- Ground angle conventions: positive turns x towards y; directions are
// measured from (0, 1) with (-1, 0) at +90.

TEST(Vec2, AngleConventions)
{
    struct Case { vec2 dir; float degrees; };
    // A direction is (-sin, cos) of its angle, so (0.5, -0.866) is -150. Straight back reads as
    // -180, although +180 gives the same direction in the check after the loop.
    const Case cases[] = {
        {{0, 1}, 0.0f},
        {{-1, 0}, 90.0f},
        {{1, 0}, -90.0f},
        {{0, -1}, -180.0f},
        {{-kHalfRoot2, kHalfRoot2}, 45.0f},
        {{0.5f, -kRoot3Over2}, -150.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.dir.toAngle(), c.degrees, 1e-3f) << c.degrees;
        EXPECT_TRUE(nearVec(vec2::fromAngle(c.degrees), c.dir)) << c.degrees;
    }
    EXPECT_TRUE(nearVec(vec2::fromAngle(180.0f), {0, -1}));

    // A positive angle turns the x axis towards the y axis, and the signed
    // angle measures in the same sense.
    EXPECT_TRUE(nearVec(rotateByAngle2({1, 0}, 90.0f), {0, 1}));
    EXPECT_TRUE(nearVec(rotateByAngle2({0, 1}, 90.0f), {-1, 0}));
    // The sign follows the argument order: positive when the second vector lies on the turn from x
    // towards y.
    EXPECT_NEAR(angle_signed2({1, 0}, {0, 1}), 90.0f, 1e-4f);
    EXPECT_NEAR(angle_signed2({0, 1}, {1, 0}), -90.0f, 1e-4f);
    // The same sense in the world: x towards z.
    EXPECT_TRUE(nearVec(rotateAroundYByAngle({1, 0, 0}, 90.0f), {0, 0, 1}));
    EXPECT_NEAR(angle_signed3({1, 0, 0}, {0, 0, 1}, {0, 1, 0}), 90.0f, 1e-4f);
    // The third vector is the axis that gives the angle its sign; with the world's y axis, x
    // towards z is positive.
    EXPECT_NEAR(angle_signed3({1, 0, 0}, {0, 0, -1}, {0, 1, 0}), -90.0f, 1e-4f);
}

TEST(Vec2, RotationByDirectionMatchesRotationByAngle)
{
    // The vectors are not unit length, so the comparisons also show that rotation keeps the
    // length.
    const vec2 vs[] = {{1, 0}, {0.3f, -2}, {-4, 1.5f}};
    const float angles[] = {0, 30, 90, -120, 179};
    for (const vec2& v : vs) {
        for (float a : angles) {
            const vec2 d = vec2::fromAngle(a);
            // A direction stands for its angle from (0, 1), so rotating by (0, 1) itself changes
            // nothing.
            EXPECT_TRUE(nearVec(rotateByDir2(v, d), rotateByAngle2(v, a), 1e-4f)) << a;
            // alignDir2 undoes rotateByDir2 for a unit direction.
            EXPECT_TRUE(nearVec(alignDir2(d, rotateByDir2(v, d)), v, 1e-4f)) << a;
            // The vec3 form turns the ground part and keeps the height.
            const vec3 v3 = rotateByDir2(d, vec3(v.x, 7, v.y));
            // The argument order differs between the overloads: the vec2 form takes the vector
            // first, the vec3 form takes the direction first.
            EXPECT_TRUE(nearVec(v3, vec3(rotateByAngle2(v, a).x, 7, rotateByAngle2(v, a).y), 1e-4f)) << a;
            EXPECT_TRUE(nearVec(rotateAroundYByAngle(vec3(v.x, 7, v.y), a),
                                vec3(rotateByAngle2(v, a).x, 7, rotateByAngle2(v, a).y), 1e-4f))
                << a;
        }
    }
    // Aligning a direction with itself brings it to (0, 1), the zero of the angle convention.
    EXPECT_TRUE(nearVec(alignDir2({-1, 0}, {-1, 0}), vec2::YAxis()));
}

TEST(Vec2, Slerp2)
{
    struct Case { float t; vec2 a, b, want; };
    // Opposite ends leave the side to turn through open, so it is fixed: b = (-1, 0) gives (b.y,
    // -b.x) = (0, 1) at the half. A third of the way from x to y is 30 degrees, (0.866, 0.5).
    const Case cases[] = {
        // Opposite ends pass through (b.y, -b.x).
        {0.25f, {1, 0}, {-1, 0}, {kHalfRoot2, kHalfRoot2}},
        {0.5f, {1, 0}, {-1, 0}, {0, 1}},
        {0.75f, {1, 0}, {-1, 0}, {-kHalfRoot2, kHalfRoot2}},
        {1.0f, {1, 0}, {-1, 0}, {-1, 0}},
        {0.0f, {1, 0}, {-1, 0}, {1, 0}},
        {1.0f / 3.0f, {1, 0}, {0, 1}, {kRoot3Over2, 0.5f}},
        {0.5f, {1, 0}, {0, 1}, {kHalfRoot2, kHalfRoot2}},
        // Nearly equal: the linear branch, still normalised.
        {0.5f, {1, 0}, {1, 0}, {1, 0}},
        {0.5f, {1, 0}, {0.9999f, 0.0141414f}, {0.99997f, 0.00707f}},
        {0.5f, {1, 0}, {1, 0.1f}, {0.99875234f, 0.04993762f}}, // (1, 0.05) normalised
    };
    for (const Case& c : cases)
        EXPECT_TRUE(nearVec(slerp2(c.t, c.a, c.b), c.want, 1e-4f)) << c.t;
    vec2 out;
    // The angle between the ends is given in radians: 1.5707964 is 90 degrees, so the half lies at
    // 45.
    slerpVec2WithAngle(&out, 0.5f, 0.0f, 1.5707964f, {0, 1}, {1, 0});
    EXPECT_TRUE(nearVec(out, {kHalfRoot2, kHalfRoot2}));
}

TEST(Vec2, ClampAngleAndClampDirection)
{
    vec2 out;
    // True means the vector had to be moved. (1, 0) is 90 degrees from (0, 1) and is brought to 30
    // on its own side, (sin 30, cos 30).
    EXPECT_TRUE(clampAngleVec2(&out, {1, 0}, {0, 1}, 30.0f));
    EXPECT_TRUE(nearVec(out, {0.5f, kRoot3Over2}));
    EXPECT_TRUE(clampAngleVec2(&out, {-1, 0}, {0, 1}, 30.0f));
    EXPECT_TRUE(nearVec(out, {-0.5f, kRoot3Over2}));
    // cos 90 degrees in float is not above the dot product 0.
    EXPECT_FALSE(clampAngleVec2(&out, {1, 0}, {0, 1}, 90.0f));
    EXPECT_TRUE(nearVec(out, {1, 0}));
    // This vector is about 37 degrees from (0, 1), inside the limit of 45, and comes back as it
    // was.
    EXPECT_TRUE(nearVec(clampAngle2({0.6f, 0.8f}, {0, 1}, 45.0f), {0.6f, 0.8f}));

    struct Case { vec2 a, b; float min, max, wantAngle; };
    const Case cases[] = {
        {{0, 1}, {-1, 0}, -30, 30, 30},  // +90 clamped to the maximum
        {{0, 1}, {1, 0}, -30, 30, -30},  // -90 clamped to the minimum
        {{0, 1}, {-0.34202015f, 0.93969262f}, -30, 30, 20},
        {{0, 1}, {-1, 0}, 40, 30, 40},   // crossed bounds: the minimum wins
    };
    for (const Case& c : cases) {
        // Receives the signed angle after clamping, which is also the angle a is turned by to give
        // the result.
        float g = 0;
        const vec2 r = clampDirection(c.a, c.b, c.min, c.max, &g);
        EXPECT_NEAR(g, c.wantAngle, 1e-3f);
        EXPECT_TRUE(nearVec(r, rotateByAngle2(c.a, c.wantAngle), 1e-4f));
    }
}

TEST(Vec2, LengthFunctions)
{
    EXPECT_FLOAT_EQ(length2({3, 4}), 5);
    EXPECT_FLOAT_EQ(vec2Length({-3, 4}), 5);
    EXPECT_FLOAT_EQ(lengthSqr2({3, 4}), 25);
    EXPECT_FLOAT_EQ(distance2({1, 1}, {4, 5}), 5);
    EXPECT_FLOAT_EQ(dot2({1, 2}, {3, -4}), -5);
    EXPECT_NEAR(angle2({1, 0}, {0, 1}), 90.0f, 1e-4f);
    EXPECT_FLOAT_EQ(angle2({1, 0}, {1.0000001f, 0}), 0.0f); // dot above 1 is clamped, not NaN

    struct Constrain { vec2 v; float min, max; vec2 want; };
    // Zero has no direction to scale, so it stays zero even with a minimum of 1. In the third row
    // the bounds are crossed and the minimum of 3 wins.
    const Constrain constrain[] = {
        {{0, 0}, 1, 2, {0, 0}},
        {{10, 0}, 1, 2, {2, 0}},
        {{10, 0}, 3, 2, {3, 0}},
        {{0.5f, 0}, 1, 2, {1, 0}},
        {{0, -1.5f}, 1, 2, {0, -1.5f}},
        {{1e-8f, 0}, 1, 2, {1e-8f, 0}}, // below the geometry tolerance: unchanged
    };
    for (const Constrain& c : constrain) {
        EXPECT_TRUE(nearVec(constrainlength2(c.v, c.min, c.max), c.want));
        // The same rows are laid on the ground plane for the vec3 form, which must agree.
        const vec3 r3 = constrainlength3({c.v.x, 0, c.v.y}, c.min, c.max);
        EXPECT_TRUE(nearVec(r3, {c.want.x, 0, c.want.y}));
    }

    float l = -1;
    // The direction runs from the second point to the first, and the length comes out through the
    // pointer.
    EXPECT_TRUE(nearVec(dirlen2({3, 4}, {0, 0}, &l), {0.6f, 0.8f}));
    EXPECT_FLOAT_EQ(l, 5);
    // Equal points give a zero vector and a written length of 0, where dividing by the length
    // would give NaN.
    EXPECT_TRUE(dirlen2({2, 2}, {2, 2}, &l) == vec2::Zero());
    EXPECT_EQ(l, 0);
    EXPECT_TRUE(nearVec(normlen2({0, -2}, &l), {0, -1}));
    EXPECT_FLOAT_EQ(l, 2);
    EXPECT_TRUE(normlen2({0, 0}, &l) == vec2::Zero());
    EXPECT_EQ(l, 0);
}

TEST(Vec2, DistanceQueries)
{
    EXPECT_FLOAT_EQ(getDistanceToPlane({3, 5}, {0, 1}, {0, 1}), 4);
    // The distance is signed: the plane lies at y = 1, so y = -5 is -6 away.
    EXPECT_FLOAT_EQ(getDistanceToPlane({3, -5}, {0, 1}, {0, 1}), -6);

    float d = -1;
    // A point behind the origin has no foot on the ray, so the call reports false and the distance
    // is not looked at.
    EXPECT_FALSE(shortestDistanceRayPoint2({0, -1}, {0, 0}, {0, 1}, &d)); // behind the origin
    EXPECT_TRUE(shortestDistanceRayPoint2({0, 3}, {0, 0}, {0, 1}, &d));
    EXPECT_EQ(d, 0);
    // The ray runs up the line x = 1, so only the sideways gap from x = -2 counts.
    EXPECT_TRUE(shortestDistanceRayPoint2({-2, 5}, {1, 1}, {0, 1}, &d));
    EXPECT_FLOAT_EQ(d, 3);

    // Past either end the distance is measured to the nearer end: (-3, 4) is 5 from a, not 4 from
    // the line.
    struct Case { vec2 p, a, b; float want; };
    const Case cases[] = {
        {{0.5f, 1}, {0, 0}, {1, 0}, 1},
        {{2, 0}, {0, 0}, {1, 0}, 1},     // beyond b
        {{-3, 4}, {0, 0}, {1, 0}, 5},    // before a
        {{4, 5}, {1, 1}, {1, 1}, 5},     // zero-length segment: distance to a
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(shortestDistanceLineSegmentPoint2(c.p, c.a, c.b), c.want);
}

TEST(Vec2, SmallOperations)
{
    // A quarter turn from y towards x, opposite to the positive sense of the angles above.
    EXPECT_TRUE(perp2({1, 2}) == vec2(2, -1));
    EXPECT_TRUE(lerp2(0.25f, {0, 0}, {4, 8}) == vec2(1, 2));
    EXPECT_TRUE(lerp2(2.0f, {0, 0}, {4, 8}) == vec2(8, 16)); // t is not clamped
    EXPECT_TRUE(targetv2({1, 1}, {0, 1}, 3) == vec2(1, 4));
    EXPECT_TRUE(clamp2({-5, 5}, {0, 0}, {1, 1}) == vec2(0, 1));
    EXPECT_TRUE(vec2(2, 3).mulPerElem({4, -1}) == vec2(8, -3));
    EXPECT_TRUE(vec2(1, 2).tovec3() == vec3(1, 0, 2));
    EXPECT_TRUE(vec2(1, 2).tovec3(5) == vec3(1, 5, 2));
    EXPECT_TRUE(vec2(0.6f, 0.8f).isNormal());
    // The unit-length test has a tolerance: 1.004 passes and 1.1 does not.
    EXPECT_TRUE(vec2(1.004f, 0).isNormal());
    EXPECT_FALSE(vec2(1.1f, 0).isNormal());
    // validate2 rejects NaN but lets infinities through; validate3 is held to the same rule
    // further down.
    EXPECT_TRUE(validate2({kInf, -kInf}));
    EXPECT_FALSE(validate2({0, kNaN}));
    EXPECT_TRUE(safenormalize2({0, 0}, {0, 1}) == vec2(0, 1));
    // Negative zero counts as zero here too and selects the fallback.
    EXPECT_TRUE(safenormalise2({-0.0f, 0}, {0, 1}) == vec2(0, 1));
    EXPECT_TRUE(nearVec(safenormalize2({0, -3}, {0, 1}), {0, -1}));
}

TEST(Vec2, NonFiniteResultsAreNotGuarded)
{
    const vec2 q = vec2(3, 4) / 0.0f;
    EXPECT_TRUE(std::isinf(q.x) && std::isinf(q.y));
    const vec2 n = normalize2({0, 0});
    EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y));
    // The ray is level at height 1, so it never meets the ground, and the division by its y of 0
    // shows in the result.
    const vec3 g = projectToGround({0, 1, 0}, {1, 0, 0});
    EXPECT_FALSE(std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z));
}

TEST(Vec2, EqualityComparesAsFloats)
{
    const vec2 neg = -vec2(0, 0);
    EXPECT_TRUE(std::signbit(neg.x) && std::signbit(neg.y));
    EXPECT_TRUE(neg == vec2::Zero());
    EXPECT_FALSE(vec2(kNaN, 0) == vec2(kNaN, 0));
    // 2.0000002 is the next float above 2, so equality has no tolerance at all.
    EXPECT_FALSE(vec2(1, 2) == vec2(1, 2.0000002f));
}

TEST(Vec2, DivisionUsesTheReciprocal)
{
    // v / s is v * (1/s): with s = 3, 1/3 rounds first, so 3 / 3 is not
    // exactly 1 where a true quotient would be.
    const float r = 1.0f / 3.0f;
    EXPECT_EQ((vec2(3, 6) / 3.0f).x, 3.0f * r);
    EXPECT_EQ((vec3(3, 6, 9) / 3.0f).z, 9.0f * r);
}

// ---- vec3

TEST(Vec3, EqualityIsBitwise)
{
    // Negating 0 sets the sign bits. The bitwise compare sees a difference here, where vec2 calls
    // the same two values equal.
    const vec3 neg = -vec3(0, 0, 0);
    EXPECT_FALSE(neg == vec3::Zero());
    EXPECT_TRUE(vec3(0, 0, 0) == vec3::Zero());
    const vec3 nan = {kNaN, 1, 2};
    const vec3 copy = nan;
    // A NaN equals its own copy because the bits match, unlike in a float compare.
    EXPECT_TRUE(nan == copy);
    vec3 otherNaN = nan;
    const uint32_t payload = 0x7FC00001u;
    // Copies the bits in directly, so x becomes a NaN with exactly this pattern and no float
    // conversion can alter it.
    std::memcpy(&otherNaN.x, &payload, 4);
    EXPECT_FALSE(nan == otherNaN);
}

TEST(Vec3, EveryProducerClearsTheFourthWord)
{
    vec3 dirty = {1, 2, 3};
    // Every bit of the spare word is set, so an operation that copies it or computes with it
    // leaves a trace in the result.
    dirty.pad = 0xFFFFFFFFu;
    float l;
    // The values of these results do not matter and some inputs are not the unit vectors an
    // operation would normally get; only the fourth word is checked.
    const vec3 results[] = {
        dirty + dirty, dirty - dirty, dirty * 2.0f, dirty * dirty, dirty / 2.0f, dirty / dirty, -dirty,
        cross3(dirty, dirty), normalize3(dirty), safenormalize3(dirty, dirty), lerp3(0.5f, dirty, dirty),
        slerp3(0.5f, dirty, dirty), turnSlerp3(0.5f, dirty, dirty, dirty), targetv3(dirty, dirty, 1),
        clamp3(dirty, dirty, dirty), constrainlength3(dirty, 1, 2), projectToGround(dirty, dirty),
        rotateAroundYByAngle(dirty, 10), dirlen3(dirty, vec3(), &l), normlen3(dirty, &l), rotateByDir2({0, 1}, dirty),
        vec2(1, 2).tovec3(), vec4(1, 2, 3, 4).tovec3(), rampUpDegrees2to3({1, 1}, 10),
    };
    int i = 0;
    for (const vec3& r : results)
        EXPECT_EQ(fourthWord(r), 0u) << "result " << i++;
}

TEST(Vec3, Operations)
{
    EXPECT_TRUE(cross3(vec3::XAxis(), vec3::YAxis()) == vec3::ZAxis());
    EXPECT_TRUE(cross3(vec3::YAxis(), vec3::ZAxis()) == vec3::XAxis());
    EXPECT_TRUE(cross3({1, 2, 3}, {4, 5, 6}) == vec3(-3, 6, -3));
    EXPECT_FLOAT_EQ(dot3({1, 2, 3}, {4, 5, 6}), 32);
    EXPECT_FLOAT_EQ(length3({2, 3, 6}), 7);
    EXPECT_FLOAT_EQ(lengthSqr3({2, 3, 6}), 49);
    EXPECT_FLOAT_EQ(distance3({1, 1, 1}, {3, 4, 7}), 7);
    EXPECT_TRUE((vec3(2, 4, 6) * vec3(1, 2, 3)) == vec3(2, 8, 18));
    EXPECT_TRUE((vec3(2, 4, 6) / vec3(1, 2, 3)) == vec3(2, 2, 2));
    EXPECT_TRUE(nearVec(normalize3({0, 3, 4}), {0, 0.6f, 0.8f}));
    EXPECT_TRUE(safenormalize3({0, 0, 0}, vec3::YAxis()) == vec3::YAxis());
    EXPECT_TRUE(lerp3(0.25f, {0, 0, 0}, {4, 8, -4}) == vec3(1, 2, -1));
    EXPECT_TRUE(targetv3({1, 1, 1}, {0, 0, 1}, 2) == vec3(1, 1, 3));
    EXPECT_TRUE(clamp3({-1, 0.5f, 9}, {0, 0, 0}, {1, 1, 1}) == vec3(0, 0.5f, 1));
    // From height 10 the direction drops 1 per step, so it lands after 10 steps, at x = 10.
    EXPECT_TRUE(projectToGround({0, 10, 0}, {1, -1, 0}) == vec3(10, 0, 0));
    // The rise is the ground length times the tangent of the angle: 5 * 1 at 45 degrees.
    EXPECT_TRUE(nearVec(rampUpDegrees2to3({3, 4}, 45), {3, 5, 4}));
    EXPECT_TRUE(validate3({kInf, 0, 0}));
    EXPECT_FALSE(validate3({0, 0, kNaN}));
    EXPECT_NEAR(angle3({1, 0, 0}, {0, 1, 0}), 90.0f, 1e-4f);
    EXPECT_TRUE(vec3(1, 2, 3).tovec2() == vec2(1, 3));
    // The height of 7 is dropped before normalising, so the length used is 5, from 3 and 4.
    EXPECT_TRUE(nearVec(vec3(3, 7, 4).tovec2norm(), {0.6f, 0.8f}));
    // A vertical vector has no ground direction and gives zero, not NaN.
    EXPECT_TRUE(vec3(0, 7, 0).todir2() == vec2::Zero());

    float l = -1;
    EXPECT_TRUE(nearVec(dirlen3({0, 0, 5}, {0, 0, 1}, &l), {0, 0, 1}));
    EXPECT_FLOAT_EQ(l, 4);
    EXPECT_TRUE(dirlen3({1, 1, 1}, {1, 1, 1}, &l) == vec3::Zero());
    EXPECT_EQ(l, 0);
    const vec3 nz = {0, 0, 0};
    EXPECT_TRUE(normlen3(nz, &l) == nz);
    EXPECT_EQ(l, 0);
}

TEST(Vec3, Slerp3)
{
    const vec3 u = normalize3({1, 2, 3});
    // The wanted value is formed with the same two products and sum, because the compare is
    // bitwise and another order could round differently.
    EXPECT_TRUE(slerp3(0.5f, u, u) == u * 0.5f + u * 0.5f); // the linear branch
    EXPECT_TRUE(nearVec(slerp3(0.5f, u, u), u));
    EXPECT_TRUE(nearVec(slerp3(0.5f, vec3::XAxis(), vec3::YAxis()), {kHalfRoot2, kHalfRoot2, 0}));
    EXPECT_TRUE(nearVec(slerp3(1.0f / 3.0f, vec3::XAxis(), vec3::ZAxis()), {kRoot3Over2, 0, 0.5f}));
    EXPECT_TRUE(nearVec(slerp3(0.5f, {2, 0, 0}, {0, 2, 0}), {1.4142136f, 1.4142136f, 0})); // not renormalised
    // Exact ends are returned as given, even when the blend could not be formed.
    const vec3 bad = {kNaN, 0, 0};
    EXPECT_TRUE(slerp3(0.0f, bad, vec3::XAxis()) == bad);
    EXPECT_TRUE(slerp3(1.0f, vec3::XAxis(), bad) == bad);
    // A blend that is not finite falls back to b.
    EXPECT_TRUE(slerp3(0.5f, bad, vec3::YAxis()) == vec3::YAxis());
    // The blend takes twice b, 6.8e38, which is beyond the largest float, so the result is b.
    EXPECT_TRUE(slerp3(2.0f, {3e38f, 0, 0}, {3.4e38f, 0, 0}) == vec3(3.4e38f, 0, 0)); // overflows
}

TEST(Vec3, TurnSlerp3)
{
    // Opposite ends turn through a x axis: x x y = z.
    struct Case { float t; vec3 a, b, want; };
    // The axis matters when the ends are opposite, since they alone do not say which way to turn;
    // a quarter of the half turn is 45 degrees towards z. In the last row a x axis is (0, 0, 2),
    // so the length of a carries over.
    const Case cases[] = {
        {0.5f, vec3::XAxis(), vec3::NegXAxis(), vec3::ZAxis()},
        {0.25f, vec3::XAxis(), vec3::NegXAxis(), {kHalfRoot2, 0, kHalfRoot2}},
        {0.75f, vec3::XAxis(), vec3::NegXAxis(), {-kHalfRoot2, 0, kHalfRoot2}},
        {0.5f, vec3::XAxis(), vec3::ZAxis(), {kHalfRoot2, 0, kHalfRoot2}},
        {0.5f, vec3::XAxis(), vec3::XAxis(), vec3::XAxis()},
        {0.5f, vec3::XAxis(), {0.9999f, 0.0141414f, 0}, {0.99995f, 0.0070707f, 0}}, // linear, not renormalised
        {0.5f, {2, 0, 0}, {0, 0, 2}, {1.4142136f, 0, 1.4142136f}},                   // sine blend, not renormalised
        {0.5f, {2, 0, 0}, {-2, 0, 0}, {0, 0, 2}},                                    // through a x axis, unscaled
    };
    for (const Case& c : cases)
        EXPECT_TRUE(nearVec(turnSlerp3(c.t, c.a, c.b, vec3::YAxis()), c.want, 1e-4f)) << c.t;
}

// ---- vec4

TEST(Vec4, Operations)
{
    EXPECT_TRUE(nearVec((vec4(1, 2, 3, 4) + vec4(1, 1, 1, 1)).tovec3(), {2, 3, 4}));
    // The w checks are there because tovec3 above drops w, and an error in it alone would go
    // unseen.
    const vec4 s = vec4(1, 2, 3, 4) - vec4(1, 1, 1, 1);
    EXPECT_EQ(s.w, 3);
    const vec4 m = vec4(1, 2, 3, 4) * 2.0f;
    EXPECT_EQ(m.w, 8);
    const vec4 d = vec4(2, 4, 6, 8) / 2.0f;
    EXPECT_EQ(d.w, 4);
    const vec4 l = lerp4(0.5f, vec4::Zero(), {2, 4, 6, 8});
    EXPECT_EQ(l.x, 1);
    EXPECT_EQ(l.w, 4);
    // w counts towards the length: 3 and 4 give 5, so the parts are 0.6 and 0.8.
    const vec4 n = normalize4({0, 3, 0, 4});
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    EXPECT_FLOAT_EQ(n.w, 0.8f);
    EXPECT_EQ(vec4::NegWAxis().w, -1);
}

TEST(VectorText, FormatsAndCuts)
{
    char buf[64];
    EXPECT_EQ(toText(buf, sizeof buf, vec2(1.5f, -2)), 13);
    EXPECT_STREQ(buf, "1.500, -2.000");
    toText(buf, sizeof buf, vec3(1, 2, 3));
    EXPECT_STREQ(buf, "1.000, 2.000, 3.000");
    toText(buf, sizeof buf, vec4(1, 2, 3, 4.25f));
    EXPECT_STREQ(buf, "1.000, 2.000, 3.000, 4.250");
    // Room for 5 is 4 characters and the terminator. The return value is what was written, not the
    // 13 the full text needs.
    EXPECT_EQ(toText(buf, 5, vec2(1.5f, -2)), 4);
    EXPECT_STREQ(buf, "1.50");
    // With no room even for the terminator, the count is 0.
    EXPECT_EQ(toText(buf, 0, vec2(1.5f, -2)), 0);
}

} // namespace
