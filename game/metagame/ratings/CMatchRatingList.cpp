/*
 * Turns a match result into a list of player ratings sorted best first, and takes the man of the
 * match from its top. Filling needs two passes: the first sums each player's figures and the match
 * totals, the second turns shares of the finished totals into points. The sums are added to what
 * the list holds, so filling counts on a fresh list. Sorting mixes the two sides, so a player is
 * afterwards found by id, not by position.
 */
#include "game/metagame/ratings/CMatchRatingList.h"

#include "engine/luabind/paLuaBind.h"
#include "game/rules/format/CMatchType.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/rules/scorecard/CMatchResult.h"

#include <algorithm>

namespace {

// The weights of a match's shares, by whether it has two innings a side.
struct matchRatingWeights {
    // Each weight is the points for holding the whole of the match's total; a negative one makes
    // the share cost points.
    int32_t runsScored;
    int32_t ballsFaced;
    int32_t wicketsTaken;
    int32_t ballsBowled;
    int32_t runsConceded;
    // Limits what one wicket can earn when few fall: the only wicket of a one-innings match is a
    // full share worth 1200, but counts 140.
    float capPerWicket;
};
constexpr matchRatingWeights kMatchRatingTwoInnings = {2000, 0, 1100, -100, -300, 100.0f};
constexpr matchRatingWeights kMatchRatingOneInnings = {2000, -400, 1200, -400, -400, 140.0f};

float matchRatingShare(int32_t x, int32_t total, int32_t weight)
{
    // Nothing in the total means nobody has a share, and the test avoids a division by 0.
    // Otherwise 50 of 400 runs at weight 2000 give 250 points.
    if (x == 0 || total == 0 || weight == 0)
        return 0.0f;
    return float(x) / float(total) * float(weight);
}

// The player at position i of a side over the set innings of the match.
void matchRatingSum(const CMatchResult& result, bool home, int32_t i, CMatchRatingStats* s)
{
    constexpr int32_t kEleven = CMatchRatingList::kPerSide;
    for (const CInningsResult& innings : result.innings) {
        if (!innings.isSet)
            continue;
        // A side either bats or bowls in an innings, so position i is read as a batsman here and
        // as a bowler and fielder below.
        if (innings.homeBatting == home) {
            const CInningsBatsmanPerformance& b = innings.batsmen[i];
            uint16_t highest = 0;
            for (int32_t j = 0; j < kEleven; ++j)
                highest = std::max(highest, innings.batsmen[j].runs);
            s->runsScored = uint16_t(s->runsScored + b.runs);
            s->ballsFaced = uint16_t(s->ballsFaced + b.balls);
            s->topScore = std::max(s->topScore, b.runs);
            // Not exclusive with the next test: an innings of 120 counts as a fifty and as a
            // hundred.
            if (b.runs >= 50)
                ++s->fifties;
            if (b.runs >= 100)
                ++s->hundreds;
            // Batsmen level on the highest score each count as top scorer, but a score of 0 does
            // not, even when nobody scored.
            if (b.runs != 0 && b.runs == highest)
                ++s->topScorerInnings;
            continue;
        }
        const CInningsBowlerPerformance& w = innings.bowlers[i];
        uint8_t most = 0;
        for (int32_t j = 0; j < kEleven; ++j)
            most = std::max(most, innings.bowlers[j].wickets);
        s->wicketsTaken = uint16_t(s->wicketsTaken + w.wickets);
        s->ballsBowled = uint16_t(s->ballsBowled + w.balls);
        s->runsConceded = uint16_t(s->runsConceded + w.runs);
        s->maidensBowled = uint16_t(s->maidensBowled + w.maidens);
        if (w.wickets >= 5)
            ++s->fiveWicketInnings;
        // As with the top scorer, a tie counts for each bowler and an innings without wickets for
        // none.
        if (w.wickets != 0 && w.wickets == most)
            ++s->topWicketTakerInnings;
        // More wickets win, then fewer runs: 3 for 25 replaces 3 for 40. The figures start at 0
        // for 0, so an innings without a wicket leaves them alone.
        if (w.wickets > s->bestBowlingWickets || (w.wickets == s->bestBowlingWickets && w.runs < s->bestBowlingRuns)) {
            s->bestBowlingWickets = w.wickets;
            s->bestBowlingRuns = w.runs;
        }
        // Fielding credit is found through the batsmen who were out: the fielder is a position in
        // the bowling side, the same numbering as i.
        for (int32_t j = 0; j < kEleven; ++j) {
            const CInningsBatsmanPerformance& out = innings.batsmen[j];
            if (out.dismissalFielder != i)
                continue;
            if (out.dismissalMethod == kDismissalCaught)
                ++s->catches;
            else if (out.dismissalMethod == kDismissalRunOut)
                ++s->runOuts;
        }
    }
}

} // namespace

