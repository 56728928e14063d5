// The fall-of-wickets strip: its two bars in its own rectangle, the ten
// columns spaced after the title, the scores under the wickets that fell,
// and an innings that claims more wickets than fit.
#include "game/rules/scorecard/CDismissal.h"
#include "game/rules/scorecard/CInnings.h"
#include "game/ui/cards/CFallOfWicketsWidget.h"
#include "tests/game/ui/cards/card_fixture.h"

#include <gtest/gtest.h>

namespace {

using cardtest::Disposing;

// Feeds innings to a native strip and compares the quads and texts of one update with positions
// worked out by hand. SetUp gives the strip a rectangle and font that make the spacing a round 10;
// the tests then pass an innings to updateFallOfWickets, call draw, which empties both recorders
// before updating, and read quads() and texts(). The last test reaches the same widget through Lua
// and needs openLua first. The strip depends on the fixture's aide and textures, so it has to go
// before the base tears them down.
class FallOfWickets : public cardtest::CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        strip = std::make_unique<Disposing<CFallOfWicketsWidget>>(new CFallOfWicketsWidget(&aide()));
        CFallOfWicketsWidget& f = **strip;
        CTexture2* util = loaded("util", 16, 16);
        // loaded() hands the test a reference of its own, which is given back once the strip has
        // been given the texture.
        f.setUtilTexture(util);
        util->unload();
        // The title is the key itself ("FallOfWickets", 130 wide in test10):
        // (360 - 20 - 130) / 21 makes the spacing 10.
        f.x = 10;
        f.y = 20;
        f.w = 360;
        f.rowHeight = 24;
        f.textYOffset = 3;
        f.font.reset(fonts->test10);
        f.topBgColour = vec4(1, 0, 0, 1);
        f.bottomBgColour = vec4(0, 1, 0, 1);
        f.topTextColour = vec4(1, 1, 1, 1);
        f.bottomTextColour = vec4(0, 0, 0, 0.5f);
        f.fadeIn(0);
    }
    void TearDown() override
    {
        // Destroying the wrapper disposes the strip, which gives its textures back, so the engine
        // double must still exist here.
        strip.reset();
        CardTest::TearDown();
    }
    // An innings whose wickets fell at 10, 20, 30, ...
    static CInnings inningsOf(int wickets, int registered)
    {
        CInnings innings;
        // The number registered and the number claimed are set separately so that they can
        // disagree. A refused registration returns null and is skipped.
        for (int i = 0; i < registered; ++i) {
            CDismissal* d = innings.registerDismissal(100 + i);
            if (d)
                d->dismissalRuns = uint16_t(10 * (i + 1));
        }
        innings.wicketsTaken = uint8_t(wickets);
        return innings;
    }
    std::unique_ptr<Disposing<CFallOfWicketsWidget>> strip;
};

TEST_F(FallOfWickets, NumbersAreCentredInSlotsAfterTheTitleAndScoresUnderTheFallenOnly)
{
    CFallOfWicketsWidget& f = **strip;
    EXPECT_STREQ(f.getTitle().c_str(), "FallOfWickets");
    CInnings innings = inningsOf(4, 4);
    f.updateFallOfWickets(&innings);
    draw(f);
    ASSERT_EQ(quads().size(), 2u);
    EXPECT_EQ(quads()[0].quad.x, 10.0f);
    EXPECT_EQ(quads()[0].quad.y, 20.0f);
    EXPECT_EQ(quads()[0].quad.w, 360.0f);
    EXPECT_EQ(quads()[0].quad.h, 24.0f);
    EXPECT_EQ(quads()[0].quad.white[0], 1.0f);
    EXPECT_EQ(quads()[1].quad.y, 44.0f);
    EXPECT_EQ(quads()[1].quad.white[1], 1.0f);
    const std::vector<cardtest::RecordedText> t = texts();
    ASSERT_EQ(t.size(), 1u + 10u + 4u);
    EXPECT_EQ(t[0].text, "FallOfWickets");
    EXPECT_EQ(t[0].x, 20.0f);
    EXPECT_EQ(t[0].y, 23.0f);
    // Centres 150 + (2k - 1) 10; a number is drawn, then its score.
    size_t i = 1;
    for (int k = 1; k <= 10; ++k) {
        const float cx = 150.0f + float(2 * k - 1) * 10.0f;
        const std::string number = std::to_string(k);
        ASSERT_LT(i, t.size());
        EXPECT_EQ(t[i].text, number);
        // Half of ten pixels a character: "10" is 20 wide, so around its centre of 340 it starts
        // at 330.
        EXPECT_EQ(t[i].x, cx - 5.0f * float(number.size())) << k;
        EXPECT_EQ(t[i].y, 23.0f);
        ++i;
        if (k <= 4) {
            EXPECT_EQ(t[i].text, std::to_string(10 * k));
            EXPECT_EQ(t[i].x, cx - 10.0f) << k;
            // The lower bar starts one row down: 20 + 24, plus the text offset of 3.
            EXPECT_EQ(t[i].y, 47.0f);
            EXPECT_EQ(t[i].colour.w, 0.5f);
            ++i;
        }
    }
    EXPECT_EQ(f.getHeight(), 48.0f);
}

