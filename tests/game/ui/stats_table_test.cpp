// The batting and bowling statistics tables: every sort against a stable
// sort on (value, surname, first name, id) over random rows, the high
// score's not-out star, the bowling rates' 0 last, the stripes and titles
// with and without the club and boundary columns, a row as drawn, the
// highlighted player, and the Lua class.
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/statistics/StatisticsHelper.h"
#include "game/ui/tables/CStatisticsBattingMenuWidget.h"
#include "game/ui/tables/CStatisticsBowlingMenuWidget.h"
#include "tests/game/ui/table_widget_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Exact comparison, which works because the tests expect the styled colours to arrive in the draws
// unchanged.
bool sameColour(const vec4& a, const vec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

const vec4 kSortColour(1, 0, 0, 1), kOddColour(0, 1, 0, 1), kEvenColour(0, 0, 1, 1);

class StatsTable : public tabletest::TableWidgetTest {
protected:
    CPlayer* player(int32_t id, const char* first, const char* surname)
    {
        // The players live in a deque because adding to its end does not move the earlier ones:
        // rows keep the returned pointers while more players are made.
        CPlayer& p = players.emplace_back();
        p.id = id;
        strncpy(p.identity.firstname, first, sizeof p.identity.firstname - 1);
        strncpy(p.identity.surname, surname, sizeof p.identity.surname - 1);
        return &p;
    }
    // Gives either table one fixed layout, from which the tests work out their expected places:
    // left edge 100, top 50, rows of 20, titles 2 and texts 3 below the top of their row. A club
    // width of 0 leaves the club column out.
    template <class T>
    void style(T& table, float clubW)
    {
        table.setX(100);
        table.setY(50);
        table.w = 1000;
        table.nameX = 4;
        table.nameW = 200;
        table.clubNameW = clubW;
        table.rowHeight = 20;
        table.titleY = 2;
        table.textY = 3;
        table.colSortBgColour = kSortColour;
        table.colOddBgColour = kOddColour;
        table.colEvenBgColour = kEvenColour;
        table.titleColour = vec4(1, 1, 1, 1);
        table.textOddColour = vec4(0.5f, 0, 0, 1);
        table.textEvenColour = vec4(0, 0.5f, 0, 1);
        table.textOddHighlightedColour = vec4(0.25f, 0, 0, 1);
        table.textEvenHighlightedColour = vec4(0, 0.25f, 0, 1);
        table.setTitleFont(fonts->test10);
        table.setTextFont(fonts->test10);
        table.setUtilTexture(engine->loadedTexture("white", 4, 4));
        // A fade of no length, so the table is fully opaque at the first update and the tests need
        // not let time pass.
        table.fadeIn(0);
    }
    // The stripe colours as drawn, left to right: 's' sorted, 'o' odd, 'e' even.
    std::string stripes() const
    {
        // A draw in any other colour gives a question mark, so an unexpected one spoils the
        // comparison. The highlight bar is recorded here too, and a test with an active row has to
        // cut it off.
        std::string out;
        for (const tvtest::ui::RecordedDraw& draw : engine->aide().draws()) {
            const vec4 c(draw.quad.white[0], draw.quad.white[1], draw.quad.white[2], draw.quad.white[3]);
            out += sameColour(c, kSortColour) ? 's' : (sameColour(c, kOddColour) ? 'o' : (sameColour(c, kEvenColour) ? 'e' : '?'));
        }
        return out;
    }
    std::vector<std::string> drawnTexts() const
    {
        std::vector<std::string> out;
        for (const tvtest::ui::RecordedText& text : texts->texts())
            out.push_back(text.text);
        return out;
    }
    std::deque<CPlayer> players;
};

using BattingStatsTable = StatsTable;
using BowlingStatsTable = StatsTable;

// The expected order: a stable sort on the keys, then surname, first name
// and id, as the tables' orderings end.
template <class Row, class Key>
std::vector<int32_t> expectedOrder(std::vector<Row> rows, Key key)
{
    // The rows are a copy, so the caller's order survives for the next case. Smaller keys come
    // first, which is why the cases negate the columns that run from high to low.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        const auto ka = key(a), kb = key(b);
        if (ka != kb)
            return ka < kb;
        // strcmp goes by bytes, so case matters and capitals come first: Smith sorts before smith,
        // and the name that starts with the byte 0xC3 sorts after both.
        const int bySurname = strcmp(a.player->identity.surname, b.player->identity.surname);
        if (bySurname != 0)
            return bySurname < 0;
        const int byFirst = strcmp(a.player->identity.firstname, b.player->identity.firstname);
        if (byFirst != 0)
            return byFirst < 0;
        // As unsigned numbers the negative ids are the largest, so a player with id -2000 comes
        // after one with id 919 when both names are equal.
        return uint32_t(a.player->id) < uint32_t(b.player->id);
    });
    std::vector<int32_t> ids;
    for (const Row& row : rows)
        ids.push_back(row.player->id);
    return ids;
}

