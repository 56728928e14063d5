/*
 * Checks the 4x4 matrix functions on plain float[16] arrays, in which a point is a row vector
 * multiplied from the left and the translation sits in elements 12 to 14. Inverses are checked by
 * multiplying back to the identity, conversions by going there and back or by moving the same
 * vector two ways. The tests share no state beyond the comparison helper, so they can run in any
 * order.
 */
#include "engine/core/math/paMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Covers all 16 elements and carries on after a mismatch, so one run lists each wrong element. A
// tolerance of 0 demands equal values.
void expectMatrixNear(const float a[16], const float b[16], float tolerance, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << what << " element " << i;
}

TEST(Matrix44, RowVectorConvention)
{
    float rotation[16];
    makeAxisAngleMatrix(rotation, vec3(0, 1, 0), 1.5707964f);
    // +90 degrees about y takes z to x.
    const vec3 p = transformPoint(rotation, vec3(0, 0, 1));
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.z, 0.0f, 1e-6f);
    float move[16], both[16];
    makeTranslationMatrix(move, vec3(1, 2, 3));
    // Rotate first, then translate.
    multiplyMatrix(both, rotation, move);
    // The rotation takes (0, 0, 1) to (1, 0, 0) and the move adds (1, 2, 3), giving (2, 2, 3).
    // Translating first would give (1, 2, 4) and then (4, 2, -1), so the result tells the two
    // orders apart.
    const vec3 q = transformPoint(both, vec3(0, 0, 1));
    EXPECT_NEAR(q.x, 2.0f, 1e-6f);
    EXPECT_NEAR(q.y, 2.0f, 1e-6f);
    EXPECT_NEAR(q.z, 3.0f, 1e-6f);
}

TEST(Matrix44, Inverses)
{
    float rotation[16], scaled[16], m[16];
    makeAxisAngleMatrix(rotation, normalize3(vec3(1, 2, 3)), 0.8f);
    rotation[12] = 4;
    rotation[13] = -5;
    rotation[14] = 6;
    matrixScaleAxes(scaled, rotation, vec3(2, 0.5f, 3));
    float identity[16];
    setIdentityMatrix(identity);
    float inverse[16];
    ASSERT_TRUE(invertAffineMatrix(inverse, scaled));
    multiplyMatrix(m, scaled, inverse);
    expectMatrixNear(m, identity, 1e-5f, "affine");
    // The rigid inverse gets the unscaled matrix: it holds for rotation plus translation, and the
    // axis scales 2, 0.5 and 3 would break that precondition.
    invertRigidTransform(inverse, rotation);
    multiplyMatrix(m, rotation, inverse);
    expectMatrixNear(m, identity, 1e-5f, "rigid");
    ASSERT_TRUE(invertMatrix(inverse, scaled));
    multiplyMatrix(m, inverse, scaled);
    expectMatrixNear(m, identity, 1e-5f, "general");
    float singular[16] = {};
    EXPECT_FALSE(invertAffineMatrix(inverse, singular));
    // The array still held the general inverse of scaled, so this match shows that the failed call
    // itself writes the identity.
    expectMatrixNear(inverse, identity, 0, "singular gives the identity");
    EXPECT_FALSE(invertMatrix(inverse, singular));
}

