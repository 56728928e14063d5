// The button menu: its rows' entry (counted in drawn frames, the bottom row
// first), the rows as drawn, the arrow's double nudge, navigation that
// passes over disabled rows, and the icon references every copy holds.
#include "game/ui/lists/CButtonMenuWidget.h"
#include "tests/game/ui/front_end_fixture.h"

#include <gtest/gtest.h>

namespace {

// Drives a five-row menu through entry, navigation, drawing and icon loading, and reads the
// outcome from the recorded quads and texts or from the menu's own indices. SetUp creates the
// textures under fixed names but leaves the menu without them, so each test decides when it counts
// as loaded. The position is split between a start index and a highlight within the visible rows,
// and their sum is the active item. Some tests follow texture reference counts, where the engine
// double holds one reference of its own. Lua sees the same menu with indices counted from 1.
class ButtonMenu : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        // The lit plate and icon differ in size from the plain ones, so a drawn quad's size shows
        // which texture set it. The highlighted row is expected to be 64 high, not 60.
        engine->loadedTexture("plate", 300, 60);
        engine->loadedTexture("lit", 310, 64);
        engine->loadedTexture("arrow", 20, 30);
        engine->loadedTexture("icon", 40, 40);
        engine->loadedTexture("iconLit", 44, 44);
        menu = std::make_unique<CButtonMenuWidget>(&aide(), 5);
        menu->setX(100);
        menu->setY(200);
        menu->rowHeight = 70;
        menu->w = 300;
    }
    void TearDown() override
    {
        // Disposed while the engine double is still there, so that the menu's texture references
        // have somewhere to go back to.
        menu->dispose();
        menu.reset();
        FrontEndTest::TearDown();
    }
    void loadTextures()
    {
        auto& t = engine->textures();
        // Each load returns a reference and the menu takes it over, so the test has nothing to
        // release afterwards.
        menu->adoptTextures(t.load("plate"), t.load("lit"), t.load("arrow"));
    }
    void addItems(int count, std::initializer_list<int> disabled = {})
    {
        for (int i = 0; i < count; ++i) {
            CButtonMenuItem item;
            // Items whose index is in the disabled list are added disabled; the rest are enabled.
            item.enabled = std::find(disabled.begin(), disabled.end(), i) == disabled.end();
            item.label = paString::fromCString("label");
            menu->addItem(item);
        }
    }
    // The plates drawn by the last update, in drawing order.
    std::vector<tvtest::ui::RecordedDraw> plates() const
    {
        std::vector<tvtest::ui::RecordedDraw> out;
        // Arrows and icons are left out, so the count is one per drawn row. The record is not
        // emptied here: callers clear the aide before the update they want to look at.
        for (const auto& d : engine->aide().draws())
            if (d.texture == "plate" || d.texture == "lit")
                out.push_back(d);
        return out;
    }
    std::unique_ptr<CButtonMenuWidget> menu;
};

