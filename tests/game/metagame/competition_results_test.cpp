// Results in a competition: knockout winners moving on, the current round,
// the ladder with points, bonus points and net run rate, league finals
// seeded from it, winners, series standings and trophy codes.
#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/metagame/competition_results.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using tvtest::awayWin;
using tvtest::competitionTemplate;
using tvtest::enterClubs;
using tvtest::homeWin;
using tvtest::resultOf;

// Plays every unplayed match of the current round with `result`.
void playCurrentRound(CCompetition* competition, const CMatchResult& result)
{
    // Taken once, before results go in: the result that ends the round moves the current round on,
    // and asking again in the loop would carry on into the next round.
    const int32_t round = competition->getCurrentRoundIndex();
    int32_t m = 0;
    while (competition->getRound(round).nextNonByeMatch(&m)) {
        if (!competition->getRound(round).matches[m].resultSet)
            competition->setMatchResult(round, m, result);
        // The search starts at slot m itself, so without this step it would find the same match
        // again.
        ++m;
    }
}

// Winners are fed by folding the round in half: of four matches, 0 and 3 meet in semi-final 0, and
// 2 and 1 in semi-final 1, with the first of each pair at home. The wins here send 1 and 8, then 5
// and 3, to the semi-finals, and 8 and 5 to the final, which 5 wins.
TEST(CompetitionResults, KnockoutWinnersMoveOn)
{
    CCompetition knockout;
    knockout.setTemplate(competitionTemplate(CompKnockout, 8));
    enterClubs(&knockout, {1, 2, 3, 4, 5, 6, 7, 8});
    // Quarter-finals: home wins in 0 to 2, the away club (8) in 3.
    EXPECT_FALSE(knockout.setMatchResult(0, 0, homeWin()));
    EXPECT_FALSE(knockout.setMatchResult(0, 3, awayWin()));
    EXPECT_EQ(knockout.getRound(1).matches[0].homeId, 1);
    EXPECT_EQ(knockout.getRound(1).matches[0].awayId, 8) << "quarter-final 3 feeds semi-final 0's away place";
    EXPECT_FALSE(knockout.setMatchResult(0, 1, homeWin()));
    EXPECT_EQ(knockout.getCurrentRoundIndex(), 0);
    EXPECT_TRUE(knockout.setMatchResult(0, 2, homeWin()));
    EXPECT_EQ(knockout.getCurrentRoundIndex(), 1);
    EXPECT_EQ(knockout.getRound(1).matches[1].homeId, 5);
    EXPECT_EQ(knockout.getRound(1).matches[1].awayId, 3);
    EXPECT_TRUE(knockout.getIsLoserKnockedOutOfCompetition(0));
    EXPECT_FALSE(knockout.getDrawnMatchAllowed(0));
    EXPECT_TRUE(knockout.hasClubLostMatch(4));
    EXPECT_FALSE(knockout.hasClubLostMatch(8));

    knockout.setMatchResult(1, 0, awayWin());
    EXPECT_TRUE(knockout.setMatchResult(1, 1, homeWin()));
    EXPECT_EQ(knockout.getRound(2).matches[0].homeId, 8);
    EXPECT_EQ(knockout.getRound(2).matches[0].awayId, 5);
    EXPECT_EQ(knockout.getWinnerId(), 255) << "not complete yet";
    EXPECT_TRUE(knockout.setMatchResult(2, 0, awayWin())) << "the last round stays current";
    EXPECT_EQ(knockout.getCurrentRoundIndex(), 2);
    EXPECT_TRUE(knockout.isComplete());
    EXPECT_EQ(knockout.getWinnerId(), 5);
}