TEST_F(FallOfWickets, NoInningsOrMoreWicketsThanFitLeaveAtMostTenScores)
{
    CFallOfWicketsWidget& f = **strip;
    // The count follows wicketsTaken, capped at ten: 12 and 255 both give 10, while 6 claimed with
    // three registered still gives 6.
    const struct {
        int wickets, registered, kept;
    } cases[] = {{0, 0, 0}, {12, 10, 10}, {255, 10, 10}, {6, 3, 6}};
    for (const auto& c : cases) {
        CInnings innings = inningsOf(c.wickets, c.registered);
        f.updateFallOfWickets(&innings);
        EXPECT_EQ(f.getWicketCount(), c.kept) << c.wickets;
    }
    // The last case left a count of 6, so this also shows that a null innings clears the old one.
    f.updateFallOfWickets(nullptr);
    EXPECT_EQ(f.getWicketCount(), 0);
    draw(f);
    EXPECT_EQ(texts().size(), 11u) << "the title and ten numbers";
}

TEST_F(FallOfWickets, ItsRectangleIsItsOwnAndDisabledItNeitherDrawsNorFades)
{
    CFallOfWicketsWidget& f = **strip;
    f.setX(500);
    f.setY(500);
    draw(f);
    ASSERT_EQ(quads().size(), 2u);
    EXPECT_EQ(quads()[0].quad.x, 10.0f) << "the base position does not move the drawing";
    // A title wider than the bar: the slots run leftwards from its end.
    f.w = 100;
    draw(f);
    // The spacing is now (100 - 20 - 130) / 21, about -2.4, so the first number starts left of the
    // title's end instead of right of it.
    EXPECT_LT(texts()[1].x, texts()[0].x + 130.0f);

    f.fadeOut(0);
    f.fadeIn(1);
    // Half of a one-second fade gives 0.5. The later quarter second, spent disabled, would have
    // made it 0.75 had the fader run.
    draw(f, 0.5f);
    f.setAutoFadeOnEnabledToggle(-1);
    f.setEnabled(false);
    draw(f, 0.25f);
    EXPECT_TRUE(quads().empty());
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(f.getFaderProgress(), 0.5f);
}

TEST_F(FallOfWickets, ScriptsPlaceItAndFeedItAnInningsOrNothing)
{
    openLua();
    // Both nil and a missing argument count as no innings. The global fow keeps the widget from
    // being collected, so the pointer fetched below stays valid.
    EXPECT_EQ(run(R"lua(
        local f = native.CFallOfWicketsWidget(aide)
        assert(f.x == 10 and f.y == 10 and f.w == 10 and f.rowHeight == 10)
        f.x, f.y = 33, 44
        assert(f.x == 33 and f.y == 44)
        f.rowHeight = 7
        assert(f:getHeight() == 14)
        f:updateFallOfWickets(nil)
        f:updateFallOfWickets()
        f.font = test10
        assert(f.font == test10)
        expectError(function() f:updateFallOfWickets(3) end, "CInnings")
        fow = f
    )lua"),
              "");
    lua_getglobal(L, "fow");
    auto* f = static_cast<CFallOfWicketsWidget*>(luaToClassInstance(L, &g_CFallOfWicketsWidgetClassInfo, -1));
    lua_pop(L, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->x, 33.0f);
    EXPECT_EQ(f->getX(), 0.0f) << "the base's x is not the strip's";
}

} // namespace
