// The direction diagram as drawn: the eight arrows and labels laid out from
// the circle's height, the labels' alignments, flipped arrow images, and
// what shows before the circle is loaded.
#include "game/ui/gauges/CDirectionInfoWidget.h"
#include "tests/game/ui/gauges/gauge_fixture.h"

#include <gtest/gtest.h>

namespace {

using gaugetest::expectRect;
using gaugetest::expectUv;

// diagram() loads three arrow images, from which the widget makes all eight directions. No side
// arrow is loaded and no direction is shown, so each test turns on what it needs.
class DirectionInfo : public gaugetest::GaugeTest<CDirectionInfoWidget> {
protected:
    CDirectionInfoWidget& diagram()
    {
        CDirectionInfoWidget& d = placed(400, 300, "directions");
        d.loadUpArrow(10, 10, 0.0f, 0.0f, 0.25f, 0.25f);
        d.loadRightArrow(10, 10, 0.25f, 0.0f, 0.5f, 0.25f);
        d.loadUpRightArrow(10, 10, 0.5f, 0.0f, 0.75f, 0.25f);
        d.loadLetter(30, 30, 0.0f, 0.5f, 0.25f, 0.75f);
        d.loadCircle(100, 100, 0.5f, 0.5f, 1.0f, 1.0f);
        d.font.reset(fonts->test10);
        // An alpha of 0.5 keeps the text colour's own alpha distinguishable from the fader's,
        // which is 1 after placed().
        d.textColour = vec4(1.0f, 0.5f, 0.25f, 0.5f);
        return d;
    }
};

// The directions run clockwise from up, and the tables below rely on that order.
TEST_F(DirectionInfo, LabelsSitRoundTheCircleByTheirAlignment)
{
    CDirectionInfoWidget& d = diagram();
    for (int32_t dir = 0; dir < DIR_Count; ++dir)
        d.showDirection(dir, true, paString::fromCString("ab"));
    draw(d);
    // "ab" at scale 0.9 of test10: 18 wide, 18 high. R = 80, D = R cos 45.
    const float D = 80.0f * 0.70710677f;
    struct Expected {
        float x, y;
    };
    // The label radius is 0.8 of the circle's height. Labels on the right start 1 pixel beyond
    // their point, those on the left end on theirs (400 - 80 - 18 = 302), and up and down are
    // centred and pushed out by half their height, 9.
    const Expected labels[DIR_Count] = {
        {391, 300 - 80 - 9},  {400 + D + 1, 300 - D}, {481, 300},      {400 + D + 1, 300 + D},
        {391, 300 + 80 + 9},  {400 - D - 18, 300 + D}, {302, 300},     {400 - D - 18, 300 - D},
    };
    const std::vector<cardtest::RecordedText> t = texts();
    ASSERT_EQ(t.size(), size_t(DIR_Count));
    for (int32_t dir = 0; dir < DIR_Count; ++dir) {
        EXPECT_NEAR(t[size_t(dir)].x, labels[dir].x, 1e-3f) << dir;
        EXPECT_NEAR(t[size_t(dir)].y, labels[dir].y, 1e-3f) << dir;
        EXPECT_FLOAT_EQ(t[size_t(dir)].scale, 0.9f);
        EXPECT_FALSE(t[size_t(dir)].shadow);
        EXPECT_EQ(t[size_t(dir)].font, fonts->test10);
        EXPECT_FLOAT_EQ(t[size_t(dir)].colour.w, 0.5f) << "the colour's alpha times the fader's";
    }
    // The letter and the circle come first, then one arrow per direction, so the arrow for dir is
    // quad 2 + dir.
    ASSERT_EQ(quads().size(), size_t(2 + DIR_Count));
    expectRect(quads()[0].quad, 385, 285, 30, 30); // the letter under the circle
    expectRect(quads()[1].quad, 350, 250, 100, 100);
    // Arrow centres sit at 0.7 of the label radius: 0.7 * 80 = 56, which puts the up arrow at y
    // 244.
    const Expected arrows[DIR_Count] = {
        {400, 244}, {400 + 0.7f * D, 300 - 0.7f * D}, {456, 300}, {400 + 0.7f * D, 300 + 0.7f * D},
        {400, 356}, {400 - 0.7f * D, 300 + 0.7f * D}, {344, 300}, {400 - 0.7f * D, 300 - 0.7f * D},
    };
    for (int32_t dir = 0; dir < DIR_Count; ++dir) {
        const CUIQuad& q = quads()[size_t(2 + dir)].quad;
        // The arrows are 10 x 10, so adding 5 turns a corner into a centre.
        EXPECT_NEAR(q.x + 5, arrows[dir].x, 1e-3f) << dir;
        EXPECT_NEAR(q.y + 5, arrows[dir].y, 1e-3f) << dir;
    }
}

// A flip starts at the far edge with a negative extent. Down is the up image with v from 0.25 back
// to 0, and down-left is the up-right image flipped both ways. Nothing is drawn here, since
// loading already fills the quads.
TEST_F(DirectionInfo, OppositeArrowsAreTheImageFlipped)
{
    CDirectionInfoWidget& d = diagram();
    struct Case {
        int32_t dir;
        float u, v, du, dv;
    };
    const Case cases[] = {
        {DIR_UP, 0.0f, 0.0f, 0.25f, 0.25f},         {DIR_DOWN, 0.0f, 0.25f, 0.25f, -0.25f},
        {DIR_RIGHT, 0.25f, 0.0f, 0.25f, 0.25f},     {DIR_LEFT, 0.5f, 0.0f, -0.25f, 0.25f},
        {DIR_UPRIGHT, 0.5f, 0.0f, 0.25f, 0.25f},    {DIR_DOWNRIGHT, 0.5f, 0.25f, 0.25f, -0.25f},
        {DIR_DOWNLEFT, 0.75f, 0.25f, -0.25f, -0.25f}, {DIR_UPLEFT, 0.75f, 0.0f, -0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        expectUv(d.direction(c.dir).arrowQuad, c.u, c.v, c.du, c.dv);
    }
}

TEST_F(DirectionInfo, TheSideArrowAndEmptyLabels)
{
    CDirectionInfoWidget& d = diagram();
    d.loadArrow(true, 20, 12, 0.0f, 0.75f, 0.25f, 1.0f);
    // An empty string still shows the direction, so the arrow is drawn without any text.
    d.showDirection(DIR_RIGHT, true, paString());
    draw(d);
    EXPECT_EQ(quads().size(), 3u) << "letter, circle, the right arrow; no side arrow while showArrow is off";
    EXPECT_TRUE(texts().empty()) << "an empty label draws only its arrow";
    d.showArrow = true;
    draw(d);
    ASSERT_EQ(quads().size(), 4u);
    // The side arrow is drawn after the circle and before the direction arrows. With true its
    // right edge touches the centre: 400 - 20 = 380.
    expectRect(quads()[2].quad, 380, 294, 20, 12); // left of the centre
    expectUv(quads()[2].quad, 0.0f, 0.75f, 0.25f, 0.25f);
    d.loadArrow(false, 20, 12, 0.0f, 0.75f, 0.25f, 1.0f);
    draw(d);
    // With false it starts at the centre instead and the image is mirrored, so u runs from 0.25
    // back to 0.
    expectRect(quads()[2].quad, 400, 294, 20, 12);
    expectUv(quads()[2].quad, 0.25f, 0.75f, -0.25f, 0.25f);
    d.showDirection(DIR_RIGHT, false, paString::fromCString("x"));
    draw(d);
    // Hiding the direction removes both its arrow and its label, leaving the letter, the circle
    // and the side arrow.
    EXPECT_EQ(quads().size(), 3u);
    EXPECT_TRUE(texts().empty());
}

// Without a circle the height is 0 and so is the radius, and even the left label is centred: 400 -
// 18 / 2 = 391. The vertical shift of 9 is all that separates the two labels.
TEST_F(DirectionInfo, BeforeTheCircleEverythingPilesOnTheCentre)
{
    CDirectionInfoWidget& d = placed(400, 300, "directions");
    d.font.reset(fonts->test10);
    d.showDirection(DIR_UP, true, paString::fromCString("ab"));
    d.showDirection(DIR_LEFT, true, paString::fromCString("ab"));
    draw(d);
    const std::vector<cardtest::RecordedText> t = texts();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0].y, 291, 1e-3f) << "up: raised half its height";
    EXPECT_NEAR(t[1].y, 309, 1e-3f) << "any other centred label: lowered";
    EXPECT_NEAR(t[0].x, 391, 1e-3f);
    EXPECT_NEAR(t[1].x, 391, 1e-3f);
}

