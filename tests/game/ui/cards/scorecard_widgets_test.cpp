// The batting and bowling cards and the innings summary as drawn: column
// bands over the whole card, not-out tints, centred figures, the summary's
// two layouts and its icon, and what they refuse.
#include "engine/render/text/CFont.h"
#include "engine/render/textures/CTexture2.h"
#include "game/ui/cards/CBattingScorecardWidget.h"
#include "game/ui/cards/CBowlingScorecardWidget.h"
#include "game/ui/cards/CInningsSummaryWidget.h"
#include "game/ui/clubs/paClubIcons.h"
#include "tests/game/ui/cards/card_fixture.h"

#include <gtest/gtest.h>

namespace {

using cardtest::Disposing;

// A batting card at (100, 50) with three 200-pixel text columns and two 60-pixel figure columns,
// already holding one batsman who is out and one who is not. Tests draw it through the inherited
// fixture and then read the recorded quads and texts by index, so the drawing order is part of
// what they check.
class BattingScorecard : public cardtest::CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        card = std::make_unique<Disposing<CBattingScorecardWidget>>(new CBattingScorecardWidget(&aide()));
        CBattingScorecardWidget& c = **card;
        c.setX(100);
        c.setY(50);
        c.nameColWidth = 200;
        c.valueColWidth = 60;
        c.rowHeight = 30;
        c.textY = 5;
        c.nameOffsetX = 8;
        c.textFont.reset(fonts->test10);
        c.notOutRowTintColour = vec4(0.9f, 0.9f, 0, 1);
        // Band red and text green both grow with the column, so a swapped column, or a band colour
        // used for text, shows up in the numbers. Column 4 has band red 1.0 and text green 1.0,
        // while column 0 has neither. The text alpha of 0.5 is kept apart from the band's 1.
        for (int32_t k = 0; k < CBattingScorecardWidget::kColumns; ++k)
            c.setColumnColours(k, vec4(0.25f * float(k), 0, 0, 1), vec4(0, 0.25f * float(k), 0, 0.5f));
        CTexture2* util = loaded("util", 16, 16);
        c.setUtilTexture(util);
        // The card has to keep the texture usable past this unload, since the bands drawn later
        // are expected to carry "util".
        util->unload();
        c.setAtlas(loaded("atlas", 32, 32));
        fill(c.addRow(), "Ann", false, "b X", "c Y", "104", "7");
        fill(c.addRow(), "Bo", true, "", "not out", "12", "30");
        // A fade of zero length is complete at the first draw, which is why the tests can expect a
        // band alpha of exactly 1.
        c.fadeIn(0);
    }
    void TearDown() override
    {
        // The card was built on the fixture's aide, so it has to go before the base fixture is
        // taken down.
        card.reset();
        CardTest::TearDown();
    }
    // Fills one row, whose figures go through a "%s" format so that the text is an argument and
    // never a format itself. A null row, which addRow gives when the card is full, fails here.
    // That fatal assertion leaves only this helper, and the calling SetUp carries on.
    static void fill(CBattingScorecardWidget::Row* row, const char* name, bool notOut, const char* bowler,
                     const char* dismissal, const char* runs, const char* balls)
    {
        ASSERT_NE(row, nullptr);
        row->name = paString::fromCString(name);
        row->notOut = notOut;
        row->bowler = paString::fromCString(bowler);
        row->dismissal = paString::fromCString(dismissal);
        row->runs.format("%s", runs);
        row->balls.format("%s", balls);
    }
    std::unique_ptr<Disposing<CBattingScorecardWidget>> card;
};

