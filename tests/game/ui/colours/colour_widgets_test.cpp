// The colour pickers: the swatch's grid (row-major, stopping at the colour
// count), its chosen square drawn last and growing over 0.1 s, the picking
// rule (a point on a line between squares counts to the left or upper one;
// re-picking the chosen square changes nothing), grids without columns; the
// pattern's alternation running on across row ends.
#include "game/characters/appearance/CCricketCharacterColourSwatch.h"
#include "game/ui/colours/CColourPatternWidget.h"
#include "game/ui/colours/CColourSwatchWidget.h"
#include "tests/game/ui/front_end_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using tvtest::ui::RecordedDraw;

// Compares channel by channel with float tolerance, since palette colours come from a division by
// 255.
void expectWhite(const RecordedDraw& d, const vec4& c, const char* what)
{
    EXPECT_FLOAT_EQ(d.quad.white[0], c.x) << what;
    EXPECT_FLOAT_EQ(d.quad.white[1], c.y) << what;
    EXPECT_FLOAT_EQ(d.quad.white[2], c.z) << what;
    EXPECT_FLOAT_EQ(d.quad.white[3], c.w) << what;
}

// Fixture with five colours in a 3 x 3 grid at (100, 50), so cells 5 to 8 exist in the grid but
// have no colour. Cells are 20 apart across and 30 down, while a square is only 16 wide.
class ColourSwatch : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        square = engine->loadedTexture("square", 16, 16);
        overlay = engine->loadedTexture("overlay", 16, 16);
        // The red value differs for each entry, so a drawn square can be matched to its palette
        // index.
        for (int i = 0; i < 5; ++i)
            *swatch.palette.pushBack() = CSwatchEntry{uint8_t(10 * i), uint8_t(255), uint8_t(51)};
        *secondary.palette.pushBack() = CSwatchEntry{255, 0, 0};
        widget = std::make_unique<CColourSwatchWidget>(&aide());
        widget->setX(100);
        widget->setY(50);
        widget->rows = 3;
        widget->cols = 3;
        widget->colGap = 20;
        widget->rowGap = 30;
        widget->normalSize = 16;
        widget->highlightSize = 24;
        widget->highlightEdgeColour = vec4(1, 1, 0, 1);
        widget->normalEdgeColour = vec4(0, 0, 1, 1);
        widget->setSwatch(&swatch);
        widget->setTexture(square, nullptr);
        widget->fadeIn(0.0f);
    }
    void TearDown() override
    {
        // Disposed while the aide and the engine still exist; the base class ends them afterwards.
        widget->dispose();
        widget.reset();
        FrontEndTest::TearDown();
    }
    // Clears the record first, so indices count from the start of this one frame. The result
    // refers to the aide's own list, and the next call replaces its contents: check one frame
    // before drawing another.
    const std::vector<RecordedDraw>& drawOnce(float dt = 0.0f)
    {
        aide().clear();
        widget->update(services(), dt);
        return aide().draws();
    }

    CTexture2* square = nullptr;
    CTexture2* overlay = nullptr;
    // The widget is given the address of swatch, so both swatches are declared ahead of it and
    // outlive it.
    CCricketCharacterColourSwatch swatch, secondary;
    std::unique_ptr<CColourSwatchWidget> widget;
};

