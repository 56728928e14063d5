// The game menu: header, rows and footer placed from the list's top 92
// below the menu, the description's shadow and text on the footer, the
// fancy slide that carries the menu (and what links to it), picking from
// y + 92, and nothing at all until the four textures have loaded.
#include "game/ui/lists/CGameMenuWidget.h"
#include "tests/game/ui/front_end_fixture.h"

#include <gtest/gtest.h>

namespace {

// Places a menu of five rows at (100, 100) and checks its drawing, its slide, its picking and its
// Lua side. The rows start 92 below the menu's y, and the footer and the description follow from
// there, so most expected numbers are built on 192. Nothing is drawn until row, lit row, footer
// and header have all loaded, so tests that look at quads call loadTextures() first. The fancy
// slide changes the menu's y itself, so everything placed from it moves along.
class GameMenu : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        engine->loadedTexture("row", 400, 50);
        engine->loadedTexture("rowLit", 420, 54);
        engine->loadedTexture("footer", 400, 80);
        // Wider than the menu by 4 on purpose of the check on its x: centred over 400, it starts 2
        // to the left.
        engine->loadedTexture("header", 404, 92);
        menu = std::make_unique<CGameMenuWidget>(&aide(), 5);
        menu->setX(100);
        menu->setY(100);
        menu->rowHeight = 50;
        menu->w = 400;
        menu->fadeIn(0);
    }
    void TearDown() override
    {
        menu->dispose();
        menu.reset();
        FrontEndTest::TearDown();
    }
    // The menu takes over the references from these loads, so they are not released here. Calling
    // it again replaces the earlier textures and gives them back.
    void loadTextures()
    {
        auto& t = engine->textures();
        menu->adoptTextures(t.load("row"), t.load("rowLit"), t.load("footer"));
        menu->adoptHeader(t.load("header"));
    }
    std::unique_ptr<CGameMenuWidget> menu;
};

TEST_F(GameMenu, HeaderRowsFooterAndDescriptionFromTheListTop)
{
    loadTextures();
    menu->addItem(paString::fromCString("Resume"));
    menu->addItem(paString::fromCString("Quit"));
    menu->setFonts(fonts->test10, fonts->test20, fonts->test10);
    // Has to be set before setDescription, which does the wrapping; 1000 leaves the text on one
    // line.
    menu->descriptionWrapWidth = 1000;
    menu->descriptionGapFromEdge = 10;
    menu->descriptionGapFromTop = 20;
    menu->descriptionColour = vec4(1, 1, 1, 1);
    menu->descriptionShadowColour = vec4(0, 0, 0, 0.5f);
    menu->normalColour = vec4(0, 1, 0, 1);
    menu->highlightColour = vec4(1, 0, 0, 1);
    menu->highlightTextureOffsetX = -10;
    menu->highlightTextureOffsetY = -2;
    menu->textHighlightBumpX = 30;
    menu->setDescription(services(), paString::fromCString("Back to the game"));
    // The window starts at item 0 and its second row, "Quit", is the highlighted one.
    menu->setActiveItem(0, 1);
    menu->fadeOut(2); // the menu's own fader dims nothing
    menu->update(services(), 0.05f);
    const auto& d = aide().draws();
    ASSERT_EQ(d.size(), 4u) << "header, footer and the two rows there are, not five";
    EXPECT_EQ(d[0].texture, "header");
    // The header is 404 wide over a menu of 400: 100 - 4 / 2 = 98.
    EXPECT_EQ(d[0].quad.x, 98.0f);
    EXPECT_EQ(d[0].quad.y, 100.0f);
    EXPECT_EQ(d[0].quad.w, 404.0f);
    EXPECT_EQ(d[0].quad.alpha, 1.0f);
    EXPECT_EQ(d[1].texture, "footer");
    EXPECT_EQ(d[1].quad.x, 100.0f);
    EXPECT_EQ(d[1].quad.y, 100.0f + 92.0f + 5 * 50.0f) << "five rows below the list's top";
    EXPECT_EQ(d[2].texture, "row");
    EXPECT_EQ(d[2].quad.y, 192.0f);
    EXPECT_EQ(d[3].texture, "rowLit");
    // The lit row is moved by the two highlight offsets: x is 100 - 10, y is 192 + 50 - 2 = 240.
    EXPECT_EQ(d[3].quad.x, 90.0f);
    EXPECT_EQ(d[3].quad.y, 240.0f);
    EXPECT_EQ(d[3].quad.alpha, 1.0f);
    const auto t = texts();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].text, "Back to the game");
    // The text itself is at 100 + 10 and 442 + 20, where 442 is the footer's top. The shadow is a
    // copy 2 further right and down.
    EXPECT_EQ(t[0].x, 112.0f);
    EXPECT_EQ(t[0].y, 464.0f);
    EXPECT_EQ(t[0].colour.w, 0.5f) << "the shadow copy first";
    EXPECT_EQ(t[1].x, 110.0f);
    EXPECT_EQ(t[1].y, 462.0f);
    EXPECT_EQ(t[2].text, "Resume");
    EXPECT_EQ(t[2].x, 118.0f);
    EXPECT_EQ(t[2].y, 210.0f);
    EXPECT_EQ(t[2].font, fonts->test10);
    EXPECT_EQ(t[2].colour.y, 1.0f);
    EXPECT_EQ(t[3].text, "Quit");
    EXPECT_EQ(t[3].font, fonts->test20);
    EXPECT_EQ(t[3].colour.w, 1.0f) << "not faded";
    // Both rows put their text 18 below the row's top, so 242 + 18. The lit frame's offset of -2
    // does not move the text.
    EXPECT_EQ(t[3].y, 260.0f);
    // The fader scales the bump though it dims nothing: 0.05 of its 2 seconds leave 0.975, half of
    // that is 0.4875, and 30 times that puts "Quit" at about 132.6.
    const float alpha = menu->getFaderProgress() * 0.5f; // the row's highlight half in
    EXPECT_FLOAT_EQ(t[3].x, 118.0f + 30.0f * alpha);
    // The sink's own shadow flag stays off, because the description's shadow is a separate text.
    for (const auto& text : t)
        EXPECT_FALSE(text.shadow);
}

