// The bump: out to the peak and back in one duration each, held at the
// peak without auto-return, resumed or cancelled, and pushed along its axis
// in the amplitude's direction.
#include "engine/ui/widgets/CWidgetBump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Starts from zero so that what comes back is the offset itself. Fit for horizontal bumps only, as
// it also checks that y is left alone.
float pushedX(const CWidgetBump& bump)
{
    float x = 0.0f, y = 0.0f;
    bump.apply(x, y);
    EXPECT_EQ(y, 0.0f) << "a horizontal bump leaves y";
    return x;
}

TEST(WidgetBump, OutAndBackEachInTheDuration)
{
    // (true, true, -20, 0.25): 20 pixels left in 0.25 s and back in another 0.25 s.
    CWidgetBump bump;
    bump.start(true, true, -20.0f, 0.25f);
    // 20 pixels in 0.25 s is 80 a second, so each 0.125 s moves 10. The peak falls exactly on the
    // second update and the way back begins with the third.
    const float expected[] = {-10.0f, -20.0f, -10.0f, 0.0f};
    for (float x : expected) {
        bump.update(0.125f);
        EXPECT_FLOAT_EQ(pushedX(bump), x);
    }
    EXPECT_FALSE(bump.active) << "the bump ends at rest";
    EXPECT_EQ(bump.offset, 0.0f);
    bump.update(0.125f);
    EXPECT_EQ(pushedX(bump), 0.0f);

    CWidgetBump down;
    // 8 pixels in 0.5 s gives 4 after 0.25 s. Starting from y = 100 shows that apply adds to the
    // position passed in and does not replace it.
    down.start(false, true, 8.0f, 0.5f);
    down.update(0.25f);
    float x = 0.0f, y = 100.0f;
    down.apply(x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 104.0f) << "a positive vertical bump pushes down";
}

TEST(WidgetBump, WithoutAutoReturnItWaitsAtThePeak)
{
    struct Case {
        const char* name;
        void (*release)(CWidgetBump&);
    };
    // Both calls must have the same effect on a held bump, so the rows differ only in the function
    // called; lambdas without captures convert to the plain pointer.
    const Case cases[] = {{"resume", [](CWidgetBump& b) { b.resume(); }},
                          {"cancel", [](CWidgetBump& b) { b.cancel(); }}};
    for (const Case& c : cases) {
        CWidgetBump bump;
        bump.start(true, false, -20.0f, 0.25f);
        // The peak is reached on the second of ten updates; the other eight show that waiting does
        // not move it.
        for (int i = 0; i < 10; ++i)
            bump.update(0.125f);
        EXPECT_FLOAT_EQ(pushedX(bump), -20.0f) << c.name;
        EXPECT_TRUE(bump.held) << c.name;
        c.release(bump);
        bump.update(0.125f);
        EXPECT_FLOAT_EQ(pushedX(bump), -10.0f) << c.name;
        bump.update(0.125f);
        EXPECT_FALSE(bump.active) << c.name;
    }
}

TEST(WidgetBump, CancelTurnsBackOnlyOnTheWayOut)
{
    CWidgetBump out;
    out.start(true, true, 20.0f, 1.0f);
    out.update(0.25f);
    // Out 5 pixels after 0.25 s, then back at the same 20 a second: 5 - 2.5 = 2.5.
    out.cancel();
    out.update(0.125f);
    EXPECT_FLOAT_EQ(pushedX(out), 2.5f) << "back from the current offset";

    CWidgetBump back;
    back.start(true, true, 20.0f, 1.0f);
    back.update(1.0f);
    // Returning from 20, the bump is at 15 here. Were cancel to flip the direction again, the last
    // update would end at 20 and not at 10.
    back.update(0.25f);
    const float rate = back.rate;
    back.cancel();
    EXPECT_EQ(back.rate, rate) << "coming back already: nothing changes";
    back.update(0.25f);
    EXPECT_FLOAT_EQ(pushedX(back), 10.0f);
}

TEST(WidgetBump, ARestartGoesOnFromTheCurrentOffset)
{
    CWidgetBump bump;
    bump.start(true, true, 20.0f, 1.0f);
    bump.update(0.5f);
    // The second start keeps the offset of 10 and changes only where the bump heads and how fast,
    // so a restart causes no visible jump.
    bump.start(true, true, 40.0f, 1.0f);
    bump.update(0.25f);
    EXPECT_FLOAT_EQ(pushedX(bump), 20.0f) << "10 + 40 x 0.25";
}

TEST(WidgetBump, ANonPositiveDurationJumpsWithoutNaN)
{
    struct Case {
        float amplitude, duration;
        bool autoReturn;
    };
    // Amplitude 0 over duration 0 is the row where a plain division would give 0/0. The last row
    // has no auto-return and needs resume before it can come back.
    const Case cases[] = {{-20.0f, 0.0f, true}, {15.0f, -1.0f, true}, {0.0f, 0.0f, true}, {12.0f, 0.0f, false}};
    for (const Case& c : cases) {
        CWidgetBump bump;
        bump.start(true, c.autoReturn, c.amplitude, c.duration);
        bump.update(0.0f); // even a zero step
        EXPECT_FALSE(std::isnan(pushedX(bump))) << c.amplitude;
        // With amplitude 0 the peak and the resting place coincide, so there is no jump to check.
        if (c.amplitude != 0.0f)
            EXPECT_FLOAT_EQ(pushedX(bump), c.amplitude) << "at the peak at once";
        if (!c.autoReturn)
            bump.resume();
        bump.update(1.0f / 60.0f);
        EXPECT_EQ(pushedX(bump), 0.0f) << c.amplitude;
        EXPECT_FALSE(bump.active) << c.amplitude;
    }
}

} // namespace
