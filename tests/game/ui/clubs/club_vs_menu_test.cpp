// The fixtures list: "TBD" for a side without a club, byes, where each kind
// of result is drawn, the empty-row plates, names cut to 196 pixels, icons
// through checked keys, and the highlight placed by index.
#include "game/metagame/clubs/CClub.h"
#include "engine/core/text/paFixedString.h"
#include "engine/ui/paVirtualScreenText.h"
#include "game/rules/format/CMatchType.h"
#include "game/ui/clubs/CClubVSMenuWidget.h"
#include "tests/game/ui/front_end_fixture.h"

#include <cstring>
#include <optional>
#include <gtest/gtest.h>

namespace {

// A fixtures list of 5 visible rows, 40 pixels high, at (100, 100) and 600 wide, so slot n starts
// at y = 100 + 40 * n. Unlike an icon in the club list, an item's icons are loaded when its side
// is set, before it is drawn.
class ClubVsMenu : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        engine->loadedTexture("row", 600, 40);
        engine->loadedTexture("band", 600, 44);
        engine->loadedTexture("empty", 600, 40);
        engine->loadedTexture("ui/textures/clubicons_small/eng.texture", 24, 24);
        engine->loadedTexture("ui/textures/clubicons_small/new.texture", 24, 24);
        menu = std::make_unique<CClubVSMenuWidget>(&aide(), 5);
        menu->setX(100);
        menu->setY(100);
        menu->rowHeight = 40;
        menu->w = 600;
        auto& t = engine->textures();
        // The menu adopts a reference to each plate here for every test, which is why a script
        // that loads the same names finds them already held.
        menu->adoptTextures(t.load("row"), t.load("band"), t.load("empty"));
        // The home name ends at its x and the away name begins at its x, so the two grow apart
        // from the middle. The result positions below are offsets from the menu's x in the same
        // way.
        menu->homeNameRightX = 250;
        menu->awayNameLeftX = 350;
        menu->matchResultHomeLeftX = 20;
        menu->matchResultAwayRightX = 580;
        menu->matchResultY = 22;
    }
    void TearDown() override
    {
        menu.reset();
        FrontEndTest::TearDown();
    }
    // Draws one frame and leaves just that frame's quads and texts recorded.
    void draw(float dt = 0.0f)
    {
        menu->fadeIn(0);
        // Gives the list a window when none is set, without a highlight. A test that placed its
        // own highlight before calling draw() keeps it.
        if (menu->getStartIndex() < 0)
            menu->setActiveItem(0, -1);
        aide().clear();
        clearTexts();
        menu->update(services(), dt);
    }
    // Returns a copy of the first text that matches, or nothing, so a test can check the presence
    // of a text without relying on the order of drawing.
    std::optional<tvtest::ui::RecordedText> textOf(const std::string& text) const
    {
        for (const auto& t : sink->texts())
            if (t.text == text)
                return t;
        return std::nullopt;
    }
    std::unique_ptr<CClubVSMenuWidget> menu;
};

TEST_F(ClubVsMenu, EmptySidesShowTBDAndAByeShowsADash)
{
    menu->addItem(CClubVSMenuItem());
    draw();
    const auto t = texts();
    // A row without match information still submits a text for it, an empty one, after the two
    // names.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].text, "TBD");
    // "TBD" is three glyphs of 10 pixels, so it starts 30 before the right edge at 350.
    EXPECT_EQ(t[0].x, 100.0f + 250.0f - 30.0f) << "the home name ends at homeNameRightX";
    EXPECT_EQ(t[1].text, "TBD");
    EXPECT_EQ(t[1].x, 450.0f);
    EXPECT_EQ(t[2].text, "") << "no match information";

    CClubVSMenuItem bye;
    bye.setHome(services(), nullptr, "England", "ENG");
    // Comes after setHome: the home side keeps its name and icon, the away side turns into a dash
    // and the match information says it is a bye.
    bye.setIsBye();
    menu->clearItems();
    menu->addItem(bye);
    draw();
    ASSERT_TRUE(textOf("England"));
    ASSERT_TRUE(textOf("-")) << "the away side";
    const auto info = textOf("Bye");
    ASSERT_TRUE(info) << "the localised \"Bye\" (the key, with no string table)";
    // The middle of the row is 100 + 600 / 2, less half of the 30 pixels that "Bye" takes.
    EXPECT_EQ(info->x, 100.0f + 300.0f - 15.0f) << "centred in the menu's width";
    const auto& draws = aide().draws();
    EXPECT_TRUE(std::any_of(draws.begin(), draws.end(), [](const auto& d) {
        return d.texture == "ui/textures/clubicons_small/eng.texture";
    })) << "the key lower-cased";
}

