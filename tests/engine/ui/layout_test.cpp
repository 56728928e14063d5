// The layout: forwards to its widgets in list order (a widget added twice
// twice), finds the first widget of a name, holds a counted reference per
// entry until dispose or its own end, and grows by 32. And a script that
// builds one through the bridge.
#include "engine/core/base/CEngineServices.h"
#include "engine/ui/layout/CLayout.h"
#include "tests/engine/ui/probe_widget.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using uitest::ProbeWidget;
using uitest::probeLog;

// No script holds the widgets here, so the layout's references are the only ones and the use
// counts the tests read are the layout's own doing.
class LayoutNative : public ::testing::Test {
protected:
    // The probes report to one shared log. Replacing it before each test keeps draws and counts of
    // an earlier test out of this one's numbers.
    void SetUp() override { probeLog() = uitest::ProbeLog(); }
    ProbeWidget* probe(const char* name)
    {
        // Nothing in the fixture deletes the widget. It ends with the last reference the layout
        // gives up, so a test has to add every probe it makes.
        auto* widget = new ProbeWidget();
        widget->setName(paString::fromCString(name));
        return widget;
    }
    std::vector<std::string> drawnNames() const
    {
        // One name per draw, repeats kept, so a single comparison checks both the order and how
        // often each entry was called.
        std::vector<std::string> names;
        for (const uitest::ProbeDraw& draw : probeLog().draws)
            names.push_back(draw.name);
        return names;
    }
};

TEST_F(LayoutNative, AnEmptyLayoutDoesNothingAndIsLoaded)
{
    CLayout layout;
    layout.update(nullptr, 0.1f);
    layout.fadeIn(0.5f);
    layout.fadeOut(0.5f);
    layout.dispose();
    EXPECT_TRUE(layout.isLoaded());
    EXPECT_EQ(layout.find(paString::fromCString("")), nullptr);
    EXPECT_EQ(layout.getCapacity(), 32);
}

TEST_F(LayoutNative, CallsGoToEveryEntryInListOrder)
{
    CLayout layout;
    ProbeWidget* a = probe("a");
    ProbeWidget* b = probe("b");
    ProbeWidget* c = probe("c");
    layout.addWidget(a);
    layout.addWidget(b);
    layout.addWidget(a);
    layout.addWidget(c);
    // Half a second for the whole fade is 2 per second, so the update of 0.125 adds 0.25 for each
    // entry: b reaches 0.25, and a, listed twice, 0.5.
    layout.fadeIn(0.5f);
    layout.update(nullptr, 0.125f);
    EXPECT_EQ(drawnNames(), (std::vector<std::string>{"a", "b", "a", "c"}));
    EXPECT_FLOAT_EQ(a->getFaderProgress(), 0.5f) << "updated twice a frame";
    EXPECT_FLOAT_EQ(b->getFaderProgress(), 0.25f);
    // A fade of zero seconds lands at its end at once; no update follows before the check.
    layout.fadeOut(0.0f);
    EXPECT_EQ(a->getFaderProgress(), 0.0f);
    EXPECT_EQ(b->getFaderProgress(), 0.0f);
    EXPECT_EQ(a->useCount(), 2) << "one reference per entry";
    EXPECT_EQ(b->useCount(), 1);
    EXPECT_EQ(c->useCount(), 1);
    // Four entries but three widgets: a gives up two references and must still be destroyed only
    // once.
    layout.dispose();
    EXPECT_EQ(probeLog().destroyed, 3) << "no script had them: the last release ends them";
}

TEST_F(LayoutNative, IsLoadedStopsAtTheFirstWidgetNotLoaded)
{
    CLayout layout;
    ProbeWidget* widgets[] = {probe("a"), probe("b"), probe("c")};
    for (ProbeWidget* widget : widgets)
        layout.addWidget(widget);
    EXPECT_TRUE(layout.isLoaded());
    EXPECT_EQ(probeLog().loadedQuestions, 3);
    widgets[1]->setLoaded(false);
    // The first isLoaded already asked three times. Without this reset the count below would be 5
    // rather than 2.
    probeLog().loadedQuestions = 0;
    EXPECT_FALSE(layout.isLoaded());
    EXPECT_EQ(probeLog().loadedQuestions, 2) << "c is not asked";
}

TEST_F(LayoutNative, FindGivesTheFirstOfTheNameAndNothingAfterDispose)
{
    CLayout layout;
    ProbeWidget* first = probe("score");
    ProbeWidget* second = probe("score");
    ProbeWidget* other = probe("title");
    // The title goes in first, so finding "score" has to pass an entry that doesn't match before
    // it reaches the first that does.
    layout.addWidget(other);
    layout.addWidget(first);
    layout.addWidget(second);
    EXPECT_EQ(layout.find(paString::fromCString("score")), first);
    EXPECT_EQ(layout.find(paString::fromCString("title")), other);
    // The start of a name is no match: the whole name has to be equal.
    EXPECT_EQ(layout.find(paString::fromCString("scor")), nullptr);
    // This ends all three widgets. The pointers above are dead from here on and must not be used
    // again, which is why a new probe is made below.
    layout.dispose();
    EXPECT_EQ(layout.find(paString::fromCString("score")), nullptr);
    EXPECT_TRUE(layout.isLoaded());
    EXPECT_EQ(layout.getCapacity(), 32) << "dispose keeps the storage";
    ProbeWidget* again = probe("score");
    layout.addWidget(again);
    EXPECT_EQ(layout.find(paString::fromCString("score")), again) << "and the layout fills again";
}

