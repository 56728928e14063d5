// The club list: the rows as drawn (stars, rank badge, the name-only rows),
// icons loaded on a row's first draw through a checked key and faded in,
// paging, sorting by name, and the club-id look-ups.
#include "game/ui/clubs/CClubMenuWidget.h"
#include "tests/game/ui/front_end_fixture.h"

#include <gtest/gtest.h>

namespace {

// A menu of 8 visible rows, each 50 pixels high, placed at (100, 50). Row n starts at y = 50 + 50
// * n, and the expected positions in the tests are that origin plus one member's offset. The
// textures are registered with the engine up front, but this menu holds none until a test calls
// loadTextures().
class ClubMenu : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        engine->loadedTexture("row", 400, 50);
        engine->loadedTexture("band", 400, 60);
        engine->loadedTexture("ranks", 100, 20);
        // Unlit rows take their stars from one atlas and the highlighted row from the other, so
        // the texture name of a recorded draw tells which state the row was drawn in.
        engine->loadedTexture("stars", 64, 16);
        engine->loadedTexture("starsLit", 64, 16);
        engine->loadedTexture("ui/textures/clubicons_small/abc.texture", 32, 32);
        // Serves both the key "new" and the keys that do not pass the check.
        engine->loadedTexture("ui/textures/clubicons_small/new.texture", 30, 30);
        menu = std::make_unique<CClubMenuWidget>(&aide(), 8);
        menu->setX(100);
        menu->setY(50);
        menu->rowHeight = 50;
        menu->w = 400;
        menu->frameDropShadowEnabled = false;
    }
    void TearDown() override
    {
        // The menu was built on aide() and may still hold textures, so it goes before the base
        // fixture is torn down.
        menu.reset();
        FrontEndTest::TearDown();
    }
    // Each load takes a reference that the menu adopts and gives back in dispose(). A test that
    // disposes the menu has to call this again before it draws.
    void loadTextures()
    {
        auto& t = engine->textures();
        menu->adoptTextures(t.load("row"), t.load("band"), t.load("ranks"));
        menu->adoptStarAtlases(t.load("stars"), t.load("starsLit"));
        // The star cells are given by their left and right edges in the atlas, while a recorded
        // quad keeps the left edge and the width: the half star goes in as 0.5 to 0.75 and comes
        // out with uvRect[0] = 0.5 and uvRect[2] = 0.25.
        menu->starSetEmpty(12, 12, 0.0f, 0.0f, 0.25f, 1.0f);
        menu->starSetFull(12, 12, 0.25f, 0.0f, 0.5f, 1.0f);
        menu->starSetHalf(12, 12, 0.5f, 0.0f, 0.75f, 1.0f);
    }
    // The defaults make a club row with a rank badge and an icon that loads. A test overrides just
    // what it is about.
    CClubMenuItem makeItem(uint8_t id, const char* name, uint8_t rank = 3, const char* icon = "abc")
    {
        CClubMenuItem item;
        item.clubId = id;
        item.name = paString::fromCString(name);
        item.era = paString::fromCString("Year1990s");
        item.iconKey = paString::fromCString(icon);
        item.rank = rank;
        return item;
    }
    // Ids count up from 0, so an item's club id equals its index until the list is sorted.
    void addItems(int count)
    {
        for (int i = 0; i < count; ++i)
            menu->addItem(makeItem(uint8_t(i), "club"));
    }
    // Returns copies in the order drawn, so the result outlives aide().clear() and its index can
    // be used to tell earlier draws from later ones.
    std::vector<tvtest::ui::RecordedDraw> drawsOf(const std::string& texture) const
    {
        std::vector<tvtest::ui::RecordedDraw> out;
        for (const auto& d : engine->aide().draws())
            if (d.texture == texture)
                out.push_back(d);
        return out;
    }
    std::unique_ptr<CClubMenuWidget> menu;
};

