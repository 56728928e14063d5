/*
 * Tests the ray against a box placed by a matrix, the two-bone joint solver, and the scale and
 * transpose matrix helpers. The ray is carried into the frame of the box and met there, so
 * distances count in steps of the given direction, not in world length. The joint solver builds a
 * frame from the root, the target and the hinge, then places the middle joint by the bone lengths.
 * Its return value says whether the target can be reached, and the joint is written in either
 * case.
 */
#include "engine/core/math/geometry/paGeometryHelpers.h"
#include "engine/core/math/paMatrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct RayCase {
    const char* what;
    vec3 origin;
    vec3 direction;
    bool hit;
    float distance; // checked on a hit
};

TEST(GeomHelpers, RayAgainstTransformedBox)
{
    // The box [-1, 1]^3, seen through a matrix that moves world points by
    // (-10, 0, 0): the box sits at x = 10 in the world.
    float m[16];
    makeTranslationMatrix(m, vec3(-10, 0, 0));
    const vec3 lo(-1, -1, -1), hi(1, 1, 1);
    // The world box spans x from 9 to 11, so a ray starting at 10.5 leaves after 0.5 forwards or
    // 1.5 backwards. The slanted ray is at y = 0.45 when x reaches 9, inside the box, while the
    // one that passes beside has left the y slab at 2, long before 9.
    const RayCase cases[] = {
        {"from outside, head on", vec3(0, 0, 0), vec3(1, 0, 0), true, 9.0f},
        {"from inside: the exit", vec3(10.5f, 0, 0), vec3(1, 0, 0), true, 0.5f},
        {"from inside, backwards", vec3(10.5f, 0, 0), vec3(-1, 0, 0), true, 1.5f},
        {"parallel to a slab, outside it", vec3(0, 2, 0), vec3(1, 0, 0), false, 0},
        {"box behind the origin", vec3(20, 0, 0), vec3(1, 0, 0), false, 0},
        {"passes beside", vec3(0, 0, 0), vec3(1, 0.5f, 0), false, 0},
        {"slanted hit", vec3(0, 0, 0), vec3(1, 0.05f, 0), true, 9.0f},
    };
    for (const RayCase& c : cases) {
        // No hit can give -1, so finding it still there proves that a miss left the output alone.
        float distance = -1.0f;
        EXPECT_EQ(rayIntersectsTransformedBox(m, lo, hi, c.origin, c.direction, &distance), c.hit) << c.what;
        if (c.hit)
            EXPECT_NEAR(distance, c.distance, 1e-5f) << c.what;
        else
            EXPECT_EQ(distance, -1.0f) << c.what << ": a miss writes nothing";
    }
    // The distance is optional.
    EXPECT_TRUE(rayIntersectsTransformedBox(m, lo, hi, vec3(0, 0, 0), vec3(1, 0, 0), nullptr));
}

TEST(GeomHelpers, RayDirectionCarriedWithoutTranslation)
{
    // A box frame scaled by 2: directions scale, so distances are in units
    // of the carried direction.
    float m[16];
    // The direction becomes (2, 0, 0) in the box frame, and the near face at x = 4 is met after 4
    // / 2 = 2 steps.
    makeScaleMatrix(m, vec3(2, 2, 2));
    float distance = 0;
    ASSERT_TRUE(rayIntersectsTransformedBox(m, vec3(4, -1, -1), vec3(6, 1, 1), vec3(0, 0, 0), vec3(1, 0, 0), &distance));
    EXPECT_NEAR(distance, 2.0f, 1e-6f);
}

struct TwoBoneCase {
    const char* what;
    float reach;
    bool reachable;
    float middleAngleDegrees; // from X towards Z
};

