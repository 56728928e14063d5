// The edge trace as drawn: flat before and after the burst, the bars'
// indices about the middle one, odd bars by their own factor, the same
// trace for the same time, and the hot-spot filter's feed from scripts.
#include "engine/core/time/paTime.h"
#include "engine/sceneasset/frame/CHotSpotFilter.h"
#include "game/ui/gauges/CSnickoWidget.h"
#include "game/ui/paGameUIWidgets.h"
#include "tests/game/ui/gauges/gauge_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using gaugetest::expectRect;

// The box is 400 x 80 at (100, 200), so the default 20 bars are 20 wide each and the middle line
// lies at y 240.
class Snicko : public gaugetest::GaugeTest<CSnickoWidget> {
protected:
    CSnickoWidget& trace()
    {
        CSnickoWidget& s = gauge();
        s.setX(100);
        s.setY(200);
        s.setW(400);
        s.setH(80);
        s.setTexture(bars);
        s.fadeIn(0.0f);
        return s;
    }
    // The bar texture is loaded once the base fixture is up, because loading goes through what
    // that fixture provides.
    void SetUp() override
    {
        GaugeTest::SetUp();
        bars = loaded("snickBar", 4, 4);
    }
    // The widget goes first, since it may still hold the texture that is unloaded next. The base
    // class then resets the same pointer again, which does nothing on an empty one.
    void TearDown() override
    {
        made.reset();
        bars->unload();
        GaugeTest::TearDown();
    }
    // The bars one update draws for a feed.
    std::vector<CUIQuad> barsAt(CSnickoWidget& s, float time, float strength = 1.0f)
    {
        // The quads are copied out because the next draw replaces the recording, and several tests
        // compare two feeds.
        s.setSnickInput(time, strength);
        draw(s);
        std::vector<CUIQuad> out;
        for (const cardtest::RecordedDraw& d : quads())
            out.push_back(d.quad);
        return out;
    }
    CTexture2* bars = nullptr;
};

// With s = speed * time, the burst starts at 0.0025 / 3 = 0.00083 seconds and ends at 0.0975 / 3 =
// 0.0325. The cases at 0.0008 and 0.0326 lie just outside it. A flat trace still draws its 20
// bars, with height 0, whereas a time of zero or less draws none.
TEST_F(Snicko, FlatOutsideTheBurstAndNothingBeforeTheContact)
{
    CSnickoWidget& s = trace();
    s.scale2 = 1.0f;
    // Defaults: speed 3, quicken 0.05; the burst runs from s = q^2 to
    // s = q (2 - q), t from 0.00083 to 0.0325 s.
    EXPECT_TRUE(barsAt(s, 0.0f).empty()) << "no contact yet: nothing drawn";
    EXPECT_TRUE(barsAt(s, -0.2f).empty());
    struct Case {
        float time;
        bool flat;
    };
    const Case cases[] = {{0.0005f, true}, {0.0008f, true}, {0.05f / 3.0f, false}, {0.02f, false},
                          {0.0326f, true}, {1.0f, true},    {3.4028235e38f, true}}; // no spots: the farthest time
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const std::vector<CUIQuad> drawn = barsAt(s, c.time);
        ASSERT_EQ(drawn.size(), 20u);
        float tallest = 0.0f;
        for (size_t j = 0; j < drawn.size(); ++j) {
            // Passing the quad's own y and h leaves just the x and the width to be checked.
            expectRect(drawn[j], 100 + 20 * float(j), drawn[j].y, 20, drawn[j].h);
            // fmax passes over a NaN, so a broken height would not show in tallest. The largest
            // float time is the case to watch, as multiplying it by the speed overflows.
            ASSERT_TRUE(std::isfinite(drawn[j].y) && std::isfinite(drawn[j].h));
            tallest = std::fmax(tallest, drawn[j].h);
        }
        if (c.flat) {
            EXPECT_EQ(tallest, 0.0f);
            EXPECT_EQ(drawn[0].y, 240.0f) << "flat on the middle line";
        } else {
            EXPECT_GT(tallest, 0.0f);
        }
    }
}

