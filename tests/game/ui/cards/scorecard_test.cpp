// The scorecard texts of one innings: batting card rows by dismissal, the
// bowling figures, the summary's title, score, overs and top performers, and
// what a script or a loaded save can get wrong.
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/paTextureManager.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/metagame/players/CPlayer.h"
#include "game/rules/format/CMatchType.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/testing/RecordingDrawAide.h"
#include "game/ui/cards/CBattingScorecardWidget.h"
#include "game/ui/cards/CBowlingScorecardWidget.h"
#include "game/ui/cards/CInningsSummaryWidget.h"
#include "game/ui/cards/paScorecardTexts.h"
#include "tests/support/ui/test_fonts.h"
#include "tests/game/rules/match_result_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace rulestest;

namespace {

// Fills the batting, bowling and summary widgets from a match result built by hand and compares
// their texts with literals. The base fixture supplies two clubs, a string table and an innings in
// which nobody has batted; a test sets performances through out() or innings(), runs one of the
// update functions and reads the widget's rows. Parameterised suites cover the dismissal methods
// and the innings titles, and the Lua fixture sends the same data through the script bindings. The
// string table is global, so it is loaded anew before each test and released after it.
constexpr uint8_t kNone = CInningsBatsmanPerformance::kNoPlayer;

// Two clubs of twelve: home players 100-111 ("H. Home<slot>"), away 200-211
// ("A. Away<slot>"); texts that show their keys; an innings of home batting.
class Scorecard : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<uint8_t> image = stringTableImage({
            {"Scorecard_NotOut", "not out"},
            {"Scorecard_Bowled", "b %s"},
            {"Scorecard_Caught", "c %s"},
            {"Scorecard_Stumped", "st %s"},
            {"Scorecard_RunOut", "run out (%s)"},
            {"Scorecard_LBW", "lbw %s"},
            {"Scorecard_Retired", "retired"},
            {"Scorecard_CaughtAndBowled", "c & b %s"},
            {"Innings", "[Innings]"},
            {"FirstInnings", "[FirstInnings]"},
            {"SecondInnings", "[SecondInnings]"},
            {"SuperOver", "[SuperOver]"},
            {"Overs", "ov"},
        });
        // Releasing first drops whatever was loaded before, because adding an image puts it on top
        // of the ones already there.
        releaseStringTable();
        addStringTableImage(image.data(), image.size());
        fill(*home, "Home", "H", 100);
        fill(*away, "Away", "A", 200);
        // Nine letters are copied without a terminator, as are the icon's five below, so the bytes
        // after them must already be zero.
        memcpy(home->name, "Homesters", 9);
        memcpy(home->icon, "hicon", 5);
        for (int i = 0; i < 12; ++i) {
            // Performances name players by lineup index, and these ids lead from the index to the
            // club's player: away index 7 is id 207, shown as "A. Away7".
            result.homeIds[i] = 100 + i;
            result.awayIds[i] = 200 + i;
        }
        CInningsResult& r = innings();
        r.isSet = true;
        r.homeBatting = true;
        // Zero is a real lineup index, so a record left at zero would credit the first fielder;
        // nobody has to be said with kNone.
        for (CInningsBatsmanPerformance& b : r.batsmen)
            b.dismissalBowler = b.dismissalFielder = kNone;
    }
    void TearDown() override
    {
        // The summary may hold a club icon from the texture manager, so it gives it back while the
        // manager is still alive.
        summary.dispose();
        releaseStringTable();
    }

    // ASSERT_TRUE needs a function that returns void. If it fails it leaves this helper alone, and
    // SetUp carries on with a short club.
    static void fill(CMatchClub& club, const char* surname, const char* first, int32_t firstId)
    {
        for (int i = 0; i < 12; ++i) {
            CPlayer player;
            player.id = firstId + i;
            snprintf(player.identity.firstname, sizeof player.identity.firstname, "%s", first);
            snprintf(player.identity.surname, sizeof player.identity.surname, "%s%d", surname, i);
            ASSERT_TRUE(club.tryAddPlayer(player));
        }
    }
    CInningsResult& innings() { return result.innings[0]; }
    CInningsBatsmanPerformance& batter(int i) { return innings().batsmen[i]; }
    // Replaces the batter's whole record, so nothing from an earlier call survives. Despite the
    // name it also sets batters who are not out, through the method argument.
    void out(int i, uint8_t method, uint8_t bowler, uint8_t fielder, int runs = 10, int balls = 20)
    {
        batter(i) = {uint16_t(runs), uint16_t(balls), 0, method, bowler, fielder, 0};
    }
    void battingCard() { updateBattingCard(result, &fonts, *home, *away, true, 0, &batting); }

    std::unique_ptr<CMatchClub> home = std::make_unique<CMatchClub>();
    std::unique_ptr<CMatchClub> away = std::make_unique<CMatchClub>();
    CMatchResult result;
    // The tests that pass this renderer set no textFont and expect names in full; the one about
    // cutting brings a renderer with real test fonts.
    CFontRenderer fonts{nullptr, nullptr, nullptr, nullptr, 0};
    tvtest::ui::RecordingDrawAide aide;
    CBattingScorecardWidget batting{&aide};
    CBowlingScorecardWidget bowling{&aide};
    // The icon's texture belongs to the manager, so the manager outlives the
    // widget that holds it.
    paTextureManager textures{nullptr};
    CInningsSummaryWidget summary{&aide};
};

