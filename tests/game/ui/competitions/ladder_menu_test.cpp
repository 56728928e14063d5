// The league table: rows in alternating colours counted from the window's
// top, picked clubs in the highlight colour, texts only in set columns, the
// logo bar, scrolling to an entry, and a table that holds sixteen.
#include "tests/game/ui/competitions/competition_fixture.h"
#include "tests/support/ui/recording_text_sink.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives a league table with a window of four rows at (100, 50) and checks the quads and texts of
// single updates. fill() adds entries with clubs 10 upwards and puts the window back to its top.
// Each row colour has its own red value, which rowReds() collects to show how a row was classed. A
// text sink must be alive before the update whose texts a test reads. Some tests swap in a table
// of their own, which then has none of the colours and positions set here.
class LadderMenu : public competitiontest::CompetitionTest {
protected:
    void SetUp() override
    {
        CompetitionTest::SetUp();
        ladder = std::make_unique<CLadderMenuWidget>(&aide(), 4);
        ladder->setX(100);
        ladder->setY(50);
        // Four rows of 30 make the bar 120 high. rowReds() tells rows from the bar by this height.
        ladder->rowHeight = 30.0f;
        ladder->w = 500.0f;
        ladder->rowEvenColour = vec4(0.1f, 0, 0, 1);
        ladder->rowOddColour = vec4(0.2f, 0, 0, 1);
        ladder->rowHighlightColour = vec4(0.9f, 0, 0, 1);
        ladder->logoBarColour = vec4(0, 0, 1, 1);
        ladder->logoBarX = 40.0f;
        ladder->logoBarW = 30.0f;
        ladder->textColour = vec4(1, 1, 1, 0.5f);
        ladder->textFont.reset(fonts->test10);
        CTexture2* util = texture("util", 4, 4);
        ladder->setUtilTexture(util);
        // The table took a reference of its own in setUtilTexture, so the maker's can go.
        util->unload();
        ladder->fadeIn(0);
    }
    void TearDown() override
    {
        ladder->dispose();
        ladder.reset();
        CompetitionTest::TearDown();
    }
    // Starts from an empty table each time, so the count given is the count it ends with. Club ids
    // run from 10, names from "Club0" and positions from "1".
    void fill(int count)
    {
        made("logo", 24, 20);
        ladder->clearEntries();
        for (int i = 0; i < count; ++i) {
            CLadderEntry* entry = ladder->addEntry();
            ASSERT_NE(entry, nullptr);
            entry->clubId = uint8_t(10 + i);
            CLadderEntry::setText(entry->position, std::to_string(i + 1).c_str());
            entry->clubName = paString::fromCString(("Club" + std::to_string(i)).c_str());
            CLadderEntry::setText(entry->points, "12");
            // The entry takes over the reference from the load, so nothing is released here;
            // sixteen entries give a count of 16.
            entry->logo = engine->textures().load("logo");
        }
        ladder->setActiveItem(0, 0);
    }
    // Returns the red of each row in drawing order, which is not top to bottom when a row is
    // highlighted.
    std::vector<float> rowReds()
    {
        std::vector<float> reds;
        for (const auto& draw : aide().draws())
            if (draw.texture == "util" && draw.quad.h == 30.0f)
                reds.push_back(draw.quad.white[0]);
        return reds;
    }
    std::unique_ptr<CLadderMenuWidget> ladder;
};

TEST_F(LadderMenu, RowColoursFollowTheWindowAndThePickedClubs)
{
    fill(6);
    // The two picked club ids, the entry at the window's top, and the reds expected from the top
    // row down. 255 stands for no pick.
    struct Case {
        int first, second;
        int start;
        std::vector<float> reds;
    };
    const Case cases[] = {
        {255, 255, 0, {0.1f, 0.2f, 0.1f, 0.2f}},
        {11, 255, 0, {0.1f, 0.9f, 0.1f, 0.2f}},
        {255, 13, 0, {0.1f, 0.2f, 0.1f, 0.9f}}, // the second alone picks
        {255, 255, 1, {0.1f, 0.2f, 0.1f, 0.2f}}, // parity by row, not entry
        {12, 10, 2, {0.9f, 0.2f, 0.1f, 0.2f}},
        {255, 255, 3, {0.1f, 0.2f, 0.1f, 0.1f}}, // a row without an entry is even
    };
    // With start 2 the window shows clubs 12 to 15: club 12 lights row 0, while club 10 is picked
    // but scrolled out. With start 3 it shows clubs 13 to 15 and one row without an entry, which
    // is 0.1 although row 3 would be odd.
    for (const Case& c : cases) {
        ladder->setHighlightedClubs(uint8_t(c.first), uint8_t(c.second));
        ladder->setActiveItem(c.start, 0);
        aide().clear();
        ladder->update(services(), 0.0f);
        std::vector<float> reds = rowReds();
        // The highlighted row is drawn last: put it back in its place.
        ASSERT_EQ(reds.size(), 4u);
        // Row 0 is the highlighted one, so its red comes last: 0.2, 0.1, 0.2, 0.1 turns into 0.1,
        // 0.2, 0.1, 0.2.
        reds.insert(reds.begin(), reds.back());
        reds.pop_back();
        EXPECT_EQ(reds, c.reds) << c.first << " " << c.second << " from " << c.start;
    }
}