// The first index is -(bars / 2) in whole numbers, so 5 bars run from -2 to 2 and 2 bars from -1
// to 0. For the middle bar u is pi/2, and |sin(2.467)| * 40 is about 25, which puts its top near y
// 215.
TEST_F(Snicko, BarsCountOutFromTheMiddleBar)
{
    // At the peak with no wave (timeScale 0: cos 0 = 1, and the noise is 0
    // on its lattice) each bar's height is |sin(u x pi/2)| x h/2, u = i/(2n) + pi/2.
    const float peak = 0.05f / 3.0f;
    struct Case {
        int32_t bars, first;
    };
    const Case cases[] = {{5, -2}, {20, -10}, {1, 0}, {2, -1}};
    CSnickoWidget& s = trace();
    s.timeScale = 0.0f;
    // With the odd bars' factor at 1, one formula holds for odd and even bars alike.
    s.scale2 = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bars);
        s.bars = c.bars;
        const std::vector<CUIQuad> drawn = barsAt(s, peak);
        ASSERT_EQ(drawn.size(), size_t(c.bars));
        for (int32_t j = 0; j < c.bars; ++j) {
            const double u = double(c.first + j) * 0.5 / c.bars + 1.5707963267948966;
            const double expected = std::fabs(std::sin(u * 1.5707963267948966)) * 40.0;
            EXPECT_NEAR(drawn[size_t(j)].h, expected, 0.05) << j;
            EXPECT_NEAR(drawn[size_t(j)].y, 240.0 - expected, 0.05) << "grows up from the middle line";
        }
    }
    // Zero bars must draw nothing, even at the peak of the burst.
    s.bars = 0;
    EXPECT_TRUE(barsAt(s, peak).empty());
}

// With 20 bars the first index is -10, so the odd positions in the drawn list are also the odd
// bars. Their factor defaults to 0, and a negative one turns them downwards.
TEST_F(Snicko, OddBarsFollowTheirOwnFactor)
{
    CSnickoWidget& s = trace();
    const float peak = 0.05f / 3.0f;
    std::vector<CUIQuad> drawn = barsAt(s, peak);
    ASSERT_EQ(drawn.size(), 20u);
    for (size_t j = 1; j < 20; j += 2)
        EXPECT_EQ(drawn[j].h, 0.0f) << "scale2 0 hides the odd bars";
    s.scale2 = -1.0f;
    drawn = barsAt(s, peak);
    for (size_t j = 0; j < 20; ++j) {
        if (j % 2 == 1)
            EXPECT_EQ(drawn[j].y, 240.0f) << "grows down from the middle line";
        else
            EXPECT_FLOAT_EQ(drawn[j].y + drawn[j].h, 240.0f) << "grows up to it";
    }
    // The check on y above would also pass for bars of height 0, so at least one odd bar must have
    // a real height.
    bool anyOdd = false;
    for (size_t j = 1; j < 20; j += 2)
        anyOdd = anyOdd || drawn[j].h > 0.0f;
    EXPECT_TRUE(anyOdd);
    // The strength scales every bar.
    s.scale2 = 0.0f;
    const std::vector<CUIQuad> full = barsAt(s, 0.02f, 1.0f);
    const std::vector<CUIQuad> half = barsAt(s, 0.02f, 0.5f);
    // The odd bars have height 0 here and would prove nothing, so the even ones are compared.
    for (size_t j = 0; j < 20; j += 2)
        EXPECT_NEAR(half[j].h, full[j].h * 0.5f, 1e-4f);
}

// The feed at 0.03 in between would change the second trace if the widget carried anything over
// from one draw to the next. The quads are compared byte by byte, so even a rounding difference
// fails.
TEST_F(Snicko, TheSameFeedDrawsTheSameTrace)
{
    CSnickoWidget& s = trace();
    s.scale2 = -0.5f;
    s.setColour(vec4(0.2f, 1.0f, 0.2f, 0.8f));
    const std::vector<CUIQuad> first = barsAt(s, 0.012f);
    (void)barsAt(s, 0.03f);
    const std::vector<CUIQuad> again = barsAt(s, 0.012f);
    ASSERT_EQ(first.size(), again.size());
    for (size_t j = 0; j < first.size(); ++j)
        EXPECT_EQ(std::memcmp(&first[j], &again[j], sizeof(CUIQuad)), 0) << j;
    EXPECT_EQ(first[0].white[1], 1.0f);
    EXPECT_EQ(first[0].white[3], 0.8f);
}