TEST(CompetitionResults, DrawnKnockoutMatchIsDecidedByStatistics)
{
    CCompetition knockout;
    knockout.setTemplate(competitionTemplate(CompKnockout, 4));
    enterClubs(&knockout, {1, 2, 3, 4});
    // A tie: both sides all out for 150; the home side scored faster, which
    // the plain comparison of runs does not see.
    const CMatchResult tie = resultOf({150, 10, 100}, {150, 10, 110});
    CMatchResultSummary summary;
    knockout.fillSummary(tie, &summary);
    // These two asserts fix the ground for the test: with level runs the summary reports a draw
    // and leaves homeWon clear, so taking the winner from homeWon would send 4 on.
    ASSERT_TRUE(summary.draw);
    ASSERT_FALSE(summary.homeWon);
    knockout.setMatchResult(0, 1, tie);
    // Match 1 is 3 v 4 and feeds the final's away place. The home side made its 150 in 100 balls
    // against 110, and 3 goes on.
    EXPECT_EQ(knockout.getRound(1).matches[0].awayId, 3);
}

TEST(CompetitionResults, LeagueFinalsAreSeededFromTheLadder)
{
    CCompetition league;
    CCompetitionTemplate rules = competitionTemplate(CompLeague, 4, 1, true, 4);
    league.setTemplate(rules);
    enterClubs(&league, {1, 2, 3, 4});
    ASSERT_EQ(league.getFixtureRoundCount(), 5);
    // Home clubs win: (1 v 4, 2 v 3), (4 v 2, 3 v 1), (3 v 4, 1 v 2):
    // 1 and 3 win twice, 2 and 4 once; with equal rates the club id orders.
    for (int r = 0; r < 3; ++r) {
        EXPECT_FALSE(league.getIsLoserKnockedOutOfCompetition(r));
        EXPECT_TRUE(league.getDrawnMatchAllowed(r));
        playCurrentRound(&league, homeWin());
    }
    EXPECT_EQ(league.getCurrentRoundIndex(), 3);
    // The ladder reads 1, 3, 2, 4. First meets fourth and second meets third, the higher club at
    // home.
    EXPECT_EQ(league.getRound(3).matches[0].homeId, 1);
    EXPECT_EQ(league.getRound(3).matches[0].awayId, 4);
    EXPECT_EQ(league.getRound(3).matches[1].homeId, 3);
    EXPECT_EQ(league.getRound(3).matches[1].awayId, 2);
    EXPECT_TRUE(league.getIsLoserKnockedOutOfCompetition(3));
    EXPECT_FALSE(league.getDrawnMatchAllowed(3));
    // The codes name the holder if the match is won at home, won away or drawn: 1 the home club, 2
    // the away club, 0 nobody. The final gives 1, 2, 0; a semi-final decides no trophy and gives
    // zeros.
    int codes[3];
    league.determineTrophyHolders(4, codes);
    EXPECT_EQ((std::to_string(codes[0]) + std::to_string(codes[1]) + std::to_string(codes[2])), "120");
    league.determineTrophyHolders(3, codes);
    EXPECT_EQ(codes[0] + codes[1] + codes[2], 0);

    // Finals winners move on as in a knockout.
    league.setMatchResult(3, 0, awayWin());
    league.setMatchResult(3, 1, homeWin());
    EXPECT_EQ(league.getRound(4).matches[0].homeId, 4);
    EXPECT_EQ(league.getRound(4).matches[0].awayId, 3);
    league.setMatchResult(4, 0, homeWin());
    EXPECT_EQ(league.getWinnerId(), 4);
}

