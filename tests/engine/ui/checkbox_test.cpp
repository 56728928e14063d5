// The checkbox: its box, check mark and label as drawn, the mark's frames,
// the hit rectangle over box and label (edges included), and the Lua
// forms (no answer at all without the third argument).
#include "engine/ui/widgets/CCheckboxWidget.h"
#include "tests/engine/ui/widget_fixture.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <gtest/gtest.h>

namespace {

// Drives one checkbox through the recording aide and checks the quads, label and mouse answers
// against numbers worked out from the layout values set here. Every offset counts from the
// widget's place at (100, 200), so the box's 4 and 2 put it at (104, 202). The widget starts
// without textures: useTextures registers the doubles and hands them over, and until both are
// loaded an update draws nothing. Recorded draws pile up over updates, so a test clears the aide
// before it counts a fresh frame. The Lua tests build a second checkbox of their own in a script.
class Checkbox : public uitest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        box = std::make_unique<CCheckboxWidget>(&aide());
        box->setX(100);
        box->setY(200);
        box->boxX = 4;
        box->boxY = 2;
        box->checkX = 6;
        box->checkY = 3;
        box->checkFrames = 8;
        box->checkFrameSize = 20;
        box->checkAnimDelay = 0.05f;
        box->textX = 40;
        box->textY = 5;
        box->textW = 100;
        box->text = paString::fromCString("Sound");
        box->boxColour = vec4(1, 0, 0, 1);
        box->checkColour = vec4(0, 1, 0, 0.5f);
        box->textColour = vec4(0, 0, 1, 0.8f);
        // A fade of no length shows the widget in full at once, so only a test that fades again
        // sees partial alpha.
        box->fadeIn(0);
    }
    void TearDown() override
    {
        // Dispose comes before the base TearDown, because it hands the texture references back to
        // an engine that must still be there.
        box->dispose();
        box.reset();
        WidgetTest::TearDown();
    }
    // The mark's sheet is 160 wide, which is 8 frames of 20. With checkLoaded false the box is
    // ready while the mark's texture is held back unloaded.
    void useTextures(bool checkLoaded = true)
    {
        engine->loadedTexture("box", 24, 24);
        if (checkLoaded)
            engine->loadedTexture("check", 160, 24);
        else
            engine->heldTexture("check");
        box->setTextures(engine->textures().load("box"), engine->textures().load("check"));
    }
    std::unique_ptr<CCheckboxWidget> box;
};

TEST_F(Checkbox, DrawsTheBoxTheMarkWhenCheckedAndTheLabel)
{
    useTextures();
    // The sink is not passed to the widget, so it must exist before the update whose label it is
    // to catch.
    tvtest::ui::RecordingTextSink texts;
    // SetUp left the fader at full. Dropping it to 0 first makes the one-second fade start there,
    // so the 0.5 s step ends at 0.5.
    box->fadeOut(0);
    box->fadeIn(1);
    box->update(services(), 0.5f);
    ASSERT_EQ(aide().draws().size(), 1u) << "unchecked: the box alone";
    const CUIQuad& b = aide().draws()[0].quad;
    EXPECT_EQ(aide().draws()[0].texture, "box");
    EXPECT_EQ(b.x, 104.0f);
    EXPECT_EQ(b.y, 202.0f);
    EXPECT_EQ(b.w, 24.0f);
    EXPECT_EQ(b.h, 24.0f);
    EXPECT_EQ(b.white[0], 1.0f);
    EXPECT_EQ(b.alpha, 0.5f);
    ASSERT_EQ(texts.texts().size(), 1u);
    const tvtest::ui::RecordedText label = texts.texts()[0];
    EXPECT_EQ(label.text, "Sound");
    EXPECT_EQ(label.x, 140.0f);
    EXPECT_EQ(label.y, 205.0f);
    // Text has one alpha, so the fader is multiplied in: 0.8 * 0.5 = 0.4. A quad keeps them apart,
    // the colour in white and the fader in alpha.
    EXPECT_FLOAT_EQ(label.colour.w, 0.4f) << "the colour's alpha times the fader";
    EXPECT_FALSE(label.shadow);
    EXPECT_EQ(label.scale, 1.0f);

    aide().clear();
    box->setChecked(true, false);
    // A step of 0 draws again without moving the fader, which stays at 0.5 for the mark as well.
    box->update(services(), 0.0f);
    ASSERT_EQ(aide().draws().size(), 2u);
    const CUIQuad& mark = aide().draws()[1].quad;
    EXPECT_EQ(aide().draws()[1].texture, "check");
    EXPECT_EQ(mark.x, 106.0f);
    EXPECT_EQ(mark.y, 203.0f);
    // The width is checkFrameSize, one cell of the strip, not the 160 of the whole texture.
    EXPECT_EQ(mark.w, 20.0f);
    EXPECT_EQ(mark.h, 24.0f) << "the box's height";
    EXPECT_EQ(mark.white[3], 0.5f);
    EXPECT_EQ(mark.alpha, 0.5f);
    EXPECT_EQ(mark.uvRect[0], 7.0f / 8.0f) << "without animation, the last frame at once";
}

TEST_F(Checkbox, TheAnimatedMarkShowsEachFrameAndStaysOnTheLast)
{
    useTextures();
    box->setChecked(true, true);
    std::vector<int32_t> frames;
    for (int i = 0; i < 10; ++i) {
        aide().clear();
        // The first step is 0 to catch frame 0 before time passes; each later step is exactly one
        // checkAnimDelay and so one frame.
        box->update(services(), i == 0 ? 0.0f : 0.05f);
        // The mark is drawn after the box, so it is the last quad. Its left edge is frame / 8:
        // frame 3 gives 0.375 * 8 + 0.5 = 3.5, cut to 3.
        frames.push_back(int32_t(aide().draws().back().quad.uvRect[0] * 8.0f + 0.5f));
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 7, 7})) << "frames 0 to 7 over 0.35 s";
    EXPECT_FALSE(box->checkAnimation().playing);
    // Unchecking asks for animation too, yet the mark is gone at the next draw: no frames play
    // backwards.
    box->setChecked(false, true);
    aide().clear();
    box->update(services(), 0.05f);
    EXPECT_EQ(aide().draws().size(), 1u) << "unchecked: no mark";
}

