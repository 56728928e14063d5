// The custom-match results list: selecting the host's result (keeping the
// highlight's screen row), the frame alone while searching, six stripes
// whatever the display count, the headers, a row's limited-overs icon and
// mark, weather and match-type numbers, "NoResults", index checks and the
// results kept for the widget from Lua.
#include "game/rules/format/CMatchType.h"
#include "tests/game/ui/online/online_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Places a three-row list at (100, 50) with 30-unit rows, so the title row covers y 50 to 80 and
// the row window y 80 to 170. Names start at x 110 and the first value column at 100 + 10 + 200 =
// 310; the expected positions in the tests come from these numbers. A test adds its results,
// passes them to the menu with setResults, then calls draw() and inspects what was recorded.
class CustomMatchResults : public onlinetest::OnlineListTest {
protected:
    void SetUp() override
    {
        OnlineListTest::SetUp();
        menu = std::make_unique<CCustomMatchResultsMenuWidget>(&aide(), 3);
        menu->setX(100);
        menu->setY(50);
        menu->rowHeight = 30;
        menu->w = 700;
        menu->nameXOffset = 10;
        menu->nameColumnWidth = 200;
        menu->valueColumnWidth = 60;
        menu->textY = 4;
        menu->highlightRowY = -3;
        // The two fonts are different objects, so a test can tell a highlighted row from a normal
        // one by comparing font pointers.
        menu->textNormalFont.reset(fonts->test10);
        menu->textHighlightFont.reset(fonts->test20);
        menu->textNormalColour = vec4(1, 1, 1, 1);
        menu->textHighlightColour = vec4(1, 1, 0, 1);
        menu->setUtilTexture(texture("util", 4, 4));
        // The sizes matter to the checks: the highlight is 34 high against a 30-unit row, and the
        // mark is 96 wide, four times the icon's 24.
        menu->setTextures(texture("hi", 700, 34), texture("icon", 24, 16), texture("mark", 96, 16));
        menu->fadeIn(0);
        results = std::make_unique<CSessionSearchResults>(50);
    }
    void TearDown() override
    {
        // The menu goes first because it was given a plain pointer to the results and to the base
        // fixture's drawing aide.
        menu->dispose();
        menu.reset();
        results.reset();
        OnlineListTest::TearDown();
    }
    void addResult(uint64_t host, const char* name, const CMatchType& type, int32_t weather)
    {
        CSessionSearchResult result;
        result.hostId = UserId::fromPlatformId(host);
        result.setName(name);
        // The match type is stored as the object's bytes, so the destination must hold at least
        // sizeof type.
        memcpy(result.settings.matchingInfo.matchType, &type, sizeof type);
        result.settings.matchingInfo.weatherType = weather;
        // A failed ASSERT returns from this helper only; the calling test is marked failed but
        // runs on.
        ASSERT_TRUE(results->addResult(result));
    }
    void draw()
    {
        // Recorded draws pile up across frames, so they are dropped here to leave just this
        // frame's for the checks.
        aide().clear();
        menu->update(services(), 0);
    }

    std::unique_ptr<CSessionSearchResults> results;
    std::unique_ptr<CCustomMatchResultsMenuWidget> menu;
};

TEST_F(CustomMatchResults, ScrollUntilUserIdSelected)
{
    for (uint64_t host = 1; host <= 10; ++host)
        addResult(host, "Game", CMatchType(), 0);
    menu->setResults(results.get());
    struct Case {
        int32_t startBefore, highlightBefore;
        uint64_t host; // result host - 1
        int32_t start, highlight;
    };
    // Ten results in three rows make 7 the last full start. Result 8 on screen row 1 gives start 8
    // - 1 = 7; result 9 would give 8, so it is held at 7 and the highlight moves to 9 - 7 = 2.
    // Result 0 from screen row 2 would give -2, held at 0.
    const Case cases[] = {
        {0, 1, 9, 7, 1},   // result 8: the highlight stays on screen row 1
        {0, 1, 10, 7, 2},  // result 9: the last full window
        {0, 1, 3, 0, 2},   // visible: the window stays
        {2, 2, 1, 0, 0},   // before the window, pulled to the start
        {-1, -1, 5, 4, 0}, // no selection yet: onto the first row
        {4, 1, 77, 0, -1}, // nobody's: start 0, no highlight
    };
    for (const Case& c : cases) {
        // Each case sets its own starting window, so no case depends on where the one before it
        // ended.
        menu->setActiveItem(c.startBefore, c.highlightBefore);
        menu->scrollUntilUserIdSelected(UserId::fromPlatformId(c.host));
        EXPECT_EQ(menu->getStartIndex(), c.start) << c.host;
        EXPECT_EQ(menu->getHighlightIndex(), c.highlight) << c.host;
    }
}