TEST_F(ColourSwatch, GridStopsAtTheColourCount)
{
    const auto& draws = drawOnce();
    ASSERT_EQ(draws.size(), 5u) << "5 colours in a 3 x 3 grid: cells 0-4, no edges, nothing chosen";
    for (int i = 0; i < 5; ++i) {
        // Cell 4 is column 4 % 3 = 1 and row 4 / 3 = 1, so it stands at (120, 80).
        EXPECT_EQ(draws[i].quad.x, 100.0f + 20.0f * float(i % 3)) << i;
        EXPECT_EQ(draws[i].quad.y, 50.0f + 30.0f * float(i / 3)) << i;
        EXPECT_EQ(draws[i].quad.w, 16.0f);
        EXPECT_EQ(draws[i].quad.alpha, 1.0f);
        expectWhite(draws[i], vec4(float(10 * i) / 255.0f, 1.0f, 0.2f, 1.0f), "the palette entry over 255");
    }
    // An edge under every square; the overlay only with a secondary swatch.
    widget->normalEdgeSize = 2;
    // An overlay texture alone adds nothing while the swatch has no secondary: five edges and five
    // squares make ten draws.
    widget->setTexture(square, overlay);
    const auto& edged = drawOnce();
    ASSERT_EQ(edged.size(), 10u);
    // The edge is a larger square behind the colour: 2 further out on each side, so 100 - 2 and 16
    // + 2 * 2.
    EXPECT_EQ(edged[0].quad.x, 98.0f);
    EXPECT_EQ(edged[0].quad.w, 20.0f);
    expectWhite(edged[0], widget->normalEdgeColour, "edge");
    swatch.secondary = &secondary;
    const auto& overlaid = drawOnce();
    // Each cell now draws edge, square and overlay in turn, so the overlays are at 2, 5, 8 and so
    // on.
    ASSERT_EQ(overlaid.size(), 15u);
    EXPECT_EQ(overlaid[2].texture, "overlay");
    expectWhite(overlaid[2], vec4(1, 0, 0, 1), "secondary colour 0");
    // The secondary palette has one entry, so cell 1 already lies past its end.
    expectWhite(overlaid[5], vec4(1, 0, 1, 1), "past the secondary palette: magenta");
    swatch.secondary = nullptr;
}

// Picking goes by the spacing of the cells and not by the drawn size, so points in the gaps
// between squares count too. A miss returns -1 and leaves the current index as it was.
TEST_F(ColourSwatch, PickingRule)
{
    const struct {
        float x, y;
        int32_t expected;
        const char* why;
    } cases[] = {
        {100.0f + 5.0f, 50.0f + 5.0f, 0, "inside cell 0"},
        {100.0f + 20.0f, 50.0f + 5.0f, 0, "on the line between columns 0 and 1: the left one"},
        {100.0f + 20.5f, 50.0f + 5.0f, 1, "just past the line"},
        {100.0f + 40.0f, 50.0f + 5.0f, 1, "on the line between columns 1 and 2: the left one"},
        {100.0f + 40.5f, 50.0f + 5.0f, 2, "just past that line"},
        {100.0f + 25.0f, 50.0f + 30.0f, 1, "on the line between rows 0 and 1: the upper one"},
        {100.0f + 25.0f, 50.0f + 31.0f, 4, "row 1, column 1"},
        {100.0f + 45.0f, 50.0f + 65.0f, -1, "cell 8: past the five colours"},
        {100.0f + 60.0f, 50.0f + 5.0f, 2, "the grid's right edge belongs to the last column"},
        {100.0f + 60.5f, 50.0f + 5.0f, -1, "right of the grid"},
        {99.5f, 50.0f + 5.0f, -1, "left of the grid"},
        {100.0f + 5.0f, 49.5f, -1, "above the grid"},
        {NAN, 55.0f, -1, "not a number"},
    };
    for (const auto& c : cases) {
        // Cleared before each case, or picking the same cell twice in a row would answer -1 for
        // being already chosen.
        widget->setCurrentIndex(-1);
        EXPECT_EQ(widget->setCurrentItemFromXY(c.x, c.y), c.expected) << c.why;
        EXPECT_EQ(widget->getCurrentIndex(), c.expected) << c.why;
    }
    widget->setCurrentIndex(-1);
    // Column 2 and row 1 give 1 * 3 + 2 = 5, the first index without a colour.
    EXPECT_EQ(widget->setCurrentItemFromXY(100 + 45, 50 + 35), -1) << "a point over cell 5 of 5 colours";
    // An index past the colours can be set directly. Picking its cell, column 0 of row 2, still
    // answers -1, and the index stays at 6.
    widget->setCurrentIndex(6);
    EXPECT_EQ(widget->setCurrentItemFromXY(100 + 5, 50 + 65), -1) << "cell 6: nothing there";
    EXPECT_EQ(widget->getCurrentIndex(), 6);
}

