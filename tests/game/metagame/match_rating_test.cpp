// The match ratings: the weighted shares of a match's figures, the winning
// side's points, the figures summed per player, the order of the list and
// the man of the match; and the scorecard helpers (innings lines by player,
// dismissal texts, rates and times) with their Lua tables.
#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/ratings/CMatchRatingList.h"
#include "game/metagame/ratings/MatchResultHelper.h"
#include "game/rules/format/CMatchType.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "tests/game/rules/match_result_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// A result whose home ids are 100 + i and away ids 200 + i.
CMatchResult lineups()
{
    CMatchResult r;
    for (int32_t i = 0; i < CInningsResult::kLineup; ++i) {
        // The two id ranges do not overlap, so a test can tell a player's side from the id alone:
        // below 200 is home.
        r.homeIds[i] = 100 + i;
        r.awayIds[i] = 200 + i;
    }
    return r;
}

// The innings per side select the weights and caps of the ratings, as the wicket cases below show.
// The other settings keep their defaults.
CMatchType matchTypeOf(int32_t inningsPerSide)
{
    CMatchType type;
    type.inningsPerSide = uint8_t(inningsPerSide);
    return type;
}

const CMatchRating* ratingOf(const CMatchRatingList& list, int32_t id)
{
    // Filling sorts the list, so a player's index is not the lineup position and has to be looked
    // up. The pointer goes into the list and is valid only while that list lives and is not filled
    // again.
    const int32_t at = list.findPlayer(id);
    return at < 0 ? nullptr : &list.ratings[at];
}

// The example match: one innings a side, 400 runs off 600 balls in all,
// 16 wickets; home player 100 made 100 off 60 and away bowler 200 took 4.
CMatchResult exampleMatch()
{
    CMatchResult r = lineups();
    CInningsResult& first = r.innings[0];
    first.isSet = true;
    first.homeBatting = true;
    // A batting line starts with runs and balls; after the dismissal come the bowler's and the
    // fielder's lineup positions on the other side, with 255 for nobody. Here away 0 bowled and
    // away 1 took the catch.
    first.batsmen[0] = {100, 60, 0, kDismissalCaught, 0, 1, 0};
    first.batsmen[1] = {150, 240, 0, kDismissalNotDismissed, 255, 255, 0};
    // Runs conceded and wickets are the second and third figures of a bowling line, and maidens
    // the last. The wickets add up to 4 + 4 + 8 = 16, more than the batting lines show as out, so
    // the wicket total has to come from the bowling lines.
    first.bowlers[0] = {60, 100, 4, 0, 0, 1};
    first.bowlers[1] = {60, 150, 4, 0, 0, 0};
    CInningsResult& second = r.innings[1];
    second.isSet = true;
    second.homeBatting = false;
    second.batsmen[0] = {100, 200, 0, kDismissalBowled, 2, 255, 0};
    second.batsmen[1] = {50, 100, 0, kDismissalRunOut, 255, 3, 0};
    second.bowlers[2] = {120, 150, 8, 0, 0, 2};
    return r;
}

TEST(MatchRating, TheWeightedSharesOfTheExampleMatch)
{
    CMatchRatingList list;
    list.fill(exampleMatch(), matchTypeOf(1));
    EXPECT_EQ(list.totalRunsScored, 400);
    EXPECT_EQ(list.totalBallsFaced, 600);
    EXPECT_EQ(list.totalWicketsTaken, 16);
    const CMatchRating* batter = ratingOf(list, 100);
    ASSERT_NE(batter, nullptr);
    // A share is the player's figure over the match total, times a weight. 100 of 400 runs is a
    // quarter, and a quarter of 2000 is 500. 60 of 600 balls is a tenth, and balls faced weigh
    // -400, so slow scoring costs points.
    EXPECT_FLOAT_EQ(batter->runsScoredPoints, 500.0f);
    EXPECT_FLOAT_EQ(batter->ballsFacedPoints, -40.0f);
    const CMatchRating* bowler = ratingOf(list, 200);
    ASSERT_NE(bowler, nullptr);
    // The share is 4/16 x 1200 = 300, and the cap of 140 for each wicket would allow 560, so the
    // share decides.
    EXPECT_FLOAT_EQ(bowler->wicketsTakenPoints, 300.0f) << "min(300, 4 x 140)";
    EXPECT_EQ(bowler->statistics.wicketsTaken, 4);
    // Fielding: home 100 was caught by away position 1, away 200 run out by home 3.
    EXPECT_EQ(ratingOf(list, 201)->statistics.catches, 1);
    // The second innings has the away side batting, so fielder position 3 means home player 103.
    EXPECT_EQ(ratingOf(list, 103)->statistics.runOuts, 1);
    EXPECT_EQ(ratingOf(list, 102)->statistics.catches, 0) << "bowled names no fielder";
    // No entry may rank ahead of the one before it. Asking it this way round lets equal neighbours
    // pass.
    for (int32_t i = 1; i < CMatchRatingList::kCapacity; ++i)
        EXPECT_FALSE(matchRatingBefore(list.ratings[i], list.ratings[i - 1])) << "sorted best first at " << i;
}