TEST_F(CustomMatchResults, SearchingDrawsOnlyTheFrame)
{
    // One result is present, so the missing texts come from the search and not from an empty list.
    addResult(1, "Game", CMatchType(), 0);
    menu->setResults(results.get());
    menu->setActiveItem(0, 0);
    menu->searching = true;
    tvtest::ui::RecordingTextSink texts;
    draw();
    EXPECT_TRUE(texts.texts().empty());
    ASSERT_EQ(aide().draws().size(), 2u);
    EXPECT_EQ(aide().draws()[0].quad.h, 30.0f);
    EXPECT_EQ(aide().draws()[1].quad.y, 80.0f);
    // Three display rows of 30, although the list holds one result.
    EXPECT_EQ(aide().draws()[1].quad.h, 90.0f) << "the window is the display count's rows";
}

TEST_F(CustomMatchResults, SixStripesHeadersAndNoResults)
{
    // Four display rows instead of the fixture's three, to show that the stripe count does not
    // follow the display count.
    CCustomMatchResultsMenuWidget four(&aide(), 4);
    four.setX(100);
    four.setY(50);
    four.rowHeight = 30;
    four.w = 700;
    four.nameXOffset = 10;
    four.nameColumnWidth = 200;
    four.valueColumnWidth = 60;
    four.textY = 4;
    four.textNormalFont.reset(fonts->test10);
    four.setUtilTexture(texture("util", 4, 4));
    four.setTextures(texture("hi", 700, 34), nullptr, nullptr);
    four.fadeIn(0);
    tvtest::ui::RecordingTextSink texts;
    aide().clear();
    four.update(services(), 0);
    const auto bands = drawsOf("util");
    // The title row and window backgrounds come first, so the stripes start at index 2.
    ASSERT_EQ(bands.size(), 2u + 6u);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(bands[2 + size_t(k)].quad.y, 80.0f + 60.0f * float(k)) << "alternate rows, past the window too";
    const char* headers[] = {"LIMITED", "RAIN", "WICKETS", "INNS", "OVERS", "DAYS"};
    ASSERT_EQ(texts.texts().size(), 7u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(texts.texts()[i].text, headers[i]);
        // Headers are centred in their 60-wide columns: the first column runs from 310 to 370, so
        // LIMITED is centred on 340 and RAIN on 400.
        EXPECT_EQ(texts.texts()[i].x, 100 + 210 + 60 * float(i) + 30 - widthOf(headers[i]) / 2);
        EXPECT_EQ(texts.texts()[i].y, 54.0f);
    }
    EXPECT_EQ(texts.texts()[6].text, "NoResults");
    EXPECT_EQ(texts.texts()[6].x, 110.0f);
    EXPECT_EQ(texts.texts()[6].y, 84.0f);
    // TearDown disposes the fixture's own menu, so this local one is disposed here.
    four.dispose();
}

