// The fader: fades over a duration whatever the call rate, jumps for a
// duration of 0 or less, clamps, and says whether it still fades.
#include "engine/ui/widgets/CWidgetFader.h"

#include <gtest/gtest.h>

namespace {

float fadeFor(CWidgetFader fader, float dt, int steps)
{
    for (int i = 0; i < steps; ++i)
        fader.update(dt);
    return fader.value;
}

TEST(WidgetFader, AFadeTakesItsDurationAtAnyCallRate)
{
    struct Case {
        float dt;
        int steps;
        float expected;
    };
    // A half-second fade-in from 0 at 60 and at 30 calls a second.
    const Case cases[] = {
        {1.0f / 60.0f, 15, 0.5f}, {1.0f / 30.0f, 8, 0.5333333f}, {1.0f / 30.0f, 7, 0.4666667f},
        {1.0f / 60.0f, 30, 1.0f}, {1.0f / 30.0f, 15, 1.0f},     {1.0f / 60.0f, 90, 1.0f},
    };
    for (const Case& c : cases) {
        CWidgetFader fader;
        fader.fadeIn(0.5f);
        EXPECT_EQ(fader.value, 0.0f) << "starting a fade moves nothing yet";
        EXPECT_NEAR(fadeFor(fader, c.dt, c.steps), c.expected, 1e-5f) << c.dt << " x " << c.steps;
    }
    CWidgetFader out;
    out.value = 1.0f;
    out.fadeOut(0.25f);
    EXPECT_NEAR(fadeFor(out, 1.0f / 60.0f, 6), 0.6f, 1e-5f);
    EXPECT_NEAR(fadeFor(out, 1.0f / 30.0f, 3), 0.6f, 1e-5f);
    EXPECT_EQ(fadeFor(out, 1.0f / 30.0f, 60), 0.0f);
}

TEST(WidgetFader, ANonPositiveDurationJumpsAndLargeStepsClamp)
{
    CWidgetFader fader;
    fader.fadeIn(0.0f);
    EXPECT_EQ(fader.value, 1.0f);
    EXPECT_EQ(fader.rate, 0.0f);
    fader.fadeOut(-1.0f);
    EXPECT_EQ(fader.value, 0.0f);
    EXPECT_EQ(fader.rate, 0.0f);

    fader.fadeIn(0.1f);
    EXPECT_EQ(fader.update(1000.0f), 1.0f);
    EXPECT_GT(fader.rate, 0.0f) << "the rate stays once the bound is reached";
    fader.fadeOut(0.1f);
    EXPECT_EQ(fader.update(1000.0f), 0.0f);
    fader.clear();
    EXPECT_EQ(fader.value, 0.0f);
    EXPECT_EQ(fader.rate, 0.0f);
}

TEST(WidgetFader, FadingMeansTheValueIsNotWhereTheRateLeads)
{
    struct Case {
        float value, rate;
        bool fading;
    };
    const Case cases[] = {
        {1.0f, 0.0f, true},   // jumped in: counts as fading (target 0)
        {0.0f, 0.0f, false},  // cleared
        {1.0f, 2.0f, false},  // a finished fade-in
        {0.5f, 2.0f, true},   // on its way in
        {0.0f, -2.0f, false}, // a finished fade-out
        {0.5f, -2.0f, true},
    };
    for (const Case& c : cases) {
        CWidgetFader fader;
        fader.value = c.value;
        fader.rate = c.rate;
        EXPECT_EQ(fader.isFading(), c.fading) << c.value << " at " << c.rate;
    }
}

} // namespace