TEST(MatchRating, WicketPointsAreCappedPerWicket)
{
    struct Case {
        int32_t inningsPerSide;
        uint8_t taken;
        uint8_t others;
        float expected;
    };
    // The first case is held down by its cap and the second by its share, so both branches of the
    // minimum are met. The match length changes both numbers: 1200 and 140 for one innings a side,
    // 1100 and 100 for two.
    const Case cases[] = {
        {1, 3, 2, 420.0f},  // min(3/5 x 1200 = 720, 3 x 140)
        {2, 3, 17, 165.0f}, // min(3/20 x 1100, 3 x 100 = 300)
    };
    for (const Case& c : cases) {
        CMatchResult r = lineups();
        r.innings[0].isSet = true;
        // With the home side batting, bowling position 0 belongs to away player 200, whose rating
        // is read below.
        r.innings[0].homeBatting = true;
        r.innings[0].bowlers[0].wickets = c.taken;
        r.innings[0].bowlers[1].wickets = c.others;
        CMatchRatingList list;
        list.fill(r, matchTypeOf(c.inningsPerSide));
        EXPECT_FLOAT_EQ(ratingOf(list, 200)->wicketsTakenPoints, c.expected) << c.inningsPerSide;
    }
}

TEST(MatchRating, NoWicketsOrNoBallsGiveNoPoints)
{
    CMatchResult r = lineups();
    r.innings[0].isSet = true;
    r.innings[0].homeBatting = true;
    // This is the only line with figures. The totals for wickets, balls bowled and runs conceded
    // stay 0, and a share of a zero total must be 0: a division would give NaN, which fails the
    // comparisons below.
    r.innings[0].batsmen[0] = {30, 20, 0, kDismissalNotDismissed, 255, 255, 0};
    CMatchRatingList list;
    list.fill(r, matchTypeOf(1));
    for (const CMatchRating& rating : list.ratings) {
        EXPECT_EQ(rating.wicketsTakenPoints, 0.0f) << rating.playerId;
        EXPECT_EQ(rating.ballsBowledPoints, 0.0f) << rating.playerId;
        EXPECT_EQ(rating.runsConcededPoints, 0.0f) << rating.playerId;
    }
    // Player 100 made all the runs and so leads the list, even with the balls faced counting
    // against him.
    EXPECT_EQ(list.ratings[0].playerId, 100);
}

TEST(MatchRating, UnsetInningsAndTheTwelfthManAreNotCounted)
{
    CMatchResult r = exampleMatch();
    // The figures of the second innings stay in place and only the flag is cleared, so the test
    // shows that the flag decides.
    r.innings[1].isSet = false;
    r.innings[0].batsmen[11] = {99, 99, 0, kDismissalBowled, 0, 255, 0};
    CMatchRatingList list;
    list.fill(r, matchTypeOf(1));
    // 100 + 150 from the first innings. The twelfth man's 99 would make it 349, so he is left out
    // of the totals as well as the list.
    EXPECT_EQ(list.totalRunsScored, 250);
    EXPECT_EQ(ratingOf(list, 111), nullptr) << "position 11 is not rated";
    EXPECT_EQ(ratingOf(list, 200)->statistics.runsScored, 0);
}

