// The texture widget: its quad (size from the texture unless set, the part
// of the texture, colour, rotation), the draw its flags choose, and its
// animations: the per-update pulse, the spin, the frame strip and the two
// repeating ramps, none of which moves at a fader of exactly 0.
#include "engine/ui/image/CTextureWidget.h"
#include "tests/engine/ui/widget_fixture.h"

#include <gtest/gtest.h>

namespace {

using tvtest::ui::AideOp;

// Tests run against a widget at (100, 50) whose fader is already at 1, with the texture left for
// each test to supply. Most of them set up an animation or a flag, step time through drawn(), and
// compare the one quad each update recorded. Animation state builds up from update to update, so
// the order and the length of the steps decide the expected numbers. Where a test needs a fresh
// state for each case, or a widget still at a fader of 0, it makes a local widget and disposes of
// it itself.
class TextureWidget : public uitest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        widget = std::make_unique<CTextureWidget>(&aide());
        widget->setX(100);
        widget->setY(50);
        // A new widget has its fader at 0 and would draw nothing; a fade of no length brings it to
        // 1 at once.
        widget->fadeIn(0);
    }
    void TearDown() override
    {
        widget->dispose();
        widget.reset();
        WidgetTest::TearDown();
    }
    void useTexture()
    {
        engine->loadedTexture("img", 64, 32);
        // The reference that load returned passes to the widget, so the test does not unload it.
        widget->adoptTexture(engine->textures().load("img"));
    }
    // One update; the quad drawn, failing the test when nothing was.
    CUIQuad drawn(float dt)
    {
        aide().clear();
        widget->update(services(), dt);
        EXPECT_EQ(aide().draws().size(), 1u);
        // A failed EXPECT lets the test go on, so an empty record must give a plain quad here:
        // back() on an empty vector is undefined.
        return aide().draws().empty() ? CUIQuad{} : aide().draws().back().quad;
    }
    std::unique_ptr<CTextureWidget> widget;
};

TEST_F(TextureWidget, DrawsAtTheTexturesSizeUnlessSizedWithItsPartColourAndRotation)
{
    useTexture();
    // The widget takes the two corners of the part, the quad holds a corner and a size: u from
    // 0.25 to 0.5 becomes 0.25 with a width of 0.25.
    widget->setUvs(0.25f, 0, 0.5f, 1);
    widget->setColour(vec4(1, 0.5f, 0, 0.75f));
    widget->setRotation(30);
    CUIQuad q = drawn(0.1f);
    EXPECT_EQ(aide().draws()[0].op, AideOp::Image);
    EXPECT_EQ(aide().draws()[0].texture, "img");
    EXPECT_EQ(aide().draws()[0].shader, tvtest::ui::ShaderKind::Cell);
    EXPECT_EQ(q.x, 100.0f);
    EXPECT_EQ(q.y, 50.0f);
    EXPECT_EQ(q.w, 64.0f);
    EXPECT_EQ(q.h, 32.0f);
    EXPECT_EQ(q.uvRect[0], 0.25f);
    EXPECT_EQ(q.uvRect[1], 0.0f);
    EXPECT_EQ(q.uvRect[2], 0.25f);
    EXPECT_EQ(q.uvRect[3], 1.0f);
    EXPECT_EQ(q.white[1], 0.5f);
    EXPECT_EQ(q.white[3], 0.75f);
    EXPECT_EQ(q.rotation, 30.0f);
    EXPECT_EQ(q.alpha, 1.0f);
    EXPECT_EQ(widget->getW(), -1.0f) << "as set, though drawn at the texture's width";
    EXPECT_EQ(widget->getH(), -1.0f);
    // Each side falls back to the texture on its own, so setting the width leaves the height at
    // the texture's 32.
    widget->setW(200);
    q = drawn(0.1f);
    EXPECT_EQ(q.w, 200.0f);
    EXPECT_EQ(q.h, 32.0f);
}

TEST_F(TextureWidget, TheFlagsChooseTheDrawTileFirst)
{
    useTexture();
    struct Case {
        bool horiz, vert, tile;
        AideOp op;
    };
    // Both stretch flags together give the nine-slice draw, and tile wins over either of them.
    const Case cases[] = {
        {false, false, false, AideOp::Image},   {true, false, false, AideOp::Horizontal},
        {false, true, false, AideOp::Vertical}, {true, true, false, AideOp::NineSlice},
        {true, true, true, AideOp::Tiled},      {false, false, true, AideOp::Tiled},
    };
    for (const Case& c : cases) {
        widget->stretchHoriz = c.horiz;
        widget->stretchVert = c.vert;
        widget->tile = c.tile;
        drawn(0.0f);
        ASSERT_EQ(aide().draws().size(), 1u);
        EXPECT_EQ(aide().draws()[0].op, c.op) << c.horiz << c.vert << c.tile;
    }
}