TEST_F(ClubVsMenu, ResultsGoWhereTheWinnerIs)
{
    struct Case {
        bool draw, tie, homeWon;
        const char* text;
        float x;
    };
    // "Home won" and "Away won" are 8 glyphs of 10 pixels; "MatchTied" has
    // a 5-pixel 'i'.
    const Case cases[] = {
        {true, false, false, "MatchDrawn", 100.0f + 300.0f - 50.0f},
        {true, true, false, "MatchTied", 100.0f + 300.0f - 42.5f},
        {false, false, true, "Home won", 120.0f},
        {false, false, false, "Away won", 100.0f + 580.0f - 80.0f},
    };
    // The fields are set directly and not through setResult, so a case can fix the flags and the
    // text without building a match result that yields them.
    for (const Case& c : cases) {
        CClubVSMenuItem item;
        item.resultSet = true;
        item.summary.draw = c.draw;
        item.summary.tie = c.tie;
        item.summary.homeWon = c.homeWon;
        item.resultText = paString::fromCString(c.homeWon ? "Home won" : "Away won");
        menu->clearItems();
        menu->addItem(item);
        draw();
        const auto result = textOf(c.text);
        ASSERT_TRUE(result) << c.text;
        EXPECT_EQ(result->x, c.x) << c.text;
        // The row's top at 100 plus matchResultY of 22.
        EXPECT_EQ(result->y, 122.0f);
    }
    CClubVSMenuItem unplayed;
    // The text is filled in but resultSet is left false, and that flag is what decides whether a
    // result is drawn.
    unplayed.resultText = paString::fromCString("Away won");
    menu->clearItems();
    menu->addItem(unplayed);
    draw();
    EXPECT_FALSE(textOf("Away won")) << "no result before setResult";
}

TEST_F(ClubVsMenu, SlotsPastTheFixturesShowTheEmptyPlate)
{
    for (int i = 0; i < 3; ++i)
        menu->addItem(CClubVSMenuItem());
    // Set before draw(), which leaves a window that already exists alone.
    menu->setActiveItem(0, 1);
    // A whole fade's time brings the highlight fully in.
    draw(CMenuWidget::kHighlightFade);
    std::vector<std::string> plates;
    std::vector<float> ys;
    // Collects each quad of the frame, so the comparison also shows that items without clubs draw
    // no icons.
    for (const auto& d : aide().draws()) {
        plates.push_back(d.texture);
        ys.push_back(d.quad.y);
    }
    // Rows 0, 2, 3, 4, then the highlighted row 1 with its band.
    EXPECT_EQ(plates, (std::vector<std::string>{"row", "row", "empty", "empty", "row", "band"}));
    // Slot 3 is the first past the three fixtures: 100 + 3 * 40 = 220, and the next is 40 below
    // it.
    EXPECT_EQ(ys[2], 220.0f);
    EXPECT_EQ(ys[3], 260.0f);
    EXPECT_EQ(aide().draws()[2].quad.w, 600.0f) << "the row texture's size";
}

TEST_F(ClubVsMenu, ScrollToHighlightItemIndex)
{
    // Its own menu, because the numbers need 4 rows and not the fixture's 5. With 10 items the
    // last window starts at 6.
    auto menu4 = std::make_unique<CClubVSMenuWidget>(&aide(), 4);
    CClubVSMenuWidget& four = *menu4;
    for (int i = 0; i < 10; ++i)
        four.addItem(CClubVSMenuItem());
    four.scrollToHighlightItemIndex(8); // 1-based 9
    // Item 8 cannot be at the top of a window, since no start goes past 6, so it is lit on row 8 -
    // 6 = 2.
    EXPECT_EQ(four.getStartIndex(), 6);
    EXPECT_EQ(four.getHighlightIndex(), 2);
    four.scrollToHighlightItemIndex(2);
    // Going back up, the window returns to the start of the list and item 2 is lit on its own row,
    // not brought to the top.
    EXPECT_EQ(four.getStartIndex(), 0);
    EXPECT_EQ(four.getHighlightIndex(), 2);
    // -1 takes the highlight away.
    four.scrollToHighlightItemIndex(-1);
    EXPECT_EQ(four.getHighlightIndex(), -1);
    four.scrollToHighlightItemIndex(9);
    four.scrollBy(1);
    EXPECT_EQ(four.getActiveItemIndex(), 0) << "scrollBy wraps";
}