TEST(CompetitionResults, UnplayedAndNextMatches)
{
    CCompetition league;
    league.setTemplate(competitionTemplate(CompLeague, 5));
    enterClubs(&league, {1, 2, 3, 4, 5});
    // Round 0 of clubs [1..5, bye]: (1 v bye), (2 v 5), (3 v 4).
    bool own = false, other = false;
    league.getDoesClubHaveUnplayedMatchInCurrentRound(1, &own, &other);
    EXPECT_TRUE(own) << "a bye counts as unplayed";
    EXPECT_TRUE(other);
    // The flag chooses between matches the club plays in (true) and those it does not (false). No
    // club has the id -1, so the bye alone is passed over and match 1 is found.
    EXPECT_EQ(league.findUnfinishedMatch(-1, false), 1);
    EXPECT_EQ(league.findUnfinishedMatch(2, false), 2);
    EXPECT_EQ(league.findUnfinishedMatch(4, true), 2);
    EXPECT_EQ(league.findUnfinishedMatch(1, true), -1) << "byes are never next";
    league.setMatchResult(0, 1, homeWin());
    league.getDoesClubHaveUnplayedMatchInCurrentRound(2, &own, &other);
    EXPECT_FALSE(own);
    EXPECT_TRUE(other);
    league.getDoesClubHaveUnplayedMatchInCurrentRound(3, &own, &other);
    EXPECT_TRUE(own);
    // Match 0, 1 v bye, has no result either, but another club's bye does not count as an open
    // match.
    EXPECT_FALSE(other);
    // Both real matches are now set, and that ends the round; the bye needs no result.
    EXPECT_TRUE(league.setMatchResult(0, 2, awayWin()));
    EXPECT_EQ(league.getCurrentRoundIndex(), 1);
}

TEST(CompetitionResults, ResultsStampTheTime)
{
    tvtest::FixedUtcClock clock(500);
    CCompetition series;
    series.setTemplate(competitionTemplate(CompSeries, 2, 3));
    enterClubs(&series, {1, 2});
    tvtest::FixedUtcClock::set(777);
    series.setMatchResult(0, 0, homeWin());
    EXPECT_EQ(series.getLastChangeTime().seconds, 777);
}

TEST(SeriesStatus, StandingsAndTrophyCodes)
{
    struct Case {
        const char* results; // h: home win, a: away win, d: draw, before the last match
        int matches;
        int home, away;
        // The codes are for the last match won at home, won away and drawn, with 0 for a level
        // series. In hha home leads 2-1: a home win makes 3-1, an away win 2-2, and a draw leaves
        // 2-1, hence 101.
        const char* codes;
    };
    const Case cases[] = {
        {"hha", 4, 2, 1, "101"}, {"ha", 3, 1, 1, "120"}, {"hh", 3, 2, 0, "111"},
        {"aa", 3, 0, 2, "222"},  {"haa", 4, 1, 2, "022"}, {"hd", 3, 1, 0, "101"},
    };
    // The chasing side stands at 120, short of 150, with 4 wickets and one ball of the 20 overs
    // left, so the match has no winner.
    const CMatchResult draw = resultOf({150, 4, 120}, {120, 6, 119});
    for (const Case& c : cases) {
        CCompetition series;
        series.setTemplate(competitionTemplate(CompSeries, 2, c.matches));
        enterClubs(&series, {10, 20});
        // r is the round, and the match in it is 0. Each string is one shorter than its series, so
        // the last match stays open for the trophy codes.
        int r = 0;
        for (const char* p = c.results; *p; ++p, ++r)
            series.setMatchResult(r, 0, *p == 'h' ? homeWin() : *p == 'a' ? awayWin() : draw);
        int home = -1, away = -1;
        series.countSeriesWins(&home, &away);
        EXPECT_EQ(home, c.home) << c.results;
        EXPECT_EQ(away, c.away) << c.results;
        int codes[3];
        series.determineTrophyHolders(c.matches - 1, codes);
        char text[4];
        snprintf(text, sizeof text, "%d%d%d", codes[0], codes[1], codes[2]);
        EXPECT_STREQ(text, c.codes) << c.results;
        series.determineTrophyHolders(c.matches - 2, codes);
        EXPECT_EQ(codes[0] + codes[1] + codes[2], 0) << "only the last match decides the trophy";
    }
}