template <class Row>
std::vector<int32_t> idsOf(const std::vector<Row>& rows)
{
    std::vector<int32_t> ids;
    for (const Row& row : rows)
        ids.push_back(row.player->id);
    return ids;
}

TEST_F(BattingStatsTable, EverySortIsAStableSortOnValueThenNames)
{
    // A fixed seed, and the standard fixes the sequence this generator gives, so a failure comes
    // back on each run. The small ranges below are there for ties, without which the names and ids
    // would hardly be compared.
    std::mt19937 random(7);
    const char* surnames[] = {"Smith", "Jones", "smith", "Ng", "\xc3\x96zil"};
    const char* firsts[] = {"Al", "Bo", "al"};
    const paString clubs[] = {paString::fromCString("Yorks"), paString::fromCString("Kent"), paString()};
    std::vector<CBattingStatisticRow> rows(200);
    // 7919 shares no factor with 1000, so the 200 ids all differ: row 1 gets 919, row 2 gets 838,
    // and row 0 gets -2000 after the subtraction. With distinct ids the order is total and has a
    // single right answer.
    for (size_t i = 0; i < rows.size(); ++i) {
        CBattingStatisticRow& r = rows[i];
        // Ids out of order, some above INT32_MAX as unsigned.
        r.player = player(int32_t(i * 7919 % 1000) - (i % 9 == 0 ? 2000 : 0), firsts[random() % 3],
                          surnames[random() % 5]);
        r.clubName = clubs[random() % 3];
        r.matches = int32_t(random() % 4);
        r.innings = int32_t(random() % 4);
        r.notOuts = int32_t(random() % 3);
        r.runs = int32_t(random() % 5);
        r.balls = int32_t(random() % 5);
        // Runs from -3 to 3; a negative score stands for a not-out one, so 3 and -3 have to tie in
        // the sort.
        r.highScore = int32_t(random() % 7) - 3;
        r.average = float(random() % 3) * 0.5f;
        r.strikeRate = float(random() % 3) * 25.0f;
        r.hundreds = int32_t(random() % 3);
        r.fifties = int32_t(random() % 3);
        r.fours = int32_t(random() % 3);
        r.sixes = int32_t(random() % 3);
        r.catches = int32_t(random() % 3);
        r.stumpings = int32_t(random() % 3);
    }
    CStatisticsBattingMenuWidget table(&aide(), 5);
    using R = CBattingStatisticRow;
    // The column to sort by and the key that should give the same order. The key for the player's
    // name is one constant, which leaves the whole decision to the names and the id.
    struct Case {
        int32_t sort;
        std::function<double(const R&)> key;
    };
    const Case cases[] = {
        {kStatisticsSortByPlayerName, [](const R&) { return 0.0; }},
        {BattingMatches, [](const R& r) { return -r.matches; }},
        {BattingInnings, [](const R& r) { return -r.innings; }},
        {BattingNotOut, [](const R& r) { return -r.notOuts; }},
        {BattingRuns, [](const R& r) { return -r.runs; }},
        {BattingHighScore, [](const R& r) { return -std::abs(r.highScore); }},
        {BattingAverage, [](const R& r) { return -r.average; }},
        {BattingBallsFaced, [](const R& r) { return -r.balls; }},
        {BattingStrikeRate, [](const R& r) { return -r.strikeRate; }},
        {Batting100s, [](const R& r) { return -r.hundreds; }},
        {Batting50s, [](const R& r) { return -r.fifties; }},
        {Batting4s, [](const R& r) { return -r.fours; }},
        {Batting6s, [](const R& r) { return -r.sixes; }},
        {FieldingCatches, [](const R& r) { return -r.catches; }},
        {FieldingStumpings, [](const R& r) { return -r.stumpings; }},
    };
    for (const Case& c : cases) {
        // The rows go in afresh for each case, so that a sort starts from the caller's order and
        // not from the result of the one before.
        table.setRows(rows.data(), int32_t(rows.size()));
        table.sortRows(c.sort);
        EXPECT_EQ(idsOf(table.rows()), expectedOrder(rows, c.key)) << "sort " << c.sort;
        EXPECT_EQ(table.getSortColumn(), c.sort);
    }
    // Clubs group by their text; within a club, the player order.
    table.sortRows(kStatisticsSortByClubName);
    // Keys are compared as text, so rows with an empty club name come first. No fresh rows are
    // needed for this sort, since the ids settle each remaining tie.
    EXPECT_EQ(idsOf(table.rows()),
              expectedOrder(rows, [](const R& r) { return std::string(r.clubName.c_str()); }));
}

