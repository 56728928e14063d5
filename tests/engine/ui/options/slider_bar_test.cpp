// The slider bar: the bar and its cropped fill, the arrows and their
// pushes, and its mouse answers (a drag that persists outside the row, the
// arrows' hit boxes).
#include "engine/ui/options/CSliderBar.h"
#include "tests/engine/ui/widget_fixture.h"

#include <gtest/gtest.h>

namespace {

// The fixture's bar has its textures loaded and its arrows hidden. Tests draw it at (100, 50) and
// read the quads from aide().draws(); the mouse tests also rely on that draw for the bar's
// position.
class SliderBar : public uitest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        engine->loadedTexture("bg", 200, 21);
        engine->loadedTexture("fill", 200, 21);
        engine->loadedTexture("fillHi", 200, 21);
        engine->loadedTexture("fillAlt", 200, 21);
        engine->loadedTexture("arrow", 16, 16);
        // loadTextures takes the Lua state, so it has to be open before the bar loads anything.
        openLua();
        bar.init(&aide());
        // The load runs as a protected Lua call, so an error raised inside it comes back as text
        // and fails the check; an empty string means it succeeded.
        EXPECT_EQ(tvtest::runProtected(L,
                                       [&] {
                                           bar.loadTextures(L, services(), "bg", "fill", "fillHi", "fillAlt",
                                                            "arrow", "test");
                                       }),
                  "");
    }
    void TearDown() override
    {
        // The textures were obtained through the base fixture's Lua state and services, so they
        // are given back before those are torn down.
        bar.releaseTextures();
        WidgetTest::TearDown();
    }
    CSliderBar bar;
};

TEST_F(SliderBar, TheFillIsCroppedNotSqueezed)
{
    bar.setFill(0.25f);
    bar.draw(100, 50, 0.5f, 0.0f, false, false);
    ASSERT_EQ(aide().draws().size(), 2u) << "no arrows unless shown";
    const CUIQuad& back = aide().draws()[0].quad;
    EXPECT_EQ(aide().draws()[0].texture, "bg");
    EXPECT_EQ(back.x, 110.0f);
    EXPECT_EQ(back.y, 54.0f);
    EXPECT_EQ(back.w, 200.0f);
    EXPECT_EQ(back.h, 21.0f);
    EXPECT_EQ(back.alpha, 0.5f);
    const CUIQuad& fill = aide().draws()[1].quad;
    EXPECT_EQ(aide().draws()[1].texture, "fill");
    EXPECT_EQ(fill.x, 110.0f);
    // A quarter of the 200 pixel texture is shown at its own scale: 200 * 0.25 = 50 wide, with u
    // running from 0 to 0.25. A squeezed fill would keep u at 1 and shrink the picture.
    EXPECT_EQ(fill.w, 50.0f);
    EXPECT_EQ(fill.uvRect[0], 0.0f);
    EXPECT_EQ(fill.uvRect[1], 0.0f);
    EXPECT_EQ(fill.uvRect[2], 0.25f);
    EXPECT_EQ(fill.uvRect[3], 1.0f);

    // The highlighted fill wins over the alternative one.
    const struct {
        bool highlighted, alternative;
        const char* texture;
    } cases[] = {{true, true, "fillHi"}, {false, true, "fillAlt"}, {true, false, "fillHi"}};
    for (const auto& c : cases) {
        aide().clear();
        bar.draw(100, 50, 1.0f, 0.0f, c.highlighted, c.alternative);
        ASSERT_EQ(aide().draws().size(), 2u);
        EXPECT_EQ(aide().draws()[1].texture, c.texture);
        EXPECT_EQ(aide().draws()[0].quad.uvRect[2], 1.0f) << "the background shows whole after a cropped fill";
    }
}

TEST_F(SliderBar, ArrowsSitEachSideInBlackAndPushBack)
{
    bar.showArrows = true;
    bar.draw(100, 50, 1.0f, 0.0f, false, false);
    ASSERT_EQ(aide().draws().size(), 4u);
    // With arrows shown they are drawn first, so the background and fill move to indices 2 and 3.
    const CUIQuad& left = aide().draws()[0].quad;
    const CUIQuad& right = aide().draws()[1].quad;
    EXPECT_EQ(left.x, 96.0f);
    EXPECT_EQ(left.rotation, 180.0f);
    EXPECT_EQ(right.x, 248.0f);
    EXPECT_EQ(right.rotation, 0.0f);
    // Black comes from zeroing the tint, with an alpha of 0.8 in its fourth component.
    EXPECT_EQ(right.white[0], 0.0f);
    EXPECT_EQ(right.white[3], 0.8f);
    // From the left arrow's outer edge to the right one's: 248 + 16 - 96.
    EXPECT_EQ(bar.arrowsWidth(), 168.0f);

    // A push of 2 over 0.1 s; a second push while out goes on from there.
    bar.bumpRight();
    aide().clear();
    bar.draw(100, 50, 1.0f, 0.05f, false, false);
    // Half of the 0.1 s has passed, so the arrow is 1 of its 2 pixels out.
    EXPECT_FLOAT_EQ(aide().draws()[1].quad.x, 249.0f);
    bar.bumpRight();
    EXPECT_FLOAT_EQ(bar.rightBump.offset, 1.0f) << "the push does not restart from 0";
    bar.bumpLeft();
    aide().clear();
    bar.draw(100, 50, 1.0f, 0.05f, false, false);
    // The left arrow moves away from the bar as well: 96 - 1.
    EXPECT_FLOAT_EQ(aide().draws()[0].quad.x, 95.0f);
}

