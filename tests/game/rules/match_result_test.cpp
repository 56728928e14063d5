// Match results: innings figures, the summary of real scorecards, the
// countback, the result sentences and the keyed save.
#include "engine/core/math/random/paRandom.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paFixedString.h"
#include "tests/game/rules/match_result_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace rulestest;

namespace {

// Builds match results from scorecards and checks the figures, verdicts, sentences and saved bytes
// that come out of them. A scorecard row goes through fillResultSummary for the verdict and
// through this helper for the sentence, which getResultString gives from the result and the rules
// without being handed a summary. The countback tests fill a summary first and then let
// useMatchStatisticsToDetermineWinnerOfDrawnMatch change it. The string table is global, so tests
// that need texts load them and release them afterwards. The save tests also open the buffer
// through paKeyedBlob, to check or alter single bytes.
std::string sentence(const CMatchResult& result, const CMatchResultRules& rules, const char* home, const char* away,
                     bool plain = false, bool complete = true)
{
    // Room for 260 characters and the terminating zero.
    char storage[261];
    paFixedString text;
    text.init(storage, 260);
    result.getResultString(rules, home, away, plain, complete, &text);
    return text.c_str();
}

// One row of the table below, filled by position, so a member added or moved here shifts the
// values of the rows. The name also becomes the test's name, so it has to be unique and made of
// letters, digits or underscores.
struct ResultScorecard {
    const char* name;
    CMatchResultRules rules;
    CMatchResult result;
    const char* home;
    const char* away;
    // Expected summary.
    bool draw, tie, homeWon;
    // The margin is the difference in runs even when the win is by wickets: 277 against 274 gives
    // 3, while the sentence takes the 6 from wicketsInHand. The wickets are those of the side
    // homeWon points to, in its last innings; a second innings not batted counts as 10, as in
    // InningsVictory.
    int margin, wicketsInHand;
    // With scores level homeWon is false, so the home side stands as the loser here: a tied Test
    // in which it batted last expects loserBattedLast to be true.
    bool inningsInHand, loserBattedLast;
    // Expected sentences, plain and with the countback.
    const char* plainSentence;
    // Differs from the plain sentence only for a draw or a tie, where the countback names a
    // winner.
    const char* countbackSentence;
};

// Takes and returns the result by value, so a row can wrap makeResult in place. Side 1 is the home
// side and 2 the away side; 0 means that nobody forfeited.
CMatchResult withForfeit(CMatchResult r, uint8_t side)
{
    r.sideForfeited = side;
    return r;
}

CMatchResult withSuperOver(CMatchResult r)
{
    // Only the flag is set. The super over itself has to be given as the innings at positions 2
    // and 3.
    r.superOverActivated = true;
    return r;
}

CMatchResult withFollowOn(CMatchResult r)
{
    // The flag does not reorder anything: who bats at which position comes from the lines, as with
    // the home side at positions 1 and 2 in WinAfterFollowingOn.
    r.followOnEnforced = true;
    return r;
}

// The first batter of the innings at the position (bowled in makeInnings)
// was caught and bowled instead.
CMatchResult withCaughtAndBowled(CMatchResult r, int position)
{
    // Position counts from 0. The innings needs at least one wicket in its line; then batter 0 is
    // already out and the number of wickets stays the same.
    r.innings[position].batsmen[0].dismissalMethod = kDismissalCaughtAndBowled;
    return r;
}

// After the names a row gives draw, tie, homeWon, margin, wickets in hand, innings in hand and
// loser batted last. A tie sets draw as well as tie. The runs are compared even when nobody won:
// in TimedOneInningsTimeRanOut 200 against 150 for 5 is a draw, yet homeWon is true and the margin
// 50, so draw has to be read before homeWon.
const ResultScorecard kScorecards[] = {
    // World Cup final, Mumbai 2011: Sri Lanka 274/6 (50 overs), India 277/4 (48.2 overs).
    {"ChaseWonBySixWickets", limitedOvers(),
     makeResult({{0, {kHome, 274, 6, 300}}, {1, {kAway, 277, 4, 290}}}), "Sri Lanka", "India",
     false, false, false, 3, 6, false, false, "India [6 wickets]", "India [6 wickets]"},
    // Brisbane 1960: West Indies 453 & 284, Australia 505 & 232 all out.
    {"TiedTestFourthInningsAllOut", testMatch(),
     makeResult({{0, {kAway, 453, 10, 600}}, {1, {kHome, 505, 10, 700}}, {2, {kAway, 284, 10, 500}},
                 {3, {kHome, 232, 10, 550}}}),
     "Australia", "West Indies", true, true, false, 0, 0, false, true, "[tied]",
     "[tied, Australia on countback]"},
    // Madras 1986: Australia 574/7d & 170/5d, India 397 & 347 all out.
    {"TiedTestAfterTwoDeclarations", testMatch(),
     makeResult({{0, {kAway, 574, 7, 1000, true}}, {1, {kHome, 397, 10, 700}},
                 {2, {kAway, 170, 5, 300, true}}, {3, {kHome, 347, 10, 520}}}),
     "India", "Australia", true, true, false, 0, 5, false, true, "[tied]",
     "[tied, Australia on countback]"},
    // Bulawayo 1996: Zimbabwe 376 & 234, England 406 & 204/6 - level, a draw.
    {"DrawnTestScoresLevelWicketsLeft", testMatch(),
     makeResult({{0, {kHome, 376, 10, 800}}, {1, {kAway, 406, 10, 850}}, {2, {kHome, 234, 10, 500}},
                 {3, {kAway, 204, 6, 222}}}),
     "Zimbabwe", "England", true, false, false, 0, 4, false, false, "[drawn]",
     "[drawn, England on countback]"},
    // Mumbai 2011: West Indies 590 & 134, India 482 & 242/9 - level, a draw.
    {"DrawnTestLevelWithOneWicketLeft", testMatch(),
     makeResult({{0, {kAway, 590, 10, 950}}, {1, {kHome, 482, 10, 800}}, {2, {kAway, 134, 10, 210}},
                 {3, {kHome, 242, 9, 384}}}),
     "India", "West Indies", true, false, false, 0, 0, false, true, "[drawn]",
     "[drawn, West Indies on countback]"},
    // Headingley 1981: Australia 401/9d & 111, England 174 & 356 following on.
    {"WinAfterFollowingOn", testMatch(),
     withFollowOn(makeResult({{0, {kAway, 401, 9, 930, true}}, {1, {kHome, 174, 10, 300}},
                              {2, {kHome, 356, 10, 520}}, {3, {kAway, 111, 10, 218}}})),
     "England", "Australia", false, false, true, 18, 0, false, true, "England [18 runs]", "England [18 runs]"},
    // Kolkata 2001: Australia 445 & 212, India 171 & 657/7d following on.
    {"WinAfterFollowingOnWithADeclaration", testMatch(),
     withFollowOn(makeResult({{0, {kAway, 445, 10, 790}}, {1, {kHome, 171, 10, 350}},
                              {2, {kHome, 657, 7, 1070, true}}, {3, {kAway, 212, 10, 410}}})),
     "India", "Australia", false, false, true, 171, 3, false, true, "India [171 runs]", "India [171 runs]"},
    // Melbourne 2010: Australia 98 & 258, England 513.
    {"InningsVictory", testMatch(),
     withFollowOn(makeResult({{0, {kHome, 98, 10, 257}}, {1, {kAway, 513, 10, 954}}, {2, {kHome, 258, 10, 520}}})),
     "Australia", "England", false, false, false, 157, 10, true, true, "England [innings and 157 runs]",
     "England [innings and 157 runs]"},
    // The Oval 2006: England 173 & 298/4, Pakistan 504; Pakistan forfeited.
    {"ForfeitByTheAwaySide", testMatch(),
     withForfeit(makeResult({{0, {kHome, 173, 10, 320}}, {1, {kAway, 504, 10, 840}}, {2, {kHome, 298, 4, 430}}}), 2),
     "England", "Pakistan", false, false, true, 0, 0, false, false, "England [forfeit]", "England [forfeit]"},
    {"ForfeitByTheHomeSideWhateverTheInnings", limitedOvers(),
     withForfeit(makeResult({{0, {kHome, 300, 2, 300}}, {1, {kAway, 50, 9, 100}}}), 1), "Home", "Away", false,
     false, false, 0, 0, false, false, "Away [forfeit]", "Away [forfeit]"},
    // Centurion 2000: South Africa 248/8d, two innings forfeited, England 251/8.
    {"ForfeitedInningsLeftUnset", testMatch(),
     makeResult({{0, {kHome, 248, 8, 460, true}}, {3, {kAway, 251, 8, 454}}}), "South Africa", "England", false,
     false, false, 3, 2, false, false, "England [2 wickets]", "England [2 wickets]"},
    {"ForfeitedInningsRecordedAsDeclaredWithoutABall", testMatch(),
     makeResult({{0, {kHome, 248, 8, 460, true}},
                 {1, {kAway, 0, 0, 0, false, 0, 0, 0, true}},
                 {2, {kHome, 0, 0, 0, false, 0, 0, 0, true}},
                 {3, {kAway, 251, 8, 454}}}),
     "South Africa", "England", false, false, false, 3, 2, false, false, "England [2 wickets]",
     "England [2 wickets]"},
    // Level after three innings: the side batting first still has to bat.
    {"LevelAfterThreeInningsIsADraw", testMatch(),
     makeResult({{0, {kHome, 400, 10, 700}}, {1, {kAway, 200, 10, 400}}, {2, {kAway, 200, 10, 390}}}), "Home",
     "Away", true, false, false, 0, 0, false, false, "[drawn]", "[drawn, Home on countback]"},
    // A timed match of one innings each: the chase passes the total.
    {"TimedOneInningsChaseWon", timedOneInnings(),
     makeResult({{0, {kHome, 200, 10, 400}}, {1, {kAway, 201, 3, 350}}}), "Home", "Away", false, false, false, 1,
     7, false, false, "Away [7 wickets]", "Away [7 wickets]"},
    {"TimedOneInningsChasersBowledOut", timedOneInnings(),
     makeResult({{0, {kHome, 200, 10, 400}}, {1, {kAway, 150, 10, 350}}}), "Home", "Away", false, false, true, 50,
     0, false, true, "Home [50 runs]", "Home [50 runs]"},
    {"TimedOneInningsTimeRanOut", timedOneInnings(),
     makeResult({{0, {kHome, 200, 10, 400}}, {1, {kAway, 150, 5, 350}}}), "Home", "Away", true, false, true, 50,
     0, false, true, "[drawn]", "[drawn, Home on countback]"},
    // The last batter cannot come back: nine out and one retired is all out.
    {"TimedOneInningsNoBatterLeft", timedOneInnings(),
     makeResult({{0, {kHome, 200, 10, 400}}, {1, {kAway, 150, 9, 350, false, 1}}}), "Home", "Away", false, false,
     true, 50, 0, false, true, "Home [50 runs]", "Home [50 runs]"},
    // World Cup final 2019: New Zealand 241/8, England 241 all out.
    {"LimitedOversTie", limitedOvers(),
     makeResult({{0, {kHome, 241, 8, 300}}, {1, {kAway, 241, 10, 300}}}), "New Zealand", "England", true, true,
     false, 0, 0, false, false, "[tied]", "[tied, New Zealand on countback]"},
    {"LimitedOversLevelWithOversLeftIsADraw", limitedOvers(),
     makeResult({{0, {kHome, 250, 8, 300}}, {1, {kAway, 250, 3, 200}}}), "Home", "Away", true, false, false, 0, 7,
     false, false, "[drawn]", "[drawn, Away on countback]"},
    {"LimitedOversLevelOnARevisedTarget", limitedOvers(),
     makeResult({{0, {kHome, 250, 8, 300, false, 0, 0, 20}}, {1, {kAway, 250, 3, 200}}}), "Home", "Away", true,
     true, false, 0, 7, false, false, "[tied]", "[tied, Away on countback]"},
    // A chase stopped with overs left, no revised target and wickets in hand
    // has no result: nobody won by 250 runs.
    {"LimitedOversAbandonedChaseHasNoResult", limitedOvers(),
     makeResult({{0, {kHome, 250, 8, 300}}, {1, {kAway, 0, 0, 1}}}), "Home", "Away", true, false, true, 250, 2,
     false, true, "[drawn]", "[drawn, Home on countback]"},
    {"LimitedOversChaseBehindWithOversLeftHasNoResult", limitedOvers(),
     makeResult({{0, {kHome, 250, 8, 300}}, {1, {kAway, 180, 6, 240}}}), "Home", "Away", true, false, true, 70, 2,
     false, true, "[drawn]", "[drawn, Home on countback]"},
    // Stopped behind once its target was revised: the chase is over.
    {"LimitedOversChaseBehindOnARevisedTarget", limitedOvers(),
     makeResult({{0, {kHome, 200, 8, 300, false, 0, 0, 50}}, {1, {kAway, 180, 6, 240}}}), "Home", "Away", false,
     false, true, 20, 2, false, true, "Home [20 runs]", "Home [20 runs]"},
    {"LimitedOversChaseAllOutWithOversLeft", limitedOvers(),
     makeResult({{0, {kHome, 250, 8, 300}}, {1, {kAway, 180, 10, 240}}}), "Home", "Away", false, false, true, 70, 2,
     false, true, "Home [70 runs]", "Home [70 runs]"},
    {"OneRunWin", limitedOvers(), makeResult({{0, {kHome, 250, 8, 300}}, {1, {kAway, 249, 7, 300}}}), "Home",
     "Away", false, false, true, 1, 2, false, true, "Home [1 run]", "Home [1 run]"},
    {"OneWicketWin", limitedOvers(), makeResult({{0, {kHome, 250, 8, 300}}, {1, {kAway, 251, 9, 299}}}), "Home",
     "Away", false, false, false, 1, 1, false, false, "Away [1 wicket]", "Away [1 wicket]"},
    // A caught and bowled is a wicket like any other: the all out, the tie
    // and the wickets in hand count it.
    {"CaughtAndBowledCompletesTheAllOut", timedOneInnings(),
     withCaughtAndBowled(makeResult({{0, {kHome, 200, 10, 400}}, {1, {kAway, 150, 10, 350}}}), 1), "Home", "Away",
     false, false, true, 50, 0, false, true, "Home [50 runs]", "Home [50 runs]"},
    {"CaughtAndBowledInATiedChase", limitedOvers(),
     withCaughtAndBowled(makeResult({{0, {kHome, 241, 8, 300}}, {1, {kAway, 241, 10, 290}}}), 1), "Home", "Away",
     true, true, false, 0, 0, false, false, "[tied]", "[tied, Home on countback]"},
    {"CaughtAndBowledCostsAWicketInHand", limitedOvers(),
     withCaughtAndBowled(makeResult({{0, {kHome, 274, 6, 300}}, {1, {kAway, 277, 4, 290}}}), 1), "Home", "Away",
     false, false, false, 3, 6, false, false, "Away [6 wickets]", "Away [6 wickets]"},
    {"SuperOver", limitedOvers(),
     withSuperOver(makeResult({{0, {kHome, 241, 8, 300}}, {1, {kAway, 241, 10, 300}}, {2, {kHome, 15, 1, 6}},
                               {3, {kAway, 16, 0, 5}}})),
     "Home", "Away", false, false, false, 1, 10, false, false, "Away [super over]", "Away [super over]"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ResultScorecard. Without it a failing row would be printed as raw bytes.
void PrintTo(const ResultScorecard& c, std::ostream* os)
{
    *os << c.name;
}

class MatchResultScorecard : public ::testing::TestWithParam<ResultScorecard> {
protected:
    // Loaded afresh for each row and released after it, so the rows depend neither on each other
    // nor on texts left by another test.
    void SetUp() override { loadResultTexts(); }
    void TearDown() override { releaseStringTable(); }
};

} // namespace

TEST_P(MatchResultScorecard, GivesTheVerdictAndTheSentence)
{
    const ResultScorecard& c = GetParam();
    CMatchResultSummary s;
    c.result.fillResultSummary(c.rules, &s);
    // The row has no column for a forfeit; the expected value comes from the side set by
    // withForfeit.
    EXPECT_EQ(s.forfeit, c.result.sideForfeited != 0);
    EXPECT_EQ(s.draw, c.draw);
    EXPECT_EQ(s.tie, c.tie);
    EXPECT_EQ(s.homeWon, c.homeWon);
    EXPECT_EQ(s.winningMargin, c.margin);
    EXPECT_EQ(s.wicketsInHand, c.wicketsInHand);
    EXPECT_EQ(s.inningsInHand, c.inningsInHand);
    EXPECT_EQ(s.loserBattedLast, c.loserBattedLast);
    // The fifth argument is plain: true leaves the countback out, false adds its winner to a draw
    // or a tie.
    EXPECT_EQ(sentence(c.result, c.rules, c.home, c.away, true), c.plainSentence);
    EXPECT_EQ(sentence(c.result, c.rules, c.home, c.away, false), c.countbackSentence);
    // An incomplete match gives the same sentence for every row, even where a side forfeited or
    // the runs already decide.
    EXPECT_EQ(sentence(c.result, c.rules, c.home, c.away, false, false), "[in progress]");
}

// Names the tests after the rows instead of numbering them, so a failure points to its scorecard.
INSTANTIATE_TEST_SUITE_P(Scorecards, MatchResultScorecard, ::testing::ValuesIn(kScorecards),
                         [](const ::testing::TestParamInfo<ResultScorecard>& info) { return std::string(info.param.name); });

TEST(MatchResultInnings, RunsExtrasWicketsAndOvers)
{
    // A line of zeros leaves the counts at zero, so the figures below come only from the fields
    // set here.
    CInningsResult r = makeInnings({kHome, 0, 0, 0});
    r.batsmen[0].runs = 100;
    r.batsmen[1].runs = 50;
    r.byes = 2;
    r.legByes = 3;
    r.wides = 4;
    r.noBalls = 1;
    r.runsRemovedByDuckworthLewis = 20;
    // 2 + 3 + 4 + 1 = 10 extras, which with 150 off the bat and 20 removed leave 140 runs.
    EXPECT_EQ(r.getExtras(), 10);
    EXPECT_EQ(r.getRuns(), 140);
    // 200 is more than the 160 scored, so the removal is ignored as a whole; the total is not
    // clamped to zero.
    r.runsRemovedByDuckworthLewis = 200;
    EXPECT_EQ(r.getRuns(), 160) << "a removal above the total leaves it";
    // The added runs count before the removal is compared with the total: 205 is now enough to
    // take 200 away.
    r.runsAddedByDuckworthLewis = 45;
    EXPECT_EQ(r.getRuns(), 5) << "150 + 10 + 45 - 200";

    // Batters 0 to 2 are bowled, 3 is retired and 4 and 5 are not out. Batter 7 is still free, so
    // making him retired out adds a fourth wicket without replacing one of these.
    CInningsResult w = makeInnings({kHome, 100, 3, 100, false, 1});
    w.batsmen[7].dismissalMethod = kDismissalRetiredOut;
    EXPECT_EQ(w.getWickets(), 4) << "retired not out is no wicket; retired out is";
    EXPECT_EQ(w.getRetired(), 1);
    // Overwrites the 100 balls that makeInnings gave bowler 0, so the total of 100 can only come
    // from adding up the bowlers.
    w.bowlers[0].balls = 60;
    w.bowlers[3].balls = 40;
    EXPECT_EQ(w.getBalls(), 100);
}

TEST(MatchResult, HasPlayerIdAndInningsForSide)
{
    // Position 2 stays unset: the home side has one innings and the away side two.
    CMatchResult r = makeResult({{0, {kAway, 1, 0, 1}}, {1, {kHome, 2, 0, 1}}, {3, {kAway, 3, 0, 1}}});
    // The last of the twelve home slots and the first away slot, to cover both ends of the search.
    // The negative id shows that the sign of an id has no special meaning to it.
    r.homeIds[11] = 77;
    r.awayIds[0] = -5;
    EXPECT_TRUE(r.hasPlayerId(77));
    EXPECT_TRUE(r.hasPlayerId(-5));
    EXPECT_FALSE(r.hasPlayerId(78));
    // The first argument is the side, 1 for home and 2 for away, and the second asks for its first
    // innings or its second. The number is not an innings position: side 2's first innings is at
    // position 0 because the away side opened.
    EXPECT_EQ(r.getInningsResultForSide(1, true), &r.innings[1]);
    // The home side batted once, so there is no second innings to point to and callers have to
    // expect null.
    EXPECT_EQ(r.getInningsResultForSide(1, false), nullptr);
    EXPECT_EQ(r.getInningsResultForSide(2, true), &r.innings[0]);
    EXPECT_EQ(r.getInningsResultForSide(2, false), &r.innings[3]);
}

TEST(MatchResult, ADamagedRecordWithEveryInningsByOneSideKeepsTwo)
{
    // Four home innings are more than the two a side can have in the summary. The extra ones are
    // dropped, so the total is 100 + 100 = 200 and not 400.
    CMatchResult r = makeResult({{0, {kHome, 100, 10, 1}}, {1, {kHome, 100, 10, 1}}, {2, {kHome, 100, 10, 1}},
                                 {3, {kHome, 100, 10, 1}}});
    CMatchResultSummary s;
    r.fillResultSummary(testMatch(), &s);
    EXPECT_EQ(s.home.count, 2);
    EXPECT_EQ(s.home.totalRuns(), 200);
    EXPECT_EQ(s.away.count, 0);
}

// ---- Countback ----------------------------------------------------------------

namespace {

// A level match and the side the countback has to pick. There is no value for an undecided match,
// because the countback always leaves a winner in these cases.
struct Countback {
    const char* name;
    CMatchResult result;
    bool homeWins;
};

// Each later group is level on the rules before it, so only the rule it names can decide. In the
// first row both sides total 400 and the away side lost 11 wickets to 20, yet 300 against 250 in
// the first innings wins it for the home side.
const Countback kCountbacks[] = {
    // First-innings runs decide before anything else.
    {"FirstInningsRuns",
     makeResult({{0, {kHome, 300, 10, 500}}, {1, {kAway, 250, 2, 400}}, {2, {kHome, 100, 10, 200}},
                 {3, {kAway, 150, 9, 200}}}),
     true},
    // Then fewer wickets lost.
    {"FewerWicketsLost", makeResult({{0, {kHome, 241, 8, 300}}, {1, {kAway, 241, 10, 300}}}), true},
    {"FewerWicketsLostAway", makeResult({{0, {kHome, 241, 9, 300}}, {1, {kAway, 241, 6, 300}}}), false},
    // Then the faster scoring: the same runs from fewer balls.
    {"FasterRunRateAway", makeResult({{0, {kHome, 241, 8, 300}}, {1, {kAway, 241, 8, 270}}}), false},
    {"FasterRunRateHome", makeResult({{0, {kHome, 241, 8, 250}}, {1, {kAway, 241, 8, 270}}}), true},
};

void PrintTo(const Countback& c, std::ostream* os)
{
    *os << c.name;
}

// Needs no string table, as the test reads only the summary and no sentence.
class MatchResultCountback : public ::testing::TestWithParam<Countback> {};

} // namespace

TEST_P(MatchResultCountback, NamesTheWinner)
{
    const Countback& c = GetParam();
    CMatchResultSummary s;
    c.result.fillResultSummary(limitedOvers(), &s);
    // Has to follow fillResultSummary, since it changes the summary in place: draw and tie are
    // cleared and homeWon is set to the winner.
    c.result.useMatchStatisticsToDetermineWinnerOfDrawnMatch(&s);
    EXPECT_FALSE(s.draw);
    EXPECT_FALSE(s.tie);
    EXPECT_EQ(s.homeWon, c.homeWins);
}

INSTANTIATE_TEST_SUITE_P(Rules, MatchResultCountback, ::testing::ValuesIn(kCountbacks),
                         [](const ::testing::TestParamInfo<Countback>& info) { return std::string(info.param.name); });

TEST(MatchResultCountbackCoin, IsSeededFromTheMatch)
{
    // Identical figures: the coin decides, the same way every time.
    int homeWins = 0;
    // Forty matches that differ only in their runs, each level on runs, wickets and balls, so none
    // of the countback rules can separate the sides.
    for (int runs = 200; runs < 240; ++runs) {
        const CMatchResult r = makeResult({{0, {kHome, runs, 7, 300}}, {1, {kAway, runs, 7, 300}}});
        CMatchResultSummary s;
        r.fillResultSummary(limitedOvers(), &s);
        r.useMatchStatisticsToDetermineWinnerOfDrawnMatch(&s);
        // The seed is the product of both wicket counts and both totals, 7 * 7 * 200 * 200 =
        // 1960000 for the first match. The home side wins from 0.5 upwards. A change to the seed
        // or to the generator would change the winners of matches already played.
        Random coin{int32_t(uint32_t(7 * 7 * runs * runs))};
        EXPECT_EQ(s.homeWon, coin.nextFloat01() >= 0.5) << runs;
        // A second run on a fresh summary gives the same winner, so the coin does not draw from a
        // generator shared between calls.
        CMatchResultSummary again;
        r.fillResultSummary(limitedOvers(), &again);
        r.useMatchStatisticsToDetermineWinnerOfDrawnMatch(&again);
        EXPECT_EQ(again.homeWon, s.homeWon);
        homeWins += s.homeWon ? 1 : 0;
    }
    // Both sides have to win at least once, which a coin stuck on one side would fail.
    EXPECT_GT(homeWins, 0);
    EXPECT_LT(homeWins, 40);
}

// ---- Sentences ----------------------------------------------------------------

TEST(MatchResultSentence, TextsAreNeverUsedAsFormats)
{
    // More directives than the call has values for. In the first text only the first %d takes a
    // value and %% becomes a single percent sign; in the second only the first %s does. The rest
    // has to come out as written, where a printf would read arguments that were not passed.
    const std::vector<uint8_t> image = stringTableImage({
        {"MatchWonByWickets", "won %s by %d%% %n %d"},
        {"MatchDrawn_WinnerOnCountback", "%d %s %s"},
    });
    releaseStringTable();
    ASSERT_TRUE(addStringTableImage(image.data(), image.size()));
    // Four wickets down leaves 10 - 4 = 6, the number that replaces the first %d.
    const CMatchResult won = makeResult({{0, {kHome, 100, 10, 300}}, {1, {kAway, 101, 4, 200}}});
    EXPECT_EQ(sentence(won, limitedOvers(), "H", "A"), "A won %s by 6% %n %d");
    // In a timed match 101 for 4 chasing 300 is a draw, and the countback gives it to the home
    // side on first-innings runs, so H replaces the %s.
    const CMatchResult drawn = makeResult({{0, {kHome, 300, 10, 300}}, {1, {kAway, 101, 4, 200}}});
    EXPECT_EQ(sentence(drawn, timedOneInnings(), "H", "A"), "%d H %s");
    releaseStringTable();
}

TEST(MatchResultSentence, IsCutAt260Characters)
{
    loadResultTexts();
    // The winner's name opens the sentence and is longer than the limit by itself, so the cut
    // falls inside the name.
    const std::string longName(300, 'n');
    const CMatchResult won = makeResult({{0, {kHome, 100, 10, 300}}, {1, {kAway, 101, 4, 200}}});
    EXPECT_EQ(sentence(won, limitedOvers(), "H", longName.c_str()).size(), 260u);
    releaseStringTable();
}

TEST(MatchResultSentence, WithoutATableTheKeysShow)
{
    // Texts left by an earlier test would hide the keys. The key then stands in for the text, and
    // as it has no %d the number of wickets does not appear.
    releaseStringTable();
    const CMatchResult won = makeResult({{0, {kHome, 100, 10, 300}}, {1, {kAway, 101, 4, 200}}});
    EXPECT_EQ(sentence(won, limitedOvers(), "H", "A"), "A MatchWonByWickets");
}

// ---- Save and load --------------------------------------------------------------

namespace {

// A result with distinct values in most fields, so that fields swapped, shortened or skipped by
// the save show up in the comparison.
CMatchResult fullResult()
{
    // The third innings alone has Duckworth-Lewis runs, 7 added and 3 removed.
    CMatchResult r = makeResult({{0, {kAway, 401, 9, 930, true}}, {1, {kHome, 174, 10, 300}},
                                 {2, {kHome, 356, 10, 520, false, 0, 7, 3}}, {3, {kAway, 111, 10, 218}}});
    for (int i = 0; i < 12; ++i) {
        r.homeIds[i] = 1000 + i;
        // Negative ids check that the sign survives the save.
        r.awayIds[i] = -2000 - i;
        for (CInningsResult& k : r.innings) {
            k.batsmen[i].balls = uint16_t(i * 3);
            k.batsmen[i].dismissalBowler = uint8_t(i);
            // Replaces the whole bowler record, including the balls that makeInnings put on bowler
            // 0.
            k.bowlers[i] = {uint16_t(i * 6), uint16_t(i * 5), uint8_t(i), uint8_t(i + 1), uint8_t(i + 2),
                            uint8_t(i + 3)};
        }
    }
    r.innings[1].byes = 4;
    // Two different bytes, so a swapped byte order cannot pass unnoticed; the 300 no-balls below
    // likewise do not fit in one byte.
    r.innings[1].legByes = 0x1234;
    r.innings[1].wides = 9;
    r.innings[1].noBalls = 300;
    r.oversExpired = true;
    r.followOnEnforced = true;
    r.sideForfeited = 2;
    r.timeOfDayInMinutes = 1075;
    r.superOverActivated = true;
    return r;
}

} // namespace

TEST(MatchResultSave, RoundTripsEveryField)
{
    const CMatchResult r = fullResult();
    // A header of 6 + 12 * 9 = 114 bytes and then the sizes of the nine fields, 1166 together,
    // make 1280. A new saved field changes both parts.
    ASSERT_EQ(CMatchResult::getSaveSize(), 6 + 12 * 9 + 48 + 48 + 2 + 1062 + 1 + 1 + 1 + 2 + 1);
    CDataBuffer buffer(CMatchResult::getSaveSize());
    ASSERT_EQ(r.save(&buffer, 0), buffer.size);
    CMatchResult back;
    ASSERT_TRUE(back.load(&buffer, 0));
    EXPECT_EQ(memcmp(back.homeIds, r.homeIds, sizeof(r.homeIds)), 0);
    EXPECT_EQ(memcmp(back.awayIds, r.awayIds, sizeof(r.awayIds)), 0);
    // Compares whole records, so a field added to CInningsResult is covered here without a change.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(memcmp(&back.innings[k], &r.innings[k], sizeof(CInningsResult)), 0) << k;
    EXPECT_TRUE(back.oversExpired);
    EXPECT_TRUE(back.followOnEnforced);
    EXPECT_EQ(back.sideForfeited, 2);
    EXPECT_EQ(back.timeOfDayInMinutes, 1075);
    EXPECT_TRUE(back.superOverActivated);

    paKeyedBlob schema;
    // Field offsets count from the end of the header, so every access to the buffer adds base.
    const int32_t base = schema.readHeader(&buffer, 0);
    const paKeyedBlobField* count = schema.findField("inningsCCount");
    ASSERT_NE(count, nullptr);
    // The count is stored high byte first: four innings are 0x00 and then 0x04.
    EXPECT_EQ(buffer.data[base + count->offset], 0x00);
    EXPECT_EQ(buffer.data[base + count->offset + 1], 0x04);
    // 1075 is 4 * 256 + 51, so the first byte has to be 4.
    const paKeyedBlobField* time = schema.findField("timeOfDayInMinutes");
    EXPECT_EQ(buffer.data[base + time->offset], 1075 >> 8) << "big-endian";
}

TEST(MatchResultSave, ReadsTheOlderInningsForm)
{
    CMatchResult r = fullResult();
    paKeyedBlob schema;
    schema.addField("homeIds", 48);
    // The older form keeps all four innings in one field of 4 * 228 = 912 bytes, with no count.
    // Only three fields are written, so the load also has to accept a save in which the others are
    // absent.
    schema.addField("innings", 912);
    schema.addField("sideForfeited", 1);
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t base = schema.writeHeader(&buffer, 0);
    schema.writeField(&buffer, base, "homeIds", r.homeIds, 48);
    uint8_t old[912] = {};
    for (int k = 0; k < 4; ++k) {
        // A record is 120 bytes of batters, 96 of bowlers, 8 of extras and three flag bytes, 227
        // in all; the last of the 228 stays zero.
        uint8_t* p = old + 228 * k;
        memcpy(p, r.innings[k].batsmen, 120);
        memcpy(p + 120, r.innings[k].bowlers, 96);
        // The extras are copied in the machine's own byte order, unlike the big-endian numbers of
        // the newer form. The check of 0x1234 at the end would catch a swap.
        const uint16_t counts[4] = {r.innings[k].byes, r.innings[k].legByes, r.innings[k].wides, r.innings[k].noBalls};
        memcpy(p + 216, counts, 8);
        p[224] = r.innings[k].declared;
        p[225] = r.innings[k].homeBatting;
        // Set innings are written as 3, not 1, and still have to load as true.
        p[226] = r.innings[k].isSet ? 3 : 0;
    }
    schema.writeField(&buffer, base, "innings", old, 912);
    const uint8_t forfeited = 1;
    schema.writeField(&buffer, base, "sideForfeited", &forfeited, 1);

    CMatchResult back;
    // The older form has no room for Duckworth-Lewis runs, so the load has to clear what the
    // target held before, here 99.
    back.innings[2].runsAddedByDuckworthLewis = 99;
    ASSERT_TRUE(back.load(&buffer, 0));
    EXPECT_EQ(back.sideForfeited, 1);
    EXPECT_EQ(back.homeIds[5], 1005);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(back.innings[k].runsAddedByDuckworthLewis, 0) << k;
        EXPECT_EQ(back.innings[k].runsRemovedByDuckworthLewis, 0) << k;
        // 216 bytes are the 120 of the batters and the 96 of the bowlers, so this relies on
        // bowlers following batsmen directly in CInningsResult.
        EXPECT_EQ(memcmp(back.innings[k].batsmen, r.innings[k].batsmen, 216), 0) << k;
        EXPECT_EQ(back.innings[k].noBalls, r.innings[k].noBalls);
        EXPECT_TRUE(back.innings[k].isSet);
        EXPECT_EQ(back.innings[k].homeBatting, r.innings[k].homeBatting);
    }
    EXPECT_EQ(back.innings[1].legByes, 0x1234);
}

TEST(MatchResultSave, AnInningsCountAboveFourKeepsFourAndReportsTheDamage)
{
    const CMatchResult r = fullResult();
    CDataBuffer buffer(CMatchResult::getSaveSize());
    r.save(&buffer, 0);
    paKeyedBlob schema;
    const int32_t base = schema.readHeader(&buffer, 0);
    // The low byte of the big-endian count, which turns 4 into 9.
    buffer.data[base + schema.findField("inningsCCount")->offset + 1] = 9;
    CMatchResult back;
    // A false return does not mean that nothing was loaded: the four innings that fit are still
    // read, the last one included.
    EXPECT_FALSE(back.load(&buffer, 0));
    EXPECT_EQ(memcmp(&back.innings[3], &r.innings[3], sizeof(CInningsResult)), 0);
}

TEST(MatchResultSave, ATruncatedSaveFails)
{
    const CMatchResult r = fullResult();
    CDataBuffer buffer(CMatchResult::getSaveSize());
    r.save(&buffer, 0);
    // 0, 10 and 100 bytes end inside the 114-byte header, 600 ends inside the data, and the last
    // size is a single byte short.
    for (int32_t size : {0, 10, 100, 600, CMatchResult::getSaveSize() - 1}) {
        buffer.setSize(size);
        CMatchResult back;
        EXPECT_FALSE(back.load(&buffer, 0)) << size;
    }
}