TEST_F(BowlingStatsTable, EverySortIsAStableSortOnValueThenNames)
{
    std::mt19937 random(11);
    const char* surnames[] = {"Khan", "Lee", "Lee-Ross"};
    std::vector<CBowlingStatisticRow> rows(200);
    for (size_t i = 0; i < rows.size(); ++i) {
        CBowlingStatisticRow& r = rows[i];
        // 31 shares no factor with 200, so this gives each id from 0 to 199 once, out of order.
        r.player = player(int32_t(i * 31 % 200), "A", surnames[random() % 3]);
        r.matches = int32_t(random() % 4);
        r.balls = int32_t(random() % 4);
        r.runs = int32_t(random() % 4);
        r.wickets = int32_t(random() % 4);
        r.bestInningsWickets = int32_t(random() % 3);
        r.bestInningsRuns = int32_t(random() % 3) * 10;
        r.bestMatchWickets = int32_t(random() % 3);
        r.bestMatchRuns = int32_t(random() % 3) * 10;
        r.average = float(random() % 3) * 1.5f;
        r.economy = float(random() % 3) * 2.5f;
        r.strikeRate = float(random() % 3) * 6.0f;
        r.fiveWicketInnings = int32_t(random() % 3);
        r.tenWicketMatches = int32_t(random() % 3);
    }
    CStatisticsBowlingMenuWidget table(&aide(), 5);
    using R = CBowlingStatisticRow;
    // Rates ascend with 0 (no figure) after everything.
    auto rate = [](float v) { return v == 0.0f ? 1e30 : double(v); };
    // The second number settles ties before the names do. Only the best figures use it: more
    // wickets first, then fewer runs, so 5 for 10 comes before 5 for 20; the other columns set it
    // to 0.
    struct Case {
        int32_t sort;
        std::function<std::pair<double, double>(const R&)> key;
    };
    const Case cases[] = {
        {BowlingMatches, [](const R& r) { return std::pair(-r.matches, 0.0); }},
        {BowlingBalls, [](const R& r) { return std::pair(-r.balls, 0.0); }},
        {BowlingRuns, [](const R& r) { return std::pair(-r.runs, 0.0); }},
        {BowlingWickets, [](const R& r) { return std::pair(-r.wickets, 0.0); }},
        {BowlingBestInnings,
         [](const R& r) { return std::pair(-r.bestInningsWickets, double(r.bestInningsRuns)); }},
        {BowlingBestMatch, [](const R& r) { return std::pair(-r.bestMatchWickets, double(r.bestMatchRuns)); }},
        {BowlingAverage, [&](const R& r) { return std::pair(rate(r.average), 0.0); }},
        {BowlingEconomy, [&](const R& r) { return std::pair(rate(r.economy), 0.0); }},
        {BowlingStrikeRate, [&](const R& r) { return std::pair(rate(r.strikeRate), 0.0); }},
        {Bowling5WI, [](const R& r) { return std::pair(-r.fiveWicketInnings, 0.0); }},
        {Bowling10WM, [](const R& r) { return std::pair(-r.tenWicketMatches, 0.0); }},
    };
    for (const Case& c : cases) {
        table.setRows(rows.data(), int32_t(rows.size()));
        table.sortRows(c.sort);
        EXPECT_EQ(idsOf(table.rows()), expectedOrder(rows, c.key)) << "sort " << c.sort;
    }
}

