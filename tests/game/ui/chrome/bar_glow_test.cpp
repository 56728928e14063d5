// The bar glint: nothing without an enabled link, the first glint on the
// first call drawn where the seeded draws put it, glints that fade before
// leaving their span and pause 1 to 4 s between them, the life check only
// after the fade-in, and a fixed 1/30 s a call whatever dt says.
#include "tests/game/ui/ui_widget_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Glints are checked by calling update and reading what the recording aide saw drawn, plus the
// widget's own state. The fixture links a glow to a bar at (100, 50), with link offset (10, 5),
// width 400 and a 40-wide texture, so a glint has 360 pixels to move in. Each glow is seeded
// before its first update, which lets a test replay the random draws or run two glows side by
// side. The aide is shared, so tests that look at single calls clear it before each update.
constexpr float kStep = 1.0f / 30.0f;

class BarGlow : public gameuitest::UiWidgetTest {
protected:
    void SetUp() override
    {
        UiWidgetTest::SetUp();
        bar = std::make_unique<CScreenTitleWidget>(&aide()); // any widget serves as the bar
        bar->setX(100);
        bar->setY(50);
        glow = makeGlow(1234);
    }
    // The glow goes before the bar because it is linked to it, and both go before the base fixture
    // whose aide they were built on.
    void TearDown() override
    {
        glow->dispose();
        glow.reset();
        bar.reset();
        UiWidgetTest::TearDown();
    }
    std::unique_ptr<CBarGlowWidget> makeGlow(int32_t seed)
    {
        auto made = std::make_unique<CBarGlowWidget>(&aide());
        made->seed(seed);
        made->setGlow(texture("glow", 40, 20));
        made->setupLink(bar.get(), 10, 5, 400);
        return made;
    }
    std::unique_ptr<CScreenTitleWidget> bar;
    std::unique_ptr<CBarGlowWidget> glow;
};

TEST_F(BarGlow, NothingRunsWithoutAnEnabledLinkOrWhileDisabled)
{
    struct Case {
        const char* what;
        bool link, linkEnabled, enabled;
    };
    const Case cases[] = {{"no link", false, true, true},
                          {"link disabled", true, false, true},
                          {"glow disabled", true, true, false}};
    for (const Case& c : cases) {
        auto g = std::make_unique<CBarGlowWidget>(&aide());
        g->setGlow(texture("glow", 40, 20));
        if (c.link)
            g->setupLink(bar.get(), 0, 0, 400);
        // The bar is shared by the cases, so its flag is written each time; otherwise the third
        // case would inherit the disabled bar of the second.
        bar->setEnabled(c.linkEnabled);
        g->setEnabled(c.enabled);
        for (int i = 0; i < 10; ++i)
            g->update(services(), kStep);
        EXPECT_TRUE(aide().draws().empty()) << c.what;
        EXPECT_FALSE(g->isGlowing()) << c.what;
        EXPECT_EQ(g->getGapTimer(), 0.0f) << c.what << ": the pause does not run either";
        g->dispose();
    }
}

TEST_F(BarGlow, TheFirstGlintStartsOnTheFirstCallFromTheSeededDraws)
{
    // A second generator with the same seed gives the same numbers only if they are taken in the
    // widget's order: the start offset first, then the speed.
    Random replica(1234);
    const float range = 400.0f - 40.0f;
    const float offset = range * float(replica.nextFloat01());
    // A start in the left half runs right and one in the right half runs left: offset 100 of 360
    // gives +1, offset 200 gives -1.
    const float direction = offset < range * 0.5f ? 1.0f : -1.0f;
    const float speed = direction * replica.nextFloatInRange(60.0f, 130.0f);
    glow->setX(3);
    glow->setY(4);
    // The 0.5 is a decoy: if dt counted, the 0.2 s fade-in would be over, while one fixed step
    // leaves alpha at about 0.167.
    glow->update(services(), 0.5f);
    ASSERT_TRUE(glow->isGlowing());
    EXPECT_FLOAT_EQ(glow->getSpeed(), speed);
    ASSERT_EQ(aide().draws().size(), 1u);
    const CUIQuad& q = aide().draws()[0].quad;
    EXPECT_EQ(aide().draws()[0].texture, "glow");
    EXPECT_FLOAT_EQ(q.x, 100.0f + 3.0f + 10.0f + offset + speed * kStep);
    EXPECT_FLOAT_EQ(q.y, 50.0f + 4.0f + 5.0f);
    EXPECT_EQ(q.w, 40.0f);
    EXPECT_EQ(q.h, 20.0f);
    EXPECT_FLOAT_EQ(q.alpha, kStep / 0.2f) << "a 0.2 s fade-in, one fixed step along";
}