TEST_F(ButtonMenu, EntryAndNavigation)
{
    addItems(4);
    // Each row waits three frames longer than the one below it. With four rows, row 0 starts at
    // -(3 x 3) = -9 and row 3 at 0.
    menu->entryAnimLaunchDelay = 3;
    menu->fadeIn(0);
    EXPECT_EQ(menu->item(0).entryFrame, -9);
    EXPECT_EQ(menu->item(1).entryFrame, -6);
    EXPECT_EQ(menu->item(2).entryFrame, -3);
    EXPECT_EQ(menu->item(3).entryFrame, 0) << "the bottom row first";

    // One row from frame 0, F 10, S 5, L -100, R 50: counted in frames,
    // whatever the frame time.
    for (const float dt : {1.0f / 60.0f, 1.0f / 30.0f}) {
        menu->clearItems();
        // A single row is also the bottom row, so it starts at frame 0 without a wait.
        addItems(1);
        menu->entryAnimFirstPhaseFrames = 10;
        menu->entryAnimSecondPhaseFrames = 5;
        menu->entryAnimLeftMax = -100;
        menu->entryAnimRightMax = 50;
        loadTextures();
        menu->fadeIn(0);
        // With no active row, the highlight's own fade and indent stay out of the figures measured
        // here.
        menu->setActiveItem(0, -1);
        std::vector<CUIQuad> drawn;
        for (int i = 0; i < 16; ++i) {
            // Old draws have to go first, or plates() would return those of earlier frames as
            // well.
            aide().clear();
            menu->update(services(), dt);
            ASSERT_EQ(plates().size(), 1u);
            drawn.push_back(plates()[0].quad);
        }
        // drawn[i] is the state after i + 1 draws. The first phase covers 150 units, from -100 to
        // 50, in ten frames, so the first draw stands at 100 - 100 + 15 = 15. Alpha climbs to 0.8
        // over the same ten frames, 0.08 at a time.
        EXPECT_FLOAT_EQ(drawn[0].x, 100 - 100 + 150 * 0.1f) << dt;
        EXPECT_FLOAT_EQ(drawn[0].alpha, 0.08f);
        EXPECT_EQ(drawn[9].x, 150.0f) << "after 10 draws: at R";
        EXPECT_FLOAT_EQ(drawn[9].alpha, 0.8f);
        EXPECT_FLOAT_EQ(drawn[13].x, 110.0f) << "frame 14: R x 0.2";
        // The second phase brings the offset from 50 back to 0 and alpha from 0.8 to 1 in five
        // frames. Frame 14 is four fifths through: 50 x 0.2 = 10 and 0.8 + 0.2 x 0.8 = 0.96.
        EXPECT_FLOAT_EQ(drawn[13].alpha, 0.96f);
        EXPECT_EQ(drawn[14].x, 100.0f) << "entered: no offset, the widget's fade";
        EXPECT_EQ(drawn[14].alpha, 1.0f);
        EXPECT_EQ(drawn[15].x, 100.0f);
    }

    // Five items, the third disabled: from the second, one down is the fourth.
    menu->clearItems();
    addItems(5, {2});
    // Start 0 and highlight 1 make item 1 active. A step down meets the disabled item 2 and
    // carries on to 3.
    menu->setActiveItem(0, 1);
    menu->scrollBy(1);
    EXPECT_EQ(menu->getActiveItemIndex(), 3);
    menu->scrollBy(-1);
    EXPECT_EQ(menu->getActiveItemIndex(), 1) << "up passes over it too";
    menu->setActiveItem(0, 4);
    menu->scrollBy(1);
    EXPECT_EQ(menu->getActiveItemIndex(), 0) << "from the last, wrapping to the top";
    menu->clearItems();
    // Stepping down from item 4 wraps to 0, then passes over 0 and 1 to reach 2, so disabled rows
    // are skipped after a wrap too.
    addItems(5, {0, 1});
    menu->setActiveItem(0, 4);
    menu->scrollBy(1);
    EXPECT_EQ(menu->getActiveItemIndex(), 2) << "the first enabled from the top";
    menu->clearItems();
    // With nothing to land on, the search has to give up after going round, not loop for ever, and
    // it drops the highlight.
    addItems(5, {0, 1, 2, 3, 4});
    menu->setActiveItem(0, 1);
    menu->scrollBy(1);
    EXPECT_EQ(menu->getHighlightIndex(), -1) << "none enabled: no highlight";
    menu->scrollBy(1);
    EXPECT_EQ(menu->getHighlightIndex(), -1) << "without an active item nothing moves";

    // 1-based 8 of 10 in five rows is 0-based 7: start 5, highlight 2.
    menu->clearItems();
    addItems(10);
    // Both positions fit whole pages of five: 7 is row 2 of the page starting at 5, and 3 is row 3
    // of the page starting at 0.
    menu->scrollToHighlightItemIndex(7);
    EXPECT_EQ(menu->getStartIndex(), 5);
    EXPECT_EQ(menu->getHighlightIndex(), 2);
    menu->scrollToHighlightItemIndex(3);
    EXPECT_EQ(menu->getStartIndex(), 0);
    EXPECT_EQ(menu->getHighlightIndex(), 3);
    // -1 is accepted here and clears the highlight. Through Lua, which counts from 1, the same
    // request is written as 0.
    menu->scrollToHighlightItemIndex(-1);
    EXPECT_EQ(menu->getHighlightIndex(), -1);
}