TEST_F(CustomMatchResults, ARowShowsItsSettings)
{
    CMatchType limited;
    limited.wicketsPerInnings = 10;
    limited.inningsPerSide = 1;
    limited.oversPerDay = 50;
    limited.daysPerMatch = 1;
    limited.innings[1].compulsoryClosureOversB = 20;
    // wicketsPerInnings keeps its default, which the table below expects to read "10".
    CMatchType test;
    test.inningsPerSide = 2;
    test.oversPerDay = 90;
    test.daysPerMatch = 5;
    struct Case {
        const CMatchType* type;
        int32_t weather;
        const char* weatherShown;
        bool mark;
        const char* numbers[4];
    };
    // Weather 0 to 2 each have a text; 3 and -1 test both sides of that range.
    const Case cases[] = {
        {&limited, 0, "Fine", true, {"10", "1", "50", "1"}},
        {&test, 1, "None", false, {"10", "2", "90", "5"}},
        {&test, 2, "Chance", false, {"10", "2", "90", "5"}},
        {&test, 3, "ERROR", false, {"10", "2", "90", "5"}},
        {&test, -1, "ERROR", false, {"10", "2", "90", "5"}},
    };
    for (const Case& c : cases) {
        results->clear();
        // A name that fills the field without a terminator.
        addResult(1, "Sixteen byte nam", *c.type, c.weather);
        menu->setResults(results.get());
        // With the highlight on empty row 1, row 0 is drawn in the normal font, the one widthOf
        // measures with. A highlighted row would use test20 and the centring sums would not hold.
        menu->setActiveItem(0, 1); // the row not highlighted
        tvtest::ui::RecordingTextSink texts;
        draw();
        const auto& all = texts.texts();
        // Six headers, then the name at 6, the weather at 7 and four numbers from 8. The
        // limited-overs column shows an icon, so it adds no text.
        ASSERT_EQ(all.size(), 6u + 6u) << c.weatherShown;
        EXPECT_EQ(all[6].text.substr(0, 12), "Sixteen byte");
        EXPECT_EQ(all[6].x, 110.0f);
        EXPECT_EQ(all[6].y, 80.0f + 4.0f);
        EXPECT_EQ(all[7].text, c.weatherShown);
        EXPECT_EQ(all[7].x, 100 + 210 + 60 + 30 - widthOf(c.weatherShown) / 2);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(all[8 + i].text, c.numbers[i]) << c.weatherShown << i;
            // The numbers follow the limited and weather columns, hence i + 2: the wickets are
            // centred on 310 + 120 + 30 = 460.
            EXPECT_EQ(all[8 + i].x, 100 + 210 + 60 * float(i + 2) + 30 - widthOf(c.numbers[i]) / 2);
        }
        const auto icons = drawsOf("icon"), marks = drawsOf("mark");
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0].quad.x, 100 + 210 + 30 - 12.0f);
        EXPECT_EQ(icons[0].quad.y, 80.0f) << "not offset by textY";
        EXPECT_EQ(icons[0].quad.w, 24.0f);
        EXPECT_EQ(icons[0].quad.uvRect[0], 0.0f);
        ASSERT_EQ(marks.size(), c.mark ? 1u : 0u) << c.weatherShown;
        if (c.mark) {
            EXPECT_EQ(marks[0].quad.x, icons[0].quad.x);
            EXPECT_EQ(marks[0].quad.w, 24.0f) << "the icon's size";
            // The mark texture is four icon widths across, so one frame is 24 / 96 = 0.25 of it,
            // and an offset of 0.75 picks the last.
            EXPECT_EQ(marks[0].quad.uvRect[0], 0.75f);
            EXPECT_EQ(marks[0].quad.uvRect[2], 0.25f);
        }
    }
}

TEST_F(CustomMatchResults, HeightAndHighlight)
{
    addResult(1, "Game", CMatchType(), 0);
    menu->setResults(results.get());
    // The title row plus three display rows, 30 + 90, with just one result in the list.
    EXPECT_EQ(menu->getHeight(), 120.0f);
    menu->setActiveItem(0, 0);
    tvtest::ui::RecordingTextSink texts;
    draw();
    const auto hi = drawsOf("hi");
    ASSERT_EQ(hi.size(), 1u);
    EXPECT_EQ(hi[0].quad.y, 80.0f - 3.0f);
    EXPECT_EQ(hi[0].quad.h, 34.0f);
    const auto names = textsReading(texts, "Game");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].font, fonts->test20);
    // The normal and highlight colours differ in z alone, 1 against 0, so z identifies the
    // highlight colour.
    EXPECT_EQ(names[0].colour.z, 0.0f);
    menu->clearItems();
    EXPECT_EQ(menu->itemCount(), 0);
}

TEST_F(CustomMatchResults, ScriptIndicesAreCheckedAndResultsKeptForTheWidget)
{
    openOnlineLua();
    // run() gives back the error text, empty on success. The results are local to the do block, so
    // after it the list alone can keep them alive; collecting twice lets finalisers run and then
    // frees what they released.
    EXPECT_EQ(run(R"lua(
        list = CCustomMatchResultsMenuWidget(aide, 3)
        assert(list:getItem(1) == nil, "no results: nil")
        do
            local results = CSessionSearchResults(8)
            local result = CSessionSearchResult()
            result.sessionName = "Evening game"
            result.weatherType = 2
            assert(results:addResult(result))
            assert(results:numResults() == 1 and results:maxResults() == 8)
            list:setResults(results)
        end
        collectgarbage("collect")
        collectgarbage("collect")
        assert(list.itemCount == 1, "kept for the widget")
        assert(list:getItem(1).sessionName == "Evening game")
        assert(list:getItem(1).weatherType == 2)
    )lua"),
              "");
    // Script indices count from 1, so with one result both 0 and 2 fall just outside.
    EXPECT_NE(run("list:getItem(2)").find("result 2 is outside 1 to 1"), std::string::npos);
    EXPECT_NE(run("list:getItem(0)").find("result 0 is outside 1 to 1"), std::string::npos);
    EXPECT_EQ(run("list:clearItems() collectgarbage('collect') assert(list.itemCount == 0)"), "");
}

} // namespace
