#include "engine/core/math/paFrame.h"

#include "math_test_util.h"

#include <cmath>

namespace {


// A row vector (p, 1) times a row-major 4x4 matrix.
vec3 applyMatrix(const float m[16], const vec3& p)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

frame makeFrame(const quat& q, const vec3& t, const vec3& s)
{
    frame f = frame::fromQuatPos(q, t);
    f.s = s;
    return f;
}

TEST(Frame, FromQuatPosAndText)
{
    const frame f = frame::fromQuatPos(quat::identity(), {1, 2, 3});
    char buf[260];
    toText(buf, sizeof buf, f);
    EXPECT_STREQ(buf, "[q: 0.000 0.000 0.000 1.000][t: 1.000 2.000 3.000][s: 1.000 1.000 1.000]");
    EXPECT_TRUE(f.transformPoint({1, 0, 0}) == vec3(2, 2, 3));
    EXPECT_EQ(fourthWord(f.t), 0u);
    EXPECT_EQ(fourthWord(f.s), 0u);
}

TEST(Frame, ScaleOrderDiffersBetweenPointAndMatrixForms)
{
    // The quarter turn about y takes x to -z.
    const quat q = quat::fromAxisRot(vec3::YAxis(), kPi / 2);
    struct Case { vec3 s; vec3 pointForm; vec3 matrixForm; };
    const Case cases[] = {
        {{2, 1, 1}, {0, 0, -1}, {0, 0, -2}}, // rotate, then z scaled by 1 | x scaled by 2, then rotate
        {{1, 1, 2}, {0, 0, -2}, {0, 0, -1}},
        {{3, 3, 3}, {0, 0, -3}, {0, 0, -3}}, // uniform scale: the two agree
    };
    for (const Case& c : cases) {
        const frame f = makeFrame(q, {0, 0, 0}, c.s);
        EXPECT_TRUE(nearVec(f.transformPoint(vec3::XAxis()), c.pointForm));
        float m[16];
        f.toMatrix(m);
        EXPECT_TRUE(nearVec(applyMatrix(m, vec3::XAxis()), c.matrixForm));
    }
}

TEST(Frame, MatrixLayout)
{
    const frame f = makeFrame(quat::identity(), {5, 6, 7}, {2, 3, 4});
    float m[16];
    f.toMatrix(m);
    const float want[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], want[i]) << i;

    // Rows: x's image (0, 0, -2), y's image (0, 3, 0), z's image (4, 0, 0):
    // the quarter turn about y with scale (2, 3, 4).
    const float hand[16] = {0, 0, -2, 0, 0, 3, 0, 0, 4, 0, 0, 0, 5, 6, 7, 1};
    const frame g = frame::fromMatrix(hand);
    EXPECT_TRUE(sameRotation(g.q, {0, kHalfRoot2, 0, kHalfRoot2}));
    EXPECT_TRUE(g.t == vec3(5, 6, 7));
    EXPECT_TRUE(nearVec(g.s, {2, 3, 4}));
}

TEST(Frame, MatrixRoundTrip)
{
    const frame frames[] = {
        makeFrame(quat::fromAxisRot({1, 2, 3}, 0.7f), {1, -2, 3}, {1, 2, 0.5f}),
        makeFrame(quat::fromAxisRot({0, 1, 0}, 3.0f), {0, 0, 0}, {4, 4, 4}),
        makeFrame(quat::fromAxisRot({-1, 0, 0.3f}, -2.9f), {10, 20, 30}, {1, 1, 1}),
    };
    for (const frame& f : frames) {
        float m[16];
        f.toMatrix(m);
        const frame g = frame::fromMatrix(m);
        EXPECT_TRUE(sameRotation(g.q, f.q, 1e-4f));
        EXPECT_TRUE(nearVec(g.t, f.t));
        EXPECT_TRUE(nearVec(g.s, f.s, 1e-4f));
    }
}