TEST(SeriesStatus, WinnerByLastMatchOrLadder)
{
    // Away wins the first two, home the last: with finals set (as a new
    // template has) the last match's winner takes it, else the ladder's top.
    for (bool finals : {true, false}) {
        CCompetition series;
        series.setTemplate(competitionTemplate(CompSeries, 2, 3, finals));
        enterClubs(&series, {10, 20});
        series.setMatchResult(0, 0, awayWin());
        series.setMatchResult(1, 0, awayWin());
        // Away cannot be caught at 2-0, yet no winner is named until the last match is in.
        EXPECT_EQ(series.getWinnerId(), 255);
        series.setMatchResult(2, 0, homeWin());
        ASSERT_TRUE(series.isComplete());
        // Home has won once and away twice: 10 takes it as winner of the last match, 20 as top of
        // the ladder.
        EXPECT_EQ(series.getWinnerId(), finals ? 10 : 20) << finals;
    }
}

// Puts a ladder row into one string, so that one comparison covers it and a failure prints it
// whole. Two decimal places keep float error in the net run rate out of the comparison.
std::string rowText(const LadderEntry& e)
{
    char text[96];
    snprintf(text, sizeof text, "%d P%d W%d Pts%d NRR %.2f", e.clubId, e.played, e.won, e.points, double(e.getNetRunRate()));
    return text;
}

TEST(Ladder, HandComputedSeason)
{
    // Three clubs and the bye, one cycle: (10 v bye, 20 v 30),
    // (20 v bye, 30 v 10), (30 v bye, 10 v 20).
    CCompetitionTemplate rules = competitionTemplate(CompLeague, 3);
    rules.ladderPointsForWin = 4;
    rules.ladderPointsForDraw = 2;
    rules.ladderPointsForBye = 1;
    // Nobody earns this point here: 20 led and won, 30 led 150 to 120 in a drawn match whose
    // homeWon is set, and 10 led in neither of its matches.
    rules.ladderPointsForFirstInningsLeadInDrawOrLoss = 1;
    rules.netRunRateEnabled = true;
    rules.battingBonusPoints[0] = {150, 65535, 1};
    CCompetition league;
    league.setTemplate(rules);
    enterClubs(&league, {10, 20, 30});
    // The figures below are given home side first, so they rest on these clubs being at home.
    ASSERT_EQ(league.getRound(1).matches[1].homeId, 30);
    ASSERT_EQ(league.getRound(2).matches[1].homeId, 10);

    // 20 makes 160/5 in 20 overs; 30 is all out for 140 in 93 balls (20 overs).
    EXPECT_TRUE(league.setMatchResult(0, 1, resultOf({160, 5, 120}, {140, 10, 93})));
    // 30 makes 150/4; 10 reaches 120/6 in 119 balls (19 overs): no result.
    EXPECT_TRUE(league.setMatchResult(1, 1, resultOf({150, 4, 120}, {120, 6, 119})));
    // 10 all out for 100 in 90 balls; 20 wins with 101/2 in 60 balls.
    EXPECT_TRUE(league.setMatchResult(2, 1, resultOf({100, 10, 90}, {101, 2, 60})));
    ASSERT_TRUE(league.isComplete());

    Ladder ladder;
    // Net run rate is runs for per over faced less runs against per over bowled. A side all out is
    // charged its full 20 overs, and a part over is dropped, so 119 balls count as 19. For club 20
    // that is 261 / 30 - 240 / 40 = 8.7 - 6 = 2.70.
    league.computeLadder(&ladder);
    ASSERT_EQ(ladder.count, 3);
    // 20: two wins (8), a bonus for 160 (1), a bye (1); 261 in 30 overs, 240 in 40.
    EXPECT_EQ(rowText(ladder.entries[0]), "20 P2 W2 Pts10 NRR 2.70");
    // 30: a draw (2), a bonus for 150 (1), a bye (1); 290 in 40, 280 in 39.
    EXPECT_EQ(rowText(ladder.entries[1]), "30 P2 W0 Pts4 NRR 0.07");
    // 10: a draw (2), a bye (1); 220 in 39, 251 in 30.
    EXPECT_EQ(rowText(ladder.entries[2]), "10 P2 W0 Pts3 NRR -2.73");
    EXPECT_EQ(league.getWinnerId(), 20);
}