TEST(MatchRating, TheWinningSideAloneGetsItsPoints)
{
    // The home side wins the example once the away side is all out.
    CMatchResult homeWin = exampleMatch();
    // Positions 0 and 1 are already out in the example. These eight bring it to ten wickets, which
    // ends the away innings on 150 against 250.
    for (int32_t i = 2; i < 10; ++i)
        homeWin.innings[1].batsmen[i].dismissalMethod = kDismissalBowled;
    CMatchResult forfeitByHome = lineups();
    // sideForfeited names the side that gave up the match: 1 is home, so the away players get the
    // points. The man of the match test uses 2 for an away forfeit.
    forfeitByHome.sideForfeited = 1;
    CMatchResult undecided = lineups();
    undecided.innings[0].isSet = true;
    undecided.innings[0].homeBatting = true;
    const struct {
        const char* what;
        const CMatchResult* result;
        bool draw;
        bool homeWon;
    } cases[] = {{"home win", &homeWin, false, true},
                 {"home forfeit", &forfeitByHome, false, false},
                 {"undecided", &undecided, true, false}};
    for (const auto& c : cases) {
        CMatchResultSummary summary;
        // The summary is checked first, so that a match set up wrongly stops the test here and
        // does not look like a rating error.
        c.result->fillResultSummary(CMatchResultRules::fromMatchType(matchTypeOf(1)), &summary);
        ASSERT_EQ(summary.draw, c.draw) << c.what;
        // On a draw there is no winner to compare, so homeWon is checked only for decided matches.
        if (!c.draw)
            ASSERT_EQ(summary.homeWon, c.homeWon) << c.what;
        CMatchRatingList list;
        list.fill(*c.result, matchTypeOf(1));
        for (const CMatchRating& rating : list.ratings) {
            const bool home = rating.playerId < 200;
            const bool won = !c.draw && c.homeWon == home;
            EXPECT_EQ(rating.teamWonMatchPoints, won ? 60.0f : 0.0f) << c.what << " " << rating.playerId;
        }
    }
}

TEST(MatchRating, FiguresSummedOverTheMatch)
{
    CMatchResult r = lineups();
    // The home side bats in innings 0 and 2, so the away bowling figures below belong in those
    // two.
    for (int32_t k = 0; k < 4; ++k) {
        r.innings[k].isSet = true;
        r.innings[k].homeBatting = k % 2 == 0;
    }
    // Home 100 bats 120 and 0 (when everyone made 0); away 200 bowls 5-40 and 5-30.
    r.innings[0].batsmen[0] = {120, 90, 0, kDismissalCaught, 0, 0, 0};
    // This line ties the 120 of player 100, so both are top scorers of the innings.
    r.innings[0].batsmen[1] = {120, 100, 0, kDismissalNotDismissed, 255, 255, 0};
    r.innings[0].bowlers[0] = {60, 40, 5, 0, 0, 2};
    r.innings[2].bowlers[0] = {60, 30, 5, 0, 0, 1};
    r.innings[2].bowlers[1] = {30, 10, 6, 0, 0, 0};
    CMatchRatingList list;
    list.fill(r, matchTypeOf(2));
    const CMatchRatingStats& bat = ratingOf(list, 100)->statistics;
    EXPECT_EQ(bat.runsScored, 120);
    EXPECT_EQ(bat.fifties, 1) << "a hundred counts among the fifties";
    EXPECT_EQ(bat.hundreds, 1);
    EXPECT_EQ(bat.topScore, 120);
    EXPECT_EQ(bat.topScorerInnings, 1) << "a tied top score counts; an innings of 0 never does";
    // Player 102 has 0 in the third innings, where 0 is also the highest score, and that does not
    // make him a top scorer.
    EXPECT_EQ(ratingOf(list, 102)->statistics.topScorerInnings, 0);
    const CMatchRatingStats& bowl = ratingOf(list, 200)->statistics;
    EXPECT_EQ(bowl.wicketsTaken, 10);
    // Both hauls of five count here, but only the first was the most of its innings, as position 1
    // took 6 in the third.
    EXPECT_EQ(bowl.fiveWicketInnings, 2);
    EXPECT_EQ(bowl.topWicketTakerInnings, 1) << "the third innings' most was 6";
    EXPECT_EQ(bowl.bestBowlingWickets, 5);
    EXPECT_EQ(bowl.bestBowlingRuns, 30) << "as many wickets for fewer runs";
    EXPECT_EQ(bowl.maidensBowled, 3);
    // Position 0 is both the bowler and the fielder of that dismissal, so a catch off one's own
    // bowling is credited as a catch too.
    EXPECT_EQ(bowl.catches, 1) << "the batter caught with position 0 fielding";
}

