// The bowling line and the dial as drawn: the bar between its caps' centres
// and the ball's red tint at the ends; the dial's notches every 0.025 inside
// the zone, the needle's angles and the text plate's fixed size.
#include "game/ui/gauges/CBowlingLineWidget.h"
#include "game/ui/gauges/CDialWidget.h"
#include "tests/game/ui/gauges/gauge_fixture.h"

#include <gtest/gtest.h>

namespace {

using gaugetest::expectRect;
using gaugetest::expectUv;
using tvtest::ui::AideOp;
using tvtest::ui::ShaderKind;

// Each test gets its own widget from the fixture. line() gives the three pieces different sizes
// and atlas corners, so a swapped piece or a wrong offset shows up in the expected numbers.
class BowlingLine : public gaugetest::GaugeTest<CBowlingLineWidget> {
protected:
    CBowlingLineWidget& line()
    {
        // The position is the line's centre: with x 640 and width 200 the line's ends lie at 540
        // and 740.
        CBowlingLineWidget& l = placed(640, 100, "bowlingLine");
        l.setWidth(200);
        l.loadLine(10, 8, 0.0f, 0.0f, 0.5f, 0.25f);
        l.loadLineEnd(12, 16, 0.5f, 0.0f, 0.75f, 0.5f);
        l.loadBall(20, 20, 0.75f, 0.5f, 1.0f, 1.0f);
        return l;
    }
};

// The expected draw order is bar, right cap, left cap, ball. The other tests here depend on it
// when they take quad 3 as the ball.
TEST_F(BowlingLine, TheBarRunsBetweenTheCapsCentresAndTheBallOverIt)
{
    draw(line(), 0.1f);
    ASSERT_EQ(quads().size(), 4u);
    for (const cardtest::RecordedDraw& d : quads()) {
        EXPECT_EQ(d.op, AideOp::Image);
        EXPECT_EQ(d.shader, ShaderKind::Cell);
        EXPECT_EQ(d.texture, "bowlingLine");
        EXPECT_EQ(d.quad.alpha, 1.0f);
    }
    // Each cap is 12 wide and centred on an end, so the bar starts at 540 + 6 = 546 and is 200 -
    // 12 = 188 wide. Its height of 8 is centred on y 100, which puts its top at 96.
    expectRect(quads()[0].quad, 546, 96, 188, 8); // from one cap's centre to the other's
    // The loaders take two corners, while the quad keeps a corner and an extent. For the cap, u
    // from 0.5 to 0.75 therefore becomes 0.5 with an extent of 0.25.
    expectUv(quads()[0].quad, 0.0f, 0.0f, 0.5f, 0.25f);
    expectRect(quads()[1].quad, 734, 92, 12, 16); // right cap on x + 100
    expectUv(quads()[1].quad, 0.5f, 0.0f, 0.25f, 0.5f);
    expectRect(quads()[2].quad, 534, 92, 12, 16); // left cap mirrored
    // Mirroring starts at the image's right edge and runs backwards, so u is 0.75 with an extent
    // of -0.25 and one image serves both caps.
    expectUv(quads()[2].quad, 0.75f, 0.0f, -0.25f, 0.5f);
    expectRect(quads()[3].quad, 630, 90, 20, 20);
}

// The ball's centre is x + pos * width / 2, and past 0.85 green and blue follow 1 - (|pos| - 0.85)
// / 0.15. At 0.925 that gives 732.5 and 0.5; at 1.3 it gives 770 and -2, because neither the place
// nor the tint is clamped.
TEST_F(BowlingLine, TheBallTintsRedOnlyPastEightyFivePercent)
{
    struct Case {
        float pos, centreX, greenBlue;
    };
    const Case cases[] = {
        {0.0f, 640.0f, 1.0f},  {0.85f, 725.0f, 1.0f}, {0.82f, 722.0f, 1.0f}, {-0.85f, 555.0f, 1.0f}, {0.925f, 732.5f, 0.5f},
        {1.0f, 740.0f, 0.0f},  {-1.0f, 540.0f, 0.0f}, {1.3f, 770.0f, -2.0f}, // leaves the bar, not clamped
    };
    CBowlingLineWidget& l = line();
    for (const Case& c : cases) {
        l.setBallPos(c.pos);
        draw(l);
        ASSERT_EQ(quads().size(), 4u);
        const CUIQuad& ball = quads()[3].quad;
        EXPECT_NEAR(ball.x + ball.w / 2, c.centreX, 1e-3f) << c.pos;
        EXPECT_EQ(ball.white[0], 1.0f) << c.pos;
        EXPECT_NEAR(ball.white[1], c.greenBlue, 1e-5f) << c.pos;
        EXPECT_NEAR(ball.white[2], c.greenBlue, 1e-5f) << c.pos;
        EXPECT_EQ(ball.white[3], 1.0f) << c.pos;
    }
}

// This starts from gauge(), not line(), so the position, width and piece sizes are still the
// widget's defaults.
TEST_F(BowlingLine, NothingMovesUntilTheAtlasLoadsAndUnloadedPiecesAreWholeAtlasDots)
{
    CBowlingLineWidget& l = gauge();
    // The held texture stays unloaded, which lets the test draw while the atlas is still pending.
    engine->heldTexture("pendingLine");
    l.setAtlas(engine->textures().load("pendingLine"));
    l.fadeIn(0.5f);
    draw(l, 0.25f);
    EXPECT_TRUE(quads().empty());
    EXPECT_EQ(l.getFaderProgress(), 0.0f) << "the fader waits for the atlas";
    l.setAtlas(loaded("lineNow", 64, 64));
    // The quarter second drawn before the atlas loaded was not counted, so this one alone brings
    // the 0.5 second fade to 0.5.
    draw(l, 0.25f);
    ASSERT_EQ(quads().size(), 4u);
    EXPECT_EQ(l.getFaderProgress(), 0.5f);
    // A piece that was never loaded is 1 x 1, so the bar starts at -64 + 0.5 = -63.5 and is 128 -
    // 1 = 127 wide.
    expectRect(quads()[0].quad, -63.5f, -0.5f, 127, 1); // default width 128 less a 1-pixel cap
    for (const cardtest::RecordedDraw& d : quads())
        EXPECT_EQ(d.quad.h, 1.0f);
    expectUv(quads()[3].quad, 0, 0, 1, 1);
    // With a negative auto-fade time, disabling cuts the drawing at once and leaves the fader
    // where it stood, so the progress is still 0.5 afterwards.
    l.setAutoFadeOnEnabledToggle(-1.0f);
    l.setEnabled(false);
    draw(l, 0.25f);
    EXPECT_TRUE(quads().empty()) << "disabled without a fade: nothing at all";
    EXPECT_EQ(l.getFaderProgress(), 0.5f);
}

TEST_F(BowlingLine, ScriptsLoadItsAtlasAndGiveItBack)
{
    loaded("hud/bowlingLine", 64, 64)->unload();
    openLua();
    EXPECT_EQ(run(R"(
        line = native.CBowlingLineWidget(aide)
        assert(not line:isLoaded())
        line:loadAtlas(engine, "hud/bowlingLine")
        line:loadLineEnd(10, 10, 0, 0, 1, 1)
        line:setWidth(100)
        line:setBallPos(-1)
        line.x = 200
        line.y = 50
        line:fadeIn(0)
        line:update(engine, 0)
        assert(line:isLoaded())
        line:dispose()
        assert(not line:isLoaded(), "dispose gave the atlas back")
    )"), "");
    // The four quads were recorded by the script's update, and disposing of the widget afterwards
    // does not remove them.
    ASSERT_EQ(quads().size(), 4u);
    EXPECT_FLOAT_EQ(quads()[3].quad.x, 149.5f); // a 1-pixel ball centred on 200 - 50
    EXPECT_NEAR(quads()[3].quad.white[1], 0.0f, 1e-5f);
}

// The sizes and corners differ from piece to piece, so each quad in the tests can be told apart by
// its rectangle or its texture coordinates.
class Dial : public gaugetest::GaugeTest<CDialWidget> {
protected:
    CDialWidget& dial()
    {
        CDialWidget& d = placed(400, 300, "dial");
        d.loadBackground(100, 60, 0.0f, 0.0f, 0.5f, 0.5f);
        d.loadTextBackground(50, 30, 0.5f, 0.5f, 1.0f, 0.75f);
        d.loadNeedle(8, 40, 0.5f, 0.75f, 0.625f, 1.0f);
        d.loadTargetNeedle(5, 10, 0.1f, 0.2f, 0.3f, 0.4f);
        d.loadTargetNotch(2, 20, 0.9f, 0.75f, 1.0f, 1.0f);
        return d;
    }
};

TEST_F(Dial, NotchesSitEveryStepStrictlyInsideTheZone)
{
    struct Case {
        float start, end;
        int visible;
        float firstAngle;
    };
    const Case cases[] = {
        {0.0f, 0.1f, 3, 0.025f},    // the fourth would be at 0.1, not below the end
        {0.0f, 0.025f, 0, 0.0f},    // end <= start + 0.025: none
        {0.0f, 0.026f, 1, 0.025f},  {1.0f, 1.06f, 2, 1.025f},
        {0.0f, 2.0f, 32, 0.025f},   // wider than 0.8: only the 32 there are
        {0.5f, 0.2f, 0, 0.0f},      // an inverted zone
    };
    // One dial goes through all the cases, so the inverted zone, coming right after the one that
    // shows all 32 notches, also proves that old notches are hidden again.
    CDialWidget& d = dial();
    for (const Case& c : cases) {
        d.setTargetZone(c.start, c.end);
        int visible = 0;
        for (int i = 0; i < CDialWidget::kNotches; ++i)
            if (d.notch(i).visible) {
                EXPECT_EQ(i, visible) << "visible notches come first";
                ++visible;
            }
        EXPECT_EQ(visible, c.visible) << c.start << ".." << c.end;
        if (c.visible > 0) {
            EXPECT_FLOAT_EQ(d.notch(0).angle, c.firstAngle);
            EXPECT_NEAR(d.notch(c.visible - 1).angle, c.start + 0.025f * float(c.visible), 1e-5f);
        }
    }
    d.setTargetZone(0.0f, 0.1f);
    EXPECT_FLOAT_EQ(d.notch(1).angle, 0.05f);
    EXPECT_FLOAT_EQ(d.notch(2).angle, 0.075f);
}

// The needle's rotation is 90 + 180 * value degrees, so -0.5 gives 0 and 1 gives 270.
TEST_F(Dial, TheNeedleTurnsHalfATurnPerUnitAndThePlateKeepsItsSize)
{
    struct Case {
        float value, degrees;
    };
    const Case cases[] = {{0.0f, 90.0f}, {0.5f, 180.0f}, {-0.5f, 0.0f}, {1.0f, 270.0f}};
    CDialWidget& d = dial();
    for (const Case& c : cases) {
        d.setNeedle(c.value);
        draw(d);
        ASSERT_EQ(quads().size(), 4u) << "face, mirror, plate, needle: the zone is hidden";
        // The background image is one half of the face. It is drawn left of x 400 and again,
        // mirrored, to the right.
        expectRect(quads()[0].quad, 300, 270, 100, 60);
        expectRect(quads()[1].quad, 400, 270, 100, 60);
        expectUv(quads()[1].quad, 0.5f, 0.0f, -0.5f, 0.5f);
        // The plate was loaded as 50 x 30 but is drawn as 91 x 17.
        expectRect(quads()[2].quad, 355, 301, 91, 17);
        const CUIQuad& needle = quads()[3].quad;
        expectRect(needle, 396, 270, 8, 80); // twice as tall, from the face's top
        expectUv(needle, 0.5f, 0.25f, 0.125f, 0.25f);
        EXPECT_FLOAT_EQ(needle.rotation, c.degrees) << c.value;
    }
}

// The nine quads are two face halves, three notches, two target needles, the plate and the needle.
TEST_F(Dial, AShownZoneDrawsItsNotchesThenBothTargetNeedles)
{
    CDialWidget& d = dial();
    d.setTargetZone(0.0f, 0.1f);
    d.showTargetZone();
    draw(d);
    ASSERT_EQ(quads().size(), 9u);
    // Notches turn like the needle: 90 + 180 * 0.025 = 94.5, then 4.5 degrees more for each step.
    const float notchDegrees[] = {94.5f, 99.0f, 103.5f};
    for (int i = 2; i < 5; ++i) {
        expectRect(quads()[size_t(i)].quad, 399, 270, 2, 40);
        EXPECT_NEAR(quads()[size_t(i)].quad.rotation, notchDegrees[i - 2], 1e-3f);
    }
    const CUIQuad& start = quads()[5].quad;
    // The target needle was loaded 5 wide and is drawn 10 wide, centred on the face's bottom edge
    // at 270 + 60 = 330.
    expectRect(start, 395, 325, 10, 10);
    expectUv(start, 0.2f, 0.2f, 0.4f, 0.2f);
    EXPECT_EQ(start.rotation, 0.0f);
    const CUIQuad& end = quads()[6].quad;
    expectUv(end, 0.2f, 0.4f, 0.4f, -0.2f); // flipped vertically
    // Target needles turn by 180 * value without the needle's 90 degree offset, so the end at 0.1
    // gives 18.
    EXPECT_NEAR(end.rotation, 18.0f, 1e-4f);
    expectRect(quads()[7].quad, 355, 301, 91, 17);
    // Changing the zone does not hide it. At 0.01 it is too narrow for a notch, which leaves 9 - 3
    // = 6 quads.
    d.setTargetZone(0.0f, 0.01f);
    draw(d);
    EXPECT_EQ(quads().size(), 6u) << "no notch, but both target needles";
    d.hideTargetZone();
    draw(d);
    EXPECT_EQ(quads().size(), 4u);
}

TEST_F(Dial, ScriptsDriveIt)
{
    loaded("hud/dial", 64, 64)->unload();
    openLua();
    EXPECT_EQ(run(R"(
        local d = native.CDialWidget(aide)
        d:loadAtlas(engine, "hud/dial")
        d:loadNeedle(4, 10, 0, 0.5, 1, 1)
        d:setNeedle(0.25)
        d:setTargetZone(0, 0.05)
        d:showTargetZone()
        d:fadeIn(0)
        d:update(engine, 0)
        d:dispose()
        assert(not d:isLoaded())
    )"), "");
    // A zone from 0 to 0.05 holds one notch, at 0.025, so the count is 2 + 1 + 2 + 1 + 1 = 7. The
    // needle is drawn last, at 90 + 180 * 0.25 = 135 degrees.
    ASSERT_EQ(quads().size(), 7u);
    EXPECT_FLOAT_EQ(quads().back().quad.rotation, 135.0f);
}

} // namespace