TEST_F(ClubMenu, StarsFollowTheHalfStarCount)
{
    loadTextures();
    menu->skillsBattingStarX = 200;
    menu->skillsBowlingStarX = 300;
    menu->skillsStarsY = 30;
    struct Case {
        int half;
        const char* stars; // e(mpty), h(alf), f(ull), left to right
    };
    // The count is in half stars: 7 gives three full stars (6 halves), one half and one empty. The
    // cases cover both ends, 0 and 10, a lone half in the first and in the last star, and an even
    // count with no half.
    const Case cases[] = {{7, "fffhe"}, {0, "eeeee"}, {10, "fffff"}, {1, "heeee"}, {2, "feeee"}, {9, "ffffh"}};
    for (const Case& c : cases) {
        menu->clearItems();
        CClubMenuItem item = makeItem(1, "Alpha");
        item.battingStars = uint8_t(c.half);
        item.bowlingStars = 10;
        menu->addItem(item);
        menu->fadeIn(0);
        // A highlight of -1 leaves the row unlit, so its stars come from "stars" and not
        // "starsLit".
        menu->setActiveItem(0, -1);
        // Drops the draws of the case before, which would otherwise add to the count of ten.
        aide().clear();
        menu->update(services(), 0.0f);
        // The batting row's five stars are drawn first and the bowling row's five after them,
        // which is why the bowling checks look at k + 5.
        const auto stars = drawsOf("stars");
        ASSERT_EQ(stars.size(), 10u) << c.half;
        for (int k = 0; k < 5; ++k) {
            const float u = c.stars[k] == 'e' ? 0.0f : c.stars[k] == 'f' ? 0.25f : 0.5f;
            EXPECT_EQ(stars[size_t(k)].quad.uvRect[0], u) << c.half << " star " << k;
            EXPECT_EQ(stars[size_t(k)].quad.uvRect[2], 0.25f);
            // The menu's x of 100 plus skillsBattingStarX of 200, then 12 for each star; y is the
            // menu's 50 plus skillsStarsY of 30.
            EXPECT_EQ(stars[size_t(k)].quad.x, 300.0f + 12.0f * float(k)) << "steps by the empty star's width";
            EXPECT_EQ(stars[size_t(k)].quad.y, 80.0f);
            EXPECT_EQ(stars[size_t(k) + 5].quad.uvRect[0], 0.25f) << "bowling 10: all full";
            EXPECT_EQ(stars[size_t(k) + 5].quad.x, 400.0f + 12.0f * float(k));
        }
    }
}

