// The developer menus, dialogs, file dialog and console line reader as
// scripts use them, over the headless user interface's test hooks.
#include "game/app/developer/CDebugMenu.h"
#include "game/app/developer/CDialogBox.h"
#include "engine/luabind/paLuaBind.h"
#include "platform/devui/devui_testing.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

namespace devui = plat::devui;

// Runs Lua scripts against menus and dialogs whose user is simulated: a test queues the answers a
// menu or file dialog will give, or delivers messages straight to a dialog's window, then reads
// back globals that the script callbacks wrote. The queues and templates are state shared by all
// tests, so the fixtures reset them before and after each one. Menus are matched by item id,
// dialogs by control id, and dialog events go through the one dialog that is current.
class DebugMenu : public ::testing::Test {
protected:
    void SetUp() override { devui::testing::reset(); }
    void TearDown() override { devui::testing::reset(); }
};

// Ids start at 1 and the separator takes none, so "one", "two" and "three" get 1, 2 and 3 and the
// next free id is 4.
TEST_F(DebugMenu, ItemsAreNumberedAndInvokeRunsTheChosenOne)
{
    tvtest::LuaState L(luaRegisterCDebugMenu);
    ASSERT_EQ(tvtest::runLua(L, R"(
        calls = ""
        menu = native.CDebugMenu()
        menu:addItem("one", function() calls = calls .. "1" end)
        menu:addSeperator()
        menu:addItem("two", function() calls = calls .. "2" end)
        menu:addItem("three", function() calls = calls .. "3" end)
        nextId = menu:getBaseIndex()
    )"),
              "");
    EXPECT_EQ(tvtest::globalNumber(L, "nextId"), 4);
    // Answers are queued before the call, since invoke takes one and returns without waiting for a
    // user.
    devui::testing::queueMenuAnswer(2);
    ASSERT_EQ(tvtest::runLua(L, "menu:invoke(30, 40)"), "");
    EXPECT_EQ(tvtest::globalText(L, "calls"), "2");
    int32_t x = 0, y = 0;
    devui::testing::lastTrackPosition(&x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    // Dismissed (0), nothing queued (0) and an id no item carries run nothing.
    devui::testing::queueMenuAnswer(0);
    // The three invokes below see 0, then 99, then an empty queue, and `calls` has to keep its
    // earlier "2".
    devui::testing::queueMenuAnswer(99);
    ASSERT_EQ(tvtest::runLua(L, "menu:invoke(0, 0) menu:invoke(0, 0) menu:invoke(0, 0)"), "");
    EXPECT_EQ(tvtest::globalText(L, "calls"), "2");
}

// Adding a submenu moves the parent's next id on by the submenu's item count, not to the submenu's
// own ids: three items leave top at 4, and two more in `sub` make it 6, although those two carry
// 50 and 51.
TEST_F(DebugMenu, BaseIndexAndSubmenusMoveTheNextId)
{
    tvtest::LuaState L(luaRegisterCDebugMenu);
    ASSERT_EQ(tvtest::runLua(L, R"(
        calls = ""
        local menu = native.CDebugMenu()
        menu:setBaseIndex(100)
        menu:addItem("a", function() calls = calls .. "a" end)
        firstId = 100
        afterBase = menu:getBaseIndex()

        top = native.CDebugMenu()
        for i = 1, 3 do top:addItem("t" .. i, function() calls = calls .. "t" .. i end) end
        local sub = native.CDebugMenu()
        sub:setBaseIndex(50)
        sub:addItem("s1", function() calls = calls .. "s1" end)
        sub:addItem("s2", function() calls = calls .. "s2" end)
        top:addSubMenu("sub", sub)
        afterSub = top:getBaseIndex()
    )"),
              "");
    EXPECT_EQ(tvtest::globalNumber(L, "afterBase"), 101);
    EXPECT_EQ(tvtest::globalNumber(L, "afterSub"), 6);
    // Submenu items are found by their own ids, after this menu's.
    devui::testing::queueMenuAnswer(51);
    devui::testing::queueMenuAnswer(3);
    ASSERT_EQ(tvtest::runLua(L, "top:invoke(0, 0) top:invoke(0, 0)"), "");
    EXPECT_EQ(tvtest::globalText(L, "calls"), "s2t3");
}

// A script can end a submenu its parent still shows (its finaliser called by
// hand, or dispose): the parent then skips it, and its popup entry stays
// valid while the parent shows it.
TEST_F(DebugMenu, ASubmenuEndedUnderItsParentIsSkipped)
{
    // One submenu is ended through its metatable's __gc and the other through dispose, because the
    // parent has to survive both ways.
    tvtest::LuaState L(luaRegisterCDebugMenu);
    ASSERT_EQ(tvtest::runLua(L, R"(
        calls = ""
        top = native.CDebugMenu()
        top:addItem("t1", function() calls = calls .. "t1" end)
        local gone = native.CDebugMenu()
        gone:setBaseIndex(20)
        gone:addItem("g", function() calls = calls .. "g" end)
        top:addSubMenu("gone", gone)
        local ended = native.CDebugMenu()
        ended:setBaseIndex(30)
        ended:addItem("e", function() calls = calls .. "e" end)
        top:addSubMenu("ended", ended)
        getmetatable(gone).__gc(gone)
        ended:dispose()
    )"),
              "");
    // 20 was the id of the finalised submenu's item, so it must run nothing; 1 shows that the
    // parent's own items still work.
    devui::testing::queueMenuAnswer(20);
    devui::testing::queueMenuAnswer(1);
    ASSERT_EQ(tvtest::runLua(L, "top:invoke(0, 0) top:invoke(0, 0)"), "");
    EXPECT_EQ(tvtest::globalText(L, "calls"), "t1");
    lua_getglobal(L, "top");
    // The pointer outlives the pop because the global `top` still refers to the object.
    const auto* top = static_cast<CDebugMenu*>(luaCheckClassArgument(L, &g_CDebugMenuClassInfo, -1));
    lua_pop(L, 1);
    // Three items were added in all, and two still count here.
    EXPECT_EQ(top->totalItemCount(), 2) << "the finalised submenu's item no longer counts";
    int32_t submenuItems = 0;
    // Walks the parent's popup and reads through each submenu pointer, which would fail if an
    // ended submenu had taken its entries with it. One entry in each submenu gives 2.
    for (const devui::MenuEntry& entry : top->popup()->entries())
        if (entry.kind == devui::MenuEntry::Kind::Submenu)
            submenuItems += int32_t(entry.submenu->entries().size());
    EXPECT_EQ(submenuItems, 2) << "the parent still shows both submenus' entries";
    // Disposing the parent last must cope with submenus that have already ended.
    ASSERT_EQ(tvtest::runLua(L, "top:dispose()"), "");
}

TEST_F(DebugMenu, CursorCountAndScriptErrors)
{
    tvtest::LuaState L(luaRegisterCDebugMenu);
    // Compared with a starting value rather than zero, as the count is shared and may not begin at
    // zero.
    const int32_t before = devui::cursorShowCount();
    ASSERT_EQ(tvtest::runLua(L, "a = native.CDebugMenu() b = native.CDebugMenu()"), "");
    EXPECT_EQ(devui::cursorShowCount(), before + 2);
    // Only `a` is disposed by name, yet the count must fall by both menus and the second dispose
    // must not take it below the start.
    ASSERT_EQ(tvtest::runLua(L, "b:addItem('x', function() end) a:addSubMenu('b', b) a:dispose() a:dispose()"), "");
    EXPECT_EQ(devui::cursorShowCount(), before);

    // A menu may not hold itself, directly or through another menu, or a search through submenus
    // would never end. An error inside an item's function comes out of invoke to the script that
    // called it.
    const struct {
        const char* code;
        const char* error;
    } cases[] = {
        {"native.CDebugMenu():addItem('x', 5)", "function expected"},
        {"local m = native.CDebugMenu() m:addSubMenu('self', m)", "already holds"},
        {"local m, n = native.CDebugMenu(), native.CDebugMenu() m:addSubMenu('n', n) n:addSubMenu('m', m)",
         "already holds"},
        {"local m = native.CDebugMenu() m:addItem('e', function() error('item error') end) m:invoke(0, 0)",
         "item error"},
    };
    // Queued once for all cases: only the last case invokes a menu, and its single item has id 1.
    devui::testing::queueMenuAnswer(1);
    for (const auto& c : cases) {
        const std::string error = tvtest::runLua(L, c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.code << " -> " << error;
    }
}

// Shows a dialog from a registered template before each test. Every recorded event is written as
// "id:text:value;" with two decimals, so a whole sequence can be compared as one string.
class DialogBox : public ::testing::Test {
protected:
    static constexpr int32_t kTemplate = 7;
    static constexpr int32_t kButton = 10, kCombo = 11, kList = 12, kScroll = 13, kEdit = 14;

    void SetUp() override
    {
        devui::testing::reset();
        devui::testing::registerTemplate(kTemplate, {devui::kCancelId, kButton, kCombo, kList, kScroll, kEdit});
        // Control 14 is left without a handler, so that a test can check an event nobody listens
        // to. The script has to call init before show, and show is what makes the dialog the
        // current one.
        ASSERT_EQ(tvtest::runLua(L, R"(
            events = ""
            local function record(id) return function(text, value)
                events = events .. id .. ":" .. tostring(text) .. ":" .. string.format("%.2f", value) .. ";" end end
            dialog = native.CDialogBox()
            dialog:init(7)
            for _, id in ipairs({2, 10, 11, 12, 13}) do dialog:addHandler(id, record(id)) end
            dialog:show()
        )"),
                  "");
        ASSERT_NE(CDialogBox::current(), nullptr);
        // Borrowed from the dialog object. Once a script runs init again or drops the dialog,
        // fetch the window anew through current().
        window = CDialogBox::current()->window();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { devui::testing::reset(); }

    void command(int32_t id, int32_t code)
    {
        window->deliver(devui::DialogMessage{devui::DialogMessageKind::Command, id, code, 0});
    }
    void scroll(int32_t id, int32_t code, int32_t position)
    {
        window->deliver(devui::DialogMessage{devui::DialogMessageKind::HorizontalScroll, id, code, position});
    }
    std::string events() { return tvtest::globalText(L, "events"); }

    tvtest::LuaState L{luaRegisterCDialogBox, luaRegisterDeveloperDialogs};
    devui::Dialog* window = nullptr;
};

TEST_F(DialogBox, EventsReachTheHandlersOfTheShownDialog)
{
    // A button has neither text nor value, so its handler gets nil and 0. A scroll gives its
    // position as a fraction: 37 becomes 0.37.
    command(kButton, 0);
    scroll(kScroll, 5, 37);
    scroll(kScroll, devui::kScrollEnd, 80); // the end of a scroll is no event
    command(kEdit, 0);                      // no handler
    EXPECT_EQ(events(), "10:nil:0.00;13:nil:0.37;");

    ASSERT_EQ(tvtest::runLua(L, R"(
        dialog:combo_AddText(11, "alpha") dialog:combo_AddText(11, "beta")
        dialog:listBox_AddText(12, "first") dialog:listBox_AddText(12, "second")
        comboCount = dialog:combo_GetCount(11)
        events = ""
    )"),
              "");
    EXPECT_EQ(tvtest::globalNumber(L, "comboCount"), 2);
    // The selection is set before the command, because the handler's text and value are taken from
    // the control at delivery: index 1 gives "beta" and 1.00.
    window->control(kCombo)->selection = 1;
    command(kCombo, 1);
    window->control(kList)->selection = 0;
    command(kList, 2);
    EXPECT_EQ(events(), "11:beta:1.00;12:first:0.00;");
}

TEST_F(DialogBox, CancelEndsTheDialogWithoutAHandler)
{
    command(devui::kCancelId, 0);
    EXPECT_TRUE(window->isEnded());
    EXPECT_FALSE(window->isVisible());
    // The button does have a handler, so the empty result shows that an ended dialog runs none.
    command(kButton, 0);
    EXPECT_EQ(events(), "");
}

// Handlers are looked up in the current dialog, not in the window a message was sent to. Both
// deliveries therefore run the handler of `other`, even the one made to the first window.
TEST_F(DialogBox, OnlyTheLastShownDialogReceivesEvents)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        other = native.CDialogBox()
        other:init(7)
        other:addHandler(10, function() events = events .. "other;" end)
        other:show()
    )"),
              "");
    devui::Dialog* second = CDialogBox::current()->window();
    ASSERT_NE(second, window);
    second->deliver(devui::DialogMessage{devui::DialogMessageKind::Command, kButton, 0, 0});
    window->deliver(devui::DialogMessage{devui::DialogMessageKind::Command, kButton, 0, 0});
    EXPECT_EQ(events(), "other;other;");
    ASSERT_EQ(tvtest::runLua(L, "other:hide()"), "");
    // Hiding the current dialog leaves none; the one shown earlier does not take its place, so the
    // next command is dropped.
    EXPECT_EQ(CDialogBox::current(), nullptr);
    second->deliver(devui::DialogMessage{devui::DialogMessageKind::Command, kButton, 0, 0});
    EXPECT_EQ(events(), "other;other;");
}

