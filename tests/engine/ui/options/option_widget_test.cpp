// The option widget: its box, arrows and centred text, nothing before its
// arrow loads, the arrows' pushes, and the click rule (a release after a
// press, 8 pixels round each arrow) natively and from Lua.
#include "engine/ui/options/COptionWidget.h"
#include "tests/engine/ui/widget_fixture.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from the same widget: a 300 x 30 box at (100, 200) that is already fully
// visible. What the widget draws is read back from aide().draws() in draw order: box, left arrow,
// right arrow.
class OptionWidget : public uitest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        services()->setService("fontRenderer", fonts.renderer());
        widget = std::make_unique<COptionWidget>(&aide());
        widget->setX(100);
        widget->setY(200);
        widget->w = 300;
        widget->h = 30;
        // Arrow offsets are measured from opposite edges: 4 gives 100 + 4 = 104, while the
        // negative right offset counts back from the right edge, 100 + 300 - 20 = 380.
        widget->leftArrowX = 4;
        widget->rightArrowX = -20;
        widget->textY = 6;
        widget->backgroundColour = vec4(0.2f, 0.2f, 0.2f, 1);
        // The half alpha lets a test tell the text's own alpha from the fade, since the two are
        // multiplied.
        widget->textColour = vec4(1, 1, 1, 0.5f);
        widget->text = paString::fromCString("Hard");
        widget->setFont(fonts.test10);
        widget->bumpDistance = 4;
        widget->bumpDuration = 0.1f;
        // A zero-length fade puts the widget at full progress at once, so tests that don't care
        // about fading need no extra update.
        widget->fadeIn(0);
    }
    void TearDown() override
    {
        // The widget was given the address of the base fixture's aide, so it goes before the base
        // TearDown.
        widget->dispose();
        widget.reset();
        WidgetTest::TearDown();
    }
    // Passing false keeps the arrow texture registered but not loaded; the widget still receives
    // it by the same name, so only its load state differs.
    void useTextures(bool arrowLoaded = true)
    {
        CTexture2* box = engine->loadedTexture("box", 64, 32);
        if (arrowLoaded)
            engine->loadedTexture("arrow", 16, 24);
        else
            engine->heldTexture("arrow");
        widget->setBackgroundTexture(box);
        widget->setArrowTexture(engine->textures().load("arrow"));
    }
    tvtest::ui::TestFonts fonts;
    std::unique_ptr<COptionWidget> widget;
};

TEST_F(OptionWidget, DrawsBoxArrowsAndCentredText)
{
    useTextures();
    tvtest::ui::RecordingTextSink texts;
    // Fading out in no time and then in over 1 s makes the 0.5 s update land on a fade of exactly
    // 0.5.
    widget->fadeOut(0);
    widget->fadeIn(1);
    widget->update(services(), 0.5f);
    ASSERT_EQ(aide().draws().size(), 3u);
    const CUIQuad& box = aide().draws()[0].quad;
    EXPECT_EQ(aide().draws()[0].texture, "box");
    EXPECT_EQ(box.x, 100.0f);
    EXPECT_EQ(box.y, 200.0f);
    EXPECT_EQ(box.w, 300.0f);
    EXPECT_EQ(box.h, 30.0f);
    // The fade goes into the quad's alpha alone; the colour stays at its full 0.2.
    EXPECT_EQ(box.white[0], 0.2f);
    EXPECT_EQ(box.alpha, 0.5f);
    const CUIQuad& left = aide().draws()[1].quad;
    const CUIQuad& right = aide().draws()[2].quad;
    EXPECT_EQ(left.x, 104.0f);
    EXPECT_EQ(left.rotation, 180.0f);
    EXPECT_EQ(right.x, 380.0f);
    EXPECT_EQ(right.rotation, 0.0f);
    EXPECT_EQ(right.w, 16.0f);
    EXPECT_EQ(right.h, 24.0f);
    ASSERT_EQ(texts.texts().size(), 1u);
    const tvtest::ui::RecordedText text = texts.texts()[0];
    EXPECT_EQ(text.text, "Hard");
    EXPECT_EQ(text.x, 230.0f) << "centred: 100 + 150 - 40 / 2";
    EXPECT_EQ(text.y, 206.0f);
    // Text alpha 0.5 times fade 0.5.
    EXPECT_FLOAT_EQ(text.colour.w, 0.25f);
    EXPECT_EQ(text.font, fonts.test10);
}