TEST_F(ClubVsMenu, NamesAreCutTo196PixelsAndIconsHeldPerCopy)
{
    CClubVSMenuItem item;
    item.setHome(services(), fonts->test10, "Abcdefghjklmnopqrstuvwxyz", "eng");
    EXPECT_EQ(std::string(item.homeName.c_str()).substr(item.homeName.length() - 3), "...");
    // The cut text may take 196 pixels, and the 30 more leave room for the three dots.
    EXPECT_LE(measureTextWidthVirtual(&engine->fonts(), item.homeName.c_str(), fonts->test10, 1.0f), 196.0f + 30.0f);
    item.setAway(services(), fonts->test10, "Short", "../../etc");
    EXPECT_EQ(std::string(item.awayName.c_str()), "Short");
    ASSERT_NE(item.awayIcon(), nullptr);
    EXPECT_EQ(std::string(item.awayIcon()->getName()), "ui/textures/clubicons_small/new.texture");

    // Counts the reference that the local item holds. It stays alive through the whole test, so
    // the counts below are measured against it.
    const int32_t before = refsOf("ui/textures/clubicons_small/eng.texture");
    item.setHome(services(), fonts->test10, "Again", "eng");
    EXPECT_EQ(refsOf("ui/textures/clubicons_small/eng.texture"), before) << "a second setter gives the old icon back";
    menu->addItem(item);
    menu->addItem(item);
    EXPECT_EQ(refsOf("ui/textures/clubicons_small/eng.texture"), before + 2);
    // Gives back the references of the two stored copies. The local item keeps its own, so the
    // count returns to the starting value and not below it.
    menu->dispose();
    EXPECT_EQ(refsOf("ui/textures/clubicons_small/eng.texture"), before) << "dispose gives back each copy's";
    menu->dispose();
    EXPECT_EQ(refsOf("ui/textures/clubicons_small/eng.texture"), before) << "once";
}

TEST_F(ClubVsMenu, SetResultKeepsTheSummaryAndTheTextForTheItemsNames)
{
    CClubVSMenuItem item;
    item.setHome(services(), nullptr, "Home", "eng");
    item.setAway(services(), nullptr, "Away", "eng");
    CMatchResult result;
    result.sideForfeited = 1;
    const CMatchType type;
    // Takes no names, so it uses those the item holds at the time: setHome and setAway have to
    // come first for the text to name the sides.
    item.setResult(result, type);
    EXPECT_TRUE(item.resultSet);
    const CMatchResultRules rules = CMatchResultRules::fromMatchType(type);
    CMatchResultSummary summary;
    // The expected summary and text are worked out from the same result and rules, so the test
    // checks what the item stores and not the wording of a result.
    result.fillResultSummary(rules, &summary);
    paFixedString260 text;
    result.getResultString(rules, "Home", "Away", true, true, &text);
    EXPECT_EQ(std::string(item.resultText.c_str()), std::string(text.c_str()));
    // Makes sure that the expected text does name a side, as the comparison above would also hold
    // for two texts without any name.
    EXPECT_NE(std::string(text.c_str()).find("Away"), std::string::npos) << text.c_str();
    EXPECT_EQ(item.summary.forfeit, summary.forfeit);
    EXPECT_EQ(item.summary.homeWon, summary.homeWon);
    EXPECT_EQ(item.summary.draw, summary.draw);
}

TEST_F(ClubVsMenu, ThroughLua)
{
    openHub();
    // Indexes are 1-based for a script: with two items, 2 selects the last and 3 is an error,
    // while the C++ call takes 0 and 1. The club passes its name and icon key to the item, and
    // setIsBye's match information can be replaced afterwards.
    ASSERT_EQ(run(R"lua(
        local m = native.CClubVSMenuWidget(aide, 4)
        m:loadTextures(engine, "row", "band", "empty")
        m:setFonts(engine, "test20", "test10", "test10")
        assert(m.nameLadderFont == test20)
        local club = native.CClub(7)
        club.name = "England"
        club.icon = "ENG"
        local item = native.CClubVSMenuItem()
        item:setHomeClub(engine, test10, club)
        item:setIsBye(engine)
        item.matchInfo = "Round 1"
        assert(item.matchInfo == "Round 1" and item.resultSet == false)
        m:addItem(item)
        m:addItem(native.CClubVSMenuItem())
        m:scrollToHighlightItemIndex(2)
        assert(m.activeItemIndex == 2)
        assert(not pcall(m.scrollToHighlightItemIndex, m, 3), "past the list")
        m:update(engine, 0)
        m:clearItems()
        assert(m.itemCount == 0)
        m:dispose()
    )lua"),
              "");
    for (const char* name : {"row", "band", "empty"})
        EXPECT_EQ(refsOf(name), 2) << name << ": the made one's and the fixture menu's";
}

} // namespace