TEST_F(ButtonMenu, TheHighlightedRowTakesItsPlateIconColoursIndentAndArrow)
{
    loadTextures();
    CButtonMenuItem item;
    item.enabled = true;
    item.label = paString::fromCString("Play");
    item.description = paString::fromCString("A match");
    item.adoptIcons(engine->textures().load("icon"), engine->textures().load("iconLit"));
    menu->addItem(item);
    // The same item is changed and added again. The first row still draws as enabled, so the menu
    // must have taken a copy and not a link to this object.
    item.enabled = false;
    menu->addItem(item);
    menu->backgroundX = 5;
    menu->backgroundY = 6;
    menu->iconX = 10;
    menu->iconY = 12;
    menu->labelX = 60;
    menu->labelY = 8;
    menu->labelHighlightXIndent = 20;
    menu->descriptionX = 60;
    menu->descriptionY = 30;
    menu->highlightArrowX = 4;
    menu->highlightArrowY = 15;
    menu->labelColourNormal = vec4(1, 1, 1, 0.5f);
    menu->labelColourHighlighted = vec4(1, 0, 0, 1);
    menu->descriptionColourNormal = vec4(0, 1, 0, 1);
    menu->descriptionColourHighlighted = vec4(0, 0, 1, 1);
    // The delay is far longer than the two updates below, so a single nudge is all they can see.
    // It moves 10 units out in 0.1 s.
    menu->highlightBumpDelay = 10;
    menu->highlightBumpDistance = 10;
    menu->highlightBumpDuration = 0.1f;
    menu->setLabelFont(fonts->test20);
    menu->fadeIn(0);
    menu->setActiveItem(0, 0);
    menu->update(services(), 0.05f); // the highlight half faded in
    const auto& draws = aide().draws();
    // The second (disabled) row first, then the highlighted one.
    ASSERT_EQ(draws.size(), 5u);
    // Rows are drawn from the bottom up. Row 1 starts at y 200 + 70 = 270, so its plate, offset by
    // 5 and 6, lands at 105, 276, and its icon, offset by 10 and 12, at 110, 282.
    EXPECT_EQ(draws[0].texture, "plate");
    EXPECT_EQ(draws[0].quad.x, 105.0f);
    EXPECT_EQ(draws[0].quad.y, 276.0f);
    EXPECT_EQ(draws[0].quad.w, 300.0f);
    EXPECT_EQ(draws[0].quad.alpha, 0.5f) << "disabled: half";
    EXPECT_EQ(draws[1].texture, "icon");
    EXPECT_EQ(draws[1].quad.x, 110.0f);
    EXPECT_EQ(draws[1].quad.y, 282.0f);
    EXPECT_EQ(draws[2].texture, "lit");
    EXPECT_EQ(draws[2].quad.h, 64.0f);
    EXPECT_EQ(draws[2].quad.alpha, 1.0f);
    EXPECT_EQ(draws[3].texture, "arrow");
    EXPECT_EQ(draws[3].quad.x, 404.0f) << "w + highlightArrowX; the nudge starts this frame";
    EXPECT_EQ(draws[3].quad.y, 215.0f);
    EXPECT_EQ(draws[4].texture, "iconLit");
    const auto t = texts();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].text, "Play");
    EXPECT_EQ(t[0].x, 160.0f);
    // The normal colour's alpha of 0.5 times the disabled row's 0.5 gives 0.25.
    EXPECT_EQ(t[0].colour.w, 0.25f) << "colour alpha x halved opacity";
    EXPECT_EQ(t[0].font, fonts->test20);
    EXPECT_FALSE(t[0].shadow);
    EXPECT_EQ(t[1].text, "A match");
    EXPECT_EQ(t[1].y, 300.0f);
    EXPECT_EQ(t[1].font, nullptr) << "no description font: the default";
    // The label stands at 100 + 60 = 160, and half of the 20-unit indent moves it to 170.
    EXPECT_FLOAT_EQ(t[2].x, 160.0f + 20.0f * 0.5f) << "the indent times the highlight's fade";
    EXPECT_EQ(t[2].colour.x, 1.0f);
    EXPECT_EQ(t[2].colour.y, 0.0f);
    EXPECT_EQ(t[3].x, 160.0f) << "the description takes no indent";
    EXPECT_EQ(t[3].colour.z, 1.0f);
    aide().clear();
    menu->update(services(), 0.05f);
    ASSERT_EQ(aide().draws().size(), 5u);
    // 0.05 s of the 0.1 s outward move covers 5 of the 10 units, added to the resting 404.
    EXPECT_FLOAT_EQ(aide().draws()[3].quad.x, 409.0f) << "half way out";
}