TEST_F(ClubMenu, RowsPlatesRankAndTheNameOnlyRow)
{
    loadTextures();
    menu->rankX = 350;
    menu->rankY = 5;
    menu->rankW = 20;
    menu->rankH = 20;
    // The badge's left edge in the atlas is the rank times this step: rank 3 gives 3 * 0.125 =
    // 0.375, and the step is also the width drawn.
    menu->rankUInc = 0.125f;
    menu->titleX = 40;
    menu->titleY = 4;
    menu->eraX = 40;
    menu->eraY = 24;
    menu->highlightBump = 10;
    menu->highlightedRowHeight = 56;
    // Applied to the highlight band's top: row 0 starts at y = 50, so the band is expected at 47,
    // with the height of 56 set above and not the row's 50.
    menu->highlightedRowYAdjust = -3;
    menu->skillsBattingName = paString::fromCString("Bat");
    menu->skillsBowlingName = paString::fromCString("Bowl");
    menu->skillsBowlingNameX = 330;
    menu->titleNormalColour = vec4(1, 1, 1, 1);
    menu->titleHighlightColour = vec4(1, 0, 0, 1);
    menu->addItem(makeItem(4, "Alpha", 3));
    menu->addItem(makeItem(CClubMenuItem::kNotAClub, "New", CClubMenuItem::kNoRank, "new"));
    menu->fadeIn(0);
    menu->setActiveItem(0, 0);
    // The highlight takes 0.1 s to come in, so 0.05 s gives the band an alpha of 0.5 and moves the
    // title by half of highlightBump.
    menu->update(services(), 0.05f); // the highlight half in
    EXPECT_EQ(drawsOf("row").size(), 8u) << "a plate for every visible slot, whatever the item count";
    const auto band = drawsOf("band");
    ASSERT_EQ(band.size(), 1u);
    EXPECT_EQ(band[0].quad.y, 47.0f);
    EXPECT_EQ(band[0].quad.h, 56.0f);
    EXPECT_FLOAT_EQ(band[0].quad.alpha, 0.5f);
    const auto ranks = drawsOf("ranks");
    ASSERT_EQ(ranks.size(), 1u) << "none for the rank-255 row";
    EXPECT_EQ(ranks[0].quad.x, 450.0f);
    EXPECT_EQ(ranks[0].quad.y, 55.0f);
    EXPECT_EQ(ranks[0].quad.uvRect[0], 0.375f);
    EXPECT_EQ(ranks[0].quad.uvRect[2], 0.125f);
    EXPECT_EQ(drawsOf("stars").size() + drawsOf("starsLit").size(), 10u) << "stars for the club row only";
    EXPECT_EQ(drawsOf("starsLit").size(), 10u) << "the highlighted row's atlas";
    // The second row (drawn first) shows its name only; the highlighted one
    // its name, era, both labels.
    const auto t = texts();
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].text, "New");
    // Row 1 starts at 50 + 50 and titleY adds 4. The row is not highlighted, so no bump applies to
    // it.
    EXPECT_EQ(t[0].y, 104.0f);
    EXPECT_EQ(t[1].text, "Alpha");
    EXPECT_FLOAT_EQ(t[1].x, 145.0f) << "titleX plus the bump times the highlight";
    // Read with the highlight half in: the normal colour has 1 here, so an exact 0 shows that the
    // title takes the highlight colour whole and is not blended towards it.
    EXPECT_EQ(t[1].colour.y, 0.0f) << "the highlight colour";
    EXPECT_EQ(t[2].text, "Year1990s");
    EXPECT_EQ(t[3].text, "Bat");
    EXPECT_EQ(t[4].text, "Bowl");
    // "Bowl" is four glyphs of 10 pixels, so its left edge lies 40 before the right edge it is
    // aligned to.
    EXPECT_EQ(t[4].x, 100.0f + 330.0f - 40.0f) << "right-aligned at skillsBowlingNameX";
}

TEST_F(ClubMenu, IconsLoadOnTheFirstDrawThroughACheckedKeyAndFadeIn)
{
    loadTextures();
    struct Case {
        const char* key;
        const char* texture;
    };
    const Case cases[] = {
        {"abc", "ui/textures/clubicons_small/abc.texture"},
        {"ABC", "ui/textures/clubicons_small/abc.texture"},
        {"../x", "ui/textures/clubicons_small/new.texture"},
        {"A/B", "ui/textures/clubicons_small/new.texture"},
        {"", "ui/textures/clubicons_small/new.texture"},
        {"/etc/passwd", "ui/textures/clubicons_small/new.texture"},
    };
    for (const Case& c : cases) {
        // Gives back the icon and the textures of the case before, so each case starts with an
        // icon that has not been loaded. The plates and atlases then have to be loaded again.
        menu->dispose();
        menu->clearItems();
        loadTextures();
        menu->addItem(makeItem(1, "Alpha", 3, c.key));
        menu->iconX = 5;
        menu->iconY = 6;
        menu->fadeIn(0);
        menu->setActiveItem(0, -1);
        aide().clear();
        // This update asks for the icon but does not count towards its fade: the next 0.05 s
        // brings the alpha to 0.5 and the one after to 1.
        menu->update(services(), 0.05f);
        EXPECT_TRUE(drawsOf(c.texture).empty()) << c.key << ": nothing drawn the frame the load is asked for";
        ASSERT_NE(menu->item(0).icon(), nullptr) << c.key;
        EXPECT_EQ(std::string(menu->item(0).icon()->getName()), c.texture) << c.key;
        aide().clear();
        menu->update(services(), 0.05f);
        auto icon = drawsOf(c.texture);
        ASSERT_EQ(icon.size(), 1u) << c.key;
        EXPECT_EQ(icon[0].quad.x, 105.0f);
        EXPECT_EQ(icon[0].quad.y, 56.0f);
        EXPECT_FLOAT_EQ(icon[0].quad.alpha, 0.5f) << "half of the 0.1 s fade";
        aide().clear();
        menu->update(services(), 0.05f);
        icon = drawsOf(c.texture);
        ASSERT_EQ(icon.size(), 1u);
        EXPECT_FLOAT_EQ(icon[0].quad.alpha, 1.0f);
    }
    // Every copy holds its own reference; dispose gives the stored ones back.
    const int32_t before = refsOf("ui/textures/clubicons_small/new.texture");
    menu->addItem(menu->item(0));
    EXPECT_EQ(refsOf("ui/textures/clubicons_small/new.texture"), before + 1);
    menu->dispose();
    EXPECT_EQ(refsOf("ui/textures/clubicons_small/new.texture"), before - 1);
}

