// The widget base: a new widget is invisible and enabled; fades obey the
// enabled flag; toggling enabled fades by autoFadeOnEnabledToggle; links
// follow another widget's position (bump included) and enabled flag; the
// bump pushes the absolute position. And through Lua: the read-only
// properties, the argument checks, a link to a widget that went, and a
// script's layout of text widgets drawing in list order as it fades in.
#include "engine/core/base/CEngineServices.h"
#include "engine/core/math/geometry/CRectangle.h"
#include "engine/core/math/paVector.h"
#include "engine/ui/layout/CLayout.h"
#include "engine/ui/text/CTextWidget.h"
#include "engine/ui/widgets/CWidget.h"
#include "tests/engine/ui/probe_widget.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct WidgetDeleter {
    void operator()(CWidget* widget) const { delete widget; }
};
using Widget = std::unique_ptr<CWidget, WidgetDeleter>;

// Widgets built here belong to the test through plain `delete`, with no Lua state involved. A
// linked pair must both outlive the last update that reads the link, which holds when they are
// locals of one test.
Widget makeWidget() { return Widget(new CWidget()); }

// Runs separate updates instead of one long one, so fades and bumps accumulate as they do over
// frames. The services pointer is null: these tests cover a base widget's update, which has to
// work without an engine.
void step(CWidget& widget, float dt, int steps = 1)
{
    for (int i = 0; i < steps; ++i)
        widget.update(nullptr, dt);
}

TEST(WidgetBase, ANewWidgetIsEnabledInvisibleAndAtTheOrigin)
{
    Widget w = makeWidget();
    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(w->getFaderProgress(), 0.0f);
    // A full second passes with no fade started, so being enabled from birth must not start the
    // automatic fade by itself.
    step(*w, 1.0f);
    EXPECT_EQ(w->getFaderProgress(), 0.0f) << "nothing shows until faded in";
    EXPECT_EQ(w->getX(), 0.0f);
    EXPECT_EQ(w->getY(), 0.0f);
    EXPECT_TRUE(w->isLoaded());
    EXPECT_FALSE(w->hasScissor());
    EXPECT_FLOAT_EQ(w->getAutoFadeOnEnabledToggle(), 0.2f);
}

TEST(WidgetBase, FadeInWorksOnlyWhileEnabledAndFadeOutAlways)
{
    Widget w = makeWidget();
    // A negative duration switches the automatic fade off. Without this line the toggles below
    // would move the fader themselves and hide what the explicit fadeIn and fadeOut calls do.
    w->setAutoFadeOnEnabledToggle(-1.0f);
    w->setEnabled(false);
    w->fadeIn(0.0f);
    EXPECT_EQ(w->getFaderProgress(), 0.0f) << "a disabled widget does not fade in";
    w->setEnabled(true);
    w->fadeIn(0.5f);
    // 15 updates of 1/60 s make 0.25 s, half of the 0.5 s fade, hence 0.5. The 8 updates of 1/30 s
    // after it would add 0.533 more, so the sum passes 1 and the exact comparison shows the clamp.
    step(*w, 1.0f / 60.0f, 15);
    EXPECT_NEAR(w->getFaderProgress(), 0.5f, 1e-5f);
    step(*w, 1.0f / 30.0f, 8);
    EXPECT_EQ(w->getFaderProgress(), 1.0f) << "and stays at 1";
    w->setEnabled(false);
    w->fadeOut(0.0f);
    EXPECT_EQ(w->getFaderProgress(), 0.0f) << "fading out works while disabled";
}

TEST(WidgetBase, TogglingEnabledFadesByTheAutomaticDuration)
{
    struct Case {
        float autoFade;
        float afterTenthOfASecond; // from fully shown, once disabled
    };
    // After 6 updates of 1/60 s, 0.1 s has gone: a 0.2 s fade from 1 stands at 0.5, a duration of
    // 0 has jumped to 0, and a negative one has left the fader at 1.
    const Case cases[] = {{0.2f, 0.5f}, {0.0f, 0.0f}, {-1.0f, 1.0f}};
    for (const Case& c : cases) {
        Widget w = makeWidget();
        // Jumps to fully shown first, since a new widget's fader is 0 and a fade-out from there
        // would show nothing.
        w->fadeIn(0.0f);
        w->setAutoFadeOnEnabledToggle(c.autoFade);
        w->setEnabled(false);
        EXPECT_FALSE(w->isEnabled());
        step(*w, 1.0f / 60.0f, 6);
        EXPECT_NEAR(w->getFaderProgress(), c.afterTenthOfASecond, 1e-5f) << c.autoFade;
        w->setEnabled(true);
        // One long step is enough for each row to end at 1: the 0.2 s fade-in clamps, the zero
        // duration has jumped, and with -1 the fader had not left 1.
        step(*w, 1.0f, 1);
        EXPECT_EQ(w->getFaderProgress(), 1.0f) << c.autoFade;
    }
}