// The bowler and fielder are lineup indices of the fielding side, or kNone. The description is
// printed when a check fails.
struct DismissalCase {
    const char* what;
    uint8_t method;
    uint8_t bowler;
    uint8_t fielder;
    const char* bowlerText;
    const char* dismissalText;
};

class ScorecardDismissals : public Scorecard, public ::testing::WithParamInterface<DismissalCase> {};

TEST_P(ScorecardDismissals, FillTheBowlerAndDismissalColumns)
{
    const DismissalCase& c = GetParam();
    out(0, c.method, c.bowler, c.fielder, 45, 30);
    battingCard();
    // The lineup has twelve players, but the card has eleven rows.
    ASSERT_EQ(batting.getRowCount(), 11);
    const CBattingScorecardWidget::Row& row = batting.getRow(0);
    EXPECT_STREQ(row.name.c_str(), "H. Home0") << c.what;
    EXPECT_STREQ(row.bowler.c_str(), c.bowlerText) << c.what;
    EXPECT_STREQ(row.dismissal.c_str(), c.dismissalText) << c.what;
    EXPECT_STREQ(row.runs.c_str(), "45") << c.what;
    EXPECT_STREQ(row.balls.c_str(), "30") << c.what;
    // A retired batter has a text in the dismissal column too, yet does not count as not out.
    EXPECT_EQ(row.notOut, c.method == kDismissalNotDismissed) << c.what;
}