TEST(MatchRating, OrderOfEqualSums)
{
    // The four arguments are the point fields that the cases vary; the remaining fields keep their
    // defaults. The ranking adds the points up, so a case can reach equal sums in different ways.
    auto rating = [](int32_t id, float runs, float wickets, float won, float balls) {
        CMatchRating r;
        r.playerId = id;
        r.runsScoredPoints = runs;
        r.wicketsTakenPoints = wickets;
        r.teamWonMatchPoints = won;
        r.ballsBowledPoints = balls;
        return r;
    };
    struct Case {
        const char* what;
        CMatchRating first;
        CMatchRating second;
    };
    // Each tie is built so that a later rule would choose the other way. In the second case 40 +
    // 60 equals 100, and in the third 100 - 50 equals 40 + 10, yet the record with the larger id 9
    // goes first. When all else is equal the smaller id goes first, so 1 is ahead of 9. The empty
    // id -1 is the exception and goes behind 4000.
    const Case cases[] = {
        {"more points", rating(9, 100, 0, 0, 0), rating(1, 99, 0, 0, 0)},
        {"winning side on equal sums", rating(9, 40, 0, 60, 0), rating(1, 100, 0, 0, 0)},
        {"runs and wickets on equal sums", rating(9, 100, 0, 0, -50), rating(1, 40, 0, 0, 10)},
        {"smaller id last", rating(1, 50, 0, 0, 0), rating(9, 50, 0, 0, 0)},
        {"an empty record after a filled one", rating(4000, 0, 0, 0, 0), rating(-1, 0, 0, 0, 0)},
    };
    // Both directions are asked because a sort needs a strict order: two records must not each
    // rank before the other.
    for (const Case& c : cases) {
        EXPECT_TRUE(matchRatingBefore(c.first, c.second)) << c.what;
        EXPECT_FALSE(matchRatingBefore(c.second, c.first)) << c.what;
    }
}

TEST(MatchRating, ManOfTheMatchNeedsPerformancePoints)
{
    // -7 is no player's id, so it shows whether the call wrote to id.
    int32_t id = -7;
    EXPECT_TRUE(determineManOfTheMatchId(exampleMatch(), matchTypeOf(1), &id));
    CMatchRatingList list;
    list.fill(exampleMatch(), matchTypeOf(1));
    EXPECT_EQ(id, list.ratings[0].playerId);

    // A forfeit gives the winners 60 each, but nobody performed.
    CMatchResult forfeit = lineups();
    forfeit.sideForfeited = 2;
    // The first call stored a real id, so the marker is set again before checking that a refusal
    // leaves it alone.
    id = -7;
    EXPECT_FALSE(determineManOfTheMatchId(forfeit, matchTypeOf(1), &id));
    EXPECT_EQ(id, -7);

    // Only negative shares: the best sum is below 0.
    CMatchResult slow = lineups();
    slow.innings[0].isSet = true;
    slow.innings[0].homeBatting = true;
    slow.innings[0].batsmen[0] = {0, 30, 0, kDismissalBowled, 0, 255, 0};
    EXPECT_FALSE(determineManOfTheMatchId(slow, matchTypeOf(1), &id));
}

// ---- Result helpers ----------------------------------------------------------