TEST_F(ClubMenu, PagingKeepsTheHighlightedItem)
{
    addItems(20);
    // The window starts at item 10 with its row 3 lit, so item 13 is highlighted. With 20 items in
    // 8 rows the last possible start is 12.
    menu->setActiveItem(10, 3);
    EXPECT_TRUE(menu->scrollPageBy(2));
    EXPECT_EQ(menu->getStartIndex(), 12);
    EXPECT_EQ(menu->getHighlightIndex(), 1) << "item 13 stays highlighted";
    // The return value tells whether the window moved. Here the start is already at 12, so nothing
    // changes.
    EXPECT_FALSE(menu->scrollPageBy(2)) << "at the end";
    EXPECT_EQ(menu->getStartIndex(), 12);
    menu->setActiveItem(10, 3);
    // More than the 2 rows left to scroll: the start stops at 12 again, but the highlight ends on
    // row 0, which is item 12 and not item 13.
    EXPECT_TRUE(menu->scrollPageBy(5));
    EXPECT_EQ(menu->getStartIndex(), 12);
    EXPECT_EQ(menu->getHighlightIndex(), 0);
}

TEST_F(ClubMenu, SortByNamePutsTheNonClubsFirstThenBytes)
{
    // The names separate byte order from other orders: "Bet" is a prefix of "Beta", "Zed" in
    // capitals goes before "alpha", and the name that starts with byte 0xC3 goes last, so bytes
    // compare as unsigned.
    for (const auto& [id, name] : std::vector<std::pair<uint8_t, const char*>>{
             {1, "alpha"}, {2, "Zed"}, {255, "New"}, {3, "Beta"}, {4, "Bet"}, {5, "\xC3\x89lan"}})
        menu->addItem(makeItem(id, name));
    menu->setActiveItem(2, 1);
    menu->sortByName();
    std::vector<std::string> names;
    for (int32_t i = 0; i < menu->itemCount(); ++i)
        names.push_back(menu->item(i).name.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"New", "Bet", "Beta", "Zed", "alpha", "\xC3\x89lan"}));
    // The window is kept by position and not by item: index 3 was "Beta" before the sort and is
    // "Zed" after it. A caller that wants the same club has to select it again.
    EXPECT_EQ(menu->getStartIndex(), 2) << "the window stays";
    EXPECT_EQ(menu->getHighlightIndex(), 1);
}