// Covers the limits of the control functions: a text is cut to 63 characters, a scroll position of
// 250 is held at 100, and an index or control id that does not exist yields an empty text or is
// ignored instead of raising an error.
TEST_F(DialogBox, ControlsKeepTheirStateAndTextsAreCut)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        dialog:item_SetText(14, string.rep("x", 80))
        long = dialog:item_GetText(14)
        dialog:item_SetChecked(14, true)
        checked = dialog:item_GetChecked(14)
        dialog:listBox_AddText(12, "a") dialog:listBox_AddText(12, "b") dialog:listBox_AddText(12, "c")
        dialog:listBox_RemoveText(12, 0)
        dialog:listBox_RemoveText(12, 9)
        afterRemove = dialog:listBox_GetText(12, 0)
        outside = dialog:listBox_GetText(12, 5)
        dialog:scroll_SetPosition(13, 250)
        dialog:combo_AddText(11, "x") dialog:combo_Reset(11)
        comboCount = dialog:combo_GetCount(11)
        missing = dialog:item_GetText(999)
        dialog:HideComponent(14)
    )"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "long"), std::string(63, 'x'));
    EXPECT_TRUE(tvtest::globalBoolean(L, "checked"));
    // Removing index 0 from a, b, c moves the others down, so b is now first; removing index 9
    // changed nothing.
    EXPECT_EQ(tvtest::globalText(L, "afterRemove"), "b");
    EXPECT_EQ(tvtest::globalText(L, "outside"), "");
    EXPECT_EQ(tvtest::globalNumber(L, "comboCount"), 0);
    EXPECT_EQ(tvtest::globalText(L, "missing"), "");
    EXPECT_EQ(window->control(kScroll)->scrollPosition, 100);
    EXPECT_FALSE(window->control(kEdit)->visible);
    // The list is now b, c, so index 1 selects c and its removal leaves b in front.
    window->control(kList)->selection = 1;
    ASSERT_EQ(tvtest::runLua(L, "dialog:listBox_RemoveSelectedText(12) left = dialog:listBox_GetText(12, 0)"), "");
    EXPECT_EQ(tvtest::globalText(L, "left"), "b");
}