TEST_F(ColourSwatch, ChosenSquareGrowsAndRepickingChangesNothing)
{
    widget->normalEdgeSize = 0;
    widget->highlightEdgeSize = 4;
    // The offset (25, 35) is column 1 and row 1, so cell 4.
    ASSERT_EQ(widget->setCurrentItemFromXY(125, 85), 4);
    const auto& start = drawOnce(0.0f);
    // The chosen cell is drawn in its normal turn as well, and again on top at the end, so that
    // its growth covers its neighbours.
    ASSERT_EQ(start.size(), 7u) << "five squares, then the chosen one's edge and itself";
    // Growth 0: the chosen square at its cell and normal size, its edge square
    // drawn even with an edge of 0.
    EXPECT_EQ(start[5].quad.x, 120.0f);
    EXPECT_EQ(start[5].quad.w, 16.0f);
    expectWhite(start[5], widget->highlightEdgeColour, "chosen edge");
    EXPECT_EQ(start[6].quad.x, 120.0f);
    expectWhite(start[6], vec4(40.0f / 255.0f, 1.0f, 0.2f, 1.0f), "the chosen square in its own colour");
    // Half-way after 0.05 s: ds 4, de 2, shift 3.
    const auto& half = drawOnce(0.05f);
    // ds is half of 24 - 16 and de is half of 4; the shift is half of their sum, (4 + 2) / 2 = 3,
    // so x is 120 - 3.
    EXPECT_NEAR(half[6].quad.x, 117.0f, 1e-4f);
    EXPECT_NEAR(half[6].quad.w, 20.0f, 1e-4f);
    // The edge lies de outside the square: 117 - 2 for x and 20 + 2 * 2 for the width.
    EXPECT_NEAR(half[5].quad.x, 115.0f, 1e-4f);
    EXPECT_NEAR(half[5].quad.w, 24.0f, 1e-4f);
    // The answer -1 stands for a miss and for no change alike, so a caller cannot tell them apart
    // from the result.
    EXPECT_EQ(widget->setCurrentItemFromXY(125, 85), -1) << "the square already chosen";
    EXPECT_NEAR(widget->highlightFader().value, 0.5f, 1e-5f) << "and its growth goes on undisturbed";
    // Half grown plus a full 0.1 s would be 1.5; the value stops at 1.
    drawOnce(0.1f);
    EXPECT_EQ(widget->highlightFader().value, 1.0f);
    EXPECT_EQ(widget->setCurrentItemFromXY(105, 55), 0);
    EXPECT_EQ(widget->highlightFader().value, 0.0f) << "a new pick grows again from its normal size";
}

// Takes away one need at a time and puts it back before the next, so each empty frame has a single
// cause.
TEST_F(ColourSwatch, NothingToDrawWithoutItsGridSwatchOrTexture)
{
    // With a square chosen, the pass that draws the chosen square on top is covered by these
    // checks too.
    widget->setCurrentIndex(1);
    widget->cols = 0;
    EXPECT_TRUE(drawOnce().empty()) << "no columns: nothing, and no division by zero";
    EXPECT_EQ(widget->setCurrentItemFromXY(105, 55), -1);
    widget->cols = -2;
    EXPECT_TRUE(drawOnce().empty());
    widget->cols = 3;
    widget->setSwatch(nullptr);
    EXPECT_TRUE(drawOnce().empty()) << "no swatch";
    widget->setSwatch(&swatch);
    widget->setTexture(nullptr, nullptr);
    EXPECT_TRUE(drawOnce().empty()) << "no texture";
    widget->setTexture(square, nullptr);
    widget->setEnabled(false);
    EXPECT_TRUE(drawOnce().empty()) << "disabled";
}

TEST_F(ColourSwatch, Lua)
{
    openHub();
    // The x of 25 over a spacing of 10 is column 2, the third colour. setCurrentIndex(2) selects
    // the second, so the pick is new and gives 2. After 0 clears the choice it gives 2 again.
    // setCurrentIndex(3) selects that very square, so the answer is -1, and without columns it is
    // -1 as well.
    ASSERT_EQ(run(R"(
        local s = native.CCricketCharacterColourSwatch()
        s:append({ {r = 1, g = 2, b = 3, a = 0}, {r = 4, g = 5, b = 6, a = 0}, {r = 7, g = 8, b = 9, a = 0} })
        local w = native.CColourSwatchWidget(aide)
        w.rows = 1
        w.cols = 3
        w.colGap = 10
        w.rowGap = 10
        w.swatch = s
        w:setCurrentIndex(2)
        local picked = w:setCurrentItemFromXY(25, 5)
        w:setCurrentIndex(0)
        local again = w:setCurrentItemFromXY(25, 5)
        w:setCurrentIndex(3)
        local same = w:setCurrentItemFromXY(25, 5)
        w.cols = 0
        local none = w:setCurrentItemFromXY(25, 5)
        w:dispose()
        result = tostring(picked) .. " " .. tostring(again) .. " " .. tostring(same) .. " " .. tostring(none)
    )"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "result"), "2 2 -1 -1") << "1-based setCurrentIndex, 0 clearing it; 0-based answers";
}

// Provides only the texture; each test builds and disposes its own widget.
class ColourPattern : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        util = engine->loadedTexture("util", 4, 4);
    }
    CTexture2* util = nullptr;
};

