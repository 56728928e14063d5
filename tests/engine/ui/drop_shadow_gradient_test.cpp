// The drop shadow (the outline frame's lines in black, side by side) and
// the gradient (one quad of the gradient shader that stays where "x" and
// "y" put it).
#include "engine/ui/paOutlineFrame.h"
#include "engine/ui/widgets/CDropShadowWidget.h"
#include "engine/ui/widgets/CGradientWidget.h"
#include "tests/engine/ui/widget_fixture.h"

#include <gtest/gtest.h>

namespace {

// Compares the quads of two widgets with figures known beforehand. The drop shadow is held against
// the table from outlineFrameLines, computed for the same rectangle as SetUp gives the widget, so
// the two sets of numbers must change together. The gradient is held against plain numbers, its
// place and its fade being followed separately. Both widgets are faded part of the way in, which
// shows whether the fader reaches each quad's alpha. The Lua tests count texture references before
// and after dispose.
class DropShadow : public uitest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        shadow = std::make_unique<CDropShadowWidget>(&aide());
        shadow->setX(10);
        shadow->setY(20);
        shadow->w = 50;
        shadow->h = 30;
        shadow->setUtilTexture(engine->loadedTexture("util", 4, 4));
    }
    void TearDown() override
    {
        shadow->dispose();
        shadow.reset();
        WidgetTest::TearDown();
    }
    std::unique_ptr<CDropShadowWidget> shadow;
};

TEST_F(DropShadow, EachChosenSideDrawsTwoLinesAtTheFadersShare)
{
    paOutlineFrameLine lines[kOutlineFrameLines];
    outlineFrameLines(10, 20, 50, 30, lines);
    struct Case {
        bool top, right, bottom, left;
        std::vector<int> lines; // the frame's lines drawn, in order
    };
    // Each side owns two neighbouring entries of the table: the bottom has 2 and 3, and top with
    // right has 0, 1, 6 and 7, which leaves 4 and 5 to the left. Drawing follows the table's
    // order, not that of the flags.
    const Case cases[] = {
        {true, true, true, true, {0, 1, 2, 3, 4, 5, 6, 7}},
        {false, false, true, false, {2, 3}},
        {true, true, false, false, {0, 1, 6, 7}},
        {false, false, false, false, {}},
    };
    shadow->fadeIn(1);
    // Brings the fader to 0.5. The later steps of 0 keep it there, so every case sees the same
    // share.
    shadow->update(services(), 0.5f);
    for (const Case& c : cases) {
        shadow->drawTop = c.top;
        shadow->drawRight = c.right;
        shadow->drawBottom = c.bottom;
        shadow->drawLeft = c.left;
        aide().clear();
        shadow->update(services(), 0);
        const auto& draws = aide().draws();
        ASSERT_EQ(draws.size(), c.lines.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            const paOutlineFrameLine& line = lines[c.lines[i]];
            const CUIQuad& q = draws[i].quad;
            EXPECT_EQ(draws[i].texture, "util");
            EXPECT_EQ(draws[i].shader, tvtest::ui::ShaderKind::Cell);
            EXPECT_EQ(q.x, line.x);
            EXPECT_EQ(q.y, line.y);
            EXPECT_EQ(q.w, line.w);
            EXPECT_EQ(q.h, line.h);
            // The table holds two strengths, and half of each is expected: 0.8 * 0.5 = 0.4 and 0.4
            // * 0.5 = 0.2.
            EXPECT_FLOAT_EQ(q.alpha, line.alpha == 0.8f ? 0.4f : 0.2f) << "fader 0.5 times 0.8 or 0.4";
            EXPECT_EQ(q.white[0], 0.0f);
            EXPECT_EQ(q.white[3], 1.0f) << "opaque black";
        }
    }
    shadow->setEnabled(false);
    aide().clear();
    shadow->update(services(), 0);
    EXPECT_TRUE(aide().draws().empty()) << "disabled: nothing";
}

TEST_F(DropShadow, ItsUtilTextureHoldsAReferenceOfItsOwn)
{
    openLua();
    CTexture2* other = engine->loadedTexture("other", 4, 4);
    EXPECT_EQ(other->getRefCount(), 1);
    // The script gets the very texture counted here, so the counts below show what the widget
    // takes and gives back.
    luaPushObjectPointer(L, &g_CTexture2ClassInfo, other);
    lua_setglobal(L, "other");
    ASSERT_EQ(run(R"lua(
        d = native.CDropShadowWidget(aide)
        d:setUtilTexture(other)
        d:setUtilTexture(other)
        d.w = 5; d.h = 6; d.drawLeft = false
        assert(d.w == 5 and d.drawLeft == false and d.drawTop == true)
    )lua"),
              "");
    EXPECT_EQ(other->getRefCount(), 2) << "one for the widget: a second set gives the first back";
    // Dispose returns the widget's single reference, leaving the one the texture had at the start.
    ASSERT_EQ(run("d:dispose()"), "");
    EXPECT_EQ(other->getRefCount(), 1);
}