TEST(Frame, Compose)
{
    // a = quarter turn about y, t (1, 0, 0), s 2; b = t (0, 0, 1), s 3.
    // t = a.t + a.s * (a.q b.t a.q*) = (1, 0, 0) + 2 (1, 0, 0).
    const quat qy = {0, kHalfRoot2, 0, kHalfRoot2};
    const frame a = makeFrame(qy, {1, 0, 0}, {2, 2, 2});
    const frame b = makeFrame(quat::identity(), {0, 0, 1}, {3, 3, 3});
    const frame ab = frame::compose(a, b);
    EXPECT_TRUE(nearQuat(ab.q, qy));
    EXPECT_TRUE(nearVec(ab.t, {3, 0, 0}));
    EXPECT_TRUE(ab.s == vec3(6, 6, 6));

    // A non-uniform scale applies after the rotation: b's translation x
    // turns to -z first and is then scaled by a.s.z = 1, not by a.s.x = 2.
    const frame skew = makeFrame(qy, {0, 0, 0}, {2, 1, 1});
    const frame shifted = makeFrame(quat::identity(), {1, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(nearVec(frame::compose(skew, shifted).t, {0, 0, -1}));

    // With uniform scales the composition applies b, then a.
    const frame c = makeFrame(quat::fromAxisRot({1, 1, 0}, 0.9f), {-2, 5, 1}, {0.5f, 0.5f, 0.5f});
    const vec3 ps[] = {{1, 0, 0}, {0.3f, -2, 4}};
    for (const vec3& p : ps) {
        EXPECT_TRUE(nearVec(frame::compose(a, c).transformPoint(p), a.transformPoint(c.transformPoint(p)), 1e-4f));
        EXPECT_TRUE(nearVec(frame::compose(c, a).transformPoint(p), c.transformPoint(a.transformPoint(p)), 1e-4f));
    }
}

TEST(Frame, Inverse)
{
    // The translation ignores the scale.
    const frame f = makeFrame(quat::identity(), {2, 0, 0}, {2, 2, 2});
    const frame inv = frame::inverse(f);
    EXPECT_TRUE(nearVec(inv.t, {-2, 0, 0}));
    EXPECT_TRUE(inv.s == vec3(0.5f, 0.5f, 0.5f));

    const frame rigid[] = {
        makeFrame(quat::fromAxisRot({0, 1, 0}, kPi / 2), {1, 2, 3}, {1, 1, 1}),
        makeFrame(quat::fromAxisRot({1, -2, 0.5f}, 2.2f), {-4, 0.5f, 9}, {1, 1, 1}),
    };
    for (const frame& r : rigid) {
        const frame i = frame::inverse(r);
        const frame id = frame::compose(r, i);
        EXPECT_TRUE(sameRotation(id.q, quat::identity()));
        EXPECT_TRUE(nearVec(id.t, vec3::Zero(), 1e-4f));
        EXPECT_TRUE(nearVec(i.transformPoint(r.transformPoint({7, -1, 2})), {7, -1, 2}, 1e-4f));
    }
    // For rigid frames the rotation is the conjugate: x under the inverse of
    // the quarter turn about y goes to +z.
    EXPECT_TRUE(nearVec(frame::inverse(rigid[0]).q.rotate(vec3::XAxis()), vec3::ZAxis()));

    const frame zero = makeFrame(quat::identity(), {0, 0, 0}, {0, 1, 1});
    EXPECT_TRUE(std::isinf(frame::inverse(zero).s.x));
}

TEST(Frame, EqualityIsBitwise)
{
    const frame a = frame::fromQuatPos(quat::identity(), {0, 1, 2});
    frame b = a;
    EXPECT_TRUE(a == b);
    b.t.x = -0.0f;
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(frame::equals(a, b));
    frame n = a;
    n.s.y = std::nanf("");
    const frame n2 = n;
    EXPECT_TRUE(frame::equals(n, n2));
}

} // namespace