TEST_F(GameMenu, TheDescriptionIsWrappedOnceInItsFont)
{
    // The third font is the description's. It has to be set before the text, as the line breaks
    // are worked out when the text is set.
    menu->setFonts(nullptr, nullptr, fonts->test20);
    menu->descriptionWrapWidth = 100; // five test20 characters
    menu->setDescription(services(), paString::fromCString("ab cd ef"));
    EXPECT_STREQ(menu->getDescription().c_str(), "ab cd \nef") << "in test10 all of it fits";
    menu->descriptionWrapWidth = 1000;
    EXPECT_STREQ(menu->getDescription().c_str(), "ab cd \nef") << "a later width changes nothing";
}

TEST_F(GameMenu, TheFancySlideCarriesTheMenuAndWhatLinksToIt)
{
    loadTextures();
    menu->animatePositionBy = 40;
    CWidget follower;
    // The follower takes the menu's position plus (0, 10) in its own update, so it must be updated
    // after the menu or it lags behind.
    follower.linkPositionToWidget(menu.get(), 0, 10);
    menu->fancyEnter(1.0f);
    menu->update(services(), 0.5f);
    follower.update(services(), 0);
    // Half of the one second covers half of the 40: 100 + 20.
    EXPECT_EQ(menu->getY(), 120.0f);
    EXPECT_EQ(follower.getY(), 130.0f);
    EXPECT_EQ(aide().draws()[0].quad.y, 120.0f) << "the header moved";
    // The point lies 1 below the top of the first row in its moved place, so only the lack of
    // items gives -1.
    EXPECT_EQ(menu->getItemUnderMouse(150, 100 + 20 + 92 + 1), -1) << "no items";
    menu->update(services(), 0.5f);
    EXPECT_EQ(menu->getY(), 140.0f);
    menu->fancyExit(0.5f);
    menu->update(services(), 0.1f);
    // 0.1 of 0.5 seconds takes back a fifth of the 40: 140 - 8 = 132.
    EXPECT_FLOAT_EQ(menu->getY(), 132.0f);
    EXPECT_FLOAT_EQ(menu->getFaderProgress(), 0.5f) << "the menu fades out over 0.2 s";
    menu->fancyEnter(0);
    // The jump happens in the update, not in fancyEnter, so even a slide of no length needs one.
    menu->update(services(), 0);
    EXPECT_EQ(menu->getY(), 140.0f) << "a duration of 0 jumps";
}