// gauge() is used here because trace() would finish the fade at once. The time of 0.02 lies inside
// the burst, so an empty result at first comes from the fader alone.
TEST_F(Snicko, AFullyFadedTraceDrawsNothingButStillFades)
{
    CSnickoWidget& s = gauge();
    s.setW(100);
    s.setH(20);
    s.setTexture(bars);
    s.setSnickInput(0.02f, 1.0f);
    s.fadeIn(1.0f);
    draw(s, 0.0f);
    EXPECT_TRUE(quads().empty());
    draw(s, 0.25f);
    EXPECT_EQ(s.getFaderProgress(), 0.25f);
    // Bars of height 0 are drawn too, so the count is 20 although the odd bars' factor is 0.
    EXPECT_EQ(quads().size(), 20u);
    EXPECT_EQ(quads()[0].quad.alpha, 0.25f);
    s.setTexture(nullptr);
    draw(s, 0.25f);
    EXPECT_TRUE(quads().empty()) << "no texture: nothing drawn";
    EXPECT_EQ(s.getFaderProgress(), 0.5f) << "the base update still runs";
}

class SnickoFromHotSpot : public Snicko {
protected:
    Time seconds(double s) { return Time::fromSeconds(s); }
};

// The spot is placed at 10 seconds, and the filter passes on the time since then. The four moments
// are before the contact, 0.0005 seconds after it, the peak, and 0.04 seconds after it, when the
// burst is over.
TEST_F(SnickoFromHotSpot, TheFilterFeedsTheTrace)
{
    CSnickoWidget& s = trace();
    CHotSpotFilter filter;
    filter.addWorldSpot(vec3(0, 0, 0), seconds(10.0), 1.0f);
    const struct {
        double now;
        bool drawn, flat;
    } cases[] = {{9.5, false, true}, {10.0005, true, true}, {10.0 + 0.05 / 3.0, true, false}, {10.04, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        // The filter needs the current time before it feeds the trace, so update comes ahead of
        // updateSnick.
        filter.update(seconds(c.now));
        filter.updateSnick(s);
        // The widget is updated directly rather than through draw(), so the last pass's quads have
        // to be cleared by hand.
        aide().clear();
        s.update(services(), 0.0f);
        ASSERT_EQ(!quads().empty(), c.drawn);
        float tallest = 0.0f;
        for (const cardtest::RecordedDraw& d : quads())
            tallest = std::fmax(tallest, d.quad.h);
        EXPECT_EQ(tallest == 0.0f, c.flat);
    }
    EXPECT_EQ(s.volumeScale, 1.0f) << "the spot's strength";
}

TEST_F(SnickoFromHotSpot, ScriptsMakeItThroughTheHubRowAndFeedIt)
{
    // This test opens its own Lua state, registering the vector and time types along with the
    // classes the script uses, and then sets the engine and aide globals itself.
    L = tvtest::openLuaState([](paLuaTableScope& scope) {
        luaRegisterVec3(scope);
        luaRegisterVec4(scope);
        luaRegisterTime(scope);
        luaRunAllClassRegistrations(scope);
        registerGameWidgetClasses(scope);
    });
    engine->push(L);
    lua_setglobal(L, "engine");
    luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&aide()));
    lua_setglobal(L, "aide");
    EXPECT_EQ(run(R"(
        local w = native.CSnickoWidget(aide)
        assert(w.w == -1 and w.h == -1 and w.bars == 20)
        w.w = 200
        w.h = 40
        w.x = 10
        w.y = 20
        w:load(engine, "snickBar")
        w:setUvs(0, 0.5, 1, 1)
        w:setColour(native.vec4(1, 0, 0, 1))
        w.bars = 4
        w.scale2 = 1
        local f = native.CHotSpotFilter()
        f:addWorldSpot(native.vec3(0, 0, 0), native.Time(), 2)
        f:update(native.Time.FromSeconds(0.015))
        f:updateSnick(w)
        assert(math.abs(w.volumeScale - 2) < 1e-6, "the strength became the volume")
        w:fadeIn(0)
        w:update(engine, 0)
        w:setTexture(nil)
        w:update(engine, 0)
        assert(not pcall(function() f:updateSnick(nil) end))
        w:dispose()
    )"), "");
    // The second update has no texture and adds nothing, so the four bars come from the first. Had
    // it drawn as well, there would be eight.
    ASSERT_EQ(quads().size(), 4u);
    // Four bars share a width of 200, so each is 50 wide and the second starts at 10 + 50 = 60.
    expectRect(quads()[1].quad, 60, quads()[1].quad.y, 50, quads()[1].quad.h);
    gaugetest::expectUv(quads()[0].quad, 0.0f, 0.5f, 1.0f, 0.5f);
    EXPECT_EQ(quads()[0].quad.white[1], 0.0f);
}

} // namespace
