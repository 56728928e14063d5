// The award-unlocked panel: background, frame and the icon centred in the
// h-square, the three lines beside it ("X<count>", the name, "<xp>XP"),
// and nothing at all (not even the fade) until frame and icon have loaded
// or while disabled.
#include "tests/game/ui/ui_widget_fixture.h"
#include "tests/support/ui/recording_text_sink.h"

#include <gtest/gtest.h>

namespace {

// Sets up one panel on a recording draw aide and reads back the quads and text that its updates
// emit. SetUp leaves the widget placed, coloured and with a one-second fade-in just begun; the
// frame and icon are left to the tests, since they decide whether an update draws. TearDown
// disposes the panel while the base fixture still has its engine. One test has already disposed it
// by then, so dispose must bear a second call. The Lua test leaves this panel alone and builds its
// own.
class AwardsUnlock : public gameuitest::UiWidgetTest {
protected:
    void SetUp() override
    {
        UiWidgetTest::SetUp();
        panel = std::make_unique<CAwardsUnlockWidget>(&aide());
        panel->setX(300);
        panel->setY(200);
        panel->w = 400;
        panel->h = 80;
        panel->bgColour = vec4(0, 0, 1, 0.5f);
        panel->textColour = vec4(1, 1, 1, 0.8f);
        panel->setFont(fonts->test10);
        panel->awardName = paString::fromCString("Centurion");
        CTexture2* util = texture("util", 16, 16);
        panel->setUtilTexture(util);
        // The test lets go of its own hold here, yet the background is still expected to draw with
        // this texture, so the widget has to keep it usable by itself.
        util->unload();
        // An instant fade-out puts the fader at 0, so the fade-in that follows starts from a known
        // point.
        panel->fadeOut(0);
        panel->fadeIn(1);
    }
    void TearDown() override
    {
        panel->dispose();
        panel.reset();
        UiWidgetTest::TearDown();
    }
    std::unique_ptr<CAwardsUnlockWidget> panel;
};

TEST_F(AwardsUnlock, DrawsThePanelAndTheThreeLines)
{
    panel->setIconFrame(texture("frame", 64, 64));
    panel->setIcon(texture("icon", 40, 30));
    struct Case {
        int32_t count, xp;
        const char* first;
        const char* last;
    };
    // The second case shows that -1, which both fields hold on a new widget, is printed like any
    // other number and hides no line.
    const Case cases[] = {{3, 250, "X3", "250XP"}, {-1, -1, "X-1", "-1XP"}};
    for (const Case& c : cases) {
        panel->unlockCount = c.count;
        panel->xp = c.xp;
        tvtest::ui::RecordingTextSink texts;
        // The aide keeps its record from one update to the next; without this the second case
        // would count six draws, not three.
        aide().clear();
        panel->update(services(), 0.5f);
        ASSERT_EQ(aide().draws().size(), 3u);
        const CUIQuad& bg = aide().draws()[0].quad;
        EXPECT_EQ(aide().draws()[0].texture, "util");
        EXPECT_EQ(bg.x, 300.0f);
        EXPECT_EQ(bg.w, 400.0f);
        EXPECT_EQ(bg.h, 80.0f);
        EXPECT_EQ(bg.white[3], 0.5f);
        const CUIQuad& frame = aide().draws()[1].quad;
        EXPECT_EQ(frame.w, 80.0f) << "the frame fills the h-square";
        EXPECT_EQ(frame.white[0], 1.0f);
        const CUIQuad& icon = aide().draws()[2].quad;
        // The square's centre lies 40 in from each edge, and half of the 40 x 30 icon comes off
        // that, giving 320, 225.
        EXPECT_EQ(icon.x, 300.0f + 40.0f - 20.0f);
        EXPECT_EQ(icon.y, 200.0f + 40.0f - 15.0f);
        EXPECT_EQ(icon.w, 40.0f);
        ASSERT_EQ(texts.texts().size(), 3u);
        EXPECT_EQ(texts.texts()[0].text, c.first);
        EXPECT_EQ(texts.texts()[1].text, "Centurion");
        EXPECT_EQ(texts.texts()[2].text, c.last);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(texts.texts()[size_t(i)].x, 300.0f + 80.0f + 10.0f);
            // Quarter steps of the height 80 put the lines at y 220, 240 and 260.
            EXPECT_EQ(texts.texts()[size_t(i)].y, 200.0f + 80.0f * 0.25f * float(i + 1));
            EXPECT_FALSE(texts.texts()[size_t(i)].shadow);
        }
        EXPECT_FLOAT_EQ(texts.texts()[0].colour.w, 0.8f * panel->getFaderProgress());
    }
}

TEST_F(AwardsUnlock, NothingUntilFrameAndIconLoadNorWhileDisabled)
{
    tvtest::ui::RecordingTextSink texts;
    panel->update(services(), 0.5f);
    panel->setIconFrame(texture("frame", 64, 64));
    panel->update(services(), 0.5f);
    engine->heldTexture("slowIcon");
    panel->setIcon(engine->textures().load("slowIcon"));
    panel->update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_TRUE(texts.texts().empty());
    // The three updates add up to 1.5 s, longer than the whole fade, so time counted while
    // something was unloaded would show here.
    EXPECT_EQ(panel->getFaderProgress(), 0.0f) << "the fade waits too";
    // With a loaded icon in place, being disabled is the one thing left that can stop the drawing.
    panel->setIcon(texture("icon", 40, 30));
    panel->setEnabled(false);
    panel->update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty());
    panel->setEnabled(true);
    panel->dispose();
    panel->update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty()) << "disposed: nothing from then on";
}

TEST_F(AwardsUnlock, LuaProperties)
{
    openLua();
    // Created beforehand so that the script's loads by name find textures that are already loaded.
    texture("frame", 64, 64);
    texture("icon", 40, 30);
    EXPECT_EQ(run(R"(
        p = CAwardsUnlockWidget(aide)
        assert(p.unlockCount == -1 and p.xp == -1 and p.w == -1 and p.h == -1)
        p:loadIconFrameTexture(engine, "frame")
        p:loadIcon(engine, "icon")
        p.awardName = "Centurion" p.unlockCount = 2 p.xp = 100 p.w = 300 p.h = 60
        p.textColour = vec4(1, 1, 1, 1)
        p:fadeIn(0)
        p:update(engine, 0)
        assert(p:isLoaded())
        p:dispose()
    )"),
              "");
    EXPECT_EQ(aide().draws().size(), 2u) << "no util texture: no background";
}

} // namespace