TEST_F(GameMenu, NothingDrawsOrSlidesWhileLoadingOrDisabled)
{
    menu->animatePositionBy = 40;
    menu->fancyEnter(1.0f);
    menu->update(services(), 0.5f);
    // This texture stays unloaded, so a menu with all four textures set still counts as loading.
    engine->heldTexture("late");
    auto& t = engine->textures();
    menu->adoptTextures(t.load("row"), t.load("rowLit"), t.load("footer"));
    menu->update(services(), 0.5f);
    menu->adoptHeader(t.load("late"));
    menu->update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty());
    // One and a half seconds have passed, more than the slide's length, yet it has not started.
    // Time spent loading is not taken off the slide.
    EXPECT_EQ(menu->fancyFader().value, 0.0f);
    loadTextures();
    menu->setEnabled(false);
    menu->update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_EQ(menu->fancyFader().value, 0.0f);
    // The one left is the test texture's own; the reference the menu adopted went back when
    // loadTextures() replaced the header.
    EXPECT_EQ(refsOf("late"), 1) << "replaced: given back";
}

// Rows 50 high from y + 92 = 192, three items in five rows, x 100 to 500.
TEST_F(GameMenu, PickingMeasuresRowsFromTheListTop)
{
    for (const char* item : {"a", "b", "c"})
        menu->addItem(paString::fromCString(item));
    // Rows are returned counted from 1, and -1 means none. A lower edge belongs to the row above
    // it: 242 is still row 1 and 242.5 is row 2. Below 342 there are rows but no items, so the
    // answer is -1. Both x edges, 100 and 500, bound the menu, and 500 itself still counts.
    const struct {
        float x, y;
        int32_t row;
    } cases[] = {
        {150, 191.5f, -1}, {150, 192, 1},  {150, 242, 1},  {150, 242.5f, 2}, {150, 342, 3},
        {150, 342.5f, -1}, {99.5f, 200, -1}, {500, 200, 1}, {500.5f, 200, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menu->getItemUnderMouse(c.x, c.y), c.row) << c.x << "," << c.y;
}

TEST_F(GameMenu, ThroughLua)
{
    openHub();
    // Three textures are not enough for isLoaded; the header completes the set. Scrolling on from
    // item 3 of 3 wraps to 1, and back again to 3. An unknown font name is accepted without an
    // error. After dispose the menu counts as not loaded.
    ASSERT_EQ(run(R"lua(
        local m = native.CGameMenuWidget(aide, 4)
        assert(m.setActiveItem, "the menu base's members")
        m:setFonts(engine, "test10", "no such font", "test20")
        m:loadTextures(engine, "row", "rowLit", "footer")
        assert(not m:isLoaded())
        m:loadHeader(engine, "header")
        assert(m:isLoaded())
        m:addItem("Resume")
        m:addItem("Restart")
        m:addItem("Quit")
        assert(m.itemCount == 3 and m:getItemIsEnabled(3))
        m.descriptionWrapWidth = 500
        m:setDescription(engine, "Pick one")
        m.animatePositionBy = 12
        assert(m.animatePositionBy == 12)
        m:setActiveItem(1, 3)
        m:scrollBy(1)
        assert(m.activeItemIndex == 1, "wraps")
        m:scrollBy(-1)
        assert(m.activeItemIndex == 3)
        m:fancyEnter(0)
        m:update(engine, 0)
        assert(m.y == 12)
        m:fancyExit(0)
        m:dispose()
        assert(not m:isLoaded())
    )lua"),
              "");
    // Back to the count each texture had before the script loaded it, so dispose gave back all
    // four.
    for (const char* name : {"row", "rowLit", "footer", "header"})
        EXPECT_EQ(refsOf(name), 1) << name;
    const auto t = texts();
    ASSERT_FALSE(t.empty());
    // The description is drawn before the rows, so the first text shows that the third name given
    // to setFonts is its font.
    EXPECT_EQ(t[0].font, fonts->test20) << "the description font";
}

} // namespace