// The width comes from three name-wide columns and two value columns, 3 * 200 + 2 * 60 = 720, and
// the height from the row capacity, 11 * 30 = 330, although only two rows are filled.
TEST_F(BattingScorecard, BandsCoverElevenRowsAndANotOutRowIsTintedAcrossTheCard)
{
    CBattingScorecardWidget& c = **card;
    EXPECT_EQ(c.totalWidth(), 720.0f);
    EXPECT_EQ(c.totalHeight(), 330.0f) << "eleven rows whatever the count";
    draw(c);
    // The tint has to come after the bands in the recorded order, or the bands would cover it. The
    // checks below rely on this: indices 0 to 4 are bands and 5 is the tint.
    ASSERT_EQ(quads().size(), 6u) << "five bands and one tint";
    const float xs[] = {100, 300, 500, 700, 760}, ws[] = {200, 200, 200, 60, 60};
    for (int k = 0; k < 5; ++k) {
        const CUIQuad& q = quads()[k].quad;
        EXPECT_EQ(quads()[k].texture, "util") << k;
        EXPECT_EQ(q.x, xs[k]) << k;
        EXPECT_EQ(q.y, 50.0f) << k;
        EXPECT_EQ(q.w, ws[k]) << k;
        EXPECT_EQ(q.h, 330.0f) << k;
        EXPECT_EQ(q.white[0], 0.25f * float(k)) << k;
        EXPECT_EQ(q.alpha, 1.0f) << k;
    }
    const CUIQuad& tint = quads()[5].quad;
    EXPECT_EQ(tint.x, 100.0f);
    // The card's y of 50 plus one row height of 30. The tint covers that one row, unlike the
    // bands, which run the full height.
    EXPECT_EQ(tint.y, 80.0f) << "the second row";
    EXPECT_EQ(tint.w, 720.0f);
    EXPECT_EQ(tint.h, 30.0f);
    EXPECT_EQ(tint.white[0], 0.9f);
}

// The first three columns place their text 8 pixels inside the column's left edge, as in 100 + 200
// + 8 = 308 for the bowler. The last two centre it on the column by its measured width. Each row
// adds its height to y: 50 + 5 = 55, then 85.
TEST_F(BattingScorecard, NamesStartAtTheInsetAndFiguresAreCentredInTheirColumns)
{
    CBattingScorecardWidget& c = **card;
    draw(c);
    const std::vector<cardtest::RecordedText> t = texts();
    // Five texts for each filled row, row by row. Bo's empty bowler text still counts as a
    // recorded entry, so the indices of the second row stay 5 to 9.
    ASSERT_EQ(t.size(), 10u);
    // "104" is 30 wide: 700 + 30 - 15; "7" 10 wide: 760 + 30 - 5.
    const struct {
        const char* text;
        float x, y;
    } want[] = {{"Ann", 108, 55},  {"b X", 308, 55}, {"c Y", 508, 55}, {"104", 715, 55}, {"7", 785, 55},
                {"Bo", 108, 85},   {"", 308, 85},    {"not out", 508, 85}, {"12", 720, 85}, {"30", 780, 85}};
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].text, want[i].text) << i;
        EXPECT_EQ(t[i].x, want[i].x) << i;
        EXPECT_EQ(t[i].y, want[i].y) << i;
        EXPECT_EQ(t[i].font, fonts->test10) << i;
        EXPECT_FALSE(t[i].shadow) << i;
    }
    // Entries 5 and 9 are the first and last columns of the not-out row, where the column colours
    // give a green of 0 and of 0.25 * 4 = 1.
    EXPECT_EQ(t[5].colour.y, 0.0f) << "without a not-out colour the column's own";
    EXPECT_EQ(t[9].colour.y, 1.0f);

    c.notOutRowTextColour = vec4(1, 1, 1, 0.8f);
    // The colour alone changes nothing. This flag makes the not-out row use it in place of the
    // column colours.
    c.notOutRowTextColourSet = true;
    // SetUp left the fade complete, so it is first dropped to nothing at once. The one-second fade
    // in then starts from zero, and a step of 0.5 lands on exactly half.
    c.fadeOut(0);
    c.fadeIn(1);
    draw(c, 0.5f);
    const std::vector<cardtest::RecordedText> faded = texts();
    ASSERT_EQ(faded.size(), 10u);
    // The row colour's own alpha is multiplied by the fade, 0.8 * 0.5 = 0.4, in all five columns.
    for (int i = 5; i < 10; ++i)
        EXPECT_FLOAT_EQ(faded[size_t(i)].colour.w, 0.4f) << "the not-out colour at half fade " << i;
    // Ann is out, so her texts keep the column alpha of 0.5, halved by the fade to 0.25.
    EXPECT_FLOAT_EQ(faded[0].colour.w, 0.25f) << "column colours elsewhere";
    EXPECT_EQ(faded[0].colour.x, 0.0f);
    EXPECT_EQ(quads()[0].quad.alpha, 0.5f);
}

