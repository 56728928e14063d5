// The competition's statistics rows: every player of its clubs listed, the
// figures of each match with a result, catches and stumpings, bowling
// figures of up to two innings, and lineup players on no club passed over.
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/competitions/CCompetition.h"
#include "game/metagame/statistics/CBattingStatisticFilters.h"
#include "game/metagame/statistics/CBattingStatisticRow.h"
#include "game/metagame/statistics/CBowlingStatisticFilters.h"
#include "game/metagame/statistics/CBowlingStatisticRow.h"
#include "game/rules/scorecard/CDismissal.h"
#include "tests/support/metagame/competition_results.h"
#include "tests/support/metagame/player_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Two clubs (ids 1 and 2), players 100-111 and 200-211 (12 each), a
// two-club series of one match.
struct StatisticsFixture {
    std::unique_ptr<CClubManager> clubs = std::make_unique<CClubManager>();
    std::unique_ptr<CPlayerManager> players = tvtest::madePlayerManager();
    // Held by value and built before the constructor body runs. The tests pass it the same two
    // managers on each collection, so they must stay alive as long as the fixture does.
    CCompetition competition;

    // One innings a side gives a match of two innings. The bowling test passes 2 so that it can
    // fill innings 0 to 3.
    StatisticsFixture(int32_t inningsPerSide = 1)
    {
        for (int32_t c = 1; c <= 2; ++c) {
            CClub* club = clubs->addClub(c);
            // Club 1 gets "B" and club 2 gets "C". The batting test expects "B" as the club name
            // on player 100's row.
            club->hudName[0] = char('A' + c);
            for (int32_t p = 0; p < 12; ++p) {
                // An id is the club times 100 plus the slot, so 203 is slot 3 of club 2. The
                // expectations below rely on this to get from a lineup slot to a player.
                club->addPlayer(c * 100 + p);
                tvtest::addPlayerAt(*players, c * 100 + p);
            }
        }
        CCompetitionTemplate rules = tvtest::competitionTemplate(CompSeries, 2);
        rules.matchType.inningsPerSide = uint8_t(inningsPerSide);
        competition.setTemplate(rules);
        competition.addClub(1);
        competition.addClub(2);
    }
    // Lineups of each club's players in order.
    static CMatchResult lineups()
    {
        CMatchResult result;
        // The lineup stops at eleven, so players 111 and 211 belong to a club but take no part in
        // the match.
        for (int32_t p = 0; p < CInningsResult::kLineup; ++p) {
            result.homeIds[p] = 100 + p;
            result.awayIds[p] = 200 + p;
        }
        return result;
    }
    // Keys the rows by player so that the checks do not depend on row order. Indexing an id
    // without a row creates a default one, so a figure of zero does not prove that the row exists;
    // the batting test checks the row count on the vector for that.
    template <class Row>
    static std::map<int32_t, Row> byId(const std::vector<Row>& rows)
    {
        std::map<int32_t, Row> out;
        for (const Row& row : rows)
            out[row.playerId] = row;
        return out;
    }
};

