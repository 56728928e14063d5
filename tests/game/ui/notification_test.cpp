// The notification: a slide of animRate per update whatever the frame
// time, a hold counted in seconds, the slide back out that switches it off,
// hide's reversal, the strip and icon laid out from the slid position, its
// texts (one wrapped and centred, or two rows), and no fading.
#include "game/ui/notices/CNotificationWidget.h"
#include "tests/game/ui/front_end_fixture.h"

#include <gtest/gtest.h>

namespace {

// Drives the widget by single updates and reads its slide offset, its draws and its texts. A slide
// of 400 at 40 per update takes ten updates each way, which most of the expected numbers build on.
class Notification : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        // Both textures are loaded before the notice is made, as the widget does not move while
        // either is still pending.
        engine->loadedTexture("strip", 256, 64);
        engine->loadedTexture("award", 32, 32);
        notice = makeNotice();
    }
    void TearDown() override
    {
        // The notice gives back its textures while the engine double from the base fixture still
        // exists.
        notice->dispose();
        notice.reset();
        FrontEndTest::TearDown();
    }
    std::unique_ptr<CNotificationWidget> makeNotice()
    {
        auto n = std::make_unique<CNotificationWidget>(&aide());
        n->setX(500);
        n->setY(100);
        n->animWidth = 400;
        n->animRate = 40;
        n->backgroundW = 200;
        n->backgroundH = 64;
        // The notice takes over the reference that load returns, so the caller does not release
        // it.
        n->adoptBackground(engine->textures().load("strip"));
        n->adoptIcon(engine->textures().load("award"));
        return n;
    }
    // With the default second text the notice has two rows; an empty one selects the single
    // wrapped text.
    void show(CNotificationWidget& n, float hold, const char* text2 = "second")
    {
        n.show(paString::fromCString("Award"), paString::fromCString("first"), paString::fromCString(text2), hold);
    }
    std::unique_ptr<CNotificationWidget> notice;
};

TEST_F(Notification, Timeline)
{
    // The slide counts updates, the hold seconds.
    for (const float dt : {1.0f / 60.0f, 0.25f, 0.5f}) {
        auto n = makeNotice();
        show(*n, 3.0f);
        for (int i = 0; i < 9; ++i)
            n->update(services(), dt);
        // Nine updates of 40 give 360 whatever the frame time, and the tenth completes the 400.
        EXPECT_EQ(n->getSlideOffset(), 360.0f) << dt;
        n->update(services(), dt);
        EXPECT_EQ(n->getSlideOffset(), 400.0f) << "fully in after 10 updates at " << dt;
        // Counts the updates that leave the notice fully in. At 0.5 s a hold of 3 s is exactly 6
        // of them; at 1/60 s it is about 180.
        int held = 0;
        while (true) {
            n->update(services(), dt);
            if (n->getSlideOffset() < 400.0f)
                break;
            // Ends the test if the hold never runs out, as the loop has no other limit.
            ASSERT_LT(++held, 1000);
        }
        EXPECT_NEAR(float(held) * dt, 3.0f, 1.5f * dt) << "a hold of 3 s of dt (to a frame, as the sum of the dts rounds)";
        if (dt == 0.5f)
            EXPECT_EQ(held, 6);
        EXPECT_EQ(n->getSlideOffset(), 360.0f) << "out by animRate per update";
        // The update that ended the hold was already the first one out. Eight more leave 400 - 9 *
        // 40 = 40, so the notice is still active, and the next one brings it to 0.
        for (int i = 0; i < 8; ++i)
            n->update(services(), dt);
        EXPECT_TRUE(n->isActive());
        n->update(services(), dt);
        EXPECT_EQ(n->getSlideOffset(), 0.0f);
        EXPECT_FALSE(n->isActive()) << "off after 10 updates out";
        aide().clear();
        n->update(services(), dt);
        EXPECT_TRUE(aide().draws().empty()) << "inactive: nothing drawn";
        n->dispose();
    }
}

