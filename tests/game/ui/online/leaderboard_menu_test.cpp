// The leaderboard table: selecting a user's row (the page that holds it,
// pulled back to a full last page), the highlight after removing the last
// row, values shown at 32 bits and ranks at 64, the empty-board text and
// its suppression while working, the user's own row colour, the three
// layouts' headers and tints, index checks and the rows kept alive for
// the widget from Lua.
#include "tests/game/ui/online/online_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Places a five-row table at (100, 50) with 20-unit rows: title row y 50 to 70, row window y 70 to
// 170. The rank column covers x 100 to 160, the name column 160 to 360, and values start at 360.
// addRow() keeps ownership of each row in the fixture and hands the widget a plain pointer; draw()
// then renders one frame for the checks.
class LeaderboardMenu : public onlinetest::OnlineListTest {
protected:
    void SetUp() override
    {
        OnlineListTest::SetUp();
        menu = std::make_unique<CLeaderboardMenuWidget>(&aide(), 5);
        menu->setX(100);
        menu->setY(50);
        menu->rowHeight = 20;
        menu->w = 600;
        menu->rankColumnWidth = 60;
        menu->nameColumnWidth = 200;
        menu->valueColumnWidth = 50;
        menu->nameXOffset = 4;
        menu->textY = 3;
        menu->highlightRowY = -2;
        menu->textNormalFont.reset(fonts->test10);
        menu->textHighlightFont.reset(fonts->test20);
        menu->textNormalColour = vec4(1, 1, 1, 1);
        menu->textHighlightColour = vec4(1, 1, 0, 1);
        // Normal, highlight and own-row colours can be told apart by x and z: (1, 1), (1, 0) and
        // (0, 0). All three have y at 1.
        menu->userRowTextColour = vec4(0, 1, 0, 1);
        menu->columnTintColour = vec4(0, 0, 1, 0.5f);
        menu->setUtilTexture(texture("util", 4, 4));
        menu->setHighlightTexture(texture("hi", 600, 24));
        menu->fadeIn(0);
    }
    void TearDown() override
    {
        menu->dispose();
        menu.reset();
        OnlineListTest::TearDown();
    }
    CLeaderboardRow* addRow(uint64_t user, int64_t rank = 1)
    {
        // Each row is allocated on its own, so pointers held by the widget or a test stay valid
        // when the vector grows.
        rows.push_back(std::make_unique<CLeaderboardRow>());
        CLeaderboardRow* row = rows.back().get();
        row->userId = UserId::fromPlatformId(user);
        row->name = paString::fromCString("Player");
        row->rank = rank;
        menu->addItem(row);
        return row;
    }
    void draw()
    {
        aide().clear();
        menu->update(services(), 0);
    }

    // Owns the rows. The widget is disposed in TearDown, before this vector is destroyed, so it
    // does not outlive the rows it points to.
    std::vector<std::unique_ptr<CLeaderboardRow>> rows;
    std::unique_ptr<CLeaderboardMenuWidget> menu;
};

TEST_F(LeaderboardMenu, ScrollUntilUserIdSelected)
{
    for (uint64_t user = 1; user <= 12; ++user)
        addRow(user);
    struct Case {
        int32_t startBefore, highlightBefore;
        uint64_t user; // row user - 1
        int32_t start, highlight;
    };
    // Unlike the custom-match list, this one jumps by whole pages of five. Row 11 belongs to the
    // page starting at 10, but twelve rows allow a start of 7 at most, so the highlight is 11 - 7
    // = 4. Row 6 is on the page starting at 5, highlight 1. An unknown user selects the first row,
    // where the other list drops its highlight.
    const Case cases[] = {
        {0, 0, 12, 7, 4},   // row 11: its page starts at 10, pulled back to a full last page
        {0, 0, 7, 5, 1},    // row 6: the page that holds it
        {4, 0, 7, 4, 2},    // visible already: the window stays
        {0, 2, 99, 0, 0},   // nobody's: the first row
        {-1, -1, 1, 0, 0},  // no selection yet
    };
    for (const Case& c : cases) {
        menu->setActiveItem(c.startBefore, c.highlightBefore);
        menu->scrollUntilUserIdSelected(UserId::fromPlatformId(c.user));
        EXPECT_EQ(menu->getStartIndex(), c.start) << c.user;
        EXPECT_EQ(menu->getHighlightIndex(), c.highlight) << c.user;
    }
}