TEST_F(BattingStatsTable, NotOutHighScoreShowsAStarAndSortsByItsMagnitude)
{
    CStatisticsBattingMenuWidget table(&aide(), 5);
    style(table, 0);
    CBattingStatisticRow rows[3];
    rows[0].player = player(1, "Ann", "Able");
    rows[0].highScore = 60;
    rows[1].player = player(2, "Bea", "Best");
    rows[1].highScore = -73;
    rows[2].player = player(3, "Cy", "Cole");
    rows[2].highScore = 80;
    table.setRows(rows, 3);
    // Without the sign the scores are 60, 73 and 80, so the not-out 73 lands between the other
    // two.
    table.sortRows(BattingHighScore);
    EXPECT_EQ(idsOf(table.rows()), (std::vector<int32_t>{3, 2, 1}));
    table.setActiveItem(0, 0);
    table.update(services(), 0);
    const std::vector<std::string> drawn = drawnTexts();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "73*"), drawn.end());
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "80"), drawn.end());
}

// The stripes left to right (name, club when shown, then the columns) and
// the titles over them, for the flag, club width and last sort.
TEST_F(BattingStatsTable, StripesAndTitles)
{
    struct Case {
        const char* what;
        bool boundaries;
        float clubW;
        int32_t sort; // -1: never sorted
        // One letter for the name, one for the club if shown, then one a column: 16 with
        // everything and 14 with the club but without boundaries. The sorted stripe takes its
        // place in the alternation, so the colours after it do not shift; a sort on a hidden
        // column marks nothing.
        const char* stripes;
    };
    const Case cases[] = {
        {"club, never sorted", true, 100, -1, "oeoeoeoeoeoeoeoe"},
        {"no club: the first column even", true, 0, -1, "oeoeoeoeoeoeoe" "o"},
        {"by name", true, 100, kStatisticsSortByPlayerName, "seoeoeoeoeoeoeoe"},
        {"by club", true, 100, kStatisticsSortByClubName, "osoeoeoeoeoeoeoe"},
        {"by club without a club column", true, 0, kStatisticsSortByClubName, "oeoeoeoeoeoeoeo"},
        {"by runs: the parity goes on past it", true, 100, BattingRuns, "oeoeosoeoeoeoeoe"},
        {"twelve columns, by fours: nothing sorted", false, 100, Batting4s, "oeoeoeoeoeoeoe"},
        {"twelve columns, by catches: the eleventh", false, 100, FieldingCatches, "oeoeoeoeoeoese"},
    };
    for (const Case& c : cases) {
        CStatisticsBattingMenuWidget table(&aide(), 5);
        style(table, c.clubW);
        table.setShowBoundaryColumns(c.boundaries);
        if (c.sort >= 0)
            table.sortRows(c.sort);
        // The recorders are shared by all the cases, and what the previous table drew would be
        // counted again.
        aide().clear();
        texts->entries.clear();
        table.update(services(), 0);
        EXPECT_EQ(stripes(), c.stripes) << c.what;
        const std::vector<std::string> titles = drawnTexts();
        // Leaving out fours and sixes takes 14 columns to 12. The name column has no title of its
        // own, so there is one title a column and one more for the club.
        const size_t columns = c.boundaries ? 14 : 12;
        ASSERT_EQ(titles.size(), columns + (c.clubW > 0 ? 1 : 0)) << c.what << ": an empty table draws its titles";
        if (c.clubW > 0)
            EXPECT_EQ(titles[0], "Team");
        const size_t first = c.clubW > 0 ? 1 : 0;
        EXPECT_EQ(titles[first], "StatsAbbrMatches");
        // The eleventh column is where the two layouts part: fours when boundaries are shown, and
        // catches moved up into their place when not.
        EXPECT_EQ(titles[first + 10], c.boundaries ? "StatsAbbr4s" : "StatsAbbrCatches") << c.what;
        EXPECT_EQ(table.getHighlightedPlayer(), nullptr);
        table.dispose();
    }
}