// The cofactor inverse of a projective matrix (no affine shortcut helps),
// and its singular case: no test, so non-finite values rather than a quiet
// identity.
TEST(Matrix44, CofactorInverse)
{
    // Elements 3 and 11 are 0.1 and -0.2, so w depends on the point and the fourth column cannot
    // be taken as 0, 0, 0, 1.
    const float m[16] = {2, 0.5f, 0, 0.1f, -1, 3, 0.25f, 0, 0.5f, 0, 1.5f, -0.2f, 4, -5, 6, 1};
    float inverse[16], product[16], identity[16];
    setIdentityMatrix(identity);
    invertMatrix44(inverse, m);
    multiplyMatrix(product, m, inverse);
    expectMatrixNear(product, identity, 1e-5f, "m times its inverse");
    multiplyMatrix(product, inverse, m);
    expectMatrixNear(product, identity, 1e-5f, "the inverse times m");
    float general[16];
    ASSERT_TRUE(invertMatrix(general, m));
    expectMatrixNear(inverse, general, 1e-5f, "the pivoting inverse");
    // The second row is twice the first, which makes the determinant zero.
    const float singular[16] = {1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    invertMatrix44(inverse, singular);
    // One infinite or NaN element is enough to turn this false.
    bool finite = true;
    for (float v : inverse)
        finite = finite && std::isfinite(v);
    EXPECT_FALSE(finite);
}

TEST(Matrix44, QuaternionRoundTripsAndDecomposition)
{
    const quat q = normalizeQ(quat(0.3f, -0.5f, 0.1f, 0.8f));
    float m[16];
    // Gives all 16 elements a value before the rotation goes in, as the comparison with r further
    // down reads the whole array.
    setIdentityMatrix(m);
    matrix33FromQuat(m, q);
    const quat back = quatFromMatrix33(m);
    // q and -q are the same rotation, so the matrix cannot tell which one it came from. The sign
    // of w lines the two up before the components are compared.
    const float sign = back.w * q.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(back.x * sign, q.x, 1e-6f);
    EXPECT_NEAR(back.y * sign, q.y, 1e-6f);
    EXPECT_NEAR(back.z * sign, q.z, 1e-6f);
    EXPECT_NEAR(back.w * sign, q.w, 1e-6f);
    const vec3 v(1, 2, 3);
    const vec3 byMatrix = transformVector(m, v);
    const vec3 byQuat = rotateQ(q, v);
    EXPECT_NEAR(byMatrix.x, byQuat.x, 1e-5f);
    EXPECT_NEAR(byMatrix.y, byQuat.y, 1e-5f);
    EXPECT_NEAR(byMatrix.z, byQuat.z, 1e-5f);

    float world[16];
    matrixScaleAxes(world, m, vec3(2, 3, 4));
    world[12] = 7;
    vec3 t, s;
    float r[16];
    decomposeAffineMatrix(world, &t, r, &s);
    EXPECT_FLOAT_EQ(t.x, 7);
    EXPECT_NEAR(s.x, 2, 1e-5f);
    EXPECT_NEAR(s.z, 4, 1e-5f);
    // Matching m in all 16 elements means that neither the scales 2, 3, 4 nor the 7 in element 12
    // may remain in r.
    expectMatrixNear(r, m, 1e-5f, "rotation");
    vec3 position;
    quat orientation;
    decomposeJointTransform(world, &position, &orientation);
    EXPECT_NEAR(std::fabs(orientation.w), std::fabs(q.w), 1e-5f);
}

} // namespace

namespace {

// A point through toDeviceClipMatrix(m) lands where the point through m
// lands, with y turned over and z moved from -w..w to 0..w.
TEST(Matrix44, DeviceClipMatrix)
{
    const float m[16] = {1, 2, 3, 4, -5, 6, 7, 8, 9, -10, 11, 12, 13, 14, -15, 16};
    float device[16];
    EXPECT_EQ(toDeviceClipMatrix(device, m), device);
    const float points[][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0.5f, -2, 3, 1}, {-1, 4, -0.25f, 0}, {2, 2, 2, 2}};
    for (const auto& p : points) {
        float clip[4], out[4];
        for (int c = 0; c < 4; ++c) {
            // Component c of a row vector times a matrix sums column c. For the point (1, 0, 0,
            // 1), clip is (14, 16, -12, 20) and out has to be (14, -16, 4, 20), with z from (-12 +
            // 20) / 2.
            clip[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
            out[c] = p[0] * device[c] + p[1] * device[4 + c] + p[2] * device[8 + c] + p[3] * device[12 + c];
        }
        EXPECT_FLOAT_EQ(out[0], clip[0]);
        EXPECT_FLOAT_EQ(out[1], -clip[1]);
        EXPECT_FLOAT_EQ(out[2], (clip[2] + clip[3]) * 0.5f);
        EXPECT_FLOAT_EQ(out[3], clip[3]);
    }
    float same[16];
    memcpy(same, m, sizeof same);
    toDeviceClipMatrix(same, same);
    // The comparison is bit for bit, so working in place has to give exactly what the separate
    // output gave.
    EXPECT_EQ(memcmp(same, device, sizeof same), 0) << "out may alias the input";
}

} // namespace
