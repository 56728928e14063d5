// The quick-match panel: three bands of a third of h in single precision,
// each tinted, at the fader's alpha; nothing (and no fade) without a loaded
// texture; the script's texture keeps its own reference.
#include "tests/game/ui/ui_widget_fixture.h"

#include <gtest/gtest.h>

namespace {

// A panel at (10, 20) is updated and its recorded quads, fade progress and texture reference
// counts are checked. Its size is left at the default, which the expected bands take to be 300 by
// 100. The panel starts without a texture, so each test supplies one and decides when its own
// reference is given back.
class QuickMatch : public gameuitest::UiWidgetTest {
protected:
    void SetUp() override
    {
        UiWidgetTest::SetUp();
        panel = std::make_unique<CQuickMatchWidget>(&aide());
        panel->setX(10);
        panel->setY(20);
        panel->topColour = vec4(1, 0, 0, 0.5f);
        panel->middleColour = vec4(0, 1, 0, 1);
        panel->bottomColour = vec4(0, 0, 1, 1);
    }
    void TearDown() override
    {
        panel->dispose();
        panel.reset();
        UiWidgetTest::TearDown();
    }
    std::unique_ptr<CQuickMatchWidget> panel;
};

TEST_F(QuickMatch, ThreeBandsOfAThird)
{
    CTexture2* util = texture("util", 16, 16);
    panel->setUtilTexture(util);
    // The test gives up its reference before drawing, so the bands appear only because the panel
    // holds one of its own.
    util->unload();
    panel->fadeIn(1);
    panel->update(services(), 0.5f);
    ASSERT_EQ(aide().draws().size(), 3u);
    // The y and height checks are exact, so the band is computed with the single-precision factor
    // and not as 100 / 3.
    const float band = 100.0f * 0.33333334f;
    const float ys[3] = {20.0f, 20.0f + band, 20.0f + 2.0f * band};
    const float reds[3] = {1, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const CUIQuad& q = aide().draws()[size_t(i)].quad;
        EXPECT_EQ(aide().draws()[size_t(i)].texture, "util");
        EXPECT_EQ(q.x, 10.0f);
        EXPECT_EQ(q.y, ys[i]) << i;
        EXPECT_EQ(q.w, 300.0f);
        EXPECT_EQ(q.h, band);
        EXPECT_EQ(q.white[0], reds[i]);
        EXPECT_EQ(q.alpha, 0.5f);
    }
    EXPECT_EQ(aide().draws()[0].quad.white[3] * aide().draws()[0].quad.alpha, 0.25f)
        << "a colour of alpha 0.5 at fade 0.5 shows at 0.25";
}

TEST_F(QuickMatch, NothingWithoutALoadedTextureAndTheFadeWaits)
{
    // Two updates of half a second would finish this fade if either counted: the first has no
    // texture, the second one that is still loading.
    panel->fadeIn(1);
    panel->update(services(), 0.5f);
    engine->heldTexture("slow");
    CTexture2* slow = engine->textures().load("slow");
    panel->setUtilTexture(slow);
    slow->unload();
    panel->update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_EQ(panel->getFaderProgress(), 0.0f);
}

TEST_F(QuickMatch, TheWidgetKeepsItsOwnReference)
{
    CTexture2* util = texture("util", 16, 16);
    // Counting from here keeps the test independent of how many references the fixture itself
    // holds.
    const int32_t held = util->getRefCount();
    panel->setUtilTexture(util);
    EXPECT_EQ(util->getRefCount(), held + 1);
    panel->setUtilTexture(util);
    EXPECT_EQ(util->getRefCount(), held + 1) << "the one held before is given back";
    panel->dispose();
    EXPECT_EQ(util->getRefCount(), held);
    util->unload();
}

} // namespace
