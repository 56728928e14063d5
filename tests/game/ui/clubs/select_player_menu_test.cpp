// The in-match player picker: its highlight placed by index, texts cut to
// their columns once, centred columns, the highlighted row's cells, and
// the script's errors for items and columns outside their ranges.
#include "game/ui/clubs/CInGameSelectPlayerMenuWidget.h"
#include "tests/game/ui/front_end_fixture.h"

#include <gtest/gtest.h>

namespace {

// Fixture with a picker of 3 visible rows, each 20 high, starting at (100, 40). Rows carry four
// texts, one for each column, and the columns lie side by side from the widget's x.
class InGameSelectPlayerMenu : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        engine->loadedTexture("util", 4, 4);
        menu = std::make_unique<CInGameSelectPlayerMenuWidget>(&aide(), 3);
        menu->setX(100);
        menu->setY(40);
        menu->rowHeight = 20;
    }
    void TearDown() override
    {
        menu.reset();
        FrontEndTest::TearDown();
    }
    // The count before adding serves as both the item's id and its index, so the first row gets 0
    // and 0. Columns left out get empty texts, which are still recorded when drawn.
    void add(const char* a, const char* b = "", const char* c = "", const char* d = "")
    {
        const paString t[4] = {paString::fromCString(a), paString::fromCString(b), paString::fromCString(c),
                               paString::fromCString(d)};
        menu->addItem(menu->itemCount(), menu->itemCount(), t);
    }
    // Normal text is white and highlighted text red, so the green channel alone tells a test which
    // colour was used. Columns are 0-based here and 1-based in Lua.
    void setColumn(int32_t i, float width, bool centred, float indent = 0.0f, bool cell = false)
    {
        auto& c = menu->column(i);
        c.width = width;
        c.centred = centred;
        c.highlightIndent = indent;
        c.highlightCell = cell;
        c.textColour = vec4(1, 1, 1, 1);
        c.highlightTextColour = vec4(1, 0, 0, 1);
    }
    std::unique_ptr<CInGameSelectPlayerMenuWidget> menu;
};

TEST_F(InGameSelectPlayerMenu, ScrollToHighlightItemIndex)
{
    for (int i = 0; i < 10; ++i)
        add("x");
    struct Case {
        int32_t index, start, highlight;
    };
    // With 10 rows and 3 visible, the last start is 7. Index 2 is already visible from start 0,
    // index 5 moves to the top of the window, and index 9 is held at start 7 with highlight 2. The
    // cases run in sequence, each from the window the one before left.
    for (const Case& c : {Case{2, 0, 2}, Case{5, 5, 0}, Case{9, 7, 2}, Case{0, 0, 0}}) {
        menu->scrollToHighlightItemIndex(c.index);
        EXPECT_EQ(menu->getStartIndex(), c.start) << c.index;
        EXPECT_EQ(menu->getHighlightIndex(), c.highlight) << c.index;
    }
}

TEST_F(InGameSelectPlayerMenu, TextsAreCutOnceAtTheNextUpdate)
{
    // 5-pixel glyphs: a cut text ("..." is wider than what it replaces) would
    // shorten again if cut a second time.
    add("iiiiiiiiiiiiiiiiiiiiiiii", "Centred");
    // The text is 24 * 5 = 120 wide and the room is 100 - 5 - 10 = 85, so it has to be cut.
    setColumn(0, 100, false, 10);
    setColumn(1, 200, true);
    menu->textX = 5;
    menu->textY = 3;
    menu->fadeIn(0);
    menu->setActiveItem(0, -1);
    menu->update(services(), 0.0f);
    // A copy, because later updates are compared with it.
    const std::string cut = menu->item(0).texts[0].c_str();
    EXPECT_EQ(cut.substr(cut.size() - 3), "...") << "cut to 100 - textX - indent";
    EXPECT_LT(cut.size(), 24u);
    const auto t = texts();
    ASSERT_GE(t.size(), 2u);
    // The indent takes room when cutting but does not shift the text here, since no row is
    // highlighted: 100 + 5.
    EXPECT_EQ(t[0].x, 105.0f);
    EXPECT_EQ(t[0].y, 43.0f);
    // Column 1 runs from 200 to 400, so its middle is 300. "Centred" is 70 wide and starts half of
    // that to the left, at 265.
    EXPECT_EQ(t[1].x, 100.0f + 100.0f + 100.0f - 35.0f) << "centred: textX ignored";

    menu->update(services(), 0.0f);
    EXPECT_EQ(std::string(menu->item(0).texts[0].c_str()), cut) << "a cut text is not cut again";
    // The cut replaced the stored text, so a wider column cannot bring the lost letters back.
    setColumn(0, 1000, false);
    menu->update(services(), 0.0f);
    EXPECT_EQ(std::string(menu->item(0).texts[0].c_str()), cut) << "not cut again, nor restored";
    // At 150 wide this text would not fit the first width. It stays whole because each row is cut
    // by the widths in force at its own first update.
    add("Abcdefghjklmnop");
    menu->update(services(), 0.0f);
    EXPECT_EQ(std::string(menu->item(1).texts[0].c_str()), "Abcdefghjklmnop") << "a new row with today's widths";
}

