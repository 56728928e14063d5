// The multi-column menu: the highlight brought into view, the column boxes
// from the first row, the tint box (only the highlighted row's, the cells'
// width by default), cell text placement, the wait for cell textures, the
// references on cell textures, and the views scripts get into stored rows
// and cells, which raise a Lua error once the storage moved or went.
#include "game/ui/paGameUIWidgets.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/ui/menus/CScrollBarWidget.h"
#include "game/ui/tables/CMultiColumnMenuWidget.h"
#include "tests/game/ui/table_widget_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Exact comparison is enough, since the expected colour is one the test stored itself and not a
// computed blend.
bool sameCellColour(const vec4& a, const vec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Builds menus and rows with known sizes, so that expected positions can be worked out by hand.
// Tests that use the menu helper dispose the menu themselves before it is destroyed.
class MultiColumnMenu : public tabletest::TableWidgetTest {
protected:
    std::unique_ptr<CMultiColumnMenuWidget> menu(int32_t rows)
    {
        // The row count is how many rows are visible, not how many are stored. The instant fade
        // and the loaded util texture let the first update draw at once.
        auto m = std::make_unique<CMultiColumnMenuWidget>(&aide(), rows);
        m->setX(10);
        m->setY(20);
        m->rowHeight = 30;
        m->fadeIn(0);
        m->setUtilTexture(engine->loadedTexture("white", 4, 4));
        return m;
    }
    // A row of cells this wide, texts "r<row>c<column>".
    CMultiColumnMenuItem row(int32_t index, std::vector<float> widths)
    {
        CMultiColumnMenuItem item;
        for (size_t i = 0; i < widths.size(); ++i) {
            CColumnData column;
            column.w = widths[i];
            column.text = paString::fromCString(("r" + std::to_string(index) + "c" + std::to_string(i)).c_str());
            column.normalX = 2;
            column.normalY = 3;
            column.highlightedX = 8;
            column.normalColour = vec4(1, 1, 1, 1);
            column.highlightedColour = vec4(1, 1, 0, 1);
            // The blue part numbers the column, 0.1 for the first and 0.2 for the second, so a
            // recorded box can be matched to its column.
            column.backgroundColour = vec4(0, 0, float(i + 1) / 10, 1);
            column.setNormalFont(fonts->test10);
            column.setHighlightedFont(fonts->test10);
            item.add(column);
        }
        item.rowTintColour = vec4(0.5f, 0.5f, 0.5f, 1);
        return item;
    }
};

TEST_F(MultiColumnMenu, ScrollToHighlightItemIndex)
{
    struct Case {
        int32_t items, index, start, highlight;
    };
    // 0-based here; scripts' 3, 10 and 6 are 2, 9 and 5.
    const Case cases[] = {{12, 2, 0, 2}, {12, 9, 7, 2}, {12, 5, 5, 0}, {12, 4, 0, 4}, {12, 11, 7, 4}, {3, 2, 0, 2}};
    // With five rows visible, an index below 5 keeps the start at 0. Otherwise the item becomes
    // the top row, but the start goes no further than items - 5: of 12 items, index 5 starts at 5
    // and index 9 at 7. Start and highlight add up to the index in each case.
    for (const Case& c : cases) {
        // A new menu for each case keeps the scroll position of one from affecting the next.
        auto m = menu(5);
        for (int32_t i = 0; i < c.items; ++i)
            m->addItem(row(i, {100}));
        m->scrollToHighlightItemIndex(c.index);
        EXPECT_EQ(m->getStartIndex(), c.start) << c.items << " items, index " << c.index;
        EXPECT_EQ(m->getHighlightIndex(), c.highlight) << c.items << " items, index " << c.index;
        m->dispose();
    }
}

TEST_F(MultiColumnMenu, BoxesTintAndCells)
{
    auto m = menu(5);
    m->addItem(row(0, {100, 250, 80}));
    // The second row has fewer and narrower cells than the first, so that boxes or tints taken
    // from the wrong row would show in the numbers.
    CMultiColumnMenuItem second = row(1, {60, 60});
    second.rowTintWidth = 300;
    second.rowTintEnabled = true; // overwritten: not highlighted
    m->addItem(second);
    EXPECT_EQ(m->w, 120.0f) << "the width of the last added row";
    m->setActiveItem(0, 0);
    m->update(services(), 0);
    const std::vector<tvtest::ui::RecordedDraw>& draws = aide().draws();
    ASSERT_EQ(draws.size(), 4u) << "three boxes from the first row, one tint";
    // Each box starts where the one before ends: 10, then 10 + 100, then 110 + 250.
    const float lefts[] = {10, 110, 360};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[size_t(i)].quad.x, lefts[i]);
        EXPECT_EQ(draws[size_t(i)].quad.h, 150.0f) << "five rows of 30";
        EXPECT_EQ(draws[size_t(i)].quad.white[2], float(i + 1) / 10);
    }
    // The default tint is 100 + 250 + 80 = 430 wide, the sum of the row's own cells, and not the
    // menu's w, which is 120 here.
    EXPECT_EQ(draws[3].quad.w, 430.0f) << "-1: the cells' widths";
    EXPECT_EQ(draws[3].quad.y, 20.0f);
    // An update rewrites the flag on the stored rows: it is set on the highlighted row and cleared
    // on the other, whatever the row was added with.
    EXPECT_FALSE(m->item(1).rowTintEnabled);
    EXPECT_TRUE(m->item(0).rowTintEnabled);

    // The other row highlighted: its own tint width.
    aide().clear();
    m->setActiveItem(0, 1);
    m->update(services(), 1);
    // The tint is drawn after the boxes, so it is the last draw. Row 1 lies at 20 + 30 = 50.
    EXPECT_EQ(aide().draws().back().quad.w, 300.0f);
    EXPECT_EQ(aide().draws().back().quad.y, 50.0f);

    // Cells: the row not highlighted at its offsets, the highlighted one
    // slid right by its highlight.
    texts->entries.clear();
    m->setActiveItem(0, 0);
    m->update(services(), 0.05f); // the highlight half faded in
    const std::vector<tvtest::ui::RecordedText> drawn = texts->texts();
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[0].text, "r1c0") << "the rows not highlighted first";
    // The menu's x of 10 plus the cell's offset of 2 gives 12, and y is 20 + 30 + 3. The next cell
    // starts 60 further on, at 72.
    EXPECT_EQ(drawn[0].x, 12.0f);
    EXPECT_EQ(drawn[0].y, 53.0f);
    EXPECT_EQ(drawn[1].x, 72.0f);
    EXPECT_EQ(drawn[2].text, "r0c0");
    // The slide is the highlighted offset of 8 times the row's fader, added to the normal
    // position. The fader is read back from the menu so that the test does not rest on its exact
    // speed.
    EXPECT_FLOAT_EQ(drawn[2].x, 12.0f + 8.0f * m->rowFader(0).value);
    EXPECT_TRUE(sameCellColour(drawn[2].colour, vec4(1, 1, 0, 1)));
    m->dispose();
}