// The fade moves only in updates that also draw. A quarter step is taken first, and progress must
// then still read 0.25 after further quarter steps in which the card was disabled or its atlas not
// loaded.
TEST_F(BattingScorecard, DisabledOrWithoutItsAtlasItNeitherDrawsNorFades)
{
    CBattingScorecardWidget& c = **card;
    c.fadeOut(0);
    c.fadeIn(1);
    draw(c, 0.25f);
    ASSERT_FALSE(quads().empty());
    // Has to be set before the toggle, because the test counts on setEnabled leaving the fade
    // progress where it was.
    c.setAutoFadeOnEnabledToggle(-1);
    c.setEnabled(false);
    draw(c, 0.25f);
    EXPECT_TRUE(quads().empty());
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(c.getFaderProgress(), 0.25f) << "the fade waits";

    c.setEnabled(true);
    // A held texture stays unloaded, so the card is enabled again but not ready. Only the atlas
    // can now explain the empty draw.
    engine->heldTexture("later");
    c.setAtlas(engine->textures().load("later"));
    EXPECT_FALSE(c.isLoaded());
    draw(c, 0.25f);
    EXPECT_TRUE(quads().empty());
    EXPECT_EQ(c.getFaderProgress(), 0.25f);
}

TEST_F(BattingScorecard, HoldsElevenRowsAndCutsNamesToItsNameColumn)
{
    CBattingScorecardWidget& c = **card;
    // Starts from the rows SetUp already added, so the loop stops exactly at the capacity and the
    // next addRow is the first one too many.
    for (int i = c.getRowCount(); i < CBattingScorecardWidget::kRows; ++i)
        ASSERT_NE(c.addRow(), nullptr);
    EXPECT_EQ(c.addRow(), nullptr) << "a twelfth row is refused";
    EXPECT_EQ(c.getRowCount(), 11);
    c.clearRows();
    EXPECT_EQ(c.getRowCount(), 0);
    draw(c);
    EXPECT_EQ(quads().size(), 5u) << "the bands stay";
    // 200 - 8 leaves room for 19 characters at ten pixels each; a cut keeps
    // those before the one that reaches the width, less one.
    EXPECT_EQ(std::string(c.fitNameText(fonts->renderer(), "Nineteen characters").c_str()), "Nineteen characters");
    // This text is 210 pixels wide against a room of 192. The 20th character reaches 200, which
    // leaves 19 before it, and one less makes the 18 of "Twenty-one charact" ahead of the dots.
    EXPECT_EQ(std::string(c.fitNameText(fonts->renderer(), "Twenty-one characters").c_str()), "Twenty-one charact...");
}