TEST_F(TextureWidget, AFrameStripShowsEachCellThenStaysOnTheLastOrLoops)
{
    useTexture();
    for (const bool loop : {false, true}) {
        // Two rows of four cells, 0.1 s each. Calling it again for the second pass starts the
        // strip from its first cell.
        widget->frameStep(2, 4, 0.1f, loop);
        std::vector<int32_t> cells;
        for (int i = 0; i < 10; ++i) {
            const CUIQuad q = drawn(i == 0 ? 0.0f : 0.1f);
            // Turns the quad's corner back into a cell number, row times 4 plus column, with 0.5
            // added to round. Cell 5 has u 0.25 and v 0.5, which gives 1 * 4 + 1.
            cells.push_back(int32_t(q.uvRect[1] * 2.0f + 0.5f) * 4 + int32_t(q.uvRect[0] * 4.0f + 0.5f));
            EXPECT_EQ(q.uvRect[2], 0.25f);
            EXPECT_EQ(q.uvRect[3], 0.5f);
        }
        const std::vector<int32_t> expected =
            loop ? std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1} : std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 7, 7};
        EXPECT_EQ(cells, expected) << "loop " << loop;
    }
}

// A ramp of n seconds is n x 30 updates whatever the frame time; the hold
// counts seconds.
TEST_F(TextureWidget, ThePulseStepsPerUpdateAndHoldsInSeconds)
{
    useTexture();
    // Fifteen updates last 0.25 s at the first frame time and 0.5 s at the second, yet both must
    // end at 15 / 30 = 0.5.
    for (const float dt : {1.0f / 60.0f, 1.0f / 30.0f}) {
        CTextureWidget other(&aide());
        other.fadeIn(0);
        other.setTexture(engine->textures().getByCString("img", 0));
        other.pulse(1.0f, 0.0f);
        aide().clear();
        for (int i = 0; i < 15; ++i)
            other.update(services(), dt);
        EXPECT_NEAR(aide().draws().front().quad.alpha, 1.0f / 30.0f, 1e-6f) << dt;
        EXPECT_NEAR(aide().draws().back().quad.alpha, 0.5f, 1e-5f) << dt;
        other.dispose();
    }
    widget->pulse(0.1f, 0.45f);
    int updates = 0;
    // The alphas are 1/3, 2/3 and 1, and the third ends the loop. The counter keeps a pulse that
    // never reaches 1 from looping for ever.
    while (drawn(0.1f).alpha != 1.0f)
        ASSERT_LT(++updates, 10) << "a ramp of 0.1 s is 3 updates";
    int held = 0;
    // The update that ended the loop above began the hold, so these four stand at 0.1 to 0.4 s.
    // The fifth, at 0.5 s, is past the hold and draws 2/3, which leaves 1/3 for the check below.
    while (drawn(0.1f).alpha == 1.0f)
        ASSERT_LT(++held, 10);
    EXPECT_EQ(held, 4) << "at 1 for 0.4 s; past 0.45 s it ramps down";
    EXPECT_NEAR(drawn(0.1f).alpha, 1.0f / 3.0f, 1e-5f);
}

TEST_F(TextureWidget, TheSpinTurnsAtItsRateWhateverTheFlag)
{
    useTexture();
    for (const bool flag : {false, true}) {
        CTextureWidget other(&aide());
        other.fadeIn(0);
        other.setTexture(engine->textures().getByCString("img", 0));
        other.setRotation(10);
        // The second argument is the seconds a full turn takes: 360 / 2 is 180 degrees a second,
        // or 45 for each update of 0.25 s. The 10 degrees set before do not add to it.
        other.spin(flag, 2.0f);
        aide().clear();
        for (int i = 0; i < 9; ++i)
            other.update(services(), 0.25f);
        EXPECT_EQ(aide().draws()[0].quad.rotation, 45.0f) << "180 degrees a second, replacing setRotation";
        EXPECT_EQ(aide().draws()[1].quad.rotation, 90.0f);
        EXPECT_EQ(aide().draws()[8].quad.rotation, 45.0f) << "405 wraps to 45";
        other.dispose();
    }
}