TEST_F(ClubMenu, ClubIdLookUps)
{
    EXPECT_EQ(menu->getRelativeClubId(3, 1), -1) << "an empty list has none";
    // Id 3 is listed twice, at indexes 1 and 3, so the look-ups have to settle on one of them: the
    // neighbour after the first is 9, after the second it would be 12.
    for (uint8_t id : {7, 3, 9, 3, 12})
        menu->addItem(makeItem(id, "club"));
    EXPECT_EQ(menu->getRelativeClubId(12, 1), 7) << "past the last: the first";
    EXPECT_EQ(menu->getRelativeClubId(7, -1), 12) << "before the first: the last";
    EXPECT_EQ(menu->getRelativeClubId(3, 1), 9) << "from the first of the id";
    EXPECT_EQ(menu->getRelativeClubId(99, 1), 7);
    EXPECT_EQ(menu->getRelativeClubId(99, -1), 12);
    // Running past the end goes to the first item and is not a modulo: 2^30 leaves 4 when divided
    // by 5, which would have given the item at index 4, club 12.
    EXPECT_EQ(menu->getRelativeClubId(7, 1 << 30), 7) << "a large offset wraps once, no overflow";

    menu->setActiveItem(0, 0);
    // Five items fit in the 8 rows, so the window need not move and just the highlight changes.
    menu->scrollUntilClubIdSelected(12);
    EXPECT_EQ(menu->getHighlightedClubId(), 12);
    menu->scrollUntilClubIdSelected(99);
    EXPECT_EQ(menu->getActiveItemIndex(), 0) << "an id not listed: the first item";
    menu->clearItems();
    EXPECT_EQ(menu->getHighlightedClubId(), -1);

    // Outside the window the highlight keeps its row where it can.
    for (int i = 0; i < 20; ++i)
        menu->addItem(makeItem(uint8_t(i), "club"));
    menu->setActiveItem(0, -1);
    menu->scrollUntilClubIdSelected(10);
    EXPECT_EQ(menu->getHighlightedClubId(), 10) << "without a highlight the item still becomes the active one";
    // The highlight is on row 3 and item 10 lies outside the window of 0 to 7, so the start
    // becomes 10 - 3 = 7.
    menu->setActiveItem(0, 3);
    menu->scrollUntilClubIdSelected(10);
    EXPECT_EQ(menu->getStartIndex(), 7);
    EXPECT_EQ(menu->getHighlightIndex(), 3);
    // Keeping row 3 would need a start of 16, past the last start of 12. The highlight moves down
    // to row 19 - 12 = 7 instead.
    menu->scrollUntilClubIdSelected(19);
    EXPECT_EQ(menu->getStartIndex(), 12) << "no further than the list's end";
    EXPECT_EQ(menu->getHighlightIndex(), 7);
}

TEST_F(ClubMenu, ThroughLua)
{
    openHub();
    // Covers what differs for a script: an id look-up that gives -1 in C++ gives nil here, an
    // unknown font name raises no error, and the item class is visible but cannot be constructed.
    ASSERT_EQ(run(R"lua(
        local m = native.CClubMenuWidget(aide, 4)
        assert(m.setActiveItem, "the menu base's members")
        assert(not m:isLoaded())
        m:loadTextures(engine, "row", "band", "ranks")
        m:starLoadAtlas(engine, "stars", "starsLit")
        assert(m:isLoaded())
        m:setFonts(engine, "test20", "test10", "no such font")
        m.titleTrimW = 50
        m.skillsBattingName = "Batting"
        assert(m.skillsBattingName == "Batting")
        m.titleNormalColour = native.vec4(1, 0, 0, 1)
        assert(m.getHighlightedClubId(m) == nil)
        assert(m:getRelativeClubId(1, 1) == nil)
        assert(native.CClubMenuItem ~= nil and not pcall(native.CClubMenuItem))
        m:dispose()
        assert(not m:isLoaded())
    )lua"),
              "");
    // The fixture's own menu loaded nothing in this test, so one reference, held since SetUp
    // registered the texture, is what remains once the script's menu has disposed.
    for (const char* name : {"row", "band", "ranks", "stars", "starsLit"})
        EXPECT_EQ(refsOf(name), 1) << name;
}

TEST_F(ClubMenu, FitTitleTextCutsInTheTitleFont)
{
    menu->setFonts(fonts->test20, nullptr, nullptr);
    menu->titleTrimW = 100;
    EXPECT_EQ(std::string(menu->fitTitleText(services(), paString::fromCString("Abc")).c_str()), "Abc");
    const std::string cut = menu->fitTitleText(services(), paString::fromCString("Abcdefgh")).c_str();
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    // Eight letters and three dots would be 11 characters, so a shorter result proves that letters
    // were dropped and the dots not just appended.
    EXPECT_LT(cut.size(), 8u + 3u);
}

} // namespace