// Orders by rating, then winning side, then runs and wickets points, then id. The comparisons are
// exact because a tolerance could break the consistent order std::sort requires.
bool matchRatingBefore(const CMatchRating& a, const CMatchRating& b)
{
    const float ra = a.rating();
    const float rb = b.rating();
    if (ra != rb)
        return ra > rb;
    if (a.teamWonMatchPoints != b.teamWonMatchPoints)
        return a.teamWonMatchPoints > b.teamWonMatchPoints;
    const float ta = a.runsScoredPoints + a.wicketsTakenPoints;
    const float tb = b.runsScoredPoints + b.wicketsTakenPoints;
    if (ta != tb)
        return ta > tb;
    // As unsigned numbers an id of -1 is the largest, so it comes last among equals. Different ids
    // settle remaining ties, which std::sort would otherwise leave in no fixed order.
    return uint32_t(a.playerId) < uint32_t(b.playerId);
}

void CMatchRatingList::fill(const CMatchResult& result, const CMatchType& matchType)
{
    CMatchResultSummary summary;
    result.fillResultSummary(CMatchResultRules::fromMatchType(matchType), &summary);
    // homeWon counts only when the match was not a draw; in a draw neither side gets the points.
    const bool homeWon = !summary.draw && summary.homeWon;
    const bool awayWon = !summary.draw && !summary.homeWon;
    for (int32_t i = 0; i < kPerSide; ++i) {
        for (const bool home : {true, false}) {
            // Before sorting, the home side fills the first kPerSide entries and the away side
            // those after it.
            CMatchRating& r = ratings[home ? i : kPerSide + i];
            r.playerId = home ? result.homeIds[i] : result.awayIds[i];
            matchRatingSum(result, home, i, &r.statistics);
            totalRunsScored += r.statistics.runsScored;
            totalBallsFaced += r.statistics.ballsFaced;
            totalWicketsTaken += r.statistics.wicketsTaken;
            totalBallsBowled += r.statistics.ballsBowled;
            totalRunsConceded += r.statistics.runsConceded;
            r.teamWonMatchPoints = (home ? homeWon : awayWon) ? CMatchRating::kTeamWonMatchPoints : 0.0f;
        }
    }
    const matchRatingWeights& w =
        matchType.getInningsPerSide() > 1 ? kMatchRatingTwoInnings : kMatchRatingOneInnings;
    // Has to wait until both sides are summed, as each share is divided by the totals of the whole
    // match.
    for (CMatchRating& r : ratings) {
        const CMatchRatingStats& s = r.statistics;
        r.runsScoredPoints = matchRatingShare(s.runsScored, totalRunsScored, w.runsScored);
        r.ballsFacedPoints = matchRatingShare(s.ballsFaced, totalBallsFaced, w.ballsFaced);
        r.ballsBowledPoints = matchRatingShare(s.ballsBowled, totalBallsBowled, w.ballsBowled);
        r.runsConcededPoints = matchRatingShare(s.runsConceded, totalRunsConceded, w.runsConceded);
        // The smaller of share and cap counts. In a one-innings match, 2 of 10 wickets give 240,
        // under the cap of 280; 2 of 4 would give 600 and are held to 280.
        r.wicketsTakenPoints = std::min(matchRatingShare(s.wicketsTaken, totalWicketsTaken, w.wicketsTaken),
                                        float(s.wicketsTaken) * w.capPerWicket);
    }
    std::sort(ratings, ratings + kCapacity, &matchRatingBefore);
}