TEST_F(LayoutNative, The33rdWidgetGrowsTheListBy32InOrder)
{
    CLayout layout;
    std::vector<ProbeWidget*> widgets;
    for (int i = 0; i < 33; ++i) {
        widgets.push_back(probe(std::to_string(i).c_str()));
        layout.addWidget(widgets.back());
        // i counts from 0: the widget added at i = 31 is the 32nd and still fits, and the one at i
        // = 32 makes the list grow to 64.
        EXPECT_EQ(layout.getCapacity(), i < 32 ? 32 : 64) << i;
    }
    // Growing must carry the first 32 entries over in their places, with the new one at index 32.
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(layout.getWidget(i), widgets[size_t(i)]) << i;
}

// ---- through Lua ------------------------------------------------------------------

class LayoutLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CLayoutRegistration);
        uitest::luaRegisterProbeWidget(scope);
    }
    void SetUp() override
    {
        probeLog() = uitest::ProbeLog();
        LuaStateTest::SetUp();
        // The global refers to the fixture's own member, which the scripts pass on as the services
        // argument of update.
        luaPushObjectPointer(L, &g_CEngineServicesClassInfo, &engine);
        lua_setglobal(L, "engine");
    }
    // Gives back the error text of the chunk, so a test can either demand that there is none or
    // search it for the expected words.
    std::string run(const char* code) { return tvtest::runLua(L, code); }

    CEngineServices engine;
};

TEST_F(LayoutLua, AScriptBuildsAndRunsALayout)
{
    // Fifteen updates of 1/60 are a quarter of a second, half of the fade: single stands at 0.5
    // while double, entered twice, is already at 1. The names are globals because a later chunk
    // uses single again.
    ASSERT_EQ(run(R"lua(
        layout = native.CLayout()
        layout.filename = "frontend/main"
        single = native.ProbeWidget(); single.name = "single"
        double = native.ProbeWidget(); double.name = "double"
        twin = native.ProbeWidget(); twin.name = "double"
        layout:addWidget(single)
        layout:addWidget(double)
        layout:addWidget(double)
        layout:addWidget(twin)
        layout:fadeIn(0.5)
        for i = 1, 15 do layout:update(engine, 1 / 60) end
        assert(math.abs(single.faderProgress - 0.5) < 1e-5, single.faderProgress)
        assert(double.faderProgress > 0.9999, "updated twice a frame")
        for i = 1, 15 do layout:update(engine, 1 / 60) end
        assert(single.faderProgress > 0.9999)
        assert(layout:find("double") == double, "the first of the name")
        assert(rawequal(layout:find("double"), double), "the script's own value")
        assert(layout:find("none") == nil)
        assert(layout.filename == "frontend/main")
        assert(layout:isLoaded())
        twin:setLoaded(false)
        assert(not layout:isLoaded())
    )lua"),
              "");
    ASSERT_EQ(probeLog().draws.size(), 30u * 4u);
    for (size_t frame = 0; frame < 30; ++frame) {
        // The second and third draws are one widget entered twice; the fourth is the twin, another
        // widget that has the same name.
        const char* expected[] = {"single", "double", "double", "double"};
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(probeLog().draws[frame * 4 + i].name, expected[i]) << frame;
    }
    const std::string error = run("single.baseX = 1");
    EXPECT_NE(error.find("attempt to set baseX, which isn't a property"), std::string::npos) << error;
}

TEST_F(LayoutLua, HeldWidgetsOutliveTheirScriptValuesUntilDispose)
{
    // The script's only variable for the widget is local and set to nil before collecting, so the
    // layout's two references are all that can keep it.
    ASSERT_EQ(run(R"lua(
        layout = native.CLayout()
        local kept = native.ProbeWidget(); kept.name = "kept"
        layout:addWidget(kept)
        layout:addWidget(kept)
        kept = nil
        collectgarbage(); collectgarbage()
        assert(layout:find("kept") ~= nil, "held by the layout")
    )lua"),
              "");
    EXPECT_EQ(probeLog().destroyed, 0);
    ASSERT_EQ(run(R"lua(
        layout:dispose()
        assert(layout:find("kept") == nil and layout:isLoaded())
        collectgarbage(); collectgarbage()
    )lua"),
              "");
    EXPECT_EQ(probeLog().destroyed, 1) << "both references went: collected";

    // This layout is never disposed; being collected has to do the same work. The widget can't go
    // before the layout that holds it, hence several collections. The count goes on from the 1
    // above.
    ASSERT_EQ(run(R"lua(
        local w = native.ProbeWidget(); w.name = "w"
        local layout2 = native.CLayout()
        layout2:addWidget(w)
        w = nil
        layout2 = nil
        collectgarbage(); collectgarbage(); collectgarbage()
    )lua"),
              "");
    EXPECT_EQ(probeLog().destroyed, 2) << "a collected layout lets go of its widgets";
}

TEST_F(LayoutLua, AddingSomethingElseIsALuaError)
{
    ASSERT_EQ(run("layout = native.CLayout()"), "");
    // Nil, a plain table, an object of another class, missing services and a missing name: each
    // has to come back as an error the script can catch, whatever its wording.
    for (const char* code : {"layout:addWidget(nil)", "layout:addWidget({})", "layout:addWidget(layout)",
                             "layout:update(nil, 1)", "layout:find()"}) {
        EXPECT_NE(run(code), "") << code;
    }
}

} // namespace