TEST_F(ColourPattern, CellsAlternateAcrossRowEnds)
{
    const vec4 a(1, 0, 0, 1), b(0, 0, 1, 1);
    const struct {
        int32_t columns, rows;
        const char* pattern; // row by row
    } cases[] = {
        {2, 1, "AB"}, {3, 2, "ABABAB"}, {2, 2, "ABAB"}, {3, 3, "ABABABABA"}, {0, 2, ""}, {2, 0, ""}, {-1, 2, ""},
    };
    for (const auto& c : cases) {
        CColourPatternWidget w(&aide());
        w.setUtilTexture(util);
        w.setColours(a, b);
        w.columns = c.columns;
        w.rows = c.rows;
        w.fadeIn(0.0f);
        aide().clear();
        w.update(services(), 0.0f);
        const auto& draws = aide().draws();
        // Must stop the test on a mismatch, because the loop reads the pattern at each draw's
        // index.
        ASSERT_EQ(draws.size(), strlen(c.pattern)) << c.columns << "x" << c.rows;
        for (size_t i = 0; i < draws.size(); ++i) {
            // Red is 1 in the first colour and 0 in the second, so that channel alone tells them
            // apart.
            const bool isA = draws[i].quad.white[0] == 1.0f;
            EXPECT_EQ(isA ? 'A' : 'B', c.pattern[i]) << c.columns << "x" << c.rows << " cell " << i;
            // Dividing by columns is sound here: a case with zero or negative columns expects no
            // draws and never enters the loop.
            const int32_t k = int32_t(i) % c.columns, r = int32_t(i) / c.columns;
            // The default grid is 20 x 20 at (10, 10) and is divided evenly: with 3 columns the
            // second cell starts at 10 + 20 / 3.
            EXPECT_FLOAT_EQ(draws[i].quad.x, 10.0f + float(k) * 20.0f / float(c.columns));
            EXPECT_FLOAT_EQ(draws[i].quad.y, 10.0f + float(r) * 20.0f / float(c.rows));
            EXPECT_FLOAT_EQ(draws[i].quad.w, 20.0f / float(c.columns));
            EXPECT_FLOAT_EQ(draws[i].quad.h, 20.0f / float(c.rows));
            EXPECT_EQ(draws[i].quad.alpha, 1.0f);
        }
        w.dispose();
    }
}

TEST_F(ColourPattern, OwnRectangleNotTheBasePosition)
{
    openHub();
    // In the script, x and y write the grid's own rectangle, so baseX remains 0. The last two
    // values are the default 2 columns and 1 row.
    ASSERT_EQ(run(R"(
        local w = native.CColourPatternWidget(aide)
        w.x = 40
        w.y = 30
        w:setColours(native.vec4(1, 0, 0, 1), native.vec4(0, 1, 0, 1))
        result = tostring(w.x) .. " " .. tostring(w.y) .. " " .. tostring(w.baseX) .. " " .. w.columns .. " " .. w.rows
    )"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "result"), "40 30 0 2 1") << "x and y are the grid's own, not the base position";
    CColourPatternWidget w(&aide());
    w.setUtilTexture(util);
    // The C++ setters move the base position, which the drawn grid ignores: its first cell stays
    // at x = 10 and not at 300.
    w.setX(300);
    w.setY(200);
    w.fadeIn(0.0f);
    aide().clear();
    w.update(services(), 0.0f);
    ASSERT_EQ(aide().draws().size(), 2u);
    EXPECT_EQ(aide().draws()[0].quad.x, 10.0f) << "the defaults: two 10 x 20 cells at (10, 10)";
    EXPECT_EQ(aide().draws()[1].quad.x, 20.0f);
    EXPECT_EQ(aide().draws()[1].quad.h, 20.0f);
    w.setEnabled(false);
    aide().clear();
    w.update(services(), 0.0f);
    EXPECT_TRUE(aide().draws().empty());
    w.dispose();
}

} // namespace