// Delay 1.5 s from the start of a nudge: 0.25 s out and 0.25 s back,
// twice, then still until the delay runs out.
TEST_F(ButtonMenu, TheArrowNudgesTwiceEveryDelayAndAMoveRestartsTheCountdown)
{
    // The textures are not loaded in this test; the nudge is expected to run on update time alone.
    addItems(2);
    menu->highlightBumpDelay = 1.5f;
    menu->highlightBumpDuration = 0.25f;
    menu->highlightBumpDistance = 10;
    menu->fadeIn(0);
    std::vector<float> offsets;
    for (int i = 0; i < 26; ++i) {
        // Steps of 1/16 s are exact in binary, so the sums meet the quarter-second marks without
        // rounding and can be compared exactly. offsets[i] is the state at (i + 1) / 16 s, which
        // puts index 3 at 0.25 s and index 23 at 1.5 s.
        menu->update(services(), 0.0625f);
        offsets.push_back(menu->arrowBump().active ? menu->arrowBump().offset : 0.0f);
    }
    EXPECT_EQ(offsets[3], 10.0f) << "out after 0.25 s";
    EXPECT_EQ(offsets[7], 0.0f) << "back after 0.5 s";
    EXPECT_GT(offsets[9], 0.0f) << "and out again at once";
    EXPECT_EQ(offsets[11], 10.0f);
    for (int i = 16; i < 24; ++i)
        EXPECT_EQ(offsets[size_t(i)], 0.0f) << "still until the delay ran out, at " << i;
    EXPECT_GT(offsets[24], 0.0f) << "the next pair, 1.5 s after the first";
    ASSERT_TRUE(menu->arrowBump().active);
    // Done in the middle of a nudge, as the line above makes sure; otherwise the checks that
    // follow would prove nothing.
    menu->setActiveItem(0, 1);
    EXPECT_FALSE(menu->arrowBump().active) << "a move stops the nudge at once";
    EXPECT_EQ(menu->arrowBump().offset, 0.0f);
}

TEST_F(ButtonMenu, NotLoadedUntilTheThreeTexturesHave)
{
    EXPECT_FALSE(menu->isLoaded());
    // A held texture can be loaded by name but does not finish loading, so two ready textures out
    // of three must not be enough.
    engine->heldTexture("later");
    auto& t = engine->textures();
    menu->adoptTextures(t.load("plate"), t.load("lit"), t.load("later"));
    EXPECT_FALSE(menu->isLoaded());
    loadTextures();
    EXPECT_TRUE(menu->isLoaded());
    // The one reference left is the engine double's, so adopting new textures released the menu's
    // hold on the old one.
    EXPECT_EQ(refsOf("later"), 1) << "replaced: given back";
}