// Covers the script side of the card. Columns count from 1 there and from 0 in C++, so 5 is the
// last valid one and both 0 and 6 must raise an error. The optional not-out colour reads as nil
// until set and goes back to nil when nil is assigned, which scripts use in place of the separate
// C++ flag. The total width can be read but not assigned. The script must return an empty string,
// meaning that no assertion in it failed.
TEST_F(BattingScorecard, ScriptsSetItsLookAndTheirMistakesAreErrors)
{
    openLua();
    EXPECT_EQ(run(R"lua(
        local c = native.CBattingScorecardWidget(aide)
        c.nameColWidth, c.valueColWidth, c.rowHeight = 200, 60, 30
        assert(c.totalWidth == 720 and c.totalHeight == 330)
        assert(c.notOutRowTextColour == nil)
        c.notOutRowTextColour = native.vec4(1, 0, 0, 1)
        assert(c.notOutRowTextColour.x == 1)
        c.notOutRowTextColour = nil
        assert(c.notOutRowTextColour == nil)
        c.textFont = test10
        assert(c.textFont == test10)
        c:setColumnColours(5, native.vec4(1, 1, 1, 1), native.vec4(0, 0, 0, 1))
        expectError(function() c:setColumnColours(6, native.vec4(1, 1, 1, 1), native.vec4(0, 0, 0, 1)) end,
                    "column 6 is outside 1 to 5")
        expectError(function() c:setColumnColours(0, native.vec4(1, 1, 1, 1), native.vec4(0, 0, 0, 1)) end,
                    "outside 1 to 5")
        expectError(function() c.totalWidth = 3 end, "isn't a property")
        expectError(function() native.CBattingScorecardWidget() end, "CTextureDrawAide")
        c:loadAtlas(engine, "atlas")
        c:dispose()
    )lua"),
              "");
}

// ---- bowling card

TEST(BowlingScorecardWidth, IsTheNameColumnAndThreeValueColumns)
{
    CBowlingScorecardWidget card(nullptr);
    card.nameColWidth = 200;
    card.valueColWidth = 60;
    EXPECT_EQ(card.totalWidth(), 380.0f);
}

class BowlingScorecard : public cardtest::CardTest {};

// The batting card waits while its atlas is unloaded, whereas this card is given no atlas and is
// still expected to draw from the util texture alone. Its columns start at 10, 210, 270 and 330,
// and the bands again span eleven rows for a single filled one.
TEST_F(BowlingScorecard, DrawsFourBandsOverElevenRowsAndCentresTheFigures)
{
    Disposing<CBowlingScorecardWidget> card(new CBowlingScorecardWidget(&aide()));
    CBowlingScorecardWidget& c = *card;
    c.setX(10);
    c.setY(20);
    c.nameColWidth = 200;
    c.valueColWidth = 60;
    c.rowHeight = 30;
    c.textY = 4;
    c.nameOffsetX = 6;
    c.textFont.reset(fonts->test10);
    c.activeBowlerRowTintColour = vec4(0, 0, 1, 1);
    for (int32_t k = 0; k < 4; ++k)
        c.setColumnColours(k, vec4(0.25f * float(k), 0, 0, 1), vec4(1, 1, 1, 1));
    CTexture2* util = loaded("util", 16, 16);
    c.setUtilTexture(util);
    util->unload();
    CBowlingScorecardWidget::Row* row = c.addRow();
    row->name = paString::fromCString("Cy");
    row->overs.format("4.3");
    row->runs.format("31");
    row->wickets.format("2");
    c.fadeIn(0);
    draw(c);
    ASSERT_EQ(quads().size(), 4u) << "no row is marked: no tint";
    const float xs[] = {10, 210, 270, 330}, ws[] = {200, 60, 60, 60};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(quads()[size_t(k)].quad.x, xs[k]) << k;
        EXPECT_EQ(quads()[size_t(k)].quad.w, ws[k]) << k;
        EXPECT_EQ(quads()[size_t(k)].quad.h, 330.0f) << k;
    }
    const std::vector<cardtest::RecordedText> t = texts();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].x, 16.0f);
    EXPECT_EQ(t[1].text, "4.3");
    EXPECT_EQ(t[1].x, 225.0f) << "30 wide, centred on 240";
    // "31" is 20 wide and centred on 270 + 30, giving 290. The wickets figure, 10 wide and centred
    // on 330 + 30, gives 355.
    EXPECT_EQ(t[2].x, 290.0f);
    EXPECT_EQ(t[3].x, 355.0f);
    EXPECT_EQ(t[3].y, 24.0f);

    // The row returned by addRow is changed in place, and the next draw picks it up. The tint is
    // added after the four bands and is as wide as the whole card.
    row->active = true;
    draw(c);
    ASSERT_EQ(quads().size(), 5u);
    EXPECT_EQ(quads()[4].quad.w, 380.0f);
    EXPECT_EQ(quads()[4].quad.white[2], 1.0f);

    // One row exists already, so ten more fill the card and the eleventh call must return null.
    for (int i = 1; i < CBowlingScorecardWidget::kRows; ++i)
        ASSERT_NE(c.addRow(), nullptr);
    EXPECT_EQ(c.addRow(), nullptr);
    c.setAutoFadeOnEnabledToggle(-1);
    c.setEnabled(false);
    draw(c);
    EXPECT_TRUE(quads().empty());
}