TEST_F(TextureWidget, AFadeRampReplacesTheFaderExceptAtExactlyZero)
{
    useTexture();
    widget->fadeRepeat(0, 1, 10, 0, 0, 1);
    widget->fadeOut(4); // the fader falls by 0.25 a second
    EXPECT_EQ(drawn(0.5f).alpha, 0.5f) << "the ramp's value at 0.5 s, not times the fader's 0.875";
    widget->fadeOut(0);
    aide().clear();
    // Had the ramp run during this hidden half second, it would have reached its end value of 1
    // and the last check would not find 0.5 + 0.25 = 0.75.
    widget->update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty());
    widget->fadeIn(0);
    EXPECT_EQ(drawn(0.25f).alpha, 0.75f) << "the ramp stood still while hidden";
}

TEST_F(TextureWidget, AGrowRampGrowsTheQuadAboutItsCentre)
{
    useTexture();
    // All three values are 10, so the growth is the same at any time: 10 on each side length, with
    // the corner moved back by half of it, 5.
    widget->growRepeat(0, 0, 10, 10, 10, 10);
    const CUIQuad q = drawn(0.1f);
    EXPECT_EQ(q.x, 95.0f);
    EXPECT_EQ(q.y, 45.0f);
    EXPECT_EQ(q.w, 74.0f);
    EXPECT_EQ(q.h, 42.0f);
}

TEST_F(TextureWidget, AtAFaderOfZeroNothingDrawsNorMovesWhileLoadingTheAnimationsRun)
{
    engine->heldTexture("later");
    widget->adoptTexture(engine->textures().load("later"));
    widget->spin(true, 2.0f);
    widget->update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty()) << "still loading";
    EXPECT_FALSE(widget->isLoaded());
    CTextureWidget hidden(&aide());
    hidden.setTexture(engine->loadedTexture("shown", 8, 8));
    hidden.spin(true, 2.0f);
    hidden.update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty()) << "a new widget is at a fader of 0";
    // If the hidden update of 0.5 s had counted, the spin would already stand at 90 and the next
    // draw would show 135 instead of 45.
    hidden.fadeIn(0);
    hidden.update(services(), 0.25f);
    ASSERT_EQ(aide().draws().size(), 1u);
    EXPECT_EQ(aide().draws()[0].quad.rotation, 45.0f) << "only the drawn update turned it";
    hidden.dispose();
    // The loading widget's spin ran: 90 degrees, then 45 more.
    engine->loadedTexture("now", 8, 8);
    // A change of texture leaves the spin's angle alone.
    widget->adoptTexture(engine->textures().load("now"));
    EXPECT_EQ(drawn(0.25f).rotation, 135.0f);
}

TEST_F(TextureWidget, ThroughLua)
{
    openLua();
    engine->loadedTexture("img", 64, 32);
    // The script never assigns t_other, so it reads as nil and setTexture drops the first load's
    // texture. The property gives the string "nil" when there is no texture, not the Lua value.
    // The second load is given back by dispose.
    ASSERT_EQ(run(R"lua(
        t = native.CTextureWidget(aide)
        assert(t.texture == "nil", t.texture)
        assert(t.w == -1 and t.h == -1)
        t:load(engine, "img")
        assert(t.texture == "img")
        t.w = 20; t.stretchHoriz = true
        assert(t.w == 20 and t.stretchHoriz)
        t:setTexture(t_other)
        assert(t.texture == "nil")
        t:load(engine, "img")
        t:setUvs(0.25, 0, 0.5, 1)
        t.x = 10
        t:fadeIn(0)
        t:update(engine, 0)
        assert(t:isLoaded())
        t:dispose()
        assert(t.texture == "nil" and not t:isLoaded())
    )lua"),
              "");
    // The 1 makes this look-up take a reference, which the unload below returns. A load the widget
    // had kept would make the count 3.
    CTexture2* t = engine->textures().getByCString("img", 1);
    EXPECT_EQ(t->getRefCount(), 2) << "the double's and this look-up's: every load given back";
    t->unload();
    ASSERT_FALSE(aide().draws().empty());
    EXPECT_EQ(aide().draws().back().quad.x, 10.0f);
    EXPECT_EQ(aide().draws().back().quad.w, 20.0f);
    EXPECT_EQ(aide().draws().back().op, AideOp::Horizontal);
}

} // namespace