TEST_F(LadderMenu, LogoBarColumnsAndLogo)
{
    fill(2);
    // A column left at x 0 is not drawn, so only position and points appear below.
    ladder->positionX = 10.0f;
    ladder->pointsX = 400.0f;
    ladder->logoX = 45.0f;
    ladder->textY = 5.0f;
    // A highlight of -1 leaves no row highlighted, so rows and texts come out from the top down.
    ladder->setActiveItem(0, -1); // no row drawn out of turn
    tvtest::ui::RecordingTextSink texts;
    aide().clear();
    ladder->update(services(), 0.0f);
    ASSERT_FALSE(aide().draws().empty());
    const CUIQuad& bar = aide().draws()[0].quad;
    // The table's x plus the bar's own: 100 + 40.
    EXPECT_EQ(bar.x, 140.0f);
    EXPECT_EQ(bar.y, 50.0f);
    EXPECT_EQ(bar.w, 30.0f);
    EXPECT_EQ(bar.h, 120.0f) << "the bar covers every visible row";
    EXPECT_EQ(bar.white[2], 1.0f);
    size_t logos = 0;
    for (const auto& draw : aide().draws())
        if (draw.texture == "logo") {
            ++logos;
            EXPECT_EQ(draw.quad.x, 145.0f);
            // The logo is drawn at its texture's own width, 24, as no size is set for it.
            EXPECT_EQ(draw.quad.w, 24.0f);
        }
    EXPECT_EQ(logos, 2u);
    // Only the two set columns draw: no name, played, won or run rate.
    std::vector<std::string> drawn;
    for (const auto& text : texts.texts()) {
        drawn.push_back(text.text);
        EXPECT_FLOAT_EQ(text.colour.w, 0.5f);
    }
    // Texts go row by row, position before points. The two rows without entries add none.
    EXPECT_EQ(drawn, (std::vector<std::string>{"1", "12", "2", "12"}));
    ASSERT_EQ(texts.texts().size(), 4u);
    EXPECT_EQ(texts.texts()[0].x, 110.0f);
    EXPECT_EQ(texts.texts()[0].y, 55.0f);
    EXPECT_EQ(texts.texts()[1].x, 500.0f);
}

TEST_F(LadderMenu, AnEmptyTableDrawsTheBarAndEvenRows)
{
    ladder->setActiveItem(0, -1);
    tvtest::ui::RecordingTextSink texts;
    aide().clear();
    ladder->update(services(), 0.0f);
    // The bar and four rows: the window is filled even when the table has no entries.
    EXPECT_EQ(aide().draws().size(), 5u);
    for (float red : rowReds())
        EXPECT_EQ(red, 0.1f);
    EXPECT_TRUE(texts.texts().empty());
}

TEST_F(LadderMenu, WithoutItsUtilTextureOnlyTextsAndLogosDraw)
{
    // The new table has no util texture, and both the bar and the row backgrounds are drawn with
    // it. Only the font and the position column are set, so one entry gives one logo and one text.
    ladder = std::make_unique<CLadderMenuWidget>(&aide(), 4);
    ladder->textFont.reset(fonts->test10);
    ladder->positionX = 10.0f;
    ladder->fadeIn(0);
    fill(1);
    tvtest::ui::RecordingTextSink texts;
    aide().clear();
    ladder->update(services(), 0.0f);
    ASSERT_EQ(aide().draws().size(), 1u);
    EXPECT_EQ(aide().draws()[0].texture, "logo");
    EXPECT_EQ(texts.texts().size(), 1u);
}