// The circle is 10 wide and 100 high, so the label's expected distance of 80 proves that the
// radius comes from the height.
TEST_F(DirectionInfo, ScriptsShowDirectionsByTheEnum)
{
    loaded("hud/directions", 64, 64)->unload();
    openLua();
    EXPECT_EQ(run(R"(
        local d = native.CDirectionInfoWidget(aide)
        assert(native.EDirectionInfoDir.Count == 8)
        d:loadAtlas(engine, "hud/directions")
        d:loadCircle(10, 100, 0, 0, 1, 1)
        d:showDirection(native.EDirectionInfoDir.DIR_LEFT, true, "Run")
        d:showDirection(native.EDirectionInfoDir.DIR_UP, true, nil)
        d.font = test10
        d.textColour = native.vec4(1, 1, 1, 1)
        d.showArrow = false
        assert(not pcall(d.showDirection, d, 9, true, "x"), "no such direction")
        d.x = 400
        d.y = 300
        d:fadeIn(0)
        d:update(engine, 0)
        d:dispose()
    )"), "");
    const std::vector<cardtest::RecordedText> t = texts();
    ASSERT_EQ(t.size(), 1u) << "nil is no label";
    EXPECT_EQ(t[0].text, "Run");
    // Three characters of 9 pixels make the label 27 wide, and it ends at 400 - 80 = 320.
    EXPECT_NEAR(t[0].x, 400 - 80 - 27, 1e-3f);
}

} // namespace