TEST_F(LeaderboardMenu, RemovingTheActiveLastRowHighlightsTheNewLastRow)
{
    for (uint64_t user = 1; user <= 7; ++user)
        addRow(user);
    // The active index is start plus highlight, 2 + 4 = 6. Once row 6 is gone the highest index
    // left is 5, and the selection must move there.
    menu->setActiveItem(2, 4); // row 6, the last
    menu->removeItem(6);
    EXPECT_EQ(menu->itemCount(), 6);
    EXPECT_EQ(menu->getActiveItemIndex(), 5);
    // A row before the active one: the active index stays in the table.
    menu->setActiveItem(0, 2);
    // The index is kept, not the row: after the removal, index 2 refers to the row that was at 3.
    menu->removeItem(0);
    EXPECT_EQ(menu->getActiveItemIndex(), 2);
    // Removing from the end pushes the active index down until it reaches the single remaining row
    // at 0; the last removal then empties the table.
    while (menu->itemCount() > 1)
        menu->removeItem(menu->itemCount() - 1);
    EXPECT_EQ(menu->getActiveItemIndex(), 0);
    menu->removeItem(0);
    EXPECT_EQ(menu->itemCount(), 0);
}

TEST_F(LeaderboardMenu, RanksAt64BitsValuesAtTheirLow32)
{
    // Five thousand million does not fit in 32 bits, so a rank cut to that width would show a
    // different number.
    CLeaderboardRow* row = addRow(1, int64_t(5000000000));
    paLeaderboardDefinition board("Widths", 1, 5);
    const int32_t types[] = {paLeaderboardProperty::kScore, paLeaderboardProperty::kInt64,
                             paLeaderboardProperty::kInt32, paLeaderboardProperty::kInt64,
                             paLeaderboardProperty::kInt32};
    // 4294967296 is 2 to the power 32, whose low 32 bits are 0, and adding 12 leaves 12.
    // 4294967295 has all 32 low bits set, which reads as -1 when signed.
    const int64_t values[] = {int64_t(4294967296), -1, 7, int64_t(4294967296) + 12,
                              int64_t(4294967295)}; // the last cut to 4 bytes when stored
    for (int i = 0; i < 5; ++i)
        board.addProperty(("v" + std::to_string(i)).c_str(), types[i], i, 0);
    row->data.init(&board);
    for (int i = 0; i < 5; ++i)
        row->data.setProperty(*board.propertyAt(i), values[i]);
    menu->showOnlineBoard();
    // The highlight sits on an empty row, so row 0 uses test10, the font the expected widths are
    // measured in.
    menu->setActiveItem(0, 1); // the row not highlighted
    tvtest::ui::RecordingTextSink texts;
    draw();
    const char* shown[] = {"0", "-1", "7", "12", "-1"};
    const auto& all = texts.texts();
    // Headers (7), then rank, name and the five values.
    ASSERT_EQ(all.size(), 7u + 2u + 5u);
    EXPECT_EQ(all[7].text, "5000000000");
    EXPECT_EQ(all[7].x, 100 + 30 - widthOf("5000000000") / 2);
    EXPECT_EQ(all[7].y, 50 + 20 + 3);
    EXPECT_EQ(all[8].text, "Player");
    EXPECT_EQ(all[8].x, 100 + 60 + 4);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(all[9 + size_t(i)].text, shown[i]) << i;
        // Values start at 100 + 60 + 200 = 360 in 50-wide columns, so the first is centred on 385
        // and the next on 435.
        EXPECT_EQ(all[9 + size_t(i)].x, 100 + 260 + 50 * i + 25 - widthOf(shown[i]) / 2) << i;
    }
}