TEST(ResultHelper, InningsLinesByPlayer)
{
    CMatchResult r = exampleMatch();
    using namespace MatchResultHelper;
    // The helpers find the lineup position from the player id and answer with the address inside
    // the result, so the test compares pointers, not contents.
    EXPECT_EQ(getInningsBatsmanPerformance(r, 0, 101), &r.innings[0].batsmen[1]);
    EXPECT_EQ(getInningsBatsmanPerformance(r, 0, 201), nullptr) << "the fielding side does not bat";
    EXPECT_EQ(getInningsBowlingPerformance(r, 0, 201), &r.innings[0].bowlers[1]);
    // The away side bats in innings 1, so the bowler is looked up in the home lineup: 102 is
    // position 2.
    EXPECT_EQ(getInningsBowlingPerformance(r, 1, 102), &r.innings[1].bowlers[2]);
    EXPECT_EQ(getInningsBatsmanPerformance(r, 3, 205), &r.innings[3].batsmen[5]) << "unset innings still answer";
    // 255 is the position stored when no bowler or fielder is named, and it gives -1, not a read
    // past the lineup.
    EXPECT_EQ(lineupPlayerId(r, 255, 1), -1);
    EXPECT_EQ(lineupPlayerId(r, 3, 1), 103);
    EXPECT_EQ(lineupPlayerId(r, 3, 7), 203);
}

TEST(ResultHelper, RatesAndTimes)
{
    using namespace MatchResultHelper;
    // Runs per ball times the balls in an over: 45 / 30 x 6 = 9.
    EXPECT_DOUBLE_EQ(getBattingRunRate(45, 30, 6), 9.0);
    EXPECT_DOUBLE_EQ(getBattingRunRate(0, 30, 6), 0.0);
    // With no balls faced the rate is 0 and nothing is divided.
    EXPECT_DOUBLE_EQ(getBattingRunRate(10, 0, 6), 0.0);
    // The text is rounded down to two decimals, not to the nearest: 3.339 gives 3.33, and -1.234
    // goes down to -1.24 where cutting off digits would give -1.23.
    const struct {
        float value;
        const char* text;
    } rates[] = {{7.5f, "7.50"}, {3.339f, "3.33"}, {-1.234f, "-1.24"}, {0.0f, "0.00"}};
    for (const auto& c : rates) {
        paFixedString260 text;
        formatRate(c.value, &text);
        EXPECT_STREQ(text.c_str(), c.text) << c.value;
    }
    // The text is hours and minutes with the seconds dropped, so 3599 is still 00:59. Hours do not
    // wrap at a day and may take three digits, as 360000 / 3600 = 100 shows.
    const struct {
        uint32_t seconds;
        const char* text;
    } times[] = {{5400, "01:30"}, {59, "00:00"}, {360000, "100:00"}, {3599, "00:59"}};
    for (const auto& c : times) {
        paFixedString260 text;
        formatTimeAtCrease(c.seconds, &text);
        EXPECT_STREQ(text.c_str(), c.text) << c.seconds;
    }
}

// The string table is shared by the whole process, so each test loads its own texts in SetUp and
// releases them in TearDown, which keeps them out of other tests.
class ResultHelperTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        useTexts("b %s");
        bowler.id = 5;
        strcpy(bowler.identity.surname, "Ash");
        fielder.id = 6;
        strcpy(fielder.identity.surname, "Birch");
    }
    void TearDown() override { releaseStringTable(); }

    static void useTexts(const char* bowled)
    {
        const std::vector<uint8_t> image = rulestest::stringTableImage({
            {"Scorecard_NotOut", "not out"},
            {"Scorecard_Bowled", bowled},
            {"Scorecard_CaughtAndBowled", "c & b %s"},
            {"Scorecard_Caught", "c %s"},
            {"Scorecard_Stumped", "st %s"},
            {"Scorecard_RunOut", "run out (%s)"},
            {"Scorecard_LBW", "lbw b %s"},
            {"Scorecard_Retired", "retired"},
        });
        // SetUp has already loaded a table when a test calls this again, so the old one has to go
        // before the new texts are added.
        releaseStringTable();
        addStringTableImage(image.data(), image.size());
    }

    std::string text(uint8_t method, const CPlayer* b, const CPlayer* f)
    {
        // The output starts out filled, so an empty result proves that the call clears it.
        paFixedString260 out("left over");
        MatchResultHelper::getDismissalString(method, b, f, &out);
        return out.c_str();
    }
    // Expected texts are built from the player's own short name, so these tests do not depend on
    // how a name is shortened.
    std::string name(const CPlayer& p)
    {
        paFixedString260 out;
        p.getShortName(&out);
        return out.c_str();
    }

    CPlayer bowler;
    CPlayer fielder;
};

