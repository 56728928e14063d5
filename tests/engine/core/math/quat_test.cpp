#include "engine/core/math/paQuat.h"

#include "math_test_util.h"

#include <cmath>

namespace {


// Quarter turns about the axes, right-handed, written out by hand.
const quat kQuarterX = {kHalfRoot2, 0, 0, kHalfRoot2};
const quat kQuarterY = {0, kHalfRoot2, 0, kHalfRoot2};
const quat kQuarterZ = {0, 0, kHalfRoot2, kHalfRoot2};

TEST(Quat, Conventions)
{
    // Right-handed: +90 about y turns z into x and x into -z.
    const quat q = quat::fromAxisRot(vec3::YAxis(), kPi / 2);
    EXPECT_TRUE(nearQuat(q, kQuarterY));
    EXPECT_TRUE(nearVec(rotateQ(q, vec3::ZAxis()), vec3::XAxis()));
    EXPECT_TRUE(nearVec(rotateQ(q, vec3::XAxis()), vec3::NegZAxis()));
    // About x: y into z; about z: x into y.
    EXPECT_TRUE(nearVec(kQuarterX.rotate(vec3::YAxis()), vec3::ZAxis()));
    EXPECT_TRUE(nearVec(kQuarterZ.transform(vec3::XAxis()), vec3::YAxis()));

    // Hamilton products: i j = k, j i = -k.
    EXPECT_TRUE(quat(1, 0, 0, 0) * quat(0, 1, 0, 0) == quat(0, 0, 1, 0));
    EXPECT_TRUE(quat(0, 1, 0, 0) * quat(1, 0, 0, 0) == quat(0, 0, -1, 0));
    EXPECT_TRUE(quat(0, 0, 0, 1) * quat(1, 2, 3, 4) == quat(1, 2, 3, 4));

    // a * b applies b first: x under a quarter turn about y goes to -z, and
    // then about x to y. The other order keeps x on x, then turns it to -z.
    EXPECT_TRUE(nearVec((kQuarterX * kQuarterY).rotate(vec3::XAxis()), vec3::YAxis()));
    EXPECT_TRUE(nearVec((kQuarterY * kQuarterX).rotate(vec3::XAxis()), vec3::NegZAxis()));

    // The ground angle runs the other way: fromDir2 of the direction at +30
    // degrees is the turn about y by -30 degrees.
    const float a = 30.0f * kDegreesToRadians;
    EXPECT_TRUE(nearQuat(quat::fromDir2(vec2::fromAngle(30)), quat::fromAxisRot(vec3::YAxis(), -a)));
}

TEST(Quat, IdentityAndConjugate)
{
    const quat id = quat::identity();
    EXPECT_TRUE(id == quat(0, 0, 0, 1));
    // The conjugate flips sign bits: (-0, -0, -0, 1) is the identity as a
    // rotation, though not bit for bit.
    const quat c = id.conj();
    EXPECT_TRUE(nearQuat(c, id, 0));
    EXPECT_TRUE(std::signbit(c.x) && std::signbit(c.y) && std::signbit(c.z));
    EXPECT_FALSE(c == id);
    EXPECT_TRUE(quat(1, 2, 3, 4).conj() == quat(-1, -2, -3, 4));

    const quat qs[] = {kQuarterX, kQuarterY, normalizeQ({0.3f, -0.5f, 0.2f, 0.7f})};
    for (const quat& q : qs)
        EXPECT_TRUE(nearQuat(q * q.conj(), id));

    EXPECT_TRUE(nearVec(id.at(), vec3::ZAxis(), 0));
    EXPECT_TRUE(nearVec(id.up(), vec3::YAxis(), 0));
}

TEST(Quat, NoImplicitNormalisation)
{
    const quat q = {0, 0, 0, 2};
    EXPECT_TRUE(q == quat(0, 0, 0, 2));
    EXPECT_TRUE(normalizeQ(q) == quat::identity());
    // A longer q also scales by its squared length.
    EXPECT_TRUE(q.rotate({1, 2, 3}) == vec3(4, 8, 12));
    const quat n = normalizeQ({0, 0, 0, 0});
    EXPECT_TRUE(std::isnan(n.w));
}

TEST(Quat, EulerAngles)
{
    struct Case { float ax, ay, az; };
    const Case cases[] = {{0.3f, 0, 0}, {0, -1.1f, 0}, {0, 0, 2.0f}, {0.3f, -1.1f, 2.0f}, {-2.5f, 0.4f, 0.9f}};
    for (const Case& c : cases) {
        const quat want = quat::fromAxisRot(vec3::ZAxis(), c.az) * quat::fromAxisRot(vec3::YAxis(), c.ay) *
                          quat::fromAxisRot(vec3::XAxis(), c.ax);
        EXPECT_TRUE(nearQuat(quat::fromEuler(c.ax, c.ay, c.az), want));
        EXPECT_TRUE(nearQuat(quat::fromEulerDeg(c.ax * kRadiansToDegrees, c.ay * kRadiansToDegrees,
                                                c.az * kRadiansToDegrees),
                             want, 1e-4f));
    }
    // x is applied first, then y: y goes to z about x, then z to x about y.
    EXPECT_TRUE(nearVec(quat::fromEuler(kPi / 2, kPi / 2, 0).rotate(vec3::YAxis()), vec3::XAxis()));
    EXPECT_TRUE(nearQuat(quat::fromEulerDeg(90, 0, 0), quat::fromEuler(kPi / 2, 0, 0)));
}

TEST(Quat, GroundDirections)
{
    EXPECT_TRUE(nearVec(quat::fromDir2({1, 0}).at(), vec3::XAxis()));
    EXPECT_TRUE(quat::fromDir2({0, 1}) == quat::identity());
    const quat back = quat::fromDir2({0, -1});
    EXPECT_TRUE(back == quat(0, 1, 0, std::cos(kPi / 2)));
    EXPECT_TRUE(nearVec(back.at(), vec3::NegZAxis()));

    const float angles[] = {0, 45, 90, -60, 135, 179};
    for (float a : angles) {
        const vec2 d = vec2::fromAngle(a);
        const quat q = quat::fromDir2(d);
        EXPECT_TRUE(nearVec(q.at(), {d.x, 0, d.y}, 1e-4f)) << a;
        EXPECT_TRUE(nearVec(q.tovec3(), q.at(), 0)) << a;
        EXPECT_TRUE(nearVec(q.tovec2(), d, 1e-4f)) << a;
        const quat other = normalizeQ({0.2f, 0.1f, -0.4f, 0.8f});
        EXPECT_TRUE(nearQuat(rotateByDir2(d, other), q * other)) << a;
    }
    // Values beyond [-1, 1] are clamped before the arc cosine.
    EXPECT_TRUE(quat::fromDir2({0, 2}) == quat::identity());
}

TEST(Quat, AtAndUpAreTheRotatedAxes)
{
    const quat qs[] = {kQuarterX, kQuarterY, kQuarterZ, normalizeQ({0.3f, -0.5f, 0.2f, 0.7f})};
    for (const quat& q : qs) {
        EXPECT_TRUE(nearVec(q.at(), q.rotate(vec3::ZAxis())));
        EXPECT_TRUE(nearVec(q.up(), q.rotate(vec3::YAxis())));
    }
    EXPECT_TRUE(nearVec(kQuarterY.at(), vec3::XAxis()));
    EXPECT_TRUE(nearVec(kQuarterX.at(), vec3::NegYAxis()));
    EXPECT_TRUE(nearVec(kQuarterX.up(), vec3::ZAxis()));
}

TEST(Quat, FromSuppliedMatrix)
{
    EXPECT_TRUE(quat::fromSuppliedMatrix3(vec3::XAxis(), vec3::YAxis(), vec3::ZAxis()) == quat::identity());
    // Turns chosen to reach each case: positive trace, then the largest
    // diagonal element on x, on y and on z.
    const quat qs[] = {
        kQuarterY,
        quat::fromAxisRot({1, 0, 0}, kPi),
        quat::fromAxisRot({0, 1, 0}, kPi),
        quat::fromAxisRot({0, 0, 1}, kPi),
        quat::fromAxisRot({1, 0.2f, 0.1f}, 2.9f),
        quat::fromAxisRot({0.1f, 1, -0.2f}, 3.0f),
        quat::fromAxisRot({-0.1f, 0.3f, 1}, -2.8f),
        normalizeQ({0.3f, -0.5f, 0.2f, 0.7f}),
    };
    for (const quat& q : qs) {
        const quat r = quat::fromSuppliedMatrix3(q.rotate(vec3::XAxis()), q.rotate(vec3::YAxis()),
                                                 q.rotate(vec3::ZAxis()));
        EXPECT_TRUE(sameRotation(r, q, 1e-4f));
    }
}

TEST(Quat, Interpolation)
{
    const quat q = {0.5f, 0.5f, 0.5f, 0.5f};
    const quat negQ = {-0.5f, -0.5f, -0.5f, -0.5f};
    const float ts[] = {0, 0.3f, 0.5f, 1};
    for (float t : ts)
        EXPECT_TRUE(nearQuat(slerpQ(t, q, negQ), negQ)) << t;

    const float s8 = std::sin(kPi / 8), c8 = std::cos(kPi / 8);
    EXPECT_TRUE(nearQuat(slerpQ(0.5f, quat::identity(), kQuarterY), {0, s8, 0, c8}));
    // The shorter arc: from -identity the result is the same rotation.
    EXPECT_TRUE(nearQuat(slerpQ(0.5f, {0, 0, 0, -1}, kQuarterY), {0, s8, 0, c8}));

    // lerpQ: no sign correction and no normalisation.
    EXPECT_TRUE(nearQuat(lerpQ(0.5f, quat::identity(), {0, 0, 0, -1}), {0, 0, 0, 0}));
    EXPECT_TRUE(nearQuat(lerpQ(0.25f, {0, 0, 0, 1}, {4, 0, 0, 1}), {1, 0, 0, 1}));
}

TEST(Quat, AxisAngleBetween)
{
    float angle = -1;
    const quat q = {0.5f, 0.5f, 0.5f, 0.5f};
    vec3 axis = getAxisAngleBetween(q, q, &angle);
    EXPECT_TRUE(axis == vec3::XAxis());
    EXPECT_EQ(angle, 0);

    axis = getAxisAngleBetween(quat::identity(), kQuarterY, &angle);
    EXPECT_TRUE(nearVec(axis, vec3::YAxis()));
    EXPECT_NEAR(angle, kPi / 2, 1e-4f);

    // Not sign-corrected: the long way round is reported above pi.
    const quat minus = {0, -kHalfRoot2, 0, -kHalfRoot2};
    quatAxisAngleBetween(&axis, &angle, quat::identity(), minus);
    EXPECT_NEAR(angle, 3 * kPi / 2, 1e-3f);
    EXPECT_TRUE(nearVec(axis, vec3::NegYAxis()));
}

TEST(Quat, EqualityIsBitwise)
{
    EXPECT_FALSE(quat(-0.0f, 0, 0, 1) == quat(0, 0, 0, 1));
    const quat n = {std::nanf(""), 0, 0, 1};
    const quat copy = n;
    EXPECT_TRUE(n == copy);
}

TEST(Quat, Text)
{
    char buf[64];
    toText(buf, sizeof buf, quat::identity());
    EXPECT_STREQ(buf, "0.000, 0.000 0.000 1.000");
    toText(buf, sizeof buf, quat(0.5f, -0.25f, 1, 2));
    EXPECT_STREQ(buf, "0.500, -0.250 1.000 2.000");
}

} // namespace