TEST_F(LeaderboardMenu, EmptyBoardTextUnlessWorking)
{
    struct Case {
        void (CLeaderboardMenuWidget::*layout)();
        bool working;
        bool shown;
        float centre;
    };
    const Case cases[] = {
        {&CLeaderboardMenuWidget::showXPBoard, false, true, 100 + 600 * 0.75f},
        {&CLeaderboardMenuWidget::showXPBoard, true, false, 0},
        {&CLeaderboardMenuWidget::showCareerBoard, false, true, 100 + 600 * 0.75f},
        // The value area right of the name column: 340 wide.
        {&CLeaderboardMenuWidget::showOnlineBoard, false, true, 100 + 600 - 170},
    };
    for (const Case& c : cases) {
        (menu.get()->*c.layout)();
        menu->setWorking(c.working);
        tvtest::ui::RecordingTextSink texts;
        draw();
        const auto empty = textsReading(texts, "NoLeaderboardData");
        ASSERT_EQ(empty.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            // Adding half the width to the left edge recovers the centre: 550 for the XP and
            // career boards, 530 for the online board.
            EXPECT_FLOAT_EQ(empty[0].x + widthOf("NoLeaderboardData") / 2, c.centre);
            EXPECT_EQ(empty[0].y, 50 + 3 + 20);
        }
    }
    // Working is off, so only the presence of a row can hide the text now.
    addRow(1);
    menu->setWorking(false);
    tvtest::ui::RecordingTextSink texts;
    draw();
    EXPECT_TRUE(textsReading(texts, "NoLeaderboardData").empty()) << "rows: no empty text";
}

TEST_F(LeaderboardMenu, LayoutsHeadersAndTints)
{
    {
        menu->showXPBoard();
        tvtest::ui::RecordingTextSink texts;
        draw();
        ASSERT_EQ(texts.texts().size(), 4u) << "three headers and the empty text";
        EXPECT_EQ(texts.texts()[0].text, "Rank");
        EXPECT_EQ(texts.texts()[1].text, "Gamertag");
        // Centred in the name column, which runs from 160 to 360, so on 260.
        EXPECT_EQ(texts.texts()[1].x, 100 + 60 + 100 - widthOf("Gamertag") / 2);
        EXPECT_EQ(texts.texts()[2].text, "exp");
        EXPECT_EQ(texts.texts()[2].x, 100 + 450 - widthOf("exp") / 2);
        const auto bands = drawsOf("util");
        ASSERT_EQ(bands.size(), 4u) << "title row, window, rank tint, value tint";
        EXPECT_EQ(bands[1].quad.h, 100.0f);
        EXPECT_EQ(bands[2].quad.w, 60.0f);
        // The title row's 20 plus the window's 5 * 20.
        EXPECT_EQ(bands[2].quad.h, 120.0f) << "tints run from the title row";
        EXPECT_EQ(bands[3].quad.x, 400.0f);
        EXPECT_EQ(bands[3].quad.w, 300.0f);
    }
    {
        menu->showCareerBoard();
        tvtest::ui::RecordingTextSink texts;
        draw();
        EXPECT_EQ(texts.texts()[2].text, "CareerScoreLeaderboard");
    }
    {
        menu->showOnlineBoard();
        tvtest::ui::RecordingTextSink texts;
        draw();
        const char* headers[] = {"Rank", "Gamertag", "Pts", "Wins", "Draws", "Wickets", "Runs"};
        // Seven headers, and the empty text as the eighth because the table has no rows.
        ASSERT_EQ(texts.texts().size(), 8u);
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ(texts.texts()[i].text, headers[i]);
        EXPECT_EQ(texts.texts()[6].x, 100 + 260 + 200 + 25 - widthOf("Runs") / 2);
        const auto bands = drawsOf("util");
        // The last three bands tint alternate value columns: 360, 460 and 560 are the left edges
        // of Pts, Draws and Runs.
        ASSERT_EQ(bands.size(), 6u);
        EXPECT_EQ(bands[3].quad.x, 360.0f);
        EXPECT_EQ(bands[4].quad.x, 460.0f);
        EXPECT_EQ(bands[5].quad.x, 560.0f);
        EXPECT_EQ(bands[5].quad.w, 50.0f);
    }
}