TEST_F(ResultHelperTexts, DismissalTexts)
{
    const std::string b = name(bowler);
    const std::string f = name(fielder);
    EXPECT_EQ(text(kDismissalNotDismissed, &bowler, &fielder), "not out");
    EXPECT_EQ(text(kDismissalBowled, &bowler, nullptr), "b " + b);
    // The same player as bowler and fielder selects the caught and bowled text, which needs the
    // name once.
    EXPECT_EQ(text(kDismissalCaught, &bowler, &bowler), "c & b " + b);
    // A catch or a stumping joins two table texts with a comma: the fielder's, then the bowled
    // text with the bowler's name.
    EXPECT_EQ(text(kDismissalCaught, &bowler, &fielder), "c " + f + ", b " + b);
    EXPECT_EQ(text(kDismissalStumped, &bowler, &fielder), "st " + f + ", b " + b);
    EXPECT_EQ(text(kDismissalRunOut, nullptr, &fielder), "run out (" + f + ")");
    EXPECT_EQ(text(kDismissalLBW, &bowler, nullptr), "lbw b " + b);
    EXPECT_EQ(text(kDismissalRetired, nullptr, nullptr), "retired");
    EXPECT_EQ(text(kDismissalDidNotBat, &bowler, &fielder), "");
    // A method outside the known ones gives an empty text, as a batter who did not bat does.
    EXPECT_EQ(text(99, &bowler, &fielder), "");
    EXPECT_EQ(text(kDismissalBowled, nullptr, nullptr), "b ") << "an absent player has an empty name";
}

TEST_F(ResultHelperTexts, AFormatTakesOnlyItsOneName)
{
    // A translated text with more conversions never reads a second argument.
    useTexts("b %s %s %n %d");
    // Only the first %s is replaced and the rest stays as plain text. A printf call would look for
    // further arguments for it.
    EXPECT_EQ(text(kDismissalBowled, &bowler, nullptr), "b " + name(bowler) + " %s %n %d");
}

TEST(MatchRatingLua, ListAndTables)
{
    // The rating functions take a result and a match type, so those classes have to be registered
    // along with the list and the helpers.
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CMatchRatingListRegistration);
        luaRunClassRegistration(scope, g_MatchResultHelperRegistration);
        luaRunClassRegistration(scope, g_CMatchResultRegistration);
        luaRunClassRegistration(scope, g_CMatchTypeRegistration);
    });
    // Scripts count list entries and innings from 1. A list index outside 1 to 22 reads as nil,
    // but innings 5 raises an error, as a match has four. When there is no man of the match the
    // function returns no value at all, not nil, which is why select counts the results. The
    // strike rate is runs per hundred balls: 30 / 40 x 100 = 75.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local list = native.CMatchRatingList()
        assert(list.capacity == 22)
        assert(list[23] == nil and list[0] == nil)
        assert(list[22].playerId == -1 and list[22].rating == 0)
        local result, matchType = native.CMatchResult(), native.CMatchType()
        native.MatchRating.fillMatchRatingList(list, result, matchType)
        assert(select("#", native.MatchRating.determineManOfTheMatchId(result, matchType)) == 0)
        local H = native.MatchResultHelper
        assert(H.getInningsBatsmanPerformance(result, 1, 12345) == nil)
        assert(H.getInningsBatsmanPerformance(result, 1, 0) ~= nil, "the empty lineup holds id 0")
        assert(not pcall(H.getInningsBowlingPerformance, result, 5, 0))
        assert(H.getBattingRunRateString(7.5) == "7.50")
        assert(H.getBattingStrikeRateString(-1.234) == "-1.24")
        assert(H.getBattingStrikeRate(30, 40) == 75)
        assert(H.getBattingRunRate(45, 30, 6) == 9)
        assert(H.formatTimeAtCrease(360000) == "100:00")
        assert(H.getDismissalString(0) == "")
    )lua"),
              "");
}

} // namespace