TEST_F(BattingStatsTable, StripeAndTitleGeometry)
{
    CStatisticsBattingMenuWidget table(&aide(), 5);
    style(table, 100);
    table.update(services(), 0);
    const std::vector<tvtest::ui::RecordedDraw>& draws = aide().draws();
    // The name, the club and 14 columns. With no rows there is no highlight bar to add to them.
    ASSERT_EQ(draws.size(), 16u);
    // Name, club, then (1000 - 200 - 100) / 14 = 50 a column.
    const float lefts[] = {100, 300, 400, 450};
    const float widths[] = {200, 100, 50, 50};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(draws[size_t(i)].quad.x, lefts[i]);
        EXPECT_EQ(draws[size_t(i)].quad.w, widths[i]);
        EXPECT_EQ(draws[size_t(i)].quad.y, 50.0f);
        // Five rows of 20, though the table is empty: the stripes follow the visible rows and not
        // the number of items.
        EXPECT_EQ(draws[size_t(i)].quad.h, 100.0f) << "all five visible rows";
        EXPECT_EQ(draws[size_t(i)].quad.alpha, 1.0f);
    }
    const std::vector<tvtest::ui::RecordedText> titles = texts->texts();
    // "Team" (40 wide) centred over the club column; "StatsAbbrMatches"
    // (16 characters) over the first column.
    EXPECT_EQ(titles[0].x, 300 + 50 - 20.0f);
    EXPECT_EQ(titles[0].y, 52.0f);
    // At 10 a character the title is 160 wide, over a column of 50. It is still centred, from 345
    // to 505, and overlaps its neighbours without being cut or moved.
    EXPECT_EQ(titles[1].x, 400 + 25 - 80.0f);
}

TEST_F(BattingStatsTable, RowsAsDrawn)
{
    CStatisticsBattingMenuWidget table(&aide(), 5);
    style(table, 100);
    CBattingStatisticRow rows[2];
    rows[0].player = player(1, "John", "Smith");
    rows[0].clubName = paString::fromCString("Kent");
    rows[0].runs = 57;
    // 57 runs over 3 - 1 = 2 completed innings give 28.5, shown below with two decimals.
    rows[0].average = StatisticsHelper::getBattingAverage(57, 3, 1);
    rows[1].player = player(2, "Wim", "Lee");
    table.setRows(rows, 2);
    // The arguments are the first visible row and the place within the view, so this marks the
    // second row. Its bar is drawn after the stripes, at 50 + 20 = 70.
    table.setActiveItem(0, 1);
    table.update(services(), 0);
    EXPECT_EQ(aide().draws().size(), 17u) << "16 stripes and the highlight bar";
    const tvtest::ui::RecordedDraw& bar = aide().draws().back();
    EXPECT_EQ(bar.quad.x, 100.0f);
    EXPECT_EQ(bar.quad.y, 70.0f) << "the second row";
    EXPECT_EQ(bar.quad.w, 1000.0f);
    EXPECT_EQ(bar.quad.h, 20.0f);
    std::vector<tvtest::ui::RecordedText> drawn = texts->texts();
    // One club title and 14 column titles come before the rows. Each row then has 16 texts: name,
    // club and 14 figures.
    drawn.erase(drawn.begin(), drawn.begin() + 15); // the titles
    ASSERT_EQ(drawn.size(), 2u * 16u);
    // The first row: the short name, the club, then the columns.
    EXPECT_EQ(drawn[0].text, "J. Smith");
    EXPECT_EQ(drawn[0].x, 104.0f);
    EXPECT_EQ(drawn[0].y, 53.0f);
    EXPECT_TRUE(sameColour(drawn[0].colour, vec4(0.5f, 0, 0, 1))) << "odd colour";
    EXPECT_EQ(drawn[1].text, "Kent");
    EXPECT_EQ(drawn[1].x, 300 + 50 - 20.0f);
    EXPECT_EQ(drawn[2].text, "0");
    EXPECT_EQ(drawn[2].x, 400 + 25 - 5.0f);
    EXPECT_TRUE(sameColour(drawn[2].colour, vec4(0, 0.5f, 0, 1))) << "the first column: the even colour";
    EXPECT_TRUE(sameColour(drawn[3].colour, vec4(0.5f, 0, 0, 1)));
    // Columns start at index 2, after the name and the club: runs are the fourth column and so at
    // 5, the average at 7 and the strike rate at 9.
    EXPECT_EQ(drawn[5].text, "57");
    EXPECT_EQ(drawn[7].text, "28.50");
    EXPECT_EQ(drawn[9].text, "N/A") << "no strike rate";
    // The highlighted row comes last, in the highlighted colours.
    EXPECT_EQ(drawn[16].text, "W. Lee");
    // The top at 50, one row of 20 and the text's offset of 3.
    EXPECT_EQ(drawn[16].y, 73.0f);
    EXPECT_TRUE(sameColour(drawn[16].colour, vec4(0.25f, 0, 0, 1)));
    EXPECT_EQ(table.getHighlightedPlayer(), rows[1].player);
    table.dispose();
}