TEST(GeomHelpers, TwoBoneChain)
{
    // Root at (1, 2, 3), target along +x, hinge +y: Z = y x x = -z.
    const vec3 root(1, 2, 3);
    const vec3 hinge(0, 1, 0);
    // The bones are both of length 1. At reach sqrt 2 the law of cosines gives (1 + 2 - 1) / (2 *
    // sqrt 2) = 0.7071 at the root, which is 45 degrees.
    const TwoBoneCase cases[] = {
        {"straight at full reach", 2.0f, true, 0.0f},
        {"out of reach: placed as for full reach", 3.0f, false, 0.0f},
        {"a right angle at sqrt 2", std::sqrt(2.0f), true, 45.0f},
    };
    for (const TwoBoneCase& c : cases) {
        vec3 middle;
        EXPECT_EQ(solveTwoBoneJoint(&middle, root, root + vec3(c.reach, 0, 0), hinge, 1.0f, 1.0f), c.reachable)
            << c.what;
        const float angle = c.middleAngleDegrees * 0.017453292f;
        EXPECT_NEAR(middle.x, root.x + std::cos(angle), 1e-5f) << c.what;
        EXPECT_NEAR(middle.y, root.y, 1e-5f) << c.what;
        // Minus, because the frame's Z is the world's -z: a positive angle moves the joint towards
        // smaller z.
        EXPECT_NEAR(middle.z, root.z - std::sin(angle), 1e-5f) << c.what;
    }
}

TEST(GeomHelpers, TwoBoneUndefinedFrames)
{
    const vec3 root(1, 2, 3);
    struct {
        const char* what;
        vec3 target;
        vec3 hinge;
    } const cases[] = {
        {"target at the root", root, vec3(0, 1, 0)},
        {"hinge along the root-target line", root + vec3(0, 1.5f, 0), vec3(0, 2, 0)},
        {"hinge against the line", root + vec3(0, 1.5f, 0), vec3(0, -1, 0)},
        {"no hinge", root + vec3(1.5f, 0, 0), vec3(0, 0, 0)},
    };
    for (const auto& c : cases) {
        // Starts away from the root, so the checks below show that the joint was really written.
        vec3 middle(9, 9, 9);
        EXPECT_FALSE(solveTwoBoneJoint(&middle, root, c.target, c.hinge, 1.0f, 1.0f)) << c.what;
        EXPECT_EQ(middle.x, root.x) << c.what;
        EXPECT_EQ(middle.y, root.y) << c.what;
        EXPECT_EQ(middle.z, root.z) << c.what;
    }
}

TEST(GeomHelpers, TwoBoneDegenerateBone)
{
    // With b = 0 the chain is one bone: reachable only at its length.
    const vec3 root(0, 0, 0);
    vec3 middle;
    EXPECT_TRUE(solveTwoBoneJoint(&middle, root, vec3(1, 0, 0), vec3(0, 1, 0), 1.0f, 0.0f));
    EXPECT_NEAR(middle.x, 1.0f, 1e-6f);
    // A target at 0.5 is too near: the reach cannot be less than the difference of the bone
    // lengths, here 1.
    EXPECT_FALSE(solveTwoBoneJoint(&middle, root, vec3(0.5f, 0, 0), vec3(0, 1, 0), 1.0f, 0.0f));
}

TEST(Matrix44, ScaleAndTranspose)
{
    float s[16];
    makeScaleMatrix(s, vec3(2, 3, 4));
    const vec3 p = transformPoint(s, vec3(1, 1, 1));
    EXPECT_EQ(p.x, 2.0f);
    EXPECT_EQ(p.y, 3.0f);
    EXPECT_EQ(p.z, 4.0f);
    float m[16], t[16];
    // Each element holds its own index, so the transpose shows where a value came from: slot 14,
    // row 3 column 2, must hold 11, row 2 column 3.
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    transposeMatrix44(t, m);
    EXPECT_EQ(t[1], 4.0f);
    EXPECT_EQ(t[4], 1.0f);
    EXPECT_EQ(t[14], 11.0f);
    // Source and destination are one array here, so a plain element-by-element copy would
    // overwrite values it still has to read.
    transposeMatrix44(m, m); // in place
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], t[i]);
}

} // namespace