TEST_F(MultiColumnMenu, CentredCellsAndResetData)
{
    auto m = menu(5);
    CMultiColumnMenuItem item = row(0, {200, 50});
    item.column(0).centered = true;
    // Six characters of 10 in a cell 200 wide leave 140, half of it on each side. The text thus
    // starts at 10 + 70, and neither the normal offset of 2 nor the highlighted one of 8 is added.
    item.column(0).text = paString::fromCString("Boxes!"); // 60 wide
    m->addItem(item);
    m->setActiveItem(0, 0);
    m->update(services(), 1);
    ASSERT_EQ(texts->texts().size(), 2u);
    EXPECT_EQ(texts->texts()[0].x, 10 + 70.0f) << "centred, no slide";
    // This empties the texts but keeps the rows, the columns and their widths, so the menu can be
    // filled again without being rebuilt.
    m->resetData();
    EXPECT_EQ(m->itemCount(), 1);
    EXPECT_STREQ(m->item(0).column(0).text.c_str(), "");
    EXPECT_EQ(m->item(0).column(1).w, 50.0f);
    m->dispose();
}

TEST_F(MultiColumnMenu, ACellTextureLoadingHoldsTheWholeMenu)
{
    auto m = menu(5);
    CMultiColumnMenuItem item = row(0, {100, 100});
    CTexture2* held = engine->heldTexture("flag");
    item.column(1).setTexture(held);
    m->addItem(item);
    // The helper has already faded the menu in, so it is taken back to 0 first. The half second
    // would then bring a one second fade to 0.5 if the pending texture did not hold it.
    m->fadeOut(0);
    m->fadeIn(1);
    m->update(services(), 0.5f);
    EXPECT_FALSE(m->isLoaded());
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_EQ(m->getFader().value, 0.0f);
    m->dispose();
}