TEST_F(LadderMenu, ScrollToAnEntry)
{
    // Ten rows for twelve entries, so the window can start at 0, 1 or 2.
    ladder = std::make_unique<CLadderMenuWidget>(&aide(), 10);
    fill(12);
    struct Case {
        int index, start, highlight;
    };
    // Indices are counted from 1 here and lowered by one for the call. Entries that fit in the
    // first ten rows put the window at 0; later ones put it at its end, 12 - 10 = 2. Entry 11 is
    // index 10, so it is row 8 from start 2. Start plus highlight is the index in each case.
    const Case cases[] = {{12, 2, 9}, {5, 0, 4}, {10, 0, 9}, {11, 2, 8}, {1, 0, 0}};
    for (const Case& c : cases) {
        ladder->scrollToHighlightItemIndex(c.index - 1);
        EXPECT_EQ(ladder->getStartIndex(), c.start) << c.index;
        EXPECT_EQ(ladder->getHighlightIndex(), c.highlight) << c.index;
    }
}

TEST_F(LadderMenu, HoldsSixteenEntries)
{
    fill(16);
    // The table is full, so a seventeenth entry is refused with null, which callers have to check.
    EXPECT_EQ(ladder->addEntry(), nullptr);
    EXPECT_EQ(ladder->itemCount(), 16);
    EXPECT_EQ(refsOf("logo"), 16);
    // Clearing empties the table but leaves the logos in their slots. A logo goes back when its
    // slot is used again, which is why the count is 15 after one new entry.
    ladder->clearEntries();
    CLadderEntry* again = ladder->addEntry();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->logo, nullptr) << "a reused entry gives its old logo back";
    EXPECT_EQ(refsOf("logo"), 15);
    ladder->dispose();
    EXPECT_EQ(refsOf("logo"), 0) << "dispose gives back every logo, those of cleared entries too";
}

TEST_F(LadderMenu, ShortTextsAreCut)
{
    CLadderEntry entry;
    // The field keeps the first seven characters and ends the string there, so a longer text is
    // shortened rather than written past its end.
    CLadderEntry::setText(entry.netRunRate, "-12345.678");
    EXPECT_STREQ(entry.netRunRate, "-12345.");
    ladder->clubNameTrimW = 60.0f;
    // A trimmed club name ends in three dots, which stand in for the part cut off.
    EXPECT_STREQ(ladder->trimClubName(fonts->renderer(), paString::fromCString("Lions v Tigers")).c_str(),
                 "Lions...");
}

TEST_F(LadderMenu, LuaInterface)
{
    openCompetitionLua();
    // Called without arguments, setHighlightedClubs clears both picks set by the line before it.
    // The scroll works on an empty table too, and both indices read back counted from 1.
    EXPECT_EQ(run(R"(
        l = CLadderMenuWidget(aide, 10)
        l:setHighlightedClubs(3, 260)
        l:setHighlightedClubs()
        l.positionX = 12 l.textFont = test10
        assert(l.positionX == 12 and l.textFont == test10 and l.nrrX == 0)
        assert(l.itemCount == 0)
        l:scrollToHighlightItemIndex(10)
        assert(l.startIndex == 1 and l.highlightIndex == 10)
    )"),
              "");
    CLadderMenuWidget* made = nullptr;
    lua_getglobal(L, "l");
    made = static_cast<CLadderMenuWidget*>(luaCheckClassArgument(L, &g_CLadderMenuWidgetClassInfo, -1));
    lua_pop(L, 1);
    EXPECT_EQ(made->highlightedClub(0), 255);
    EXPECT_EQ(made->highlightedClub(1), 255);
    EXPECT_EQ(run("l:setHighlightedClubs(3, 260)"), "");
    EXPECT_EQ(made->highlightedClub(0), 3);
    // 260 is 256 + 4, so an id too big for a byte comes out as 4.
    EXPECT_EQ(made->highlightedClub(1), 4) << "the low 8 bits";
    // nil clears the first pick and leaves the second in its place, so the arguments do not move
    // up.
    EXPECT_EQ(run("l:setHighlightedClubs(nil, 7)"), "");
    EXPECT_EQ(made->highlightedClub(0), 255);
    EXPECT_EQ(made->highlightedClub(1), 7);
    // The range runs to 10 although the table has no entries at all.
    for (const char* index : {"0", "11", "-3"}) {
        const std::string error = run(std::string("l:scrollToHighlightItemIndex(") + index + ")");
        EXPECT_NE(error.find("is not 1 to 10"), std::string::npos) << error;
    }
}

} // namespace
