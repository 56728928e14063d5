// The alert's choices: the highlight bar (on both rows while the highlight
// moves), centred texts, the glow's four copies and its 0.4 s triangle
// wave, wrapping navigation, and the Lua class's defaults.
#include "game/ui/lists/CAlertOptionMenuWidget.h"
#include "tests/game/ui/front_end_fixture.h"

#include <gtest/gtest.h>

namespace {

// Drives a three-row menu one frame at a time and checks what it draws, through the bars the aide
// records and the texts the fixture collects. Both records grow until cleared, so a test that
// wants one frame's output clears them before calling update. Positions and colours are picked so
// that a wrong offset or a mixed-up row shows in the numbers. The Lua test builds a second menu
// beside the fixture's, and the last test attaches a scroll bar to the fixture's own.
class AlertOptionMenu : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        engine->loadedTexture("bar", 8, 8);
        menu = std::make_unique<CAlertOptionMenuWidget>(&aide(), 3);
        menu->setX(100);
        menu->setY(200);
        menu->rowHeight = 40;
        menu->w = 300;
        // The menu takes over the reference load() returns, so nothing is unloaded here. The
        // reference count in ThroughLua relies on that.
        menu->adoptHighlight(engine->textures().load("bar"));
        menu->setFont(fonts->test10);
        // In test10 a character is 10 wide, so the third text is 100 wide and "Yes" 30.
        for (const char* text : {"Yes", "No", "abcdefghjk"})
            menu->addItem(paString::fromCString(text));
        menu->textColourNormal = vec4(1, 1, 1, 1);
        menu->textColourHighlighted = vec4(1, 1, 0, 1);
        menu->pulseColour = vec4(1, 0.5f, 0, 0.8f);
        menu->textX = 12;
        menu->textY = 9;
        // A fade of no length shows the menu in full at once, so a bar's alpha comes from the
        // highlight's move alone.
        menu->fadeIn(0);
    }
    void TearDown() override
    {
        menu->dispose();
        menu.reset();
        FrontEndTest::TearDown();
    }
    std::unique_ptr<CAlertOptionMenuWidget> menu;
};

TEST_F(AlertOptionMenu, BothRowsShowTheBarWhileTheHighlightMoves)
{
    menu->setActiveItem(0, 0);
    // Lets the bar settle on row 0 before the highlight moves on.
    menu->update(services(), 0.2f);
    menu->setActiveItem(0, 1);
    // 0.05 s is half way through the change, so both bars stand at 0.5.
    menu->update(services(), 0.05f);
    // Nothing was cleared in between: one bar from the first update, then two from the second.
    std::vector<tvtest::ui::RecordedDraw> bars = aide().draws();
    ASSERT_EQ(bars.size(), 3u);
    const CUIQuad& out = bars[1].quad; // row 0, fading out; drawn before the highlighted row
    const CUIQuad& in = bars[2].quad;
    EXPECT_EQ(out.y, 200.0f);
    EXPECT_EQ(in.y, 240.0f);
    EXPECT_EQ(in.x, 100.0f);
    EXPECT_EQ(in.w, 300.0f);
    EXPECT_EQ(in.h, 40.0f) << "highlightH";
    EXPECT_FLOAT_EQ(out.alpha, 0.5f);
    EXPECT_FLOAT_EQ(in.alpha, 0.5f);
    aide().clear();
    menu->update(services(), 0.1f);
    ASSERT_EQ(aide().draws().size(), 1u) << "faded out: one bar";
    EXPECT_EQ(aide().draws()[0].quad.y, 240.0f);
}

TEST_F(AlertOptionMenu, TextsSitAtTheirOffsetOrCentredInTheWidth)
{
    // Row 2 is highlighted, and the highlighted row is drawn last, so here the order of the texts
    // is also the order of the items.
    menu->setActiveItem(0, 2);
    menu->update(services(), 0);
    auto t = texts();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].text, "Yes");
    EXPECT_EQ(t[0].x, 112.0f);
    EXPECT_EQ(t[0].y, 209.0f);
    EXPECT_EQ(t[0].font, fonts->test10);
    EXPECT_EQ(t[2].text, "abcdefghjk");
    // Blue is 1 in the normal colour and 0 in the highlighted one, so this channel tells them
    // apart.
    EXPECT_EQ(t[2].colour.z, 0.0f) << "highlighted colour";
    menu->textCentered = true;
    clearTexts();
    menu->update(services(), 0);
    t = texts();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2].x, 200.0f) << "100 wide in 300: x + 100, whatever textX";
    // "Yes" is 30 wide: 100 + (300 - 30) / 2 = 235.
    EXPECT_EQ(t[0].x, 235.0f);
}

