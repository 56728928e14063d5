// The scroll bar: the thumb's step from the list's range, the cells it cuts
// from its atlas (mirrored on request), what it draws in which order, and
// where a press lands.
#include "engine/ui/menus/CScrollBarWidget.h"
#include "tests/engine/ui/widget_fixture.h"

#include <gtest/gtest.h>

namespace {

using tvtest::ui::RecordedDraw;

// Cells of a 64 by 128 atlas: caps and tiles 16 wide, 10 high (tiles 4).
const paAtlasCell kCells[CScrollBarWidget::kCellCount] = {
    {0, 0, 16, 10},  // bgTop
    {0, 10, 16, 4},  // bgTile
    {0, 14, 16, 10}, // bgBottom
    {16, 0, 16, 12}, // arrow
    {32, 0, 16, 6},  // fillTop
    {32, 6, 16, 4},  // fillTile
    {32, 10, 16, 6}, // fillBottom
};

// Places a bar of height 300 at 100, 50 with 20 pixels kept free at each end, which leaves a track
// of 300 - 2 * 20 = 260 for the thumb to move in. Tests choose an atlas, set the range and read
// the recorded quads.
class ScrollBar : public uitest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        bar = std::make_unique<CScrollBarWidget>(&aide());
        bar->setX(100);
        bar->setY(50);
        bar->h = 300;
        bar->baseH = 20;
        bar->arrowTopY = 2;
        bar->arrowBottomY = 286;
        // A fade over no time makes the bar fully opaque, so tests that do not set a fade see an
        // alpha of 1.
        bar->fadeIn(0);
    }
    void TearDown() override
    {
        bar.reset();
        WidgetTest::TearDown();
    }
    // The atlas, there or still loading, as the widget's own reference.
    void useAtlas(bool loaded, bool unmirrored = true)
    {
        // The texture is first put into the engine's set, loaded or held back, so that the load by
        // name below finds it in the wanted state.
        if (loaded)
            engine->loadedTexture("atlas", 64, 128);
        else
            engine->heldTexture("atlas");
        bar->setAtlas(engine->textures().load("atlas"), 64, 128, kCells, unmirrored);
    }
    // Returns the quads of one fresh update. The time step of 0 leaves the fader where a test has
    // put it. The result refers to the aide's own list, so a later call changes what it shows.
    const std::vector<RecordedDraw>& draw()
    {
        aide().clear();
        bar->update(services(), 0);
        return aide().draws();
    }

    std::unique_ptr<CScrollBarWidget> bar;
};

// With 30 items and 10 shown there are 20 places to scroll, thus 21 positions, and a step of 260 /
// 21, about 12.38. A minimum thumb of 40 is about 27.62 higher than that step, and taking this off
// the track first gives (260 - 27.62) / 21, about 11.07.
TEST_F(ScrollBar, SpecExample)
{
    useAtlas(true);
    bar->setRange(30, 10);
    EXPECT_EQ(bar->getRange(), 20);
    EXPECT_FLOAT_EQ(bar->getStep(), 260.0f / 21.0f);
    bar->fillMinDrawHeight = 40;
    // The range is set again because the new minimum height enters the step when setRange works it
    // out.
    bar->setRange(30, 10);
    EXPECT_FLOAT_EQ(bar->getStep(), (260.0f - (40.0f - 260.0f / 21.0f)) / 21.0f);
    EXPECT_NEAR(bar->getStep(), 11.07f, 0.005f);
    bar->setStartIndex(20);
    const auto& draws = draw();
    ASSERT_EQ(draws.size(), 8u);
    // The first three draws are the track, so the thumb's top, tile and bottom are numbers 3 to 5.
    const CUIQuad &top = draws[3].quad, &tile = draws[4].quad, &bottom = draws[5].quad;
    EXPECT_FLOAT_EQ(top.y, 50 + 20 + 20 * bar->getStep()) << "the last item's place";
    EXPECT_FLOAT_EQ(top.h + tile.h + bottom.h, 42.0f) << "a 40-pixel thumb and the tile's two spare pixels";
    EXPECT_FLOAT_EQ(bottom.y + bottom.h - top.y, 42.0f);
    // Nothing to scroll: the track alone, and no press is handled.
    bar->setRange(5, 10);
    EXPECT_EQ(bar->getRange(), 0);
    EXPECT_FLOAT_EQ(bar->getStep(), 260.0f) << "the whole track";
    EXPECT_EQ(draw().size(), 3u);
    for (const float y : {50.0f, 55.0f, 200.0f, 345.0f, 350.0f})
        EXPECT_FALSE(bar->hitTest(105, y, true).handled) << y;
}