TEST(WidgetBase, APositionLinkFollowsTheOtherWidgetBumpIncluded)
{
    Widget a = makeWidget();
    Widget b = makeWidget();
    a->setX(100.0f);
    a->setY(50.0f);
    // The offsets are added to the other widget's absolute position at update time: 100 + 10 and
    // 50 + 5. A zero time step is enough, as following a link does not depend on elapsed time.
    b->linkPositionToWidget(a.get(), 10.0f, 5.0f);
    step(*a, 0.0f);
    step(*b, 0.0f);
    EXPECT_EQ(b->getX(), 110.0f);
    EXPECT_EQ(b->getY(), 55.0f);

    // The setter writes base and absolute position at once, but on a linked widget this lasts only
    // until its next update recomputes the position from the link.
    b->setX(999.0f);
    EXPECT_EQ(b->getX(), 999.0f) << "until the next update";
    EXPECT_EQ(b->getBaseX(), 999.0f);
    step(*b, 0.0f);
    EXPECT_EQ(b->getX(), 110.0f) << "the link wins";

    // Update order matters here. The bump covers 20 pixels left in 0.25 s, so after 0.125 s `a`
    // stands at 90. `b`, updated before `a`, still reads 100 and stays at 110; updated after it,
    // `b` reads 90 and lands on 100. The base of `a` stays 100 throughout.
    a->bump(true, true, -20.0f, 0.25f);
    step(*b, 0.125f);
    EXPECT_EQ(b->getX(), 110.0f) << "updated before the other: last frame's position";
    step(*a, 0.125f);
    step(*b, 0.0f);
    EXPECT_FLOAT_EQ(b->getX(), 100.0f) << "the other's bump moves it too";
    EXPECT_FLOAT_EQ(a->getBaseX(), 100.0f);
}

TEST(WidgetBase, AnEnabledLinkCopiesTheFlagEveryUpdate)
{
    Widget a = makeWidget();
    Widget b = makeWidget();
    b->fadeIn(0.0f);
    b->linkEnabledToWidget(a.get());
    // Set on `a` alone: the link copies the enabled flag, not the fade duration, so `b` keeps its
    // own default of 0.2 s and still fades.
    a->setAutoFadeOnEnabledToggle(-1.0f);
    a->setEnabled(false);
    step(*b, 0.1f);
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(b->getFaderProgress(), 1.0f) << "the copy's fade starts after this frame's fader step";
    step(*b, 0.1f);
    EXPECT_NEAR(b->getFaderProgress(), 0.5f, 1e-5f) << "b's own automatic fade";
    // Enabling `b` by hand starts its fade-in, so the next 0.1 s lifts the fader from 0.5 back to
    // 1 before the link copies the disabled flag again. The fade-out that this starts then needs
    // the whole 0.2 s of the last step to reach 0.
    b->setEnabled(true);
    step(*b, 0.1f);
    EXPECT_FALSE(b->isEnabled()) << "copied again at each update";
    step(*b, 0.2f);
    EXPECT_EQ(b->getFaderProgress(), 0.0f);
}