int32_t CMatchRatingList::findPlayer(int32_t playerId) const
{
    // Answers the position in the list's current order, so after filling 0 is the best rated
    // player; an id not in the list gives -1.
    for (int32_t i = 0; i < kCapacity; ++i)
        if (ratings[i].playerId == playerId)
            return i;
    return -1;
}

bool determineManOfTheMatchId(const CMatchResult& result, const CMatchType& matchType, int32_t* playerId)
{
    CMatchRatingList list;
    list.fill(result, matchType);
    // The winning side's points are left out of the test, so a top rating made of them alone names
    // nobody. Only the first entry is looked at, and *playerId stays untouched on false.
    if (!(list.ratings[0].performancePoints() > 0.0f))
        return false;
    *playerId = list.ratings[0].playerId;
    return true;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CMatchRatingClassInfo;
paLuaClassInfo g_CMatchRatingListClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchRatingList, g_CMatchRatingListRegistration);

namespace {

// A rating crosses as a view that keeps its list alive; nil outside 1 to 22.
paLuaOptional<paLuaView<CMatchRating>> matchRatingAt(CMatchRatingList& list, paLuaInteger index)
{
    // Script indices start at 1, so the best rated player is at 1; the range is checked before the
    // index is shifted to 0.
    if (index.value < 1 || index.value > CMatchRatingList::kCapacity)
        return {};
    return {{&list.ratings[index.value - 1]}, true};
}

int32_t matchRatingCapacity(const CMatchRatingList&) { return CMatchRatingList::kCapacity; }

void matchRatingFill(CMatchRatingList& list, const CMatchResult& result, const CMatchType& matchType)
{
    list.fill(result, matchType);
}

paLuaResults<int32_t, 1> matchRatingManOfTheMatch(const CMatchResult& result, const CMatchType& matchType)
{
    paLuaResults<int32_t, 1> out;
    int32_t id = -1;
    // Without a man of the match the result stays empty, so the script gets no id rather than -1.
    if (determineManOfTheMatchId(result, matchType, &id))
        out.add(id);
    return out;
}

} // namespace

void luaRegisterCMatchRatingList(paLuaTableScope& scope)
{
    using R = CMatchRating;
    // Scripts can read the points, the id and the rating but not change them; the summed match
    // figures are not bound.
    luaBeginClass<R>(scope, "CMatchRating")
        .readOnlyField("runsScoredPoints", &R::runsScoredPoints)
        .readOnlyField("ballsFacedPoints", &R::ballsFacedPoints)
        .readOnlyField("wicketsTakenPoints", &R::wicketsTakenPoints)
        .readOnlyField("ballsBowledPoints", &R::ballsBowledPoints)
        .readOnlyField("runsConcededPoints", &R::runsConcededPoints)
        .readOnlyField("teamWonMatchPoints", &R::teamWonMatchPoints)
        .readOnlyField("playerId", &R::playerId)
        .property("rating", &R::rating);
    luaBeginClass<CMatchRatingList>(scope, "CMatchRatingList")
        .ownedConstructor<>()
        .arrayGet(matchRatingAt)
        .property("capacity", matchRatingCapacity);
    // The two functions go into the MatchRating table rather than the class, so a script
    // constructs a list first and passes it to fillMatchRatingList.
    paLuaTableScope table = scope.openSubTable("MatchRating");
    luaAddFunction(table, "fillMatchRatingList", &matchRatingFill);
    luaAddFunction(table, "determineManOfTheMatchId", &matchRatingManOfTheMatch);
}