// ---- innings summary

TEST(InningsSummaryScore, ReadsRunsAndWicketsEitherWayWithDeclarations)
{
    const struct {
        bool wicketsFirst, declared;
        int wickets, runs;
        const char* text;
    } cases[] = {{false, true, 6, 245, "245/6 dec"}, {true, false, 6, 245, "6/245"}, {false, false, 10, 0, "0/10"},
                 {true, true, 0, 12, "0/12 dec"}};
    CInningsSummaryWidget summary(nullptr);
    for (const auto& c : cases) {
        summary.setScore(c.wicketsFirst, c.declared, c.wickets, c.runs);
        EXPECT_STREQ(summary.getScoreText(), c.text);
    }
}

// An explicit row count overrides the format and is held between 0 and 4, so 9 draws four rows and
// -1 draws none. An explicit 0 differs from an unset count: with the big format it gives no rows,
// not four.
TEST(InningsSummaryRows, ThreeOrFourByFormatAndNumPlayerRowsWithinFour)
{
    const struct {
        bool big, set;
        int32_t rows;
        int32_t drawn;
    } cases[] = {{false, false, 0, 3}, {true, false, 0, 4}, {false, true, 2, 2}, {true, true, 1, 1},
                 {false, true, 9, 4},  {false, true, -1, 0}, {true, true, 0, 0}};
    CInningsSummaryWidget summary(nullptr);
    for (const auto& c : cases) {
        summary.bigFormat = c.big;
        summary.numPlayerRowsSet = c.set;
        summary.numPlayerRows = c.rows;
        EXPECT_EQ(summary.drawnRowCount(), c.drawn) << c.big << " " << c.set << " " << c.rows;
    }
}

// The key becomes a file name inside the icon path, so dots and slashes are refused, as is an
// empty key. Accepted keys come back in lower case. The two long keys differ only in length, and
// the longer one is refused.
TEST(InningsSummaryIcon, KeysThatCouldSteerThePathShowTheFallback)
{
    const struct {
        const char* key;
        bool ok;
        const char* lowered;
    } cases[] = {{"melb_01", true, "melb_01"}, {"MELB", true, "melb"}, {"", false, ""}, {"../x", false, ""},
                 {"a/b", false, ""},           {"a.b", false, ""},    {"/etc", false, ""},
                 {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true, nullptr},
                 {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, ""}};
    for (const auto& c : cases) {
        // Room for the longest accepted key and its terminating null.
        char out[kClubIconKeyMax + 1];
        EXPECT_EQ(clubIconKeyOk(c.key, out), c.ok) << c.key;
        // The output is compared only for accepted keys. A null in the table, used for the long
        // key, skips the comparison.
        if (c.ok && c.lowered)
            EXPECT_STREQ(out, c.lowered);
    }
}