TEST(WidgetBase, TheBumpMovesTheAbsolutePositionOnly)
{
    Widget w = makeWidget();
    w->setX(200.0f);
    w->setY(40.0f);
    // Vertical, without auto-return: 12 pixels in 0.5 s, so 0.25 s gives 40 + 6. The one-second
    // step overshoots the peak and is held at 40 + 12 until resumeBump sends it back.
    w->bump(false, false, 12.0f, 0.5f);
    step(*w, 0.25f);
    EXPECT_FLOAT_EQ(w->getY(), 46.0f);
    step(*w, 1.0f);
    EXPECT_FLOAT_EQ(w->getY(), 52.0f) << "held at the peak";
    EXPECT_EQ(w->getBaseY(), 40.0f);
    EXPECT_EQ(w->getX(), 200.0f);
    w->resumeBump();
    step(*w, 0.5f);
    EXPECT_EQ(w->getY(), 40.0f);
    w->bump(false, false, 12.0f, 0.5f);
    step(*w, 0.25f);
    // Cancelled at an offset of 6, the bump returns at its outward speed of 24 pixels a second:
    // 0.125 s takes back 3, leaving 40 + 3.
    w->cancelBump();
    step(*w, 0.125f);
    EXPECT_FLOAT_EQ(w->getY(), 43.0f) << "cancelled on the way out";
}

// ---- through Lua ------------------------------------------------------------------

class WidgetLua : public tvtest::LuaStateTest {
protected:
    // Scripts create ProbeWidget where they need a bare widget, because CWidget itself is
    // registered but cannot be constructed from Lua.
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRegisterCRectangle(scope);
        luaRunClassRegistration(scope, g_CWidgetRegistration);
        uitest::luaRegisterProbeWidget(scope);
        luaRunClassRegistration(scope, g_CLayoutRegistration);
        luaRegisterCTextWidget(scope);
    }
    void SetUp() override
    {
        // The base set-up comes first because the lines below push into its state `L`. The
        // script's global "engine" is the fixture's own member, so C++ and Lua work on one object.
        LuaStateTest::SetUp();
        engine.setService("fontRenderer", fonts.renderer());
        luaPushObjectPointer(L, &g_CEngineServicesClassInfo, &engine);
        lua_setglobal(L, "engine");
    }
    // An empty string means the code ran to its end; otherwise the result is the error message.
    // That is why the tests compare with "" and search the text for fragments.
    std::string run(const char* code) { return tvtest::runLua(L, code); }

    // Declared before the engine so that it is destroyed after it: the engine's service table
    // holds a pointer to this object's renderer.
    tvtest::ui::TestFonts fonts;
    CEngineServices engine;
};

TEST_F(WidgetLua, ReadOnlyPropertiesRaiseTheBridgesError)
{
    ASSERT_EQ(run("w = native.ProbeWidget()"), "");
    for (const char* name : {"baseX", "baseY", "faderProgress"}) {
        // Builds "w.baseX = 1" and so on. The message is searched and not compared whole, so text
        // around it does not matter.
        const std::string error = run((std::string("w.") + name + " = 1").c_str());
        EXPECT_NE(error.find(std::string("attempt to set ") + name + ", which isn't a property"), std::string::npos)
            << error;
    }
    // An assert that fails inside the script comes back as the returned message, so one comparison
    // with "" covers them all. The bumped x is 12 - 20 x 0.125 / 0.25 = 2, while baseX keeps 12.
    EXPECT_EQ(run(R"lua(
        w.x = 12; w.y = 7; w.name = "score"; w.autoFadeOnEnabledToggle = -1; w.enabled = false
        assert(w.baseX == 12 and w.x == 12 and w.baseY == 7, "the setters set base and absolute position")
        assert(w.name == "score" and w.enabled == false and w.faderProgress == 0)
        w:fadeIn(0)
        assert(w.faderProgress == 0, "disabled: no fade in")
        w.enabled = true
        assert(w.faderProgress == 0, "no automatic fade with -1")
        w:fadeIn(0)
        w:update(engine, 0)
        assert(w.faderProgress == 1 and w:isLoaded())
        w:bump(true, true, -20, 0.25)
        w:update(engine, 0.125)
        assert(w.x == 2 and w.baseX == 12, "bumped left")
        w:setScissor(native.CRectangle(native.vec2(1, 2), native.vec2(3, 4)))
        w:dispose()
    )lua"),
              "");
}

TEST_F(WidgetLua, WrongArgumentsAreLuaErrors)
{
    ASSERT_EQ(run("w = native.ProbeWidget()"), "");
    struct Case {
        const char* code;
        const char* expected;
    };
    // Both missing values and objects of another class are tried, since a nil check alone would
    // let `w:update(w, 0.1)` through. The last row expects an error but no particular text:
    // searching for "" matches any message, so the non-empty check decides it.
    const Case cases[] = {
        {"w:linkPositionToWidget(nil, 1, 2)", "CWidget"},
        {"w:linkPositionToWidget({}, 1, 2)", "CWidget"},
        {"w:linkEnabledToWidget(engine)", "CWidget"},
        {"w:update(nil, 0.1)", "CEngineServices"},
        {"w:update(w, 0.1)", "CEngineServices"},
        {"w:fadeIn('slow')", "number"},
        {"w:setScissor(5)", "CRectangle"},
        {"native.CWidget()", ""},
    };
    for (const Case& c : cases) {
        const std::string error = run(c.code);
        EXPECT_NE(error, "") << c.code;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.code << ": " << error;
    }
}