TEST_F(ScrollBar, DrawsTheTrackThenTheThumbThenTheArrows)
{
    useAtlas(true);
    // Restarts the fader from 0; a quarter second of a half-second fade then gives the 0.5 that
    // each quad must carry as alpha.
    bar->fadeOut(0);
    bar->fadeIn(0.5f);
    bar->update(services(), 0.25f); // fader 0.5
    bar->setRange(30, 10);
    bar->setStartIndex(4);
    const float step = bar->getStep(), thumbTop = 50 + 20 + 4 * step;
    // The rows follow the drawing order. The track fills 300 between two caps of 10, so its tile
    // is 280 high. The thumb is one step high plus two pixels: its caps take 6 each and the tile
    // the rest, ending exactly where the bottom cap starts. The arrows use one cell, turned by 180
    // degrees for the lower one.
    const struct {
        float y, h, rotation;
        const paAtlasCell& cell;
    } expected[] = {
        {50, 10, 0, kCells[0]},
        {60, 280, 0, kCells[1]},
        {340, 10, 0, kCells[2]},
        {thumbTop, 6, 0, kCells[4]},
        {thumbTop + 6, step - 12 + 2, 0, kCells[5]},
        {thumbTop + 6 + step - 10, 6, 0, kCells[6]},
        {52, 12, 0, kCells[3]},
        {336, 12, 180, kCells[3]},
    };
    const auto& draws = draw();
    // A shorter or longer list stops the test here, before the loop indexes the expected rows by
    // draw number.
    ASSERT_EQ(draws.size(), std::size(expected));
    for (size_t i = 0; i < draws.size(); ++i) {
        const CUIQuad& q = draws[i].quad;
        EXPECT_EQ(draws[i].texture, "atlas");
        EXPECT_EQ(draws[i].shader, tvtest::ui::ShaderKind::Cell);
        EXPECT_EQ(q.x, 100.0f) << i;
        EXPECT_FLOAT_EQ(q.y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(q.h, expected[i].h) << i;
        EXPECT_EQ(q.w, 16.0f) << i;
        EXPECT_EQ(q.rotation, expected[i].rotation) << i;
        EXPECT_FLOAT_EQ(q.alpha, 0.5f) << i;
        EXPECT_FLOAT_EQ(q.uvRect[0], expected[i].cell.x / 64) << i;
        EXPECT_FLOAT_EQ(q.uvRect[1], expected[i].cell.y / 128) << i;
        EXPECT_FLOAT_EQ(q.uvRect[2], 16.0f / 64) << i;
    }
}

// Mirroring starts at a cell's right edge and gives the texture width a minus sign. The arrow cell
// at x 16 starts at 32 / 64 = 0.5 and runs -0.25. Height and size on screen stay as they were.
TEST_F(ScrollBar, MirroredCellsRunRightToLeft)
{
    useAtlas(true, false);
    for (int i = 0; i < CScrollBarWidget::kCellCount; ++i) {
        const CUIQuad& q = bar->cell(CScrollBarWidget::Cell(i));
        EXPECT_FLOAT_EQ(q.uvRect[0], (kCells[i].x + 16) / 64) << i;
        EXPECT_FLOAT_EQ(q.uvRect[2], -16.0f / 64) << i;
        EXPECT_FLOAT_EQ(q.uvRect[3], kCells[i].h / 128) << i;
        EXPECT_EQ(q.w, kCells[i].w);
    }
}

// A press on a cap goes its own way without onTrack; one on the track goes up or down depending on
// which side of the thumb's middle it falls.
TEST_F(ScrollBar, APressLandsOnACapThenTheTrackAboveOrBelowTheThumb)
{
    useAtlas(true);
    bar->setRange(30, 10);
    bar->setStartIndex(10);
    draw();
    // Caps 50..60 and 340..350; the thumb from 70 + 10 step, its middle
    // half of its three cells further.
    const float thumbTop = 70 + 10 * bar->getStep();
    // The three cells together are step + 2 high, about 14.38, and half of that below a thumb top
    // of about 193.81 gives 201.
    const float middle = thumbTop + (6 + (bar->getStep() - 10) + 6) * 0.5f;
    struct Case {
        float x, y;
        bool pressed;
        CScrollBarWidget::HitResult hit;
    };
    // Edges belong to the caps: x 100 and 116 hit while 99.5 and 116.5 miss, and y 60 is still the
    // cap while 60.5 is track. The exact middle of the thumb counts as upwards, half a pixel
    // further as downwards. Without a press nothing is handled.
    const Case cases[] = {
        {100, 50, true, {true, true, false}},          {116, 60, true, {true, true, false}},
        {99.5f, 55, true, {false, false, false}},      {116.5f, 55, true, {false, false, false}},
        {105, 55, false, {false, false, false}},       {105, 60.5f, true, {true, true, true}},
        {105, 340, true, {true, false, false}},        {105, 350, true, {true, false, false}},
        {105, 339.5f, true, {true, false, true}},      {105, middle, true, {true, true, true}},
        {105, middle + 0.5f, true, {true, false, true}}, {105, 350.5f, true, {true, false, true}},
    };
    for (const Case& c : cases) {
        const CScrollBarWidget::HitResult hit = bar->hitTest(c.x, c.y, c.pressed);
        EXPECT_EQ(hit.handled, c.hit.handled) << c.x << "," << c.y;
        EXPECT_EQ(hit.upwards, c.hit.upwards) << c.x << "," << c.y;
        EXPECT_EQ(hit.onTrack, c.hit.onTrack) << c.x << "," << c.y;
    }
}

TEST_F(ScrollBar, NothingDrawsWhileDisabledOrLoadingYetTheFaderRuns)
{
    useAtlas(false);
    bar->fadeOut(0);
    bar->fadeIn(1);
    bar->setRange(30, 10);
    EXPECT_FALSE(bar->isLoaded());
    bar->update(services(), 0.25f);
    EXPECT_TRUE(aide().draws().empty());
    // The fade advances while the texture is missing, so a bar whose atlas comes late appears at
    // the opacity it would have had anyway.
    EXPECT_FLOAT_EQ(bar->getFaderProgress(), 0.25f);
}

TEST_F(ScrollBar, ADisabledBarDrawsNothingWhileItsFaderRuns)
{
    useAtlas(true);
    bar->setRange(30, 10);
    bar->setEnabled(false); // fades out over 0.2 s
    bar->update(services(), 0.1f);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_FLOAT_EQ(bar->getFaderProgress(), 0.5f);
    // The fader is only part of the way when the bar is enabled again, yet all eight quads return
    // at once, even with a time step of 0.
    bar->setEnabled(true);
    bar->update(services(), 0.0f);
    EXPECT_EQ(aide().draws().size(), 8u);
}

TEST_F(ScrollBar, TheAtlasTableIsCheckedBeforeAnythingLoads)
{
    openLua();
    // The globals made here serve the later chunks. atlas() builds a new table on each call, so a
    // change made by one case does not reach the next, although all the cells share one table.
    ASSERT_EQ(run(R"lua(
        bar = native.CScrollBarWidget(aide)
        cell = {x = 0, y = 0, w = 16, h = 10}
        function atlas()
            return {texture = "atlas", textureW = 64, textureH = 128, bgTop = cell, bgTile = cell, bgBottom = cell,
                    arrow = cell, fillTop = cell, fillTile = cell, fillBottom = cell}
        end
        bar.h = 300; bar.baseH = 20; bar.fillMinDrawHeight = 40; bar.arrowTopY = 2; bar.arrowBottomY = 3; bar.w = 16
        assert(bar.h == 300 and bar.fillMinDrawHeight == 40 and bar.w == 16)
    )lua"),
              "");
    struct Case {
        const char* change;
        const char* expected;
    };
    const Case cases[] = {
        {"a.texture = nil", "the atlas table has no \"texture\""},
        {"a.textureH = nil", "the atlas table has no \"textureH\""},
        {"a.textureW = 0", "the atlas size 0 by 128 is not positive"},
        {"a.fillTile = nil", "the atlas table's \"fillTile\" is not a table"},
        {"a.arrow = {x = 1, y = 2, w = 3}", "the cell \"arrow\" has no \"h\""},
    };
    for (const Case& c : cases) {
        // Applies one change to a good table and loads it, so the error can come from that change
        // alone.
        const std::string error = run(std::string("local a = atlas(); ") + c.change + "; bar:loadAtlas(engine, a, true)");
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.change << ": " << error;
        EXPECT_EQ(engine->textures().exists(paString::fromCString("atlas")), false) << "nothing loaded: " << c.change;
    }
    // The second load replaces the first, and the bar must give its earlier reference back or the
    // count below would be 3.
    ASSERT_EQ(run("bar:loadAtlas(engine, atlas(), true); bar:loadAtlas(engine, atlas(), false)"), "");
    CTexture2* atlas = engine->textures().getByCString("atlas", 1);
    EXPECT_EQ(atlas->getRefCount(), 2) << "the bar's one reference and this look-up's; the first load's went back";
    // Gives back the reference taken by the look-up above, leaving the bar's own.
    atlas->unload();
}

} // namespace