TEST(CompetitionTables, BattingRowsFromResults)
{
    StatisticsFixture f;
    CBattingStatisticFilters all;
    // Zero lets in players without a match; the default filters used at the end of the test drop
    // them.
    all.minMatches = 0;
    std::vector<CBattingStatisticRow> rows;
    f.competition.collectBattingRows(*f.clubs, *f.players, all, &rows);
    EXPECT_EQ(rows.size(), 24u) << "every player, played or not";

    CMatchResult result = StatisticsFixture::lineups();
    result.innings[0].isSet = true;
    result.innings[0].homeBatting = true;
    CInningsBatsmanPerformance& notOut = result.innings[0].batsmen[0];
    notOut.runs = 75;
    notOut.balls = 60;
    notOut.dismissalMethod = kDismissalNotDismissed;
    CInningsBatsmanPerformance& caught = result.innings[0].batsmen[1];
    caught.runs = 12;
    caught.balls = 20;
    caught.dismissalMethod = kDismissalCaught;
    // The fielder is a slot in the fielding side's lineup, not a player id: slot 4 of the away
    // side is player 204, who gets the catch.
    caught.dismissalFielder = 4;
    CInningsBatsmanPerformance& stumped = result.innings[0].batsmen[2];
    stumped.dismissalMethod = kDismissalStumped;
    // Slot 0 is a real fielder, player 200, and must not be taken for "nobody".
    stumped.dismissalFielder = 0;
    // A player on no club of the competition has no row and is passed over.
    result.awayIds[5] = 4999;
    result.innings[1].isSet = true;
    result.innings[1].homeBatting = false;
    // The away side bats here and its slot 5 now holds 4999, so this innings has no row to go to.
    result.innings[1].batsmen[5].dismissalMethod = kDismissalCaught;
    // 200 is far beyond the eleven lineup slots, so the catch has no fielder to be credited to.
    result.innings[1].batsmen[5].dismissalFielder = 200;
    ASSERT_TRUE(f.competition.setMatchResult(0, 0, result));

    // The vector still holds the 24 rows of the first call. A count of 24 again shows that
    // collecting replaces them and does not append.
    f.competition.collectBattingRows(*f.clubs, *f.players, all, &rows);
    auto rowOf = StatisticsFixture::byId(rows);
    EXPECT_EQ(rows.size(), 24u);
    EXPECT_EQ(rowOf[100].matches, 1);
    EXPECT_EQ(rowOf[100].innings, 1);
    EXPECT_EQ(rowOf[100].runs, 75);
    EXPECT_EQ(rowOf[100].notOuts, 1);
    EXPECT_EQ(rowOf[100].highScore, -75) << "held negative: not out";
    EXPECT_EQ(rowOf[100].fifties, 1);
    EXPECT_EQ(rowOf[103].matches, 1) << "did not bat: only the match";
    EXPECT_EQ(rowOf[103].innings, 0);
    EXPECT_EQ(rowOf[111].matches, 0) << "the twelfth player is not among the eleven";
    EXPECT_EQ(rowOf[204].catches, 1);
    EXPECT_EQ(rowOf[200].stumpings, 1);
    EXPECT_EQ(rowOf[101].innings, 1);
    EXPECT_EQ(rowOf[101].notOuts, 0);
    EXPECT_EQ(rowOf[100].player, f.players->getPlayer(100));
    EXPECT_STREQ(rowOf[100].clubName.c_str(), "B");

    // The filters keep only who played a match.
    CBattingStatisticFilters played;
    f.competition.collectBattingRows(*f.clubs, *f.players, played, &rows);
    // Of the 24 players, 111 and 211 are outside the elevens and 205 lost his place to 4999, which
    // leaves 21.
    EXPECT_EQ(rows.size(), 21u) << "eleven a side, less the stranger in the away lineup";
}

TEST(CompetitionTables, BowlingRowsKeepTwoInningsAMatch)
{
    StatisticsFixture f(2);
    CMatchResult result = StatisticsFixture::lineups();
    for (int32_t i = 0; i < 4; ++i) {
        result.innings[i].isSet = true;
        result.innings[i].homeBatting = i % 2 == 0;
        // The away club's slot 3 bowls at the home club, the home club's slot 3 at the away club.
        result.innings[i].bowlers[3] = {36, 20, uint8_t(i % 2 == 0 ? 5 : 1), 0, 0, 0};
    }
    ASSERT_TRUE(f.competition.setMatchResult(0, 0, result));
    CBowlingStatisticFilters all;
    // Zero keeps players who never bowled, such as 104, whose row is checked below.
    all.minBalls = 0;
    std::vector<CBowlingStatisticRow> rows;
    f.competition.collectBowlingRows(*f.clubs, *f.players, all, &rows);
    auto rowOf = StatisticsFixture::byId(rows);
    // Two innings of 5 wickets and 36 balls add up to 10 and 72, and the ten wickets fall in a
    // single match, so it counts as a ten-wicket match too.
    EXPECT_EQ(rowOf[203].wickets, 10);
    EXPECT_EQ(rowOf[203].fiveWicketInnings, 2);
    EXPECT_EQ(rowOf[203].tenWicketMatches, 1);
    EXPECT_EQ(rowOf[203].balls, 72);
    EXPECT_EQ(rowOf[103].wickets, 2);
    EXPECT_EQ(rowOf[104].matches, 1) << "no bowling: a match with nothing";
    EXPECT_EQ(rowOf[104].balls, 0);
}

} // namespace