TEST(Ladder, ByePointsOncePerCycle)
{
    CCompetitionTemplate rules = competitionTemplate(CompLeague, 5, 2);
    rules.ladderPointsForBye = 2;
    CCompetition league;
    league.setTemplate(rules);
    enterClubs(&league, {1, 2, 3, 4, 5});
    for (int r = 0; r < league.getFixtureRoundCount(); ++r)
        playCurrentRound(&league, tvtest::resultOf({100, 4, 120}, {90, 6, 119})); // no result: 1 point each
    Ladder ladder;
    league.computeLadder(&ladder);
    ASSERT_EQ(ladder.count, 5);
    for (int i = 0; i < ladder.count; ++i) {
        // 10 rounds less 2 byes leave 8 matches, so the points are 8 * 1 + 2 * 2 = 12.
        EXPECT_EQ(ladder.entries[i].played, 8) << int(ladder.entries[i].clubId);
        EXPECT_EQ(ladder.entries[i].points, 8 * 1 + 2 * 2) << int(ladder.entries[i].clubId);
        EXPECT_EQ(ladder.entries[i].clubId, i + 1) << "level clubs in id order";
    }
}

// Four innings in order, each with the batting side (true: home).
CMatchResult twoInningsResult(const std::pair<bool, tvtest::InningsFigures> (&innings)[4])
{
    // The flag names the batting side of each innings, so the sides need not alternate: in the
    // last case below away bats second and third.
    CMatchResult result;
    for (int k = 0; k < 4; ++k)
        tvtest::fillInnings(&result.innings[k], innings[k].first, innings[k].second);
    return result;
}

TEST(Ladder, FirstInningsLeadAndBonusBands)
{
    CCompetitionTemplate rules = competitionTemplate(CompLeague, 2);
    // With nothing paid for a win or a draw, the totals hold lead and bonus points alone. The
    // amounts 1, 5, 10 and 100 differ so that a total shows what was paid: 106 is 1 + 5 + 100.
    rules.ladderPointsForWin = 0;
    rules.ladderPointsForDraw = 0;
    rules.ladderPointsForFirstInningsLeadInDrawOrLoss = 5;
    // A band is lowest, highest, points, with both ends inside. Runs from 200 to 299 fall between
    // these two bands and earn nothing.
    rules.battingBonusPoints[0] = {300, 65535, 1};
    rules.battingBonusPoints[1] = {100, 199, 10};
    rules.bowlingBonusPoints[0] = {8, 10, 100}; // pays the side that lost 8 to 10 wickets
    CCompetitionTemplate twoInnings = rules;
    twoInnings.matchType = CMatchType{};
    twoInnings.matchType.setInningsPerSide(2);
    struct Case {
        const char* what;
        bool twoInnings;
        CMatchResult result;
        int home, away;
    };
    const Case cases[] = {
        {"drawn, home ahead: homeWon is set, so no lead points", false,
         resultOf({350, 4, 120}, {120, 6, 119}), 1, 10},
        {"home wins; both lost 8 or more", false, resultOf({310, 10, 100}, {150, 9, 120}), 1 + 100, 10 + 100},
        {"away wins: 200 lies past the 199 band", false, resultOf({199, 3, 120}, {200, 2, 80}), 10, 0},
        {"away leads on first innings and loses", true,
         twoInningsResult({{true, {250, 10, 400}}, {false, {320, 10, 500}}, {true, {300, 10, 450}},
                           {false, {200, 10, 300}}}),
         0 + 100, 1 + 5 + 100},
        {"drawn, home leads on first innings, homeWon clear", true,
         twoInningsResult({{true, {350, 10, 500}}, {false, {120, 10, 300}}, {false, {380, 10, 600}},
                           {true, {100, 2, 200}}}),
         1 + 5 + 100, 10 + 100},
    };
    // In the two-innings cases the bonuses come from the first innings alone: home's 300 and
    // away's 380 were made in second innings and add nothing, and a side all out twice gets the
    // 100 once.
    for (const Case& c : cases) {
        CCompetition league;
        league.setTemplate(c.twoInnings ? twoInnings : rules);
        enterClubs(&league, {1, 2});
        league.setMatchResult(0, 0, c.result);
        Ladder ladder;
        league.computeLadder(&ladder);
        ASSERT_EQ(ladder.count, 2);
        // The order of the rows follows the points, which differ from case to case, so the rows
        // are found by club id.
        const LadderEntry& home = ladder.entries[0].clubId == 1 ? ladder.entries[0] : ladder.entries[1];
        const LadderEntry& away = ladder.entries[0].clubId == 2 ? ladder.entries[0] : ladder.entries[1];
        EXPECT_EQ(home.points, c.home) << c.what;
        EXPECT_EQ(away.points, c.away) << c.what;
    }
}