TEST_F(Notification, HideReversesAtOnceAndShowContinuesFromWhereItStands)
{
    show(*notice, 3.0f);
    for (int i = 0; i < 3; ++i)
        notice->update(services(), 0.1f);
    // Three updates have reached 120. Hiding only turns the direction, so the next update gives 80
    // and not 0.
    notice->hide();
    notice->update(services(), 0.1f);
    EXPECT_EQ(notice->getSlideOffset(), 80.0f);
    show(*notice, 3.0f);
    notice->update(services(), 0.1f);
    EXPECT_EQ(notice->getSlideOffset(), 120.0f) << "not reset by a new show";
}

TEST_F(Notification, TheIconsSizeFromTheStripOrAsGiven)
{
    // A width of -1 takes the size from the strip's set size times the UV span: 200 * 0.5 = 100
    // and 64 * 0.5 = 32. The texture's own width of 256 plays no part, and the height given as 0
    // is ignored.
    notice->iconSetStyle(-1, 0, 0, 0, 0.5f, 0.5f);
    // This is a reference into the widget, so the checks after the second call see the new style
    // without fetching it again.
    const CUIQuad& q = notice->iconQuad();
    EXPECT_EQ(q.w, 100.0f);
    EXPECT_EQ(q.h, 32.0f) << "half the strip's 64";
    EXPECT_EQ(q.uvRect[0], 0.0f);
    EXPECT_EQ(q.uvRect[2], 0.5f);
    EXPECT_EQ(q.uvRect[3], 0.5f);
    notice->iconSetStyle(48, 40, 0.5f, 0, 1, 1);
    EXPECT_EQ(q.w, 48.0f);
    EXPECT_EQ(q.h, 40.0f);
    EXPECT_EQ(q.uvRect[0], 0.5f);
    EXPECT_EQ(q.alpha, 1.0f);
}

TEST_F(Notification, TheStripIconAndTextsFollowTheSlideAtFullOpacity)
{
    // The strip is built from three pieces placed side by side, so their left edges lie at 0, 20
    // and 320 from the notice's.
    for (const float width : {20.0f, 300.0f, 20.0f})
        notice->backgroundAdd(width, 0, 0, 0.25f, 1);
    notice->iconSetStyle(40, 30, 0, 0, 1, 1);
    notice->iconCentreX = 50;
    notice->iconCentreY = 32;
    notice->titleX = 80;
    notice->titleY = 8;
    notice->textX = 80;
    notice->textRow1Y = 30;
    notice->textRow2Y = 46;
    notice->titleColour = vec4(1, 1, 0, 0.9f);
    notice->textColour = vec4(1, 1, 1, 0.7f);
    notice->setTitleFont(fonts->test20);
    show(*notice, 3.0f);
    // No fade in was started, so full alpha in the draws below shows that the fader is not
    // applied.
    notice->update(services(), 0.1f); // the widget's fader is at 0
    const auto& d = aide().draws();
    ASSERT_EQ(d.size(), 4u);
    // One update has slid the notice 40 to the left of its x. Everything else is placed from this
    // edge, the icon by its centre: 50 less half its width of 40.
    const float left = 500 - 40;
    EXPECT_EQ(d[0].quad.x, left);
    EXPECT_EQ(d[1].quad.x, left + 20);
    EXPECT_EQ(d[2].quad.x, left + 320);
    EXPECT_EQ(d[2].quad.y, 100.0f);
    EXPECT_EQ(d[2].quad.h, 64.0f);
    EXPECT_EQ(d[2].quad.uvRect[2], 0.25f);
    EXPECT_EQ(d[3].texture, "award");
    EXPECT_EQ(d[3].quad.x, left + 50 - 20);
    EXPECT_EQ(d[3].quad.y, 100 + 32 - 15.0f);
    for (const auto& draw : d)
        EXPECT_EQ(draw.quad.alpha, 1.0f);
    const auto t = texts();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].text, "Award");
    EXPECT_EQ(t[0].x, left + 80);
    EXPECT_EQ(t[0].y, 108.0f);
    EXPECT_EQ(t[0].font, fonts->test20);
    EXPECT_EQ(t[0].colour.w, 0.9f) << "not faded";
    EXPECT_EQ(t[1].text, "first");
    EXPECT_EQ(t[1].y, 130.0f);
    EXPECT_EQ(t[2].text, "second");
    EXPECT_EQ(t[2].y, 146.0f);
    EXPECT_EQ(t[2].colour.w, 0.7f);
}