// Bar drawn at (100, 50): row y 54..75, bar x 110..244, arrows 96..112 and 248..264.
TEST_F(SliderBar, DragReportsAFractionAndPersistsOutsideTheRow)
{
    // getMouseStatus takes no position for the bar, so it works from the last draw; without this
    // call the coordinates below would mean nothing.
    bar.draw(100, 50, 1.0f, 0.0f, false, false);
    // The steps run in order on one bar, each starting from the drag state the previous one left.
    // While dragging, value is (x - 110) / 134 held to 0..1, so x 200 gives 90 / 134, about 0.67,
    // and x 1000 gives 1. Without a drag it is -1. The last step has the same point as the fifth
    // but starts no drag, because the release in between ended the old one.
    const struct {
        float x, y;
        bool drag;
        bool dragging;
        float value;
    } steps[] = {
        {20, 60, true, false, -1.0f},                  // not on the bar: no drag starts
        {110 + 134.0f / 3.0f, 60, true, true, 1.0f / 3.0f}, // starts at the left third
        {0, 60, true, true, 0.0f},                     // far left
        {1000, 60, true, true, 1.0f},                  // far right
        {200, 500, true, true, 90.0f / 134.0f},        // outside the row, still dragging
        {200, 60, false, false, -1.0f},                // ends at the first call without drag
        {200, 500, true, false, -1.0f},                // a new drag must start in the row
    };
    for (const auto& s : steps) {
        const CSliderBar::MouseStatus status = bar.getMouseStatus(true, s.x, s.y, s.drag, false);
        EXPECT_EQ(status.dragging, s.dragging) << s.x << "," << s.y;
        EXPECT_NEAR(status.value, s.value, 1e-6f) << s.x << "," << s.y;
        // The flag is passed in as true each time and comes back false for a drag query even when
        // no drag starts, as in the first and last steps.
        EXPECT_EQ(status.first, !s.drag) << "a drag query clears the first flag";
        // The drag is remembered on the bar itself between calls, which is what lets it go on
        // outside the row.
        EXPECT_EQ(bar.dragging, s.dragging);
    }
}

TEST_F(SliderBar, ArrowHitBoxes)
{
    bar.draw(100, 50, 1.0f, 0.0f, false, false);
    // The hit boxes are the arrows' own 16 pixels with no margin, edges included: 112 hits and
    // 112.5 does not, 264 hits and 264.5 does not. The row's limits, y 54 and 75, also count. The
    // flag passed in must be false for a hit to be reported, and a point outside the row turns it
    // back on.
    const struct {
        bool first;
        float x, y;
        bool wantFirst, left, right;
    } cases[] = {
        {false, 96, 54, false, true, false},  {false, 112, 75, false, true, false},
        {false, 112.5f, 60, false, false, false}, {false, 248, 60, false, false, true},
        {false, 264, 60, false, false, true}, {false, 264.5f, 60, false, false, false},
        {false, 100, 53.5f, true, false, false}, // outside the row: first set, no hits
        {true, 100, 60, true, false, false},     // with the first flag: no hits
    };
    for (const auto& c : cases) {
        const CSliderBar::MouseStatus status = bar.getMouseStatus(c.first, c.x, c.y, false, true);
        EXPECT_EQ(status.first, c.wantFirst) << c.x << "," << c.y;
        EXPECT_EQ(status.leftHit, c.left) << c.x << "," << c.y;
        EXPECT_EQ(status.rightHit, c.right) << c.x << "," << c.y;
        EXPECT_FALSE(status.dragging);
    }
}

TEST_F(SliderBar, ArrowsWaitForTheirTexture)
{
    // A separate bar is needed because the fixture's own one already has a loaded arrow.
    CSliderBar pending;
    pending.init(&aide());
    engine->heldTexture("arrowHeld");
    EXPECT_EQ(tvtest::runProtected(L,
                                   [&] {
                                       pending.loadTextures(L, services(), "bg", "fill", "fillHi", "fillAlt",
                                                            "arrowHeld", "test");
                                   }),
              "");
    // Asking for the arrows makes their absence below depend on the unloaded texture, not on the
    // default of hiding them.
    pending.showArrows = true;
    EXPECT_FALSE(pending.isLoaded());
    pending.draw(0, 0, 1.0f, 0.0f, false, false);
    ASSERT_EQ(aide().draws().size(), 2u) << "the bar without its arrows";
    EXPECT_EQ(aide().draws()[0].texture, "bg");
    // TearDown releases only the fixture's bar, so this one gives back its textures here.
    pending.releaseTextures();
}

} // namespace