TEST_F(WidgetLua, UpdatingAWidgetWhoseLinkedWidgetWentIsALuaError)
{
    // Two widgets each hold one kind of link, so each error can be seen alone. The updates before
    // `a = nil` show that the links work while `a` lives. A link does not keep its target alive,
    // and the collection runs twice because Lua needs a second cycle to free an object that has a
    // finaliser.
    ASSERT_EQ(run(R"lua(
        a = native.ProbeWidget()
        b = native.ProbeWidget()
        c = native.ProbeWidget()
        b:linkPositionToWidget(a, 1, 1)
        c:linkEnabledToWidget(a)
        b:update(engine, 0.1)
        c:update(engine, 0.1)
        a = nil
        collectgarbage(); collectgarbage()
    )lua"),
              "");
    const std::string position = run("b:update(engine, 0.1)");
    EXPECT_NE(position.find("its position link was disposed or went with its owner"), std::string::npos) << position;
    const std::string enabled = run("c:update(engine, 0.1)");
    EXPECT_NE(enabled.find("its enabled link was disposed or went with its owner"), std::string::npos) << enabled;
}

TEST_F(WidgetLua, LayoutScript)
{
    // Created before the script runs, so that it catches the draws of all 30 layout updates.
    tvtest::ui::RecordingTextSink sink;
    ASSERT_EQ(run(R"lua(
        layout = native.CLayout()
        single = native.CTextWidget(); single.name = "single"; single.text = "one"
        double = native.CTextWidget(); double.name = "double"; double.text = "two"
        single.x = 10; double.x = 20
        layout:addWidget(single)
        layout:addWidget(double)
        layout:addWidget(double)
        layout:fadeIn(0.5)
        for i = 1, 15 do layout:update(engine, 1 / 60) end
        assert(math.abs(single.faderProgress - 0.5) < 1e-5, single.faderProgress)
        assert(double.faderProgress == 1, "updated twice an update: " .. double.faderProgress)
        for i = 1, 15 do layout:update(engine, 1 / 60) end
        assert(single.faderProgress == 1, single.faderProgress)
        assert(layout:find("double") == double)
    )lua"),
              "");
    const std::vector<tvtest::ui::RecordedText> texts = sink.texts();
    // An assertion that stops the test, because the lines below index up to the last of the 90
    // entries.
    ASSERT_EQ(texts.size(), 30u * 3u) << "three text draws an update";
    for (size_t update = 0; update < 30; ++update) {
        // `double` was added twice and is drawn twice, in list order; its x of 20 tells its draws
        // from those of `single` at 10.
        const char* order[] = {"one", "two", "two"};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(texts[update * 3 + i].text, order[i]) << update;
            EXPECT_EQ(texts[update * 3 + i].x, i == 0 ? 10.0f : 20.0f) << update;
        }
    }
    // Each draw at the fader's value of its own update: the single widget
    // climbs by 1/30 an update, the one added twice by 1/30 a draw.
    EXPECT_NEAR(texts[14 * 3].colour.w, 0.5f, 1e-5) << "the single widget after 15 updates";
    // Before update 15 the doubled widget has stepped 14 x 2 = 28 times, so its first draw there
    // is step 29 and its second is step 30, which reaches 1.
    EXPECT_NEAR(texts[14 * 3 + 1].colour.w, 29.0f / 30.0f, 1e-5);
    EXPECT_EQ(texts[14 * 3 + 2].colour.w, 1.0f) << "the widget added twice, after 15";
    EXPECT_EQ(texts[29 * 3].colour.w, 1.0f) << "the single widget after 30";
    // The very first draw already shows 1/30 and not 0: the fader steps before the widget draws.
    EXPECT_NEAR(texts[0].colour.w, 1.0f / 30.0f, 1e-5);
}

} // namespace