// A summary panel at (100, 50) with a 600 by 40 title bar, batsmen from its left edge and bowlers
// from 300. Every font is the same fixed test font, so the expected positions can be worked out by
// counting characters. Only the first batsman and bowler rows are given text.
class InningsSummary : public cardtest::CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        panel = std::make_unique<Disposing<CInningsSummaryWidget>>(new CInningsSummaryWidget(&aide()));
        CInningsSummaryWidget& s = **panel;
        s.setX(100);
        s.setY(50);
        s.titleBarW = 600;
        s.titleBarH = 40;
        s.titleTextY = 10;
        s.titleClubNameX = 20;
        s.titleOversX = 300;
        s.titleInningsRightX = 250;
        s.scoreRightX = 580;
        s.scoreTextureOffsetX = -5;
        s.scoreTextureOffsetY = 4;
        s.bestPlayerFirstGuyY = 60;
        s.bestPlayerRowHeight = 25;
        s.bestBatsmanX = 0;
        s.bestBowlerX = 300;
        s.bestPlayerNameX = 10;
        s.bestPlayerWhyRightX = 280;
        s.titleBarColour = vec4(0, 0, 1, 1);
        s.titleTextColour = s.scoreColour = s.bestPlayerNameColour = s.bestPlayerWhyColour = vec4(1, 1, 1, 1);
        for (paWidgetFont* f : {&s.titleTextFont, &s.scoreFont, &s.bestPlayerNameFont, &s.bestPlayerWhyFont})
            f->reset(fonts->test10);
        CTexture2* util = loaded("util", 16, 16);
        s.setUtilTexture(util);
        util->unload();
        s.setScoreTexture(loaded("plate", 64, 32));
        s.setClubName("Homesters");
        s.setInningsLabel("Innings");
        s.setOversText("4.3 ov");
        s.setScore(false, true, 6, 245);
        s.setBatsmanRow(0, "A. Bat", "45 (30)");
        s.setBowlerRow(0, "B. Bowl", "2-10");
        s.fadeIn(0);
    }
    void TearDown() override
    {
        panel.reset();
        CardTest::TearDown();
    }
    // The text drawn with that content.
    const cardtest::RecordedText* text(const std::vector<cardtest::RecordedText>& all, const char* content)
    {
        for (const cardtest::RecordedText& t : all)
            if (t.text == content)
                return &t;
        ADD_FAILURE() << "no text " << content;
        return nullptr;
    }
    std::unique_ptr<Disposing<CInningsSummaryWidget>> panel;
};