// Each copy holds its own reference: a row added twice and a column copied
// into it give each reference back once, by dispose or destruction.
TEST_F(MultiColumnMenu, CellTextureReferences)
{
    CTexture2* flag = engine->loadedTexture("flag", 8, 8);
    // The texture double has references of its own, so the test counts from this number.
    const int32_t before = flag->getRefCount();
    {
        auto m = menu(5);
        CMultiColumnMenuItem item = row(0, {100});
        item.column(0).setTexture(flag);
        m->addItem(item);
        m->addItem(item);
        // One reference is held by the local row and one by each of the two stored copies.
        EXPECT_EQ(flag->getRefCount(), before + 3);
        m->dispose();
        EXPECT_EQ(flag->getRefCount(), before + 1) << "the script's row keeps its own";
        EXPECT_TRUE(m->isLoaded());
    }
    EXPECT_EQ(flag->getRefCount(), before);
}

TEST_F(MultiColumnMenu, Lua)
{
    openLua([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
        luaRegisterCColumnData(scope);
        luaRegisterCMultiColumnMenuItem(scope);
        luaRegisterCMultiColumnMenuWidget(scope);
    });
    // Adding copies: changing c or item afterwards leaves the stored ones alone, whereas get and
    // getItem give views that write through. Those two count from 0, while scrolling and the
    // start, highlight and active indices count from 1. Item 11 of 12 thus gives start 8 and
    // highlight 4, as 8 + 4 - 1 = 11.
    ASSERT_EQ(run(R"lua(
        m = native.CMultiColumnMenuWidget(aide, 5)
        local c = native.CColumnData()
        c.w = 100; c.text = "a"; c.centered = true; c.normalColour = native.vec4(1, 0, 0, 1)
        assert(c.w == 100 and c.text == "a" and c.centered and c.texture == nil and c.normalFont == nil)
        local item = native.CMultiColumnMenuItem()
        assert(item.rowTintWidth == -1)
        item:add(c); c.text = "b"; item:add(c)
        assert(item:get(0).text == "a" and item:get(1).text == "b")
        m:addItem(item)
        assert(m.itemCount == 1 and m.w == 200)
        local stored = m:getItem(0)
        stored:get(1).text = "changed"
        assert(m:getItem(0):get(1).text == "changed", "writes go through to the stored row")
        assert(item:get(1).text == "b", "the script's row is its own")
        m.autoTintHighlightedRow = true
        assert(m.autoTintHighlightedRow)
        for i = 1, 11 do m:addItem(item) end
        m:scrollToHighlightItemIndex(11)
        assert(m.startIndex == 8 and m.highlightIndex == 4, m.startIndex .. " " .. m.highlightIndex)
        m:scrollToHighlightItemIndex(3)
        assert(m.startIndex == 1 and m.highlightIndex == 3)
        m:scrollToHighlightItemIndex(11)
        m:scrollBy(1)
        assert(m.activeItemIndex == 12)
    )lua"),
              "");
    struct Case {
        const char* what;
        const char* code;
        const char* error;
    };
    // The first three hold a view while its storage grows or is cleared. Using it must name the
    // class in an error instead of reaching memory that may have moved. The rest cover indices
    // outside the range, a menu without visible rows and an unknown property.
    const Case cases[] = {
        {"a row held across growth", R"lua(
            local m = native.CMultiColumnMenuWidget(aide, 5)
            local item = native.CMultiColumnMenuItem()
            item:add(native.CColumnData())
            m:addItem(item)
            local held = m:getItem(0)
            m:addItem(item)
            return held.rowTintWidth)lua",
         "CMultiColumnMenuItem"},
        {"a row held across clearItems", R"lua(
            local m = native.CMultiColumnMenuWidget(aide, 5)
            local item = native.CMultiColumnMenuItem()
            m:addItem(item)
            local held = m:getItem(0)
            m:clearItems()
            held.rowTintEnabled = true)lua",
         "CMultiColumnMenuItem"},
        {"a cell held across its row growing", R"lua(
            local item = native.CMultiColumnMenuItem()
            item:add(native.CColumnData())
            local cell = item:get(0)
            item:add(native.CColumnData())
            return cell.w)lua",
         "CColumnData"},
        {"getItem past the end", "local m = native.CMultiColumnMenuWidget(aide, 5); m:getItem(0)", "outside"},
        {"get past the end", "native.CMultiColumnMenuItem():get(0)", "outside"},
        {"get below 0", "local i = native.CMultiColumnMenuItem(); i:add(native.CColumnData()); i:get(-1)",
         "outside"},
        {"scroll to an item outside", "native.CMultiColumnMenuWidget(aide, 5):scrollToHighlightItemIndex(1)",
         "outside"},
        {"no visible rows", "native.CMultiColumnMenuWidget(aide, 0)", "display count"},
        {"not a property", "native.CColumnData().bogus = 1", "isn't a property"},
    };
    for (const Case& c : cases) {
        // The script's error comes back as a string. A script that wrongly succeeded gives no
        // matching text and fails the check below.
        const std::string error = run(c.code);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

// A cell copied after its font was unloaded (into a row, then into the
// menu's storage) keeps that font as ended: its draw is the Lua error, not
// a quiet switch to the default font.
TEST_F(MultiColumnMenu, ACellCopiedAfterItsFontEndedIsALuaErrorAtItsDraw)
{
    openLua([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
        luaRegisterCFontRenderer(scope);
        luaRegisterCColumnData(scope);
        luaRegisterCMultiColumnMenuItem(scope);
        luaRegisterCMultiColumnMenuWidget(scope);
    });
    luaPushObjectPointer(L, &g_CFontRendererClassInfo, fonts->renderer());
    lua_setglobal(L, "fonts");
    // A font of its own is loaded under a second name, so that ending it leaves the shared test
    // fonts alone. The pending load must be completed before a script can use it.
    CFont* extra = fonts->renderer()->loadFontAs("test20", "extra", 1.0f);
    fonts->renderer()->updatePendingLoads();
    ASSERT_TRUE(extra->isLoaded());
    // The menu and the cell are Lua globals because the later scripts, run after the font has
    // ended, go on using them.
    ASSERT_EQ(run(R"lua(
        m = native.CMultiColumnMenuWidget(aide, 5)
        m:fadeIn(0)
        cell = native.CColumnData()
        cell.w = 100; cell.text = "a"
        cell.normalFont = fonts:getFont("extra"); cell.highlightedFont = fonts:getFont("extra")
    )lua"),
              "");
    // The call is repeated until it answers true, so the font has really ended before the cell is
    // copied.
    while (!fonts->renderer()->unloadFont(extra)) {
    }
    // The getter's nil looks the same as a font never set, so only the draw tells the two apart.
    // The row is highlighted first, which is why the error names the highlighted font.
    const std::string error = run(R"lua(
        assert(cell.normalFont == nil, "a getter answers nil for a font that ended")
        local item = native.CMultiColumnMenuItem()
        item:add(cell)
        m:addItem(item)
        m:scrollToHighlightItemIndex(1)
        m:update(engine, 0))lua");
    EXPECT_NE(error.find("CColumnData: its highlighted font was disposed or went with its owner"), std::string::npos)
        << error;
    // The failed update must not keep the menu from being disposed.
    EXPECT_EQ(run("m:dispose()"), "");
}

TEST_F(MultiColumnMenu, TheHubRegistersTheRowClassesAndTheMenu)
{
    // Only the base menu class is registered by hand. The three classes looked up must come from
    // the hub's own registration.
    openLua([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CMenuWidgetRegistration);
        registerGameWidgetClasses(scope);
    });
    EXPECT_EQ(run("assert(native.CColumnData and native.CMultiColumnMenuItem and native.CMultiColumnMenuWidget)"), "");
}

} // namespace

namespace {

TEST_F(MultiColumnMenu, AddItemSetsTheScrollBarRange)
{
    CScrollBarWidget bar(&aide()); // outlives the menu that watches it
    auto m = menu(5);
    m->setScrollBar(&bar);
    for (int32_t i = 0; i < 7; ++i)
        m->addItem(row(i, {100}));
    EXPECT_EQ(bar.getTotal(), 7);
    // The range is the number of rows that do not fit: 7 items less the 5 visible ones.
    EXPECT_EQ(bar.getRange(), 2);
    m->clearItems();
    EXPECT_EQ(m->itemCount(), 0);
    // The menu is disposed and destroyed by hand while the bar it points to still exists.
    m->dispose();
    m.reset();
}

} // namespace