// Slid fully in, a single text ends by x 1216: from 1100 - 400 + 16 it has
// 500 pixels, fifty test10 characters.
TEST_F(Notification, ASingleTextIsWrappedAndCentredOnItsRow)
{
    notice->setX(1100);
    notice->textX = 16;
    notice->textCentreRowY = 40;
    notice->setTextFont(fonts->test10);
    std::string words;
    // Twelve words of five characters with their spaces make 60. Ten of them fill the 50 that fit,
    // so the break comes at index 50 and two words remain for the second line.
    for (int i = 0; i < 12; ++i)
        words += "abcd ";
    notice->show(paString::fromCString("T"), paString::fromCString(words.c_str()), paString(), 1.0f);
    notice->update(services(), 0.1f);
    const auto t = texts();
    ASSERT_EQ(t.size(), 2u);
    const size_t breakAt = t[1].text.find('\n');
    EXPECT_EQ(breakAt, 50u) << t[1].text;
    EXPECT_EQ(t[1].text.find('\n', breakAt + 1), std::string::npos);
    EXPECT_NEAR(t[1].y, 100 + 40 - 20.0f, 1e-3f) << "two lines of 20, centred";
    // Only 40 of the slide is done here, yet the text was wrapped for the width at the final
    // place. The line breaks therefore need not change while the notice moves.
    EXPECT_EQ(t[1].x, 1100 - 40 + 16.0f);
}

TEST_F(Notification, NothingMovesOrCountsUntilBothTexturesHaveLoaded)
{
    engine->heldTexture("late");
    notice->adoptIcon(engine->textures().load("late"));
    // The hold is much shorter than the five seconds of updates, so a count that ran during
    // loading would show.
    show(*notice, 0.1f);
    for (int i = 0; i < 5; ++i)
        notice->update(services(), 1.0f);
    EXPECT_EQ(notice->getSlideOffset(), 0.0f);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_TRUE(notice->isActive());
    notice->adoptIcon(engine->textures().load("award"));
    // The one reference left is the double's own, so the notice no longer holds the texture it
    // replaced.
    EXPECT_EQ(refsOf("late"), 1) << "replaced: given back";
    // Disabling pauses the slide as well, and enabling lets it go on from where it stood, with no
    // new show.
    notice->setEnabled(false);
    notice->update(services(), 1.0f);
    EXPECT_EQ(notice->getSlideOffset(), 0.0f);
    notice->setEnabled(true);
    notice->update(services(), 1.0f);
    EXPECT_EQ(notice->getSlideOffset(), 40.0f);
}

TEST_F(Notification, ThroughLua)
{
    openHub();
    // Loading the icon twice checks that the second load gives back the first. A slide of 80 at 40
    // per update is two updates in and, after hide, two out, which switches active off. Scripts
    // can read active but not set it, and they reach the icon's style as iconSetStlye.
    ASSERT_EQ(run(R"lua(
        local n = native.CNotificationWidget(aide)
        assert(n.active == false)
        n:backgroundLoad(engine, "strip")
        n:iconLoad(engine, "award")
        n:iconLoad(engine, "award")
        assert(n:isLoaded())
        n.backgroundW = 200; n.backgroundH = 64; n.animWidth = 80; n.animRate = 40
        n.titleFont = test20
        assert(n.titleFont == test20 and n.animWidth == 80)
        n:iconSetStlye(-1, 0, 0, 0, 0.5, 0.5)
        n:backgroundAdd(100, 0, 0, 1, 1)
        n:show("Title", "one", "", 0)
        assert(n.active)
        n:update(engine, 0.1)
        n:update(engine, 0.1)
        n:hide()
        n:update(engine, 0.1)
        n:update(engine, 0.1)
        assert(not n.active)
        local ok, err = pcall(function() n.active = true end)
        assert(not ok and err:find("isn't a property"), err)
        n:dispose()
        assert(not n:isLoaded())
    )lua"),
              "");
    // The script's notice has given back its references by dispose, including the one from the
    // doubled icon load.
    EXPECT_EQ(refsOf("strip"), 2) << "the double's and the fixture's notice's";
    EXPECT_EQ(refsOf("award"), 2);
}

} // namespace