// Right-aligned texts end at the panel's x plus their right offset. "245/6 dec" is 90 wide, so it
// starts at 100 + 580 - 90 = 590, and "Innings", with its narrow i, is 65 wide and starts at 100 +
// 250 - 65 = 285. Player figures add their block's offset too: "2-10" starts at 100 + 300 + 280 -
// 40 = 640.
TEST_F(InningsSummary, RightAlignedFiguresWithoutHighlightColumns)
{
    CInningsSummaryWidget& s = **panel;
    draw(s);
    ASSERT_EQ(quads().size(), 2u) << "the bar and the plate; the icon has not loaded";
    EXPECT_EQ(quads()[0].texture, "util");
    EXPECT_EQ(quads()[0].quad.w, 600.0f);
    EXPECT_EQ(quads()[0].quad.white[2], 1.0f);
    const CUIQuad& plate = quads()[1].quad;
    EXPECT_EQ(quads()[1].texture, "plate");
    EXPECT_EQ(plate.x, 631.0f) << "100 + 600 - 64 - 5";
    EXPECT_EQ(plate.y, 54.0f);
    EXPECT_EQ(plate.w, 64.0f);
    EXPECT_EQ(plate.h, 32.0f);
    const std::vector<cardtest::RecordedText> t = texts();
    // Four title texts come first, then four for each row: name and figures for the batsman and
    // the bowler. Rows without text are recorded too, so the count depends on the number of rows
    // and not on what they hold.
    ASSERT_EQ(t.size(), 4u + 3u * 4u) << "three rows by default";
    const struct {
        const char* text;
        float x, y;
    } want[] = {{"Homesters", 120, 60}, {"4.3 ov", 400, 60},  {"Innings", 285, 60}, {"245/6 dec", 590, 60},
                {"A. Bat", 110, 110},   {"45 (30)", 310, 110}, {"B. Bowl", 410, 110}, {"2-10", 640, 110}};
    for (const auto& w : want)
        if (const cardtest::RecordedText* got = text(t, w.text)) {
            EXPECT_EQ(got->x, w.x) << w.text;
            EXPECT_EQ(got->y, w.y) << w.text;
        }
    // Index 12 is the first text of the third row, after 4 + 2 * 4 others. Its y is 50 + 60 + 2 *
    // 25 = 160.
    EXPECT_EQ(t[12].y, 160.0f) << "the third row";

    s.ignoreTeamName = s.ignoreTitleElement = true;
    // A null label removes its entry altogether, unlike an empty player row, so only the overs and
    // the score remain in the title.
    s.setInningsLabel(nullptr);
    s.numPlayerRowsSet = true;
    s.numPlayerRows = 7;
    draw(s);
    EXPECT_EQ(quads().size(), 1u) << "no plate";
    EXPECT_EQ(texts().size(), 2u + 4u * 4u) << "no name or label; rows limited to four";
}

// The first column stands at 100 + 200, just below the title bar at 50 + 40. The second ends level
// with the bar: 620 + 80 = 100 + 600. Player figures are centred in these columns, so "45 (30)",
// 70 wide, starts at 300 + 40 - 35 = 305. The title texts and the bowler's name take other places
// than in the plain layout.
TEST_F(InningsSummary, HighlightColumnsCentreTheFiguresAndGoWhenUnset)
{
    CInningsSummaryWidget& s = **panel;
    s.highlightColumnXSet = true;
    s.highlightColumnX = 200;
    s.highlightColumnWidth = 80;
    s.highlightColumnHeight = 100;
    s.highlightColour = vec4(0.5f, 0.5f, 0, 0.5f);
    s.fadeOut(0);
    s.fadeIn(1);
    draw(s, 0.5f);
    ASSERT_EQ(quads().size(), 4u);
    // The bar and the plate still come first, so the two columns are quads 2 and 3.
    const CUIQuad& first = quads()[2].quad;
    const CUIQuad& second = quads()[3].quad;
    EXPECT_EQ(first.x, 300.0f);
    EXPECT_EQ(first.y, 90.0f);
    EXPECT_EQ(first.w, 80.0f);
    EXPECT_EQ(first.h, 100.0f);
    EXPECT_EQ(first.black[0], 0.5f);
    EXPECT_EQ(first.white[0], 1.0f);
    EXPECT_EQ(first.alpha, 0.25f) << "the colour's alpha times the fade";
    EXPECT_EQ(second.x, 620.0f);
    const std::vector<cardtest::RecordedText> t = texts();
    const struct {
        const char* text;
        float x;
    } want[] = {{"4.3 ov", 500}, {"Innings", 110}, {"45 (30)", 305}, {"B. Bowl", 420}, {"2-10", 640}};
    for (const auto& w : want)
        if (const cardtest::RecordedText* got = text(t, w.text))
            EXPECT_EQ(got->x, w.x) << w.text;

    s.highlightColumnXSet = false;
    // A zero step keeps the fade at half, so only the layout changes. The column's size and
    // position are still stored, but the cleared flag alone brings the right-aligned layout back.
    draw(s, 0.0f);
    EXPECT_EQ(quads().size(), 2u);
    const std::vector<cardtest::RecordedText> plain = texts();
    if (const cardtest::RecordedText* got = text(plain, "45 (30)"))
        EXPECT_EQ(got->x, 310.0f);
}