// Every holder keeps a reference of its own: an item added twice, and the
// item itself, give theirs back once each.
TEST_F(ButtonMenu, ItemsAndTheirCopiesHoldTheirOwnIconReferences)
{
    // The script loads the icons twice into one item, and the second load must release what the
    // first one took, or the counts below would be too high.
    openHub();
    ASSERT_EQ(run(R"lua(
        local m = native.CButtonMenuWidget(aide, 3)
        local item = native.CButtonMenuItem()
        item.enabled = true
        item.label = "Play"
        item:loadIcon(engine, "icon", "iconLit")
        item:loadIcon(engine, "icon", "iconLit")
        m:addItem(item)
        m:addItem(item)
        assert(m.itemCount == 2 and item.label == "Play" and item.enabled)
        keep = m
    )lua"),
              "");
    // The script's item is out of reach by now but keeps its references until it is collected, so
    // the counts hold steady only after a full collection. The menu survives because it is stored
    // in keep.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(refsOf("icon"), 3) << "the double's and the two copies'";
    ASSERT_EQ(run("keep:clearItems() assert(keep.itemCount == 0)"), "");
    EXPECT_EQ(refsOf("icon"), 1);
    // The item is added to a menu that is then disposed twice. A second release of the same icons
    // would push the count below the engine double's own reference.
    ASSERT_EQ(run(R"lua(
        local item = native.CButtonMenuItem()
        item:loadIcon(engine, "icon", "iconLit")
        keep:addItem(item)
        keep:dispose()
        keep:dispose()
    )lua"),
              "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(refsOf("icon"), 1);
    EXPECT_EQ(refsOf("iconLit"), 1);
}

TEST_F(ButtonMenu, ThroughLua)
{
    openHub();
    // Item 8 of 10 is the third row of the page that starts at 6. Stepping down skips the disabled
    // item 9 and lands on 10. Item 11 does not exist and is reported as not enabled. A highlight
    // of 0 means none, and scrollEnsureValid then makes item 1 active. Values a script could get
    // wrong, such as -1 for the highlight or a display count of 0, must raise an error that says
    // what was refused.
    ASSERT_EQ(run(R"lua(
        local m = native.CButtonMenuWidget(aide, 5)
        assert(m.setActiveItem and m.getItemUnderMouse, "the menu base's members")
        m:loadTextures(engine, "plate", "lit", "arrow")
        assert(m:isLoaded())
        m.labelFont = test10
        assert(m.labelFont == test10)
        m.entryAnimLaunchDelay = 3
        m.labelColourHighlighted = native.vec4(1, 0, 0, 1)
        assert(m.entryAnimLaunchDelay == 3 and m.labelColourHighlighted.x == 1)
        for i = 1, 10 do
            local item = native.CButtonMenuItem()
            item.enabled = i ~= 9
            m:addItem(item)
        end
        m:scrollToHighlightItemIndex(8)
        assert(m.startIndex == 6 and m.highlightIndex == 3, m.startIndex .. " " .. m.highlightIndex)
        m:scrollBy(1)
        assert(m.activeItemIndex == 10, "past the disabled ninth")
        assert(not m:getItemIsEnabled(9) and m:getItemIsEnabled(10) and not m:getItemIsEnabled(11))
        m:scrollToHighlightItemIndex(0)
        assert(m.highlightIndex == 0)
        m:scrollEnsureValid()
        assert(m.activeItemIndex == 1, m.activeItemIndex)
        local ok, err = pcall(m.scrollToHighlightItemIndex, m, -1)
        assert(not ok and err:find("outside"), err)
        ok, err = pcall(native.CButtonMenuWidget, aide, 0)
        assert(not ok and err:find("display count"), err)
        m:fadeIn(0)
        m:update(engine, 1 / 60)
        m:dispose()
    )lua"),
              "");
}

} // namespace