TEST(Ladder, NetRunRateOrdersLevelClubs)
{
    CCompetitionTemplate rules = competitionTemplate(CompLeague, 4);
    rules.netRunRateEnabled = true;
    CCompetition league;
    league.setTemplate(rules);
    enterClubs(&league, {1, 2, 3, 4});
    // Round 0: 1 v 4, 2 v 3. Both home sides win, 2 by more.
    league.setMatchResult(0, 0, resultOf({150, 5, 120}, {140, 10, 110}));
    // Club 2 gains (200 - 100) / 20 = 5 runs an over and club 1 gains (150 - 140) / 20 = 0.5,
    // since a side all out in 110 balls is charged 20 overs. Their opponents have the same rates
    // negated: -0.5 for 4 and -5 for 3.
    league.setMatchResult(0, 1, resultOf({200, 5, 120}, {100, 10, 110}));
    Ladder ladder;
    league.computeLadder(&ladder);
    EXPECT_EQ(ladder.entries[0].clubId, 2);
    EXPECT_EQ(ladder.entries[1].clubId, 1);
    EXPECT_EQ(ladder.entries[2].clubId, 4);
    EXPECT_EQ(ladder.entries[3].clubId, 3);
    // Without net run rate, level clubs fall to their ids.
    league.getTemplate().netRunRateEnabled = false;
    // The ladder is worked out anew from the template and the results, so the switch takes effect
    // without a new result. Clubs 1 and 2 have one win each and fall back to id order.
    league.computeLadder(&ladder);
    EXPECT_EQ(ladder.entries[0].clubId, 1);
    EXPECT_EQ(ladder.entries[1].clubId, 2);

    LadderEntry none = {};
    none.runsFor = 50;
    none.oversFaced = 10;
    none.runsAgainst = 80;
    // 50 / 10 - 0 = 5: the 80 runs against drop out because there are no overs to divide them by.
    EXPECT_EQ(none.getNetRunRate(), 5.0f) << "no overs bowled: that quotient is 0";
}

} // namespace