// The two textures differ in size so that the box rules can be told apart. Without logoPosSet the
// 32 by 32 icon is stretched to the 30 by 30 box, placed relative to the panel. With it the 40 by
// 20 icon keeps its size in a box given in absolute coordinates.
TEST_F(InningsSummary, TheIconFillsItsBoxOrKeepsItsSizeInAnAbsoluteBox)
{
    CInningsSummaryWidget& s = **panel;
    engine->loadedTexture("ui/textures/clubicons_small/melb.texture", 32, 32);
    engine->loadedTexture("ui/textures/clubicons_mirrored/melb.texture", 40, 20);
    s.logoX = 10;
    s.logoY = 5;
    s.logoW = 30;
    s.logoH = 30;
    s.loadClubIcon(&engine->textures(), "MELB");
    draw(s);
    ASSERT_EQ(quads().size(), 3u);
    EXPECT_EQ(quads()[2].texture, "ui/textures/clubicons_small/melb.texture");
    EXPECT_EQ(quads()[2].quad.x, 110.0f);
    EXPECT_EQ(quads()[2].quad.y, 55.0f);
    EXPECT_EQ(quads()[2].quad.w, 30.0f);

    s.logoPosSet = true;
    s.logoX = 500;
    s.logoY = 300;
    s.logoW = 100;
    s.logoH = 50;
    // The icon is loaded again because the flag also selects the folder, the small icons before
    // and the mirrored ones now.
    s.loadClubIcon(&engine->textures(), "melb");
    for (float x : {100.0f, 400.0f}) {
        s.setX(x);
        draw(s);
        ASSERT_EQ(quads().size(), 3u);
        EXPECT_EQ(quads()[2].texture, "ui/textures/clubicons_mirrored/melb.texture");
        EXPECT_EQ(quads()[2].quad.x, 530.0f) << "500 + 50 - 20, wherever the widget is";
        // The icon is centred across the box but sits at its top. Centring it in the height of 50
        // would have given 315.
        EXPECT_EQ(quads()[2].quad.y, 300.0f);
        EXPECT_EQ(quads()[2].quad.w, 40.0f);
        EXPECT_EQ(quads()[2].quad.h, 20.0f);
    }
    s.ignoreLogo = true;
    draw(s);
    EXPECT_EQ(quads().size(), 2u);

    // A refused key loads the icon named "new" from the folder the layout calls for, here still
    // the mirrored one. The name is read from the texture because ignoreLogo keeps the icon from
    // being drawn.
    s.loadClubIcon(&engine->textures(), "../../x");
    ASSERT_NE(s.getClubIcon(), nullptr);
    EXPECT_STREQ(s.getClubIcon()->getName(), "ui/textures/clubicons_mirrored/new.texture");
}

// Scripts see each optional value as one property that is nil while unset, where C++ holds a value
// and a flag. Assigning nil has to clear the flag again. The score is no script property, so
// assigning it is an error.
TEST_F(InningsSummary, ScriptsSetTheOptionalLayout)
{
    openLua();
    EXPECT_EQ(run(R"lua(
        local s = native.CInningsSummaryWidget(aide)
        assert(s.numPlayerRows == nil and s.highlightColumnX == nil)
        s.numPlayerRows = 2
        s.highlightColumnX = 12.5
        assert(s.numPlayerRows == 2 and s.highlightColumnX == 12.5)
        s.highlightColumnX = nil
        s.numPlayerRows = nil
        assert(s.numPlayerRows == nil and s.highlightColumnX == nil)
        s.bigFormat = true
        s.bestPlayerNameFont = test10
        assert(s.bigFormat and s.bestPlayerNameFont == test10)
        s:loadScoreTexture(engine, "plate")
        s:dispose()
        expectError(function() s.score = "1/2" end, "isn't a property")
    )lua"),
              "");
}

} // namespace