TEST_F(BattingStatsTable, DisabledNeitherDrawsNorFades)
{
    CStatisticsBattingMenuWidget table(&aide(), 5);
    style(table, 0);
    // The instant fade-out puts the fader at 0 and the second call starts a fade of one second.
    // Had it run, the update by 0.5 would have moved it off 0, so the value checked below shows
    // that a disabled table holds its fade.
    table.fadeOut(0);
    table.fadeIn(1);
    table.setEnabled(false);
    table.update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_TRUE(texts->texts().empty());
    EXPECT_EQ(table.getFader().value, 0.0f) << "the fade waits";
    table.dispose();
}

TEST_F(BowlingStatsTable, BestFiguresRatesAndWidth)
{
    CStatisticsBowlingMenuWidget table(&aide(), 5);
    style(table, 0);
    CBowlingStatisticRow rows[4];
    rows[0].player = player(1, "A", "Ames");
    rows[0].bestInningsWickets = 5;
    rows[0].bestInningsRuns = 52;
    rows[1].player = player(2, "B", "Bell");
    rows[1].bestInningsWickets = 5;
    rows[1].bestInningsRuns = 40;
    rows[2].player = player(3, "C", "Cork");
    rows[2].bestInningsWickets = 6;
    rows[2].bestInningsRuns = 90;
    rows[3].player = player(4, "D", "Dean");
    // Two bowlers without an economy check that 0 counts as no figure: 3.0 comes first, then
    // 4.999, then Bell and Dean by surname, where a plain ascending sort would put those two on
    // top.
    rows[0].economy = 4.999f;
    rows[1].economy = 0.0f;
    rows[2].economy = 3.0f;
    rows[3].economy = 0.0f;
    table.setRows(rows, 4);
    table.sortRows(BowlingBestInnings);
    EXPECT_EQ(idsOf(table.rows()), (std::vector<int32_t>{3, 2, 1, 4}));
    table.sortRows(BowlingEconomy);
    EXPECT_EQ(idsOf(table.rows()), (std::vector<int32_t>{3, 1, 2, 4})) << "0 last, in player order";
    table.setActiveItem(0, 3); // the highlighted row last: Cork's row first
    table.update(services(), 0);
    // Eleven columns sharing w - nameW, times the float nearest 1/11.
    ASSERT_EQ(aide().draws().size(), 13u);
    // The comparison is exact, so the width has to be worked out as 800 times this float; dividing
    // 800 by 11 may round differently.
    EXPECT_EQ(aide().draws()[1].quad.w, 800.0f * 0.09090909f);
    EXPECT_EQ(stripes().substr(0, 12), "oeoeoeoeseoe") << "economy, the eighth column, sorted";
    const std::vector<std::string> drawn = drawnTexts();
    EXPECT_EQ(drawn[7], "StatsAbbrEconomy");
    // The first row, Cork: his best innings and his economy.
    EXPECT_EQ(drawn[11 + 1 + 4], "6/90");
    // Past the 11 titles and the row's name, the figures count from 0: best innings at 4 and
    // economy at 7. Cork's row is the first text group only because another row is highlighted and
    // drawn last.
    EXPECT_EQ(drawn[11 + 1 + 7], "3.00");
    table.dispose();
}

