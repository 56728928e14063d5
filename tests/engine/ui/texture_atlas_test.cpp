// The atlas strip: its measures, the cells it draws side by side (gaps
// taking space only), reversed and mirrored with invertX, and nothing at
// all while its atlas loads.
#include "engine/ui/widgets/CTextureAtlasWidget.h"
#include "tests/engine/ui/widget_fixture.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from a visible strip of four entries, three cells of different sizes and a gap
// before the last, so a wrong order, position or texture part shows up in the numbers. The atlas
// is left to the test, because whether it has loaded decides if an update does anything. The test
// then calls update and reads the quads the aide recorded. The Lua test builds a strip of its own
// through the bindings.
class TextureAtlas : public uitest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        strip = std::make_unique<CTextureAtlasWidget>(&aide());
        strip->addStyle(10, 8, 0.0f, 0.0f, 0.25f, 0.5f);
        strip->addStyle(20, 12, 0.25f, 0.5f, 0.75f, 1.0f);
        strip->addGap(5);
        strip->addStyle(4, 6, 0.75f, 0.0f, 1.0f, 0.25f);
        strip->setX(100);
        strip->setY(30);
        // A fade of no length puts the fader at 1 at once, so even an update of 0 s draws at alpha
        // 1.
        strip->fadeIn(0);
    }
    void TearDown() override
    {
        strip.reset();
        WidgetTest::TearDown();
    }
    std::unique_ptr<CTextureAtlasWidget> strip;
};

TEST_F(TextureAtlas, MeasuresTheStripGapsIncluded)
{
    // Widths add up, 10 + 20 + 5 + 4 = 39, while the height is the tallest cell's. Entries count
    // from 0 with both ends included, so 1 to 2 is 20 + 5 = 25, and a range that runs backwards
    // measures 0.
    EXPECT_EQ(strip->getWidth(), 39.0f);
    EXPECT_EQ(strip->getHeight(), 12.0f);
    EXPECT_EQ(strip->getWidthBetween(1, 2), 25.0f);
    EXPECT_EQ(strip->getWidthBetween(2, 1), 0.0f);
    strip->clearStyles();
    strip->addGap(30);
    EXPECT_EQ(strip->getHeight(), 0.0f) << "a gap has no height";
    strip->clearStyles();
    EXPECT_EQ(strip->getWidth(), 0.0f);
    EXPECT_EQ(strip->getHeight(), 0.0f);
}

TEST_F(TextureAtlas, DrawsCellsSideBySideAndReversedMirrored)
{
    engine->loadedTexture("strip", 32, 32);
    strip->setAtlas(engine->textures().load("strip"));
    struct Expected {
        float x, w, h, u, du;
    };
    // The gap only moves the next cell: 100 + 10 + 20 + 5 puts the last one at 135. Reversed, the
    // gap comes after the cell 4 wide, so the middle one starts at 100 + 4 + 5 = 109.
    const Expected forward[] = {{100, 10, 8, 0.0f, 0.25f}, {110, 20, 12, 0.25f, 0.5f}, {135, 4, 6, 0.75f, 0.25f}};
    // Reversed: the last cell first at x, each mirrored (u at its right edge).
    const Expected reversed[] = {{100, 4, 6, 1.0f, -0.25f}, {109, 20, 12, 0.75f, -0.5f}, {129, 10, 8, 0.25f, -0.25f}};
    for (const bool invert : {false, true}) {
        strip->invertX = invert;
        aide().clear();
        strip->update(services(), 0);
        const Expected* expected = invert ? reversed : forward;
        const auto& draws = aide().draws();
        ASSERT_EQ(draws.size(), 3u) << invert;
        for (size_t i = 0; i < 3; ++i) {
            const CUIQuad& q = draws[i].quad;
            EXPECT_EQ(draws[i].texture, "strip");
            EXPECT_EQ(draws[i].shader, tvtest::ui::ShaderKind::Cell);
            EXPECT_EQ(q.x, expected[i].x) << invert << " " << i;
            EXPECT_EQ(q.y, 30.0f);
            EXPECT_EQ(q.w, expected[i].w) << invert << " " << i;
            EXPECT_EQ(q.h, expected[i].h) << invert << " " << i;
            EXPECT_EQ(q.uvRect[0], expected[i].u) << invert << " " << i;
            EXPECT_EQ(q.uvRect[2], expected[i].du) << invert << " " << i;
            EXPECT_EQ(q.alpha, 1.0f);
        }
    }
}

TEST_F(TextureAtlas, NothingRunsWhileTheAtlasLoads)
{
    engine->heldTexture("strip");
    strip->setAtlas(engine->textures().load("strip"));
    strip->fadeOut(0);
    // The fader is sent from 0 towards 1 over a second, so an update of 0.5 s that reached the
    // base class would leave it at 0.5.
    strip->fadeIn(1);
    strip->update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_EQ(strip->getFaderProgress(), 0.0f) << "no base update either";
}

TEST_F(TextureAtlas, DisabledItDrawsOnlyWhileAnAutomaticFadeRuns)
{
    engine->loadedTexture("strip", 32, 32);
    strip->setAtlas(engine->textures().load("strip"));
    strip->setEnabled(false); // fades out over 0.2 s
    // Half of the 0.2 s is over, so all three cells still draw, at alpha 0.5.
    strip->update(services(), 0.1f);
    ASSERT_EQ(aide().draws().size(), 3u);
    EXPECT_FLOAT_EQ(aide().draws()[0].quad.alpha, 0.5f);
    aide().clear();
    strip->setAutoFadeOnEnabledToggle(-1);
    strip->update(services(), 0.1f);
    EXPECT_TRUE(aide().draws().empty());
}

TEST_F(TextureAtlas, ThroughLua)
{
    openLua();
    engine->loadedTexture("strip", 32, 32);
    ASSERT_EQ(run(R"lua(
        s = native.CTextureAtlasWidget(aide)
        s:loadAtlas(engine, "strip")
        s:addStyle(10, 8, 0, 0, 0.25, 0.5)
        s:addStyle(20, 12, 0.25, 0.5, 0.75, 1)
        s:addGap(5)
        assert(s:getWidth() == 35 and s:getHeight() == 12)
        assert(s:getWidthBetween(2, 3) == 25 and s:getWidthBetween(3, 2) == 0 and s:getWidthBetween(1, 1) == 10)
        assert(s:isLoaded())
        s.invertX = true
        assert(s.invertX == true)
        s:fadeIn(0)
        s:update(engine, 0)
    )lua"),
              "");
    EXPECT_EQ(aide().draws().size(), 2u);
    // Lua counts entries from 1, so this strip takes 1 to 3, and an index outside that raises an
    // error naming the method. The strip s is a global, which keeps it alive from one run to the
    // next.
    for (const char* code : {"s:getWidthBetween(0, 2)", "s:getWidthBetween(2, 4)", "s:getWidthBetween(-3, 1)"}) {
        const std::string error = run(code);
        EXPECT_NE(error.find("CTextureAtlasWidget.getWidthBetween: entries"), std::string::npos) << code << error;
    }
    ASSERT_EQ(run("s:dispose(); assert(not s:isLoaded())"), "");
}

} // namespace