// No template 12345 is registered, so there is no window behind the dialog. Each call must still
// return normally, with an empty text or 0 where a result is due.
TEST_F(DialogBox, AnUnknownTemplateActsOnNoWindow)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        local d = native.CDialogBox()
        d:init(12345)
        d:show()
        d:item_SetText(1, "x")
        text = d:item_GetText(1)
        count = d:combo_GetCount(1)
        d:hide()
    )"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "text"), "");
    EXPECT_EQ(tvtest::globalNumber(L, "count"), 0);
}

// The failing handler takes over id 10, so the recorder adds no "10:" entry. The error stays
// inside the delivery, and the next event is handled as usual.
TEST_F(DialogBox, AHandlerErrorIsReportedAndEventsGoOn)
{
    ASSERT_EQ(tvtest::runLua(L, "dialog:addHandler(10, function() error('handler broke') end)"), "");
    command(kButton, 0);
    scroll(kScroll, 5, 50);
    EXPECT_EQ(events(), "13:nil:0.50;");
}

// A handler that remakes, hides or drops its own dialog while the dialog's
// event is being delivered leaves nothing dangling.
TEST_F(DialogBox, AHandlerMayRemakeOrDropItsOwnDialog)
{
    // Both handlers act on the dialog whose delivery is still on the call stack. Each appends to
    // `events` after its change, so the text also proves that the handler ran to its end.
    ASSERT_EQ(tvtest::runLua(L, R"(
        dialog:addHandler(10, function() dialog:init(7) events = events .. "remade;" end)
        dialog:addHandler(11, function() dialog:hide() dialog = nil collectgarbage() events = events .. "dropped;" end)
    )"),
              "");
    command(kButton, 0);
    EXPECT_EQ(events(), "remade;");
    ASSERT_EQ(tvtest::runLua(L, "dialog:addHandler(11, function() dialog:hide() dialog = nil collectgarbage() "
                                "events = events .. 'dropped;' end) dialog:show()"),
              "");
    // The window from SetUp belongs to the dialog before init ran again, so the new one is fetched
    // here.
    devui::Dialog* remade = CDialogBox::current()->window();
    ASSERT_NE(remade, nullptr);
    // The handler hides the dialog, clears the global that referred to it and forces a collection,
    // all before deliver returns.
    remade->deliver(devui::DialogMessage{devui::DialogMessageKind::Command, kCombo, 0, 0});
    EXPECT_EQ(events(), "remade;dropped;");
    EXPECT_EQ(CDialogBox::current(), nullptr);
}

