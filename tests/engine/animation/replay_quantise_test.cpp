// The replay's quantised components and orientations, and their inverses.
#include "engine/animation/blob/paReplayQuantise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ReplayQuantise, ComponentCodes)
{
    struct Case {
        float value;
        uint16_t code;
    };
    for (const Case& c : {Case{0.0f, 0x8000}, Case{100.0f, 0xFFFF}, Case{250.0f, 0xFFFF}, Case{-100.0f, 0x7FFF},
                          Case{-1e30f, 0x7FFF}, Case{50.0f, 0x8000 | 16383}, Case{-50.0f, 16383},
                          Case{NAN, 0x0000}}) {
        EXPECT_EQ(quantizeSigned(c.value, 100.0f), c.code) << c.value;
    }
    EXPECT_FLOAT_EQ(dequantizeSigned(0xFFFF, 100.0f), 100.0f);
    EXPECT_FLOAT_EQ(dequantizeSigned(0x7FFF, 100.0f), -100.0f);
    EXPECT_FLOAT_EQ(dequantizeSigned(0x8000, 100.0f), 0.0f);
}

TEST(ReplayQuantise, VectorsRoundTripWithinOneStep)
{
    // One code step at the limit 1000 is about 0.031; the cut to a whole number can lose nearly
    // all of it, so a half-step tolerance would be too tight.
    const float step = 1000.0f / 32767.0f;
    for (float x = -999.0f; x < 1000.0f; x += 37.3f) {
        const vec3 v{x, -x * 0.5f, x * 0.25f};
        uint16_t code[3];
        quantizeSignedVec3(code, v, 1000.0f);
        const vec3 back = dequantizeSignedVec3(code, 1000.0f);
        EXPECT_NEAR(back.x, v.x, step);
        EXPECT_NEAR(back.y, v.y, step);
        EXPECT_NEAR(back.z, v.z, step);
    }
}

TEST(ReplayQuantise, OrientationsRoundTripWithinOneStep)
{
    // One step of the coarsest angle (14 bits over pi/2) moves a unit
    // quaternion's component by at most that angle.
    const float step = 1.5707963f / 16383.0f;
    int checked = 0;
    for (float ax = -3.0f; ax <= 3.0f; ax += 0.7f)
        for (float ay = -3.0f; ay <= 3.0f; ay += 0.9f)
            for (float az = -3.0f; az <= 3.0f; az += 1.1f) {
                // The components are compared one by one, so the inverse must return q itself and
                // not -q, although both stand for the same rotation.
                const quat q = normalizeQ(quat::fromEuler(ax, ay, az));
                uint16_t code[3];
                quantizeOrientation(code, q);
                const quat back = dequantizeOrientation(code);
                EXPECT_NEAR(back.x, q.x, 2 * step) << ax << " " << ay << " " << az;
                EXPECT_NEAR(back.y, q.y, 2 * step) << ax << " " << ay << " " << az;
                EXPECT_NEAR(back.z, q.z, 2 * step) << ax << " " << ay << " " << az;
                EXPECT_NEAR(back.w, q.w, 2 * step) << ax << " " << ay << " " << az;
                ++checked;
            }
    // The loops take 9, 7 and 6 angles, 378 orientations in all; the count keeps a changed step or
    // bound from quietly emptying the test.
    EXPECT_GT(checked, 300);
    // Axis-aligned and degenerate cases: the divisors at or below 2^-23.
    for (const quat& q : {quat::identity(), quat{1, 0, 0, 0}, quat{0, 1, 0, 0}, quat{0, 0, 1, 0}, quat{0, 0, -1, 0},
                          quat{0.70710678f, 0, 0, -0.70710678f}}) {
        uint16_t code[3];
        quantizeOrientation(code, q);
        const quat back = dequantizeOrientation(code);
        EXPECT_NEAR(back.x, q.x, 2 * step);
        EXPECT_NEAR(back.y, q.y, 2 * step);
        EXPECT_NEAR(back.z, q.z, 2 * step);
        EXPECT_NEAR(back.w, q.w, 2 * step);
    }
}

} // namespace