TEST_F(InGameSelectPlayerMenu, StripsAndTheHighlightedRowsCells)
{
    add("One");
    add("Two");
    // Only column 0 asks for a highlight cell, which is why one cell follows the four strips.
    setColumn(0, 100, false, 20, true);
    setColumn(1, 50, true, 20, false);
    setColumn(2, 30, false);
    setColumn(3, 20, false);
    menu->column(2).backgroundColour = vec4(0, 0, 1, 1);
    menu->rowTintColour = vec4(1, 1, 0, 1);
    menu->textX = 5;
    menu->setUtilTexture(engine->textures().getByCString("util", 1));
    engine->textures().getByCString("util", 1)->unload();
    engine->textures().getByCString("util", 1)->unload();
    menu->fadeIn(0);
    menu->setActiveItem(0, 1);
    // The highlight takes 0.1 s to come in, so 0.05 s gives 0.5, the factor for both the cell's
    // alpha and the indent.
    menu->update(services(), 0.05f); // the highlight half in
    const auto& d = aide().draws();
    ASSERT_EQ(d.size(), 5u) << "four strips and one cell";
    // A strip starts after the widths before it: 100 + 100 + 50.
    EXPECT_EQ(d[2].quad.x, 250.0f);
    // 3 * 20, though only two rows are listed.
    EXPECT_EQ(d[2].quad.h, 60.0f) << "displayCount rows";
    EXPECT_EQ(d[2].quad.white[2], 1.0f);
    EXPECT_EQ(d[2].quad.white[0], 0.0f);
    EXPECT_EQ(d[4].quad.y, 60.0f) << "the highlighted row's cell";
    EXPECT_EQ(d[4].quad.w, 100.0f);
    EXPECT_FLOAT_EQ(d[4].quad.alpha, 0.5f);
    EXPECT_EQ(d[4].quad.white[2], 0.0f) << "rowTintColour";
    const auto t = texts();
    // Two rows of four texts, the empty ones included, so t[4] is the first column of row 1.
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[4].text, "Two");
    EXPECT_FLOAT_EQ(t[4].x, 105.0f + 20.0f * 0.5f) << "the indent times the highlight";
    EXPECT_EQ(t[4].colour.y, 0.0f) << "the highlight colour";
    // The middle of column 1, 200 + 50 / 2. Its text is empty and has no width to subtract.
    EXPECT_EQ(t[5].x, 200.0f + 25.0f) << "a centred column takes no indent";
}

TEST_F(InGameSelectPlayerMenu, ThroughLua)
{
    openHub();
    // getItemInfo hands back the id and index given to addItem, and places outside the list raise
    // an error instead of giving nil. Column 4 is the last one accepted; 5 fails with a message
    // that names the column. Scrolling to place 1 makes activeItemIndex 1, so both count from 1.
    ASSERT_EQ(run(R"lua(
        local m = native.CInGameSelectPlayerMenuWidget(aide, 3)
        m:addItem(42, 7, "a", "b", "c", "d")
        local id, index = m:getItemInfo(1)
        assert(id == 42 and index == 7, tostring(id) .. " " .. tostring(index))
        assert(not pcall(m.getItemInfo, m, 2), "past the list")
        assert(not pcall(m.getItemInfo, m, 0))
        local white = native.vec4(1, 1, 1, 1)
        m:setColInfo(4, 50, 0, false, true, test10, white, white, white)
        local ok, err = pcall(m.setColInfo, m, 5, 50, 0, false, true, test10, white, white, white)
        assert(not ok and err:find("column"), err)
        m:scrollToHighlightItemIndex(1)
        assert(m.activeItemIndex == 1)
        m:scrollBy(1)
        m:scrollEnsureValid()
        m.textX = 3
        m:update(engine, 0)
        m:clearItems()
        m:dispose()
    )lua"),
              "");
}

} // namespace