TEST(DeveloperConsole, FileDialogAndConsoleLines)
{
    devui::testing::reset();
    tvtest::LuaState L(luaRegisterDeveloperDialogs);
    devui::testing::queueFilePath("levels/test.xml");
    // Only one path is queued: the first call takes it, and the second finds nothing and returns
    // an empty text, as after a cancel.
    ASSERT_EQ(tvtest::runLua(L, "chosen = native.showFileDialog('*.xml', false) cancelled = native.showFileDialog('', true)"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "chosen"), "levels/test.xml");
    EXPECT_EQ(tvtest::globalText(L, "cancelled"), "");

    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    const std::string longLine(150, 'a');
    // The literal is split after \xff because a hex escape takes in all hex digits that follow,
    // and the "a" and "f" of "after" would count among them.
    std::fputs((longLine + "\nshort\nend\xff" "after").c_str(), stream);
    std::rewind(stream);
    char line[128];
    // The buffer has 128 bytes, but a read stops at 100 characters. What remains of the line is
    // not thrown away: of 150 characters, 50 are left for the next read.
    EXPECT_EQ(readConsoleLineFrom(stream, line, int32_t(sizeof line)), 100);
    EXPECT_EQ(std::string(line), std::string(100, 'a'));
    readConsoleLineFrom(stream, line, int32_t(sizeof line)); // the rest of the long line
    EXPECT_EQ(std::string(line), std::string(50, 'a'));
    readConsoleLineFrom(stream, line, int32_t(sizeof line));
    EXPECT_EQ(std::string(line), "short");
    // The byte 0xff ends a line just as a newline does, and neither is stored, so "after" is not
    // part of the result.
    readConsoleLineFrom(stream, line, int32_t(sizeof line));
    EXPECT_EQ(std::string(line), "end");
    std::fclose(stream);
    devui::testing::reset();
}

} // namespace