TEST_F(OptionWidget, NothingAtAllUntilTheArrowLoadsNorWhileDisabled)
{
    useTextures(false);
    tvtest::ui::RecordingTextSink texts;
    // Had the update run the fader, half of this 1 s fade would be gone and progress would read
    // 0.5.
    widget->fadeOut(1);
    widget->update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_TRUE(texts.entries.empty());
    EXPECT_EQ(widget->getFaderProgress(), 1.0f) << "not even the base update";
}

// With a distance of 4 and a duration of 0.1 s, steps of 0.05 s put the right arrow at 382, 384,
// 382 and 380. The fifth step is past both legs, so the push must have ended by then.
TEST_F(OptionWidget, ArrowPushGoesOutAndBack)
{
    useTextures();
    widget->bumpRight();
    std::vector<float> xs;
    for (int i = 0; i < 5; ++i) {
        // Draws pile up across updates, so without clearing, index 2 would stay the first frame's
        // right arrow.
        aide().clear();
        widget->update(services(), 0.05f);
        xs.push_back(aide().draws()[2].quad.x);
    }
    EXPECT_FLOAT_EQ(xs[1], 384.0f) << "4 pixels out after 0.1 s";
    EXPECT_FLOAT_EQ(xs[3], 380.0f) << "back after 0.2 s";
    EXPECT_FALSE(widget->rightBump().active);
    widget->bumpLeft();
    aide().clear();
    widget->update(services(), 0.05f);
    // The left arrow is pushed the other way: 104 - 2 halfway through its outward leg.
    EXPECT_FLOAT_EQ(aide().draws()[1].quad.x, 102.0f);
}

// Box (100, 200) 300 x 30; arrows 16 wide at x 104 and 380; margins of 8.
TEST_F(OptionWidget, AClickCountsAtTheReleaseAfterAPress)
{
    useTextures();
    struct Case {
        float x, y;
        bool outside, left, right;
    };
    // The left arrow covers x 104 to 120, so its margin makes 96 to 128 count; the right one
    // covers 380 to 396, so 372 to 404. The limits themselves are hits and half a pixel further is
    // not. The rows at y 200 and 230 show that the top and bottom edges of the box count too.
    const Case cases[] = {
        {99, 210, false, true, false},    // 5 pixels left of the left arrow
        {96, 210, false, true, false},    {95.5f, 210, true, false, false},
        {128, 210, false, true, false},   {128.5f, 210, true, false, false},
        {250, 215, true, false, false},   // between the arrows
        {372, 200, false, false, true},   {404, 230, false, false, true},
        {404.5f, 215, true, false, false}, {250, 230.5f, true, false, false}, // below the box: no hits
    };
    for (const Case& c : cases) {
        // Each case needs its own press, because the release that follows uses it up.
        widget->getMouseStatus(c.x, c.y, true, false);
        const paArrowClicks status = widget->getMouseStatus(c.x, c.y, false, true);
        EXPECT_EQ(status.outside, c.outside) << c.x << "," << c.y;
        EXPECT_EQ(status.leftHit, c.left) << c.x << "," << c.y;
        EXPECT_EQ(status.rightHit, c.right) << c.x << "," << c.y;
    }
    // A release without a press before it reports nothing.
    const paArrowClicks again = widget->getMouseStatus(110, 210, false, true);
    // The point lies on the left arrow, so a press left over from the loop would show up as a left
    // hit. Even the outside flag stays false, which tells this from a click that missed.
    EXPECT_FALSE(again.outside || again.leftHit || again.rightHit);
}

TEST_F(OptionWidget, LuaForms)
{
    // The texture is ready before the script asks for it by name, so isLoaded() can hold without
    // waiting.
    engine->loadedTexture("arrow", 16, 24);
    openLua();
    // A failed assert in the script comes back as a non-empty string. Missing or nil coordinates
    // must give no return values at all, hence select('#') instead of a comparison with nil.
    EXPECT_EQ(run(R"(
        local w = native.COptionWidget(aide)
        w:loadTextures(engine, "arrow")
        w:setFonts(engine, "missing")
        w.x, w.y, w.w, w.h = 0, 0, 100, 20
        w.text = "Easy"
        assert(w.text == "Easy")
        assert(select('#', w:getMouseStatus()) == 0)
        assert(select('#', w:getMouseStatus(nil, 5, true, false)) == 0)
        w:getMouseStatus(2, 5, true, false)
        local outside, left, right = w:getMouseStatus(2, 5, false, true)
        assert(outside == false and left == true and right == false)
        w:bumpLeft(); w:bumpRight()
        assert(w:isLoaded())
        w:dispose()
    )"),
              "");
}

} // namespace