TEST_F(Checkbox, NothingDrawsUntilBothTexturesLoadNorWhileDisabled)
{
    box->update(services(), 0.1f);
    // The recorder is not cleared after the first update, so the one emptiness check below covers
    // both states: no textures set, and a box loaded without its mark.
    useTextures(false);
    box->setChecked(true, false);
    box->update(services(), 0.1f);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_FALSE(box->isLoaded());
    box->setEnabled(false);
    box->update(services(), 0.1f);
    EXPECT_TRUE(aide().draws().empty());
}

TEST_F(Checkbox, MarkWithoutFramesDrawsWithoutCrashing)
{
    useTextures();
    // With 0 frames there is no last frame to show and no cell width to divide by. Both the plain
    // and the animated way are tried, and the mark still comes out as the second quad.
    box->checkFrames = 0;
    box->setChecked(true, false);
    box->setChecked(true, true);
    box->update(services(), 0.1f);
    EXPECT_EQ(aide().draws().size(), 2u);
}

// Box 24 high from (104, 202); the hit area runs from x 104 to 104 + 40 + 100.
TEST_F(Checkbox, TheHitAreaCoversBoxAndLabelEdgesIncluded)
{
    useTextures();
    box->update(services(), 0);
    struct Case {
        float x, y;
        bool over;
    };
    // The lower edge is 202 + 24 = 226, from the box texture's height. Points on an edge count as
    // over, those half a pixel outside do not.
    const Case cases[] = {
        {104, 202, true},   {103.5f, 210, false}, {244, 210, true},  {244.5f, 210, false},
        {150, 201.5f, false}, {150, 226, true},   {150, 226.5f, false},
    };
    for (const Case& c : cases) {
        for (const bool pressed : {false, true}) {
            const CCheckboxWidget::MouseStatus status = box->getMouseStatus(c.x, c.y, pressed);
            EXPECT_EQ(status.over, c.over) << c.x << "," << c.y;
            EXPECT_EQ(status.clicked, c.over && pressed) << c.x << "," << c.y;
        }
    }
}

TEST_F(Checkbox, ThroughLua)
{
    openLua();
    engine->loadedTexture("box", 24, 24);
    engine->loadedTexture("check", 160, 24);
    ASSERT_EQ(run(R"lua(
        c = native.CCheckboxWidget(aide)
        c:loadTextures(engine, "box", "check")
        c:setFonts(engine, "no such font")
        c.boxX = 4; c.boxY = 2; c.textX = 40; c.textW = 100; c.checkFrames = 8
        c.text = "Sound"; c.boxColour = native.vec4(1, 1, 1, 1)
        assert(c.text == "Sound" and c.checkFrames == 8 and c.boxColour.w == 1)
        c.x = 100; c.y = 200
        c:fadeIn(0)
        c:update(engine, 0)
        assert(select('#', c:getMouseStatus(104, 202)) == 0, "no third argument: no answer")
        assert(select('#', c:getMouseStatus(104, 202, nil, true)) == 0)
        local over, clicked = c:getMouseStatus(104, 202, false, true)
        assert(over == true and clicked == true, "the box's top-left corner")
        over, clicked = c:getMouseStatus(104, 201, false, true)
        assert(over == false and clicked == false, "a pixel above")
        c:setChecked(true, true)
        assert(c:isLoaded())
        c:dispose()
        assert(not c:isLoaded())
    )lua"),
              "");
    for (const char* texture : {"box", "check"}) {
        // The look-up takes a reference too, so the count would read 3 if dispose had kept the
        // widget's; the unload below gives the look-up's back.
        CTexture2* t = engine->textures().getByCString(texture, 1);
        EXPECT_EQ(t->getRefCount(), 2) << texture << ": the double's and this look-up's; the widget's went back";
        t->unload();
    }
}

// A script may unload the label's font: the next draw is a Lua error, not a
// read of the freed font.
TEST_F(Checkbox, AFontUnloadedUnderTheLabelIsALuaError)
{
    openLua();
    engine->loadedTexture("box", 24, 24);
    engine->loadedTexture("check", 160, 24);
    tvtest::ui::TestFonts fonts;
    engine->engine()->setService("fontRenderer", fonts.renderer());
    CFont* extra = fonts.renderer()->loadFontAs("test20", "extra", 1.0f);
    // The font only becomes loaded when the pending loads are run, and the script needs it ready
    // for its first draw.
    fonts.renderer()->updatePendingLoads();
    ASSERT_TRUE(extra->isLoaded());
    ASSERT_EQ(run(R"lua(
        c = native.CCheckboxWidget(aide)
        c:loadTextures(engine, "box", "check")
        c:setFonts(engine, "extra")
        c.text = "Sound"
        c:fadeIn(0)
        c:update(engine, 0)
    )lua"),
              "");
    // Repeats until the renderer answers true, so the font is really gone however many uses were
    // counted on it.
    while (!fonts.renderer()->unloadFont(extra)) {
    }
    const std::string error = run("c:update(engine, 0)");
    EXPECT_NE(error.find("its font was disposed or went with its owner"), std::string::npos) << error;
    EXPECT_EQ(run("c:setFonts(engine, 'test10'); c:update(engine, 0); c:dispose()"), "") << "another font mends it";
}

} // namespace
