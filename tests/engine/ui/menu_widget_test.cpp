// The menu base: the window and highlight it keeps, the rows it draws (the
// highlighted one last, at the fader times its own fade), the scroll bar
// that follows it, and the same through Lua with a menu built by a script.
#include "engine/ui/menus/CMenuWidget.h"
#include "tests/engine/ui/probe_menu.h"
#include "tests/engine/ui/widget_fixture.h"

#include <gtest/gtest.h>

namespace {

using uitest::ProbeMenu;
using uitest::ProbeRow;

TEST(MenuWidget, ANewMenuDrawsNoRowsUntilASelection)
{
    ProbeMenu menu(4, 10);
    // A zero second fade leaves the menu fully shown, so only the missing selection can be what
    // keeps the rows from being drawn.
    menu.fadeIn(0);
    menu.update(nullptr, 0.1f);
    EXPECT_TRUE(menu.rows.empty());
    EXPECT_EQ(menu.getActiveItemIndex(), -2) << "-1 + -1: Lua reads it as -1";
    // Clamping takes the start and highlight from -1 to 0 and reports the change. That is enough
    // for the next update to draw all four rows.
    EXPECT_TRUE(menu.clamp());
    menu.update(nullptr, 0.1f);
    EXPECT_EQ(menu.rows.size(), 4u);
}

TEST(MenuWidget, TheHighlightedRowIsDrawnLastAtTheFaderTimesItsFade)
{
    ProbeMenu menu(4, 10);
    menu.setX(30);
    menu.setY(40);
    menu.fadeIn(1.0f);
    // The window starts at item 2 with the highlight on row 1, so the active item is 3.
    menu.setActiveItem(2, 1);
    menu.update(nullptr, 0.05f); // fader 0.05, row 1 half faded in
    ASSERT_EQ(menu.rows.size(), 4u);
    // Plain rows keep their order; the highlighted row 1 is taken out of its place and comes last.
    const int32_t order[] = {0, 2, 3, 1};
    for (int i = 0; i < 4; ++i) {
        const ProbeRow& row = menu.rows[size_t(i)];
        EXPECT_EQ(row.row, order[i]);
        // A row's item is the window's start plus the row: row 3 shows item 5.
        EXPECT_EQ(row.itemIndex, 2 + order[i]);
        EXPECT_EQ(row.highlighted, order[i] == 1);
        // A row's fade takes 0.1 seconds, so 0.05 brings row 1 to 0.5. Times the menu's fader of
        // 0.05 that makes 0.025; rows never highlighted stay at 0.
        EXPECT_FLOAT_EQ(row.highlightAlpha, order[i] == 1 ? 0.05f * 0.5f : 0.0f);
        EXPECT_EQ(row.x, 30.0f);
        EXPECT_EQ(row.y, 40.0f);
    }
    // Moving on: the old row fades out as the new one fades in.
    menu.rows.clear();
    // Only the highlight moves; the window still starts at item 2. The list of drawn rows was
    // emptied first because it grows with each update.
    EXPECT_TRUE(menu.setActiveItem(2, 3));
    // 0.025 is a quarter of the row fade: row 3 rises from 0 to 0.25 while row 1 falls from 0.5 to
    // 0.25.
    menu.update(nullptr, 0.025f); // fader 0.075
    ASSERT_EQ(menu.rows.size(), 4u);
    EXPECT_EQ(menu.rows[3].row, 3);
    EXPECT_TRUE(menu.rows[3].highlighted);
    EXPECT_FLOAT_EQ(menu.rows[3].highlightAlpha, 0.075f * 0.25f);
    // With the highlight now on the last row the drawing order is simply 0 to 3, so row 1 is back
    // at index 1.
    EXPECT_EQ(menu.rows[1].row, 1);
    EXPECT_FLOAT_EQ(menu.rows[1].highlightAlpha, 0.075f * 0.25f) << "0.5 less a quarter of the fade";
    // The same row again is no change, and keeps it fading in.
    EXPECT_FALSE(menu.setActiveItem(2, 3));
    // A positive rate means the row is still on its way in: choosing the same row again must
    // neither turn its fade round nor stop it.
    EXPECT_GT(menu.rowFader(3).rate, 0.0f);
}

TEST(MenuWidget, ADisabledMenuNeitherDrawsNorAdvancesItsRows)
{
    ProbeMenu menu(3, 10);
    // With -1 the enabled toggle starts no fade of its own, so what the test sees comes from the
    // disabled state alone.
    menu.setAutoFadeOnEnabledToggle(-1);
    menu.fadeIn(0);
    menu.setActiveItem(0, 0);
    menu.setEnabled(false);
    menu.update(nullptr, 0.05f);
    EXPECT_TRUE(menu.rows.empty());
    // The update of 0.05 while disabled left no trace in the row's fade.
    EXPECT_EQ(menu.rowFader(0).value, 0.0f);
    menu.setEnabled(true);
    menu.update(nullptr, 0.05f);
    EXPECT_EQ(menu.rows.size(), 3u);
    // One update of 0.05 gives 0.5. Had the one while disabled counted as well, this would be 1.
    EXPECT_FLOAT_EQ(menu.rowFader(0).value, 0.5f);
}

TEST(MenuWidget, TheHelpersKeepTheWindowInTheList)
{
    enum Op { Clamp, Select, Page };
    // The state before, the call, then the state and return value after it. The argument is an
    // item index for Select and a signed distance in items for Page; Clamp doesn't use it.
    struct Case {
        const char* what;
        int32_t count, rows, start, highlight;
        Op op;
        int32_t argument;
        int32_t start2, highlight2;
        bool result;
    };
    // With 25 items in 10 rows the last start is 15, so item 20 is shown on row 5 and item 24 on
    // row 9. For the shrunk list of 12 the last start is 2, and the old item 15 becomes the last,
    // 2 + 9 = 11. Paging up by 20 holds the start at 0 and leaves the highlight on the bottom row,
    // 9.
    const Case cases[] = {
        {"clamp: a short list pulls the highlight up", 3, 10, 0, 7, Clamp, 0, 0, 2, true},
        {"clamp: no selection yet", 25, 10, -1, -1, Clamp, 0, 0, 0, true},
        {"clamp: an empty list selects the first row", 0, 10, -1, -1, Clamp, 0, 0, 0, true},
        {"clamp: the list shrank under the window", 12, 10, 10, 5, Clamp, 0, 2, 9, true},
        {"clamp: no highlight", 25, 10, 3, -1, Clamp, 0, 3, 0, true},
        {"clamp: already in the list", 25, 10, 3, 4, Clamp, 0, 3, 4, false},
        {"select: within the first window", 25, 10, 5, 5, Select, 3, 0, 3, true},
        {"select: further down", 25, 10, 0, 0, Select, 20, 15, 5, true},
        {"select: the last item", 25, 10, 0, 0, Select, 24, 15, 9, true},
        {"page: down, the highlight held at the top row", 25, 10, 5, 3, Page, 10, 15, 0, true},
        {"page: up", 25, 10, 5, 3, Page, -20, 0, 9, true},
        {"page: at the end already", 25, 10, 15, 3, Page, 10, 15, 3, false},
        {"page: a short list cannot move", 5, 10, 0, 2, Page, 1, 0, 2, false},
    };
    for (const Case& c : cases) {
        ProbeMenu menu(c.rows, c.count);
        // The state is planted as given, even outside the list, such as start 10 with highlight 5
        // in a list of 12. The clamp cases depend on it not being put right here.
        menu.setActiveItem(c.start, c.highlight);
        bool result = false;
        switch (c.op) {
        case Clamp:
            result = menu.clamp();
            break;
        case Select:
            result = menu.selectItem(c.count, c.argument);
            break;
        case Page:
            result = menu.scrollPage(c.argument);
            break;
        }
        EXPECT_EQ(menu.getStartIndex(), c.start2) << c.what;
        EXPECT_EQ(menu.getHighlightIndex(), c.highlight2) << c.what;
        // The return value tells whether anything changed, so the cases that end where they began
        // expect false.
        EXPECT_EQ(result, c.result) << c.what;
    }
}

TEST(MenuWidget, MovingTheSelectionStepsThroughTheList)
{
    ProbeMenu menu(10, 25);
    menu.setActiveItem(15, 9);
    // Start 15 plus row 9 is item 24, the last of 25: without wrapping the step changes nothing,
    // with it the selection goes to item 0.
    EXPECT_FALSE(menu.scrollBy(1, false));
    EXPECT_TRUE(menu.scrollBy(1, true));
    EXPECT_EQ(menu.getStartIndex(), 0);
    EXPECT_EQ(menu.getHighlightIndex(), 0);
    menu.setActiveItem(10, 9);
    // Item 19 plus 10 would be 29. It is held at 24, which the last window shows on row 9.
    EXPECT_TRUE(menu.scrollBy(10, false));
    EXPECT_EQ(menu.getStartIndex(), 15);
    EXPECT_EQ(menu.getHighlightIndex(), 9);
}

// Rows of 30 from (50, 100), 200 wide; as many rows as items, up to ten.
TEST(MenuWidget, TheItemUnderTheMouseIsAVisibleRow)
{
    ProbeMenu menu(10, 3);
    menu.setX(50);
    menu.setY(100);
    menu.rowHeight = 30;
    menu.w = 200;
    // Rows count from 1 here and -1 is no row. A shared edge belongs to the row above it: y 130 is
    // still row 1, 130.5 is row 2. The third row ends at 100 + 3 * 30 = 190, still inside.
    const struct {
        float x, y;
        int32_t row;
    } cases[] = {{60, 100, 1}, {60, 130, 1}, {60, 130.5f, 2}, {60, 190, 3}, {60, 190.5f, -1}, {49.5f, 120, -1},
                 {250.5f, 120, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(menu.getItemUnderMouse(c.x, c.y), c.row) << c.x << "," << c.y;
    // Now the ten rows are the limit, not the items: the tenth runs from 370 to 400, so y 399 is
    // on it.
    menu.count = 25;
    EXPECT_EQ(menu.getItemUnderMouse(60, 399), 10) << "ten rows once the list is longer";
}

TEST(MenuWidget, TheScrollBarFollowsTheMenu)
{
    ProbeMenu menu(10, 25);
    // This test never draws the bar, so it does without the drawing aide.
    CScrollBarWidget bar(nullptr);
    bar.setAutoFadeOnEnabledToggle(-1);
    menu.setAutoFadeOnEnabledToggle(-1);
    // Disabled before the bar is attached, so that setScrollBar itself has to pass the state on.
    menu.setEnabled(false);
    menu.setScrollBar(&bar);
    EXPECT_FALSE(bar.isEnabled()) << "the menu's enabled state, given at once";
    menu.setEnabled(true);
    EXPECT_TRUE(bar.isEnabled());
    // Rates are one over the seconds, negative on the way out: 0.5 gives 2 and 0.25 gives -4. The
    // bar must get the same durations as the menu.
    menu.fadeIn(0.5f);
    EXPECT_FLOAT_EQ(bar.getFader().rate, 2.0f);
    menu.fadeOut(0.25f);
    EXPECT_FLOAT_EQ(bar.getFader().rate, -4.0f);
    // -7 is a marker the menu wouldn't set: if it is still there afterwards, the menu hasn't
    // written to the bar.
    bar.setStartIndex(-7);
    menu.setActiveItem(3, 4);
    EXPECT_EQ(bar.getStartIndex(), 3);
    bar.setStartIndex(-7);
    menu.setActiveItem(3, 4);
    EXPECT_EQ(bar.getStartIndex(), -7) << "no change, no word to the scroll bar";
    // From start 3 by 10 to 13, below the last start of 15, so nothing is held back.
    menu.scrollPage(10);
    EXPECT_EQ(bar.getStartIndex(), 13);
}

// ---- through Lua ------------------------------------------------------------------

class MenuWidgetLua : public uitest::WidgetTest {};

TEST_F(MenuWidgetLua, AScriptBuildsAMenuAndScrollsIt)
{
    openLua();
    engine->loadedTexture("atlas", 64, 64);
    // Scripts count from 1, with 0 for no start or highlight, so the active item is start +
    // highlight - 1: 16 + 10 - 1 = 25 after 24 steps from item 1. With nothing selected the same
    // sum gives -1. The bar spans y 100 to 400; the clicks at 105 and 395 are 5 inside either end.
    ASSERT_EQ(run(R"lua(
        local m = native.ProbeMenu(10)
        menu = m
        assert(m.displayCount == 10 and m.itemCount == 0)
        assert(m.startIndex == 0 and m.highlightIndex == 0 and m.activeItemIndex == -1, "no selection")
        assert(select('#', m:processScrollBarMouseInteraction(1, 2, true, true, 0)) == 0, "no scroll bar: nothing")
        m:setItemCount(25)
        m:clampSelection()
        assert(m.startIndex == 1 and m.highlightIndex == 1 and m.activeItemIndex == 1)
        m:fadeIn(0)
        m.rowHeight = 30; m.w = 200; m.x = 50; m.y = 100
        m:update(engine, 0.1)
        assert(m.renderedRows == 10)
        for i = 1, 24 do m:scrollBy(1, false) end
        assert(m.startIndex == 16 and m.highlightIndex == 10 and m.activeItemIndex == 25)
        assert(m:scrollBy(1, false) == false, "the end without wrap")
        assert(m:scrollBy(1, true) == true and m.activeItemIndex == 1, "wrapped")
        assert(m:setActiveItem(11, 10) == true and m.activeItemIndex == 20)
        assert(m:setActiveItem(11, 10) == false)
        assert(m:scrollPageBy(-20) == true and m.startIndex == 1)
        assert(m:getItemUnderMouse(60, 130) == 1 and m:getItemUnderMouse(60, 130.5) == 2)
        assert(m:getItemUnderMouse(10, 130) == -1)
        assert(m:getItemIsEnabled(1) == true)
        assert(m:setActiveItem(0, 0) == true and m.activeItemIndex == -1, "0 is none")

        local bar = native.CScrollBarWidget(aide)
        local cell = function(y) return {x = 0, y = y, w = 16, h = 10} end
        bar:loadAtlas(engine, {texture = "atlas", textureW = 64, textureH = 64, bgTop = cell(0), bgTile = cell(10),
                               bgBottom = cell(20), arrow = cell(30), fillTop = cell(40), fillTile = cell(50),
                               fillBottom = cell(54)}, true)
        bar.h = 300; bar.baseH = 20; bar.x = 250; bar.y = 100
        m:setScrollBar(bar)
        bar:setRange(25, 10)
        m:setActiveItem(1, 1)
        m:scrollPageBy(10)
        bar:fadeIn(0)
        bar:update(engine, 0)
        assert(select('#', m:processScrollBarMouseInteraction(255, 105, true, false, 0)) == 0, "not pressed")
        local handled, upwards, onTrack = m:processScrollBarMouseInteraction(255, 105, false, true, 0)
        assert(handled == true and upwards == true and onTrack == false, "the top cap")
        handled, upwards, onTrack = m:processScrollBarMouseInteraction(255, 395, false, true, 0)
        assert(handled == true and upwards == false and onTrack == false, "the bottom cap")
    )lua"),
              "");
    struct Case {
        const char* code;
        const char* expected;
    };
    // These use the global menu of ten rows the script above left behind, so row 11 is the first
    // one too many. The messages give the limits as a script counts them.
    const Case cases[] = {
        {"menu:setActiveItem(1, 11)", "the highlight row 11 is outside 0 (none) to 10"},
        {"menu:setActiveItem(1, -1)", "outside 0 (none) to 10"},
        {"menu:setActiveItem(-1, 1)", "the start item -1"},
        {"native.ProbeMenu(0)", "a display count from 1 to 1024"},
        {"native.CMenuWidget(5)", ""},
        {"menu:setScrollBar(menu)", "CScrollBarWidget"},
        {"menu.displayCount = 3", "attempt to set displayCount, which isn't a property"},
    };
    for (const Case& c : cases) {
        const std::string error = run(c.code);
        EXPECT_NE(error, "") << c.code;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.code << ": " << error;
    }
}

TEST_F(MenuWidgetLua, AScrollBarThatWentIsALuaError)
{
    openLua();
    // No script variable holds the bar and the menu doesn't keep it alive, so collecting ends it
    // while the menu is still attached to it.
    ASSERT_EQ(run(R"lua(
        menu = native.ProbeMenu(4)
        menu:setScrollBar(native.CScrollBarWidget(aide))
        collectgarbage(); collectgarbage()
    )lua"),
              "");
    // fadeIn is passed on to the bar, so this is where the menu has to notice that the bar is gone
    // and raise an error instead of calling it.
    const std::string error = run("menu:fadeIn(0.5)");
    EXPECT_NE(error.find("its scroll bar was disposed or went with its owner"), std::string::npos) << error;
}

} // namespace