namespace {

TEST(CompetitionResults, Lua)
{
    CCompetition league;
    league.setTemplate(competitionTemplate(CompLeague, 3));
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CCompetitionRegistration);
    });
    luaPushObjectPointer(L, &g_CCompetitionClassInfo, &league);
    lua_setglobal(L, "league");
    // Kept in a named variable because its address is handed to Lua and must stay valid while the
    // script runs.
    const CMatchResult win = homeWin();
    luaPushObjectPointer(L, &g_CMatchResultClassInfo, const_cast<CMatchResult*>(&win));
    lua_setglobal(L, "win");
    // The script fills in this competition's own template field by field, as a series of 40
    // rounds. That is past the limit of 33, and the error comes with the second club, when the
    // fixture would be made.
    CCompetition fresh;
    luaPushObjectPointer(L, &g_CCompetitionClassInfo, &fresh);
    lua_setglobal(L, "freshCompetition");
    // Script rounds and matches count from 1, so round 1, match 2 is round 0, match 1 in C++.
    // Clubs 5, 6, 7 and the bye give (5 v bye), (6 v 7): the bye's away id reads as nil, and one
    // result ends the round. Adding a club to a full league raises an error here, where the C++
    // addClub returns false. The template t asks for 2 * 15 + 4 = 34 rounds, one over the limit.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local C = native.CCompetition
        assert(C.BYE_CLUB_ID == 254)
        assert(league.compType == native.CompetitionType.CompLeague and league.roundCount == 3)
        league:addClub(5)
        league:addClub(6)
        assert(not league:getIsFullOfClubs())
        league:addClub(7)
        assert(league:getIsFullOfClubs() and league:getClubIdByIndex(4) == 254)
        assert(league.currentRoundIndex == 1)
        local ok, err = pcall(function() league:addClub(8) end)
        assert(not ok and err:find("already made"), err)
        ok, err = pcall(function() league:getClubIdByIndex(5) end)
        assert(not ok and err:find("1 to 4"), err)
        local round = league:getRound(1)
        assert(round.matchCount == 2)
        local bye = round:getMatch(1)
        assert(bye.isBye and bye.homeId == 5 and bye.awayId == nil)
        assert(round:getMatch(3) == nil)
        ok, err = pcall(function() league:setMatchResult(1, 1, win) end)
        assert(not ok and err:find("bye"), err)
        local r, m, match = league:currentRoundGetNextUnfinishedMatchExceptForInvolvingClubId()
        assert(r == 1 and m == 2 and match.homeId == 6 and match.awayId == 7)
        assert(league:currentRoundGetNextUnfinishedMatchInvolvingClubId(5) == nil)
        local own, other = league:getDoesClubHaveUnplayedMatchInCurrentRound(6)
        assert(own and not other)
        assert(league:setMatchResult(1, 2, win) == true)
        assert(league.currentRoundIndex == 2)
        local _, result = league:getRound(1):getMatch(2)
        assert(result ~= nil, "a set result comes second")
        assert(league:getRoundName(3) == "Round 3")
        local trophy, a, b, c = league:determineEndOfMatchTrophyCutsceneInformation(3)
        assert(a == 0 and b == 0 and c == 0)
        -- Rounds a script asks about need not exist; the farthest answer as none.
        for _, far in ipairs({math.mininteger or -2^53, -2^31, 2^31, 2^53}) do
            assert(league:getRoundName(far) ~= nil)
            assert(league:getIsLoserKnockedOutOfCompetition(far) == false)
            assert(type(league:getDrawnMatchAllowed(far, 1)) == "boolean")
            local _, x, y, z = league:determineEndOfMatchTrophyCutsceneInformation(far)
            assert(x == 0 and y == 0 and z == 0)
        end
        local complete, home, away = league:seriesGetStatus()
        assert(complete == false)
        assert(league:getWinnerId() == nil)
        local t = native.CCompetitionTemplate()
        t.compType = native.CompetitionType.CompLeague
        t.numClubs = 16
        t.rounds = 2
        t.finalsTeams = 16
        ok, err = pcall(function() league:setTemplate(t) end)
        assert(not ok and err:find("at most 33"), err)
        -- The same through a fresh competition's own template.
        local fresh = freshCompetition
        fresh.template.numClubs = 2
        fresh.template.compType = native.CompetitionType.CompSeries
        fresh.template.rounds = 40
        fresh:addClub(1)
        ok, err = pcall(function() fresh:addClub(2) end)
        assert(not ok and err:find("at most 33"), err)
    )lua"),
              "");
}

} // namespace