TEST_F(BattingStatsTable, Lua)
{
    openLua([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CStatisticsBattingMenuWidgetRegistration);
        luaRunClassRegistration(scope, g_CStatisticsBowlingMenuWidgetRegistration);
    });
    // run gives an empty string when the script raised no error. The sorts and the update work on
    // tables without rows, which they have to put up with, as a screen may build its table before
    // it has any data.
    ASSERT_EQ(run(R"lua(
        t = native.CStatisticsBattingMenuWidget(aide, 5)
        assert(tostring(native.CBattingColumns.FieldingCatches) == "FieldingCatches")
        assert(native.CBattingColumns.Count == 14, tostring(native.CBattingColumns.Count))
        assert(native.CBowlingColumns.Count == 11)
        t.nameW = 200; t.clubNameW = -1; t.colSortBgColour = native.vec4(1, 0, 0, 1)
        assert(t.colSortBgColour.x == 1 and t.nameW == 200)
        assert(t.titleFont == nil)
        assert(t:getHighlightedPlayer() == nil)
        t:sortByRuns(); t:sortByFours(); t:sortByPlayerName(); t:sortByClubName()
        assert(t:scrollBy(1) == true or true)
        assert(t.itemCount == 0)
        local b = native.CStatisticsBowlingMenuWidget(aide, 3)
        b:sortByEconomy(); b:sortBy10WM()
        b:update(engine, 0)
    )lua"),
              "");
    // A table with no visible rows is refused, and so is a property the class does not have, which
    // turns a misspelt name into an error.
    EXPECT_NE(run("native.CStatisticsBattingMenuWidget(aide, 0)"), "");
    EXPECT_NE(run("native.CStatisticsBattingMenuWidget(aide, 5).bogus = 1"), "");
}

} // namespace

namespace {

// New rows set the scroll bar's range; the sort and the active item stay.
TEST_F(BattingStatsTable, SetRowsKeepsTheSortAndActiveItemAndSetsTheScrollBar)
{
    CScrollBarWidget bar(&aide()); // outlives the table that watches it
    CStatisticsBattingMenuWidget table(&aide(), 5);
    table.setScrollBar(&bar);
    table.sortRows(BattingRuns);
    // Two rows scrolled past and the second place in the view make item 3. Both this and the sort
    // are set while the table is still empty, and have to survive the arrival of the rows.
    table.setActiveItem(2, 1);
    std::vector<CBattingStatisticRow> rows(8);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].player = player(int32_t(i), "A", "B");
    table.setRows(rows.data(), int32_t(rows.size()));
    EXPECT_EQ(bar.getTotal(), 8);
    EXPECT_EQ(bar.getRange(), 3) << "8 items, 5 visible";
    EXPECT_EQ(table.getSortColumn(), BattingRuns);
    EXPECT_EQ(table.getActiveItemIndex(), 3);
    // The sort column is remembered but not applied to new rows: whoever wants them sorted has to
    // call sortRows again after setRows.
    EXPECT_EQ(idsOf(table.rows()), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7})) << "the caller's order";
    EXPECT_EQ(table.getHighlightedPlayer(), rows[3].player);
    // From row 2 a step of 2 would reach 4, but the last full view of five starts at 3. The call
    // still returns true, because the view did move by one, and the bar follows.
    EXPECT_TRUE(table.scrollRowsBy(2));
    EXPECT_EQ(table.getStartIndex(), 3) << "at most 8 - 5";
    EXPECT_EQ(bar.getStartIndex(), 3);
}

} // namespace