TEST_F(LeaderboardMenu, TheUsersOwnRowHasItsColourUnlessHighlighted)
{
    addRow(1);
    addRow(2);
    menu->setUserId(UserId::fromPlatformId(2));
    menu->setActiveItem(0, 0);
    {
        tvtest::ui::RecordingTextSink texts;
        draw();
        // Both rows have the same name, so only draw order separates them. The highlighted row is
        // drawn last even though it is row 0, which puts the user's row at index 0 here.
        const auto names = textsReading(texts, "Player");
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].colour.y, 1.0f);
        EXPECT_EQ(names[0].colour.x, 0.0f) << "the user's row, not highlighted";
        EXPECT_EQ(names[0].font, fonts->test10);
        EXPECT_EQ(names[1].colour.x, 1.0f) << "the highlighted row last";
        EXPECT_EQ(names[1].colour.z, 0.0f);
        EXPECT_EQ(names[1].font, fonts->test20);
        const auto hi = drawsOf("hi");
        ASSERT_EQ(hi.size(), 1u);
        EXPECT_EQ(hi[0].quad.y, 50 + 20 - 2);
        EXPECT_EQ(hi[0].quad.h, 24.0f);
    }
    menu->setActiveItem(0, 1);
    tvtest::ui::RecordingTextSink texts;
    draw();
    const auto names = textsReading(texts, "Player");
    // The user's row is now the highlighted one and so comes last. x at 1 rules out the own-row
    // colour and z at 0 rules out the normal one.
    EXPECT_EQ(names[1].colour.x, 1.0f) << "the user's row highlighted: the highlight colour";
    EXPECT_EQ(names[1].colour.z, 0.0f);
}

TEST_F(LeaderboardMenu, NothingUntilTheHighlightTextureIsLoaded)
{
    // A separate widget with no textures set, since SetUp gives the fixture's menu its highlight
    // texture.
    CLeaderboardMenuWidget bare(&aide(), 5);
    bare.fadeIn(0);
    tvtest::ui::RecordingTextSink texts;
    aide().clear();
    bare.update(services(), 0);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_TRUE(texts.texts().empty());
}

TEST_F(LeaderboardMenu, ScriptIndicesAreCheckedAndRowsKeptForTheWidget)
{
    openOnlineLua();
    paLeaderboardDefinition testBoard("Board", 1, 1);
    testBoard.addProperty("v", paLeaderboardProperty::kInt32, 1, 0);
    luaPushValue<paLeaderboardDefinition*>(L, &testBoard);
    lua_setglobal(L, "testBoard");
    // Each row is local to its loop pass, so after collection only the widget can be keeping it.
    // The board has one property, so value 1 exists and value 2 is nil. Removing row 1 moves P2
    // into its place.
    EXPECT_EQ(run(R"lua(
        board = CLeaderboardMenuWidget(aide, 5)
        for i = 1, 3 do
            local row = CLeaderboardRow()
            row.name = "P" .. i
            row.data:init(testBoard)
            row.data:set("v", LargeInt.FromNumber(i * 10))
            board:addItem(row)
        end
        collectgarbage("collect")
        collectgarbage("collect")
        assert(board:getItem(2).name == "P2")
        assert(board:getItem(3):getValue(1) ~= nil)
        assert(board:getItem(3):getValue(2) == nil)
        board:removeItem(1)
        collectgarbage("collect")
        assert(board.itemCount == 2)
        assert(board:getItem(1).name == "P2")
    )lua"),
              "");
    // The script built its own widget, so the fixture's menu is still empty and the script's has
    // to be fetched from the Lua global.
    ASSERT_EQ(menu->itemCount(), 0);
    lua_getglobal(L, "board");
    auto* board = static_cast<CLeaderboardMenuWidget*>(luaToClassInstance(L, &g_CLeaderboardMenuWidgetClassInfo, -1));
    // Popping keeps the Lua stack balanced; the pointer stays usable because the global still
    // refers to the widget.
    lua_pop(L, 1);
    ASSERT_NE(board, nullptr);
    ASSERT_NE(board->getItem(1), nullptr) << "kept alive by the widget";
    // C++ indices count from 0. With P1 removed the rows are P2 and P3, so item 1 is P3 and its
    // value is 3 * 10.
    EXPECT_EQ(board->getItem(1)->getValue(0), 30);

    EXPECT_NE(run("board:getItem(3)").find("row 3 is outside 1 to 2"), std::string::npos);
    EXPECT_NE(run("board:removeItem(0)").find("row 0 is outside 1 to 2"), std::string::npos);
    EXPECT_EQ(run("board:clearItems() collectgarbage('collect') assert(board.itemCount == 0)"), "");
}

} // namespace