// When the catcher is also the bowler, the whole text moves to the bowler column and the dismissal
// column stays empty. A run out leaves the bowler column empty even if a bowler is recorded, and a
// fielder recorded for a bowled batter is ignored. Positions 200 and 40 lie beyond the twelve, so
// just the prefixes "b " and "c " remain. Test names may hold only letters, digits and
// underscores, so they are made from the index and not from the description.
INSTANTIATE_TEST_SUITE_P(
    Methods, ScorecardDismissals,
    ::testing::Values(
        DismissalCase{"caught by 3 off 7", kDismissalCaught, 7, 3, "b A. Away7", "c A. Away3"},
        DismissalCase{"caught and bowled", kDismissalCaught, 7, 7, "c & b A. Away7", ""},
        DismissalCase{"run out with no bowler", kDismissalRunOut, kNone, 5, "", "run out (A. Away5)"},
        DismissalCase{"run out with a bowler", kDismissalRunOut, 2, 5, "", "run out (A. Away5)"},
        DismissalCase{"stumped off 4 by the keeper", kDismissalStumped, 4, 10, "b A. Away4", "st A. Away10"},
        DismissalCase{"bowled", kDismissalBowled, 6, kNone, "b A. Away6", ""},
        DismissalCase{"bowled with a fielder recorded", kDismissalBowled, 6, 1, "b A. Away6", ""},
        DismissalCase{"lbw", kDismissalLBW, 8, kNone, "lbw A. Away8", ""},
        DismissalCase{"not out", kDismissalNotDismissed, kNone, kNone, "", "not out"},
        DismissalCase{"retired", kDismissalRetired, kNone, kNone, "", "retired"},
        DismissalCase{"a saved position beyond the lineup has no name", kDismissalCaught, 200, 40, "b ", "c "}),
    [](const ::testing::TestParamInfo<DismissalCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(Scorecard, ABatterWhoDidNotBatShowsOnlyHisNameAndTheTwelfthNeverShows)
{
    out(0, kDismissalBowled, 1, kNone);
    // The figure 99 appears nowhere else in this innings, so finding it in a row would mean the
    // twelfth player had slipped in.
    out(11, kDismissalNotDismissed, kNone, kNone, 99, 99);
    battingCard();
    ASSERT_EQ(batting.getRowCount(), 11);
    // This batter's record was never touched after SetUp, and its initial method must not read as
    // "not out", or he would get figures and a dismissal text.
    const CBattingScorecardWidget::Row& row = batting.getRow(3);
    EXPECT_STREQ(row.name.c_str(), "H. Home3");
    EXPECT_STREQ(row.runs.c_str(), "");
    EXPECT_STREQ(row.balls.c_str(), "");
    EXPECT_STREQ(row.dismissal.c_str(), "");
    EXPECT_FALSE(row.notOut);
    for (int i = 0; i < batting.getRowCount(); ++i)
        EXPECT_STRNE(batting.getRow(i).runs.c_str(), "99");
}

TEST_F(Scorecard, NamesAndDismissalsAreCutToTheNameColumnButTheNotOutTextIsNot)
{
    // test10: ten pixels a character; 80 - 10 leaves room for seven.
    tvtest::ui::TestFonts measured;
    batting.textFont.reset(measured.test10);
    batting.nameColWidth = 80.0f;
    batting.nameOffsetX = 10.0f;
    bowling.textFont.reset(measured.test10);
    bowling.nameColWidth = 80.0f;
    bowling.nameOffsetX = 10.0f;
    out(0, kDismissalCaught, 7, 3);
    out(1, kDismissalNotDismissed, kNone, kNone);
    // This image is added without releasing the first, so the new not-out text wins while keys
    // such as Scorecard_Caught still resolve from the old one.
    const std::vector<uint8_t> image = stringTableImage({{"Scorecard_NotOut", "not out at all"}});
    addStringTableImage(image.data(), image.size());
    updateBattingCard(result, measured.renderer(), *home, *away, true, 0, &batting);
    const CBattingScorecardWidget::Row& row = batting.getRow(0);
    EXPECT_STREQ(row.name.c_str(), "H. Ho...");
    // The prefix is part of what is measured: the cut falls after "b A. ", five characters in,
    // just as the name is cut after "H. Ho".
    EXPECT_STREQ(row.bowler.c_str(), "b A. ...");
    EXPECT_STREQ(row.dismissal.c_str(), "c A. ...");
    // At fourteen characters this is 140 pixels wide, twice the room there is, and still it is
    // shown whole.
    EXPECT_STREQ(batting.getRow(1).dismissal.c_str(), "not out at all");
    EXPECT_TRUE(batting.getRow(1).notOut);
    innings().bowlers[0] = {6, 1, 1, 0, 0, 0};
    updateBowlingCard(result, measured.renderer(), *home, *away, true, 0, 6, &bowling);
    EXPECT_STREQ(bowling.getRow(0).name.c_str(), "A. Aw...");
}

TEST_F(Scorecard, BowlingFiguresShowPartOversAndLeaveOutBowlersWhoDidNotBowl)
{
    CInningsResult& r = innings();
    // The first three values are balls, runs and wickets. At six balls an over, 27 balls are four
    // overs and three balls, "4.3"; the 24 below are exactly four and show as "4" with no
    // fraction.
    r.bowlers[0] = {27, 31, 2, 1, 1, 1};
    r.bowlers[2] = {24, 12, 0, 0, 0, 3};
    r.bowlers[11] = {6, 1, 1, 0, 0, 0}; // the twelfth line is never shown
    updateBowlingCard(result, &fonts, *home, *away, true, 0, 6, &bowling);
    // Rows are packed, so the bowler at index 2 lands in row 1 and a row number is not a lineup
    // index.
    ASSERT_EQ(bowling.getRowCount(), 2);
    const CBowlingScorecardWidget::Row& first = bowling.getRow(0);
    EXPECT_STREQ(first.name.c_str(), "A. Away0");
    EXPECT_STREQ(first.overs.c_str(), "4.3");
    EXPECT_STREQ(first.runs.c_str(), "31");
    EXPECT_STREQ(first.wickets.c_str(), "2");
    EXPECT_FALSE(first.active);
    EXPECT_STREQ(bowling.getRow(1).overs.c_str(), "4");
}

TEST_F(Scorecard, PerformersRankByRunsThenFewerBallsThenLineupIndex)
{
    // Balls are stored negated so that a larger value is better in both columns. Player 2 leads
    // with 60; of the three on 45, players 1 and 3 took 30 balls and keep lineup order, and player
    // 0 took 40 and follows them.
    paPerformer list[] = {{0, 45, -40}, {1, 45, -30}, {2, 60, -90}, {3, 45, -30}, {4, 0, 0}};
    sortPerformers(list, 5);
    const int order[] = {2, 1, 3, 0, 4};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list[i].index, order[i]) << i;
}

TEST_F(Scorecard, TheSummaryShowsTheScoreOversAndTopFour)
{
    out(0, kDismissalCaught, 1, 2, 45, 40);
    out(1, kDismissalBowled, 1, kNone, 45, 30);
    out(2, kDismissalNotDismissed, kNone, kNone, 12, 9);
    out(3, kDismissalLBW, 3, kNone, 7, 11);
    out(4, kDismissalRunOut, kNone, 4, 45, 30);
    // The bowlers' wickets add up to 5 and their runs to 70, which differ on purpose from the
    // score below, so a total taken from the wrong table would show.
    CInningsResult& r = innings();
    r.bowlers[1] = {27, 40, 2, 0, 0, 0};
    r.bowlers[3] = {30, 20, 1, 0, 0, 0};
    r.bowlers[5] = {12, 10, 2, 0, 0, 0};
    r.byes = 3;
    r.declared = true;
    updateInningsSummary(result, &textures, *home, *away, true, 0, 2, 6, &summary, true);
    EXPECT_STREQ(summary.getClubName().c_str(), "Homesters");
    EXPECT_STREQ(summary.getInningsLabel().c_str(), "[FirstInnings]");
    ASSERT_NE(summary.getClubIcon(), nullptr);
    EXPECT_STREQ(summary.getClubIcon()->getName(), "ui/textures/clubicons_small/hicon.texture");
    // The batters made 45 + 45 + 12 + 7 + 45 = 154, and 3 byes make 157. Four are dismissed, the
    // run out included; batter 2 is not out.
    EXPECT_STREQ(summary.getScoreText(), "4/157 dec");
    // The balls of all bowlers are added before dividing: 27 + 30 + 12 = 69, which is 11 overs and
    // 3 balls.
    EXPECT_STREQ(summary.getOversText().c_str(), "11.3 ov");
    // Batters 1 and 4 are level on 45 from 30 balls and stay in lineup order, ahead of batter 0
    // with 40 balls. Batter 3, with 7 runs, falls outside the four rows.
    EXPECT_STREQ(summary.getBatsmanRow(0).name.c_str(), "H. Home1");
    EXPECT_STREQ(summary.getBatsmanRow(0).figures.c_str(), "45 (30)");
    EXPECT_STREQ(summary.getBatsmanRow(1).name.c_str(), "H. Home4");
    EXPECT_STREQ(summary.getBatsmanRow(2).name.c_str(), "H. Home0");
    EXPECT_STREQ(summary.getBatsmanRow(3).figures.c_str(), "12* (9)");
    // Bowlers rank by wickets and then by fewer runs conceded, so 2-10 comes before 2-40, and both
    // before 1-20.
    EXPECT_STREQ(summary.getBowlerRow(0).name.c_str(), "A. Away5");
    EXPECT_STREQ(summary.getBowlerRow(0).figures.c_str(), "2-10");
    EXPECT_STREQ(summary.getBowlerRow(1).figures.c_str(), "2-40");
    EXPECT_STREQ(summary.getBowlerRow(2).figures.c_str(), "1-20");
    // The last argument puts wickets before runs; false turns round both the score and the
    // bowlers' figures.
    updateInningsSummary(result, &textures, *home, *away, true, 0, 2, 6, &summary, false);
    EXPECT_STREQ(summary.getScoreText(), "157/4 dec");
    EXPECT_STREQ(summary.getBowlerRow(0).figures.c_str(), "10-2");
    r.declared = false;
    // Three balls fewer make the total 66, a whole 11 overs, so the fraction disappears.
    r.bowlers[1].balls = 24;
    updateInningsSummary(result, &textures, *home, *away, true, 0, 2, 6, &summary, false);
    EXPECT_STREQ(summary.getScoreText(), "157/4");
    EXPECT_STREQ(summary.getOversText().c_str(), "11 ov");
}

// The innings index runs over the whole match, both sides counted, while inningsPerSide counts for
// one side.
struct TitleCase {
    int innings;        // 0-based
    int inningsPerSide;
    const char* title;
};

class ScorecardTitles : public Scorecard, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(ScorecardTitles, NameTheInnings)
{
    const TitleCase& c = GetParam();
    // With no texture manager the icon cannot be loaded, and the texts must still be filled in.
    updateInningsSummary(result, nullptr, *home, *away, false, c.innings, c.inningsPerSide, 6, &summary, true);
    EXPECT_STREQ(summary.getInningsLabel().c_str(), c.title);
    EXPECT_EQ(summary.getClubIcon(), nullptr) << "no texture manager";
}

// Halving the index gives the side's own innings: with two a side, index 1 is still a first
// innings, and 2 and 3 are both second ones. With one a side the title carries no number, and
// index 2 is past the regular innings, so it is a super over.
INSTANTIATE_TEST_SUITE_P(Innings, ScorecardTitles,
                         ::testing::Values(TitleCase{0, 1, "[Innings]"}, TitleCase{1, 1, "[Innings]"},
                                           TitleCase{1, 2, "[FirstInnings]"}, TitleCase{2, 2, "[SecondInnings]"},
                                           TitleCase{3, 2, "[SecondInnings]"}, TitleCase{2, 1, "[SuperOver]"}));

// ---- scripts

class ScorecardLua : public Scorecard {
protected:
    void SetUp() override
    {
        // The base has to run first, because the globals set below point at the result and clubs
        // it fills.
        Scorecard::SetUp();
        L = tvtest::openLuaState(luaRunAllClassRegistrations);
        ASSERT_EQ(tvtest::loadLuaChecks(L), "");
        luaPushValue<CMatchResult*>(L, &result);
        lua_setglobal(L, "result");
        luaPushValue<CMatchClub*>(L, home.get());
        lua_setglobal(L, "home");
        luaPushValue<CMatchClub*>(L, away.get());
        lua_setglobal(L, "away");
        luaPushValue<CFontRenderer*>(L, &fonts);
        lua_setglobal(L, "fonts");
        luaPushValue<paTextureManager*>(L, textures.get());
        lua_setglobal(L, "textures");
        // The cast makes the pointer's type agree with the class info passed beside it.
        luaPushObjectPointer(L, &g_CTextureDrawAideClassInfo, static_cast<CTextureDrawAide*>(&aide));
        lua_setglobal(L, "aide");
    }
    // The widget a global holds.
    template <class W>
    W* global(const char* name, const paLuaClassInfo* info)
    {
        // The info must be the one for W, since the cast checks nothing. Popping the value does
        // not endanger the widget, because the global still refers to it.
        lua_getglobal(L, name);
        W* widget = static_cast<W*>(luaToClassInstance(L, info, -1));
        lua_pop(L, 1);
        return widget;
    }
    void TearDown() override
    {
        // Closing the state first lets script-made widgets go while the aide, the clubs and the
        // texture manager they were given still exist.
        tvtest::closeLuaState(L);
        Scorecard::TearDown();
    }
    // Hides the base's member of the same name, so the scripts get this manager. It is destroyed
    // after TearDown has closed the Lua state.
    std::unique_ptr<paTextureManager> textures = std::make_unique<paTextureManager>(nullptr);
    lua_State* L = nullptr;
};

TEST_F(ScorecardLua, ScriptsFillTheThreeWidgetsAndTheirMistakesAreErrors)
{
    out(0, kDismissalCaught, 7, 3, 45, 30);
    innings().bowlers[7] = {27, 31, 1, 0, 0, 0};
    // Scripts count innings from 1, so 1 here is innings[0], and both 0 and 5 are refused. Balls
    // per over is a divisor and must be at least one, whether passed as a number or taken from the
    // match type. The failing calls come after the good ones, so the checks below also show that
    // they left the filled widgets alone.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local R = native.CMatchResult
        bat, bowl, sum = native.CBattingScorecardWidget(aide), native.CBowlingScorecardWidget(aide),
                         native.CInningsSummaryWidget(aide)
        R.updateBattingCard(result, fonts, home, away, true, 1, bat)
        R.updateBowlingCard(result, fonts, home, away, true, 1, 6, bowl)
        local t = native.CMatchType()
        R.updateInningsSummary(result, textures, home, away, true, 1, t, sum, true)

        expectError(function() R.updateBattingCard(result, fonts, home, away, true, 5, bat) end, "outside 1 to 4")
        expectError(function() R.updateBattingCard(result, fonts, home, away, true, 0, bat) end, "outside 1 to 4")
        expectError(function() R.updateBowlingCard(result, fonts, home, away, true, 1, 0, bowl) end,
                    "at least one ball")
        expectError(function() R.updateBowlingCard(result, fonts, home, away, true, 1, -6, bowl) end,
                    "at least one ball")
        t.ballsPerOver = 0
        expectError(function() R.updateInningsSummary(result, textures, home, away, true, 1, t, sum, true) end,
                    "at least one ball")
    )lua"),
              "");
    auto* bat = global<CBattingScorecardWidget>("bat", &g_CBattingScorecardWidgetClassInfo);
    ASSERT_NE(bat, nullptr);
    ASSERT_EQ(bat->getRowCount(), 11);
    const CBattingScorecardWidget::Row& row = bat->getRow(0);
    EXPECT_STREQ(row.name.c_str(), "H. Home0");
    EXPECT_STREQ(row.bowler.c_str(), "b A. Away7");
    EXPECT_STREQ(row.dismissal.c_str(), "c A. Away3");
    EXPECT_STREQ(row.runs.c_str(), "45");
    EXPECT_STREQ(row.balls.c_str(), "30");
    auto* bowl = global<CBowlingScorecardWidget>("bowl", &g_CBowlingScorecardWidgetClassInfo);
    ASSERT_NE(bowl, nullptr);
    // Bowler 7 alone has balls to his name, so his is row 0.
    ASSERT_EQ(bowl->getRowCount(), 1);
    EXPECT_STREQ(bowl->getRow(0).overs.c_str(), "4.3");
    EXPECT_STREQ(bowl->getRow(0).name.c_str(), "A. Away7");
    auto* sum = global<CInningsSummaryWidget>("sum", &g_CInningsSummaryWidgetClassInfo);
    ASSERT_NE(sum, nullptr);
    EXPECT_STREQ(sum->getClubName().c_str(), "Homesters");
    // The untouched match type gives one innings a side and six balls an over, as this title and
    // the "4.3 ov" below show.
    EXPECT_STREQ(sum->getInningsLabel().c_str(), "[Innings]");
    EXPECT_STREQ(sum->getScoreText(), "1/45");
    EXPECT_STREQ(sum->getOversText().c_str(), "4.3 ov");
    EXPECT_STREQ(sum->getBatsmanRow(0).name.c_str(), "H. Home0");
    EXPECT_STREQ(sum->getBatsmanRow(0).figures.c_str(), "45 (30)");
    // Gives the club icon back to the texture manager before the state closes.
    EXPECT_EQ(tvtest::runLua(L, "sum:dispose()"), "");
}

} // namespace