// Over two minutes of calls, for several seeds: every glint stays within its
// span, pauses last 1 to 4 s, and the life check waits for the fade-in.
TEST_F(BarGlow, GlintsStayInTheSpanAndPauseBetweenOneAndFourSeconds)
{
    for (const int32_t seed : {1, 77, 1234, -5, 99991}) {
        auto g = makeGlow(seed);
        int glints = 0;
        // Minus one means no glint has been seen yet, so the wait before the first one is not
        // judged as a pause.
        int pauseCalls = -1;
        for (int call = 0; call < 30 * 120; ++call) {
            const bool was = g->isGlowing();
            aide().clear();
            g->update(services(), 0.0f);
            if (!was && g->isGlowing()) {
                ++glints;
                // The end call, then one call per 1/30 s of a pause of 1 to 4 s.
                if (pauseCalls >= 0) {
                    EXPECT_GE(pauseCalls, 30) << "seed " << seed;
                    EXPECT_LE(pauseCalls, 121) << "seed " << seed;
                }
                pauseCalls = 0;
                // The offset read here has already moved one step, so that step is taken off to
                // get the start: 102 at speed 60 began at 100.
                const bool leftHalf = g->getGlowOffset() - g->getSpeed() * kStep < 360.0f * 0.5f;
                EXPECT_EQ(g->getSpeed() > 0.0f, leftHalf) << "seed " << seed << ": runs towards the far half";
                EXPECT_GE(std::abs(g->getSpeed()), 60.0f);
                EXPECT_LT(std::abs(g->getSpeed()), 130.0f);
            } else if (!g->isGlowing()) {
                ++pauseCalls;
            }
            if (g->glowFader().isFading() && g->glowFader().rate > 0.0f)
                EXPECT_EQ(g->lifeFader().value, 0.0f) << "seed " << seed << ": no life check while fading in";
            for (const auto& draw : aide().draws()) {
                // The left edge may lie from 110 (100 + 10) to 470 (110 + 400 - 40), where the
                // glint's right edge meets the end of the span.
                EXPECT_GE(draw.quad.x, 110.0f - 1e-3f) << "seed " << seed << " call " << call;
                EXPECT_LE(draw.quad.x, 110.0f + 400.0f - 40.0f + 1e-3f) << "seed " << seed << " call " << call;
            }
        }
        EXPECT_GE(glints, 8) << "seed " << seed;
        g->dispose();
    }
}

TEST_F(BarGlow, EachCallIsAThirtiethOfASecondWhateverDt)
{
    auto slow = makeGlow(42);
    auto fast = makeGlow(42);
    std::vector<float> slowX, fastX;
    for (int call = 0; call < 600; ++call) {
        aide().clear();
        slow->update(services(), 1.0f / 30.0f);
        // A call without a glint is stored as -1, which no drawn x can equal since the span begins
        // at 110, so the pauses are compared as well.
        slowX.push_back(aide().draws().empty() ? -1.0f : aide().draws()[0].quad.x);
        aide().clear();
        fast->update(services(), 1.0f / 60.0f);
        fastX.push_back(aide().draws().empty() ? -1.0f : aide().draws()[0].quad.x);
    }
    EXPECT_EQ(slowX, fastX) << "at 60 calls a second the glint runs twice as fast";
    slow->dispose();
    fast->dispose();
}

TEST_F(BarGlow, LuaConstantsLinkAndAnEndedLink)
{
    openLua();
    // The fade times are compared with a tolerance because a single-precision 0.2 differs slightly
    // from Lua's double; the whole numbers convert exactly.
    EXPECT_EQ(run(R"(
        assert(CBarGlowWidget.fadeInDuration == 0.2 or math.abs(CBarGlowWidget.fadeInDuration - 0.2) < 1e-6)
        assert(math.abs(CBarGlowWidget.fadeOutDuration - 0.6) < 1e-6)
        assert(CBarGlowWidget.minGap == 1 and CBarGlowWidget.maxGap == 4)
        assert(CBarGlowWidget.minPixelsPerSec == 60 and CBarGlowWidget.maxPixelsPerSec == 130)
        assert(CBarGlowWidget.minDuration == 2 and CBarGlowWidget.maxDuration == 8)
        g = CBarGlowWidget(aide)
        g:loadGlow(engine, "glow")
        bar = CQuickMatchWidget(aide)
        g:setupLink(bar, 10, 5, 400)
        assert(g.linkedWidget == bar and g.linkedX == 10 and g.linkedW == 400)
        g:update(engine, 0)
    )"),
              "");
    EXPECT_EQ(aide().draws().size(), 1u);
    // Lua needs a second full collection to free an object whose finalizer ran in the first. The
    // update must then report the lost link as an error.
    const std::string error = run("bar:dispose() bar = nil collectgarbage() collectgarbage() g:update(engine, 0)");
    EXPECT_NE(error.find("linked widget"), std::string::npos) << error;
    run("g:dispose()");
}

} // namespace