class Gradient : public uitest::WidgetTest {};

TEST_F(Gradient, OneQuadOfTheGradientShaderStayingWhereXAndYPutIt)
{
    engine->loadedTexture("ramp", 4, 4);
    auto gradient = std::make_unique<CGradientWidget>(&aide());
    auto anchor = std::make_unique<CWidget>();
    gradient->setTexture(engine->textures().load("ramp"));
    gradient->setX(30);
    gradient->setY(40);
    gradient->setSize(200, 10);
    gradient->setColours(vec4(1, 0, 0, 1), vec4(0, 0, 1, 0.5f));
    anchor->setX(500);
    // The link holds a plain pointer to the anchor, which therefore lives until after the gradient
    // is disposed.
    gradient->linkPositionToWidget(anchor.get(), 5, 5);
    gradient->bump(true, true, 20, 1);
    gradient->fadeIn(1);
    gradient->update(services(), 0.25f);
    // The anchor's 500 plus the link's 5 make 505; the bump of 20 over one second adds 5 more
    // after 0.25 s.
    EXPECT_EQ(gradient->getX(), 510.0f) << "the widget follows its link and bump";
    ASSERT_EQ(aide().draws().size(), 1u);
    const auto& draw = aide().draws()[0];
    EXPECT_EQ(draw.texture, "ramp");
    EXPECT_EQ(draw.shader, tvtest::ui::ShaderKind::Gradient);
    EXPECT_EQ(draw.quad.x, 30.0f) << "the quad does not";
    EXPECT_EQ(draw.quad.y, 40.0f);
    EXPECT_EQ(draw.quad.w, 200.0f);
    EXPECT_EQ(draw.quad.h, 10.0f);
    EXPECT_EQ(draw.quad.white[0], 1.0f);
    // The first colour travels in the quad's white and the second in its black, here blue at alpha
    // 0.5.
    EXPECT_EQ(draw.quad.black[2], 1.0f);
    EXPECT_EQ(draw.quad.black[3], 0.5f);
    EXPECT_EQ(draw.quad.alpha, 0.25f);
    // Disabled, it draws on while its automatic fade runs; without one, not.
    gradient->setEnabled(false); // out over 0.2 s
    aide().clear();
    gradient->update(services(), 0.0125f);
    ASSERT_EQ(aide().draws().size(), 1u);
    // The fade out covers the full range in 0.2 s, so 0.0125 s takes off 0.0125 / 0.2 = 0.0625,
    // and 0.25 - 0.0625 = 0.1875.
    EXPECT_FLOAT_EQ(aide().draws()[0].quad.alpha, 0.1875f);
    // A negative time turns the automatic fade off, so a disabled gradient has nothing left to
    // draw for.
    gradient->setAutoFadeOnEnabledToggle(-1);
    aide().clear();
    gradient->update(services(), 0.0125f);
    EXPECT_TRUE(aide().draws().empty());
    gradient->dispose();
}

TEST_F(Gradient, ThroughLua)
{
    openLua();
    engine->loadedTexture("ramp", 4, 4);
    ASSERT_EQ(run(R"lua(
        g = native.CGradientWidget(aide)
        assert(g.w == 1 and g.h == 1, "a 1 by 1 quad at first")
        g:setSize(64, 8)
        g:setColours(native.vec4(1, 1, 1, 1), native.vec4(0, 0, 0, 1))
        g:loadTexture(engine, "ramp")
        g:loadTexture(engine, "ramp")
        assert(g.w == 64 and g.h == 8)
        g.x = 3
        g:fadeIn(0)
        g:update(engine, 0)
    )lua"),
              "");
    ASSERT_EQ(aide().draws().size(), 1u);
    EXPECT_EQ(aide().draws()[0].quad.x, 3.0f);
    // Scripts can read w but not assign it; setSize is their way to change it.
    EXPECT_NE(run("g.w = 5").find("attempt to set w, which isn't a property"), std::string::npos);
    CTexture2* ramp = engine->textures().getByCString("ramp", 1);
    // The script loaded the same name twice, yet the widget counts once: the second load gave the
    // first reference back.
    EXPECT_EQ(ramp->getRefCount(), 3) << "the double's, the widget's one and this look-up's";
    ASSERT_EQ(run("g:dispose()"), "");
    EXPECT_EQ(ramp->getRefCount(), 2);
    ramp->unload();
}

} // namespace