// The glow's strength climbs to 1 in 0.2 s, falls to 0 in 0.2 s, and so on.
TEST_F(AlertOptionMenu, TheGlowIsFourCopiesSwingingEvery04Seconds)
{
    // The size is how far a copy sits from the text on both axes.
    menu->pulseSize = 2;
    menu->setActiveItem(0, 0);
    // Six steps of 0.1 s cover one and a half waves, so the last two show that it repeats.
    const float expected[] = {0.5f, 1.0f, 0.5f, 0.0f, 0.5f, 1.0f};
    for (const float strength : expected) {
        clearTexts();
        menu->update(services(), 0.1f);
        const auto t = texts();
        ASSERT_EQ(t.size(), 7u) << "two rows, the highlighted one with four copies";
        const float corners[4][2] = {{-2, -2}, {2, -2}, {-2, 2}, {2, 2}};
        for (int i = 0; i < 4; ++i) {
            // Indexes 0 and 1 are the rows not highlighted, 2 to 5 the copies, 6 the text itself.
            const auto& glow = t[size_t(2 + i)];
            EXPECT_EQ(glow.text, "Yes");
            EXPECT_EQ(glow.x, 112.0f + corners[i][0]);
            EXPECT_EQ(glow.y, 209.0f + corners[i][1]);
            // The strength scales the pulse colour's own alpha: 0.8 * 0.5 = 0.4 on the first step.
            EXPECT_NEAR(glow.colour.w, 0.8f * strength, 1e-5f);
        }
        EXPECT_EQ(t[6].x, 112.0f) << "the text last, over its glow";
        EXPECT_EQ(t[6].colour.w, 1.0f);
    }
    EXPECT_FALSE(menu->pulse().value < 0.0f || menu->pulse().value > 1.0f);
}

TEST_F(AlertOptionMenu, ThroughLua)
{
    openHub();
    // Loading the same texture twice must give the first reference back. After dispose the count
    // below would otherwise be above 2.
    ASSERT_EQ(run(R"lua(
        local m = native.CAlertOptionMenuWidget(aide, 2)
        assert(m.highlightH == 40 and m.pulseSize == 0 and m.textCentered == false)
        assert(not m:isLoaded())
        m:loadTextures(engine, "bar")
        m:loadTextures(engine, "bar")
        assert(m:isLoaded())
        m:setFonts(engine, "test20")
        m:addItem("OK")
        m:addItem("Cancel")
        m:addItem("Help")
        assert(m.itemCount == 3)
        m:setActiveItem(1, 1)
        m:scrollBy(-1)
        assert(m.activeItemIndex == 3, "wraps to the last")
        m:scrollBy(1)
        assert(m.activeItemIndex == 1, "and back to the first")
        m:fadeIn(0)
        m:update(engine, 0)
        m:clearItems()
        assert(m.itemCount == 0)
        m:dispose()
    )lua"),
              "");
    EXPECT_EQ(refsOf("bar"), 2) << "the double's and the fixture's menu's";
    ASSERT_FALSE(texts().empty());
    EXPECT_EQ(texts()[0].font, fonts->test20);
}

} // namespace

namespace {

TEST_F(AlertOptionMenu, AddingTellsTheScrollBarItsRangeClearingDoesNot)
{
    CScrollBarWidget bar(&aide());
    menu->setScrollBar(&bar);
    // The first three items went in before the bar was attached, so a total of 4 shows that an add
    // reports the whole list, not just the new item.
    menu->addItem(paString::fromCString("More"));
    EXPECT_EQ(bar.getTotal(), 4);
    EXPECT_EQ(bar.getRange(), 1) << "four items in three rows";
    menu->clearItems();
    EXPECT_EQ(bar.getTotal(), 4);
}

} // namespace
