// The repeat ramp: its value over the cycle, the restart at the period
// (overshoot dropped), alpha and growth about the centre, and nothing while
// inactive.
#include "engine/ui/draw/CTextureRepeatRamp.h"
#include "engine/ui/draw/CUIQuad.h"

#include <gtest/gtest.h>

namespace {

TEST(TextureRepeatRamp, TheValueOverOneCycle)
{
    CTextureRepeatRamp ramp;
    ramp.setup(0.0f, 1.0f, 2.0f, 0.0f, 0.0f, 1.0f);
    ramp.setActive(true);
    struct Case {
        float dt, alpha;
    };
    // Steps of the cycle and the alpha after each: 0 at the start, rising to
    // 1 at 1 s, 1 until just before 2 s, 0 again at 2 s (the restart).
    const Case cases[] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {0.5f, 1.0f}, {0.75f, 1.0f}, {0.25f, 0.0f}, {0.25f, 0.25f}};
    CUIQuad quad;
    for (const Case& c : cases) {
        ramp.applyAlpha(c.dt, quad);
        EXPECT_FLOAT_EQ(quad.alpha, c.alpha) << ramp.time;
    }
    ramp.applyAlpha(5.0f, quad);
    EXPECT_EQ(ramp.time, 0.0f) << "an overshoot past the period is dropped";

    CTextureRepeatRamp late;
    late.setup(0.5f, 1.5f, 4.0f, 0.2f, 0.4f, 0.8f);
    EXPECT_FLOAT_EQ(late.valueAt(0.25f), 0.2f) << "before the start";
    EXPECT_FLOAT_EQ(late.valueAt(1.0f), 0.6f);
    EXPECT_FLOAT_EQ(late.valueAt(1.5f), 0.8f);
    CTextureRepeatRamp instant;
    instant.setup(1.0f, 1.0f, 2.0f, 0.0f, 0.5f, 1.0f);
    EXPECT_EQ(instant.valueAt(1.0f), 1.0f) << "an empty ramp jumps, no 0 / 0";
}

TEST(TextureRepeatRamp, GrowthIsAboutTheCentreAndInactiveRampsChangeNothing)
{
    CTextureRepeatRamp ramp;
    ramp.setup(0.0f, 0.0f, 10.0f, 10.0f, 10.0f, 10.0f);
    CUIQuad quad;
    quad.x = quad.y = 100.0f;
    quad.w = quad.h = 20.0f;
    quad.alpha = 0.7f;
    ramp.applyGrow(1.0f, quad);
    ramp.applyAlpha(1.0f, quad);
    EXPECT_EQ(quad.x, 100.0f);
    EXPECT_EQ(quad.w, 20.0f);
    EXPECT_FLOAT_EQ(quad.alpha, 0.7f);
    EXPECT_EQ(ramp.time, 0.0f);

    ramp.setActive(true);
    ramp.applyGrow(1.0f, quad);
    EXPECT_EQ(quad.x, 95.0f);
    EXPECT_EQ(quad.y, 95.0f);
    EXPECT_EQ(quad.w, 30.0f);
    EXPECT_EQ(quad.h, 30.0f);
    ramp.setActive(true);
    EXPECT_EQ(ramp.time, 0.0f) << "activating restarts the cycle";
    ramp.clear();
    EXPECT_FALSE(ramp.active);
}

} // namespace
