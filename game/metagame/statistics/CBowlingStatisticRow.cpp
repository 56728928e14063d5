#include "game/metagame/statistics/CBowlingStatisticRow.h"

#include "game/metagame/statistics/CBowlingStatisticFilters.h"
#include "game/metagame/players/CPlayerCareerStats.h"
#include "game/metagame/statistics/StatisticsHelper.h"
#include "game/metagame/statistics/detail/paStatisticClubName.h"

namespace {

constexpr int32_t kBowlingRowBallsPerOver = 6;

// Replaces the best figures with (wickets, runs) when they have more
// wickets, or as many for fewer runs.
void bowlingRowTakeBest(int32_t* bestWickets, int32_t* bestRuns, int32_t wickets, int32_t runs)
{
    if (wickets > *bestWickets || (wickets == *bestWickets && runs < *bestRuns)) {
        *bestWickets = wickets;
        *bestRuns = runs;
    }
}

} // namespace

void CBowlingStatisticRow::addCareerStats(const CPlayerCareerStats& block)
{
    matches += block.matchesPlayed;
    balls += block.ballsBowled;
    runs += block.runsConceded;
    wickets += block.wicketsTaken;
    fiveWicketInnings += block.fiveWicketInnings;
    tenWicketMatches += block.tenWicketMatches;
    bowlingRowTakeBest(&bestInningsWickets, &bestInningsRuns, block.bestBowlingInningsWicketsTaken,
                       block.bestBowlingInningsRunsConceded);
    bowlingRowTakeBest(&bestMatchWickets, &bestMatchRuns, block.bestBowlingMatchWicketsTaken,
                       block.bestBowlingMatchRunsConceded);
    updateDerivedFigures();
}

void CBowlingStatisticRow::addMatch(int32_t balls1, int32_t runs1, int32_t wickets1, int32_t balls2, int32_t runs2,
                                    int32_t wickets2)
{
    matches += 1;
    balls += balls1 + balls2;
    runs += runs1 + runs2;
    wickets += wickets1 + wickets2;
    fiveWicketInnings += (wickets1 >= 5 ? 1 : 0) + (wickets2 >= 5 ? 1 : 0);
    tenWicketMatches += wickets1 + wickets2 >= 10 ? 1 : 0;
    bowlingRowTakeBest(&bestInningsWickets, &bestInningsRuns, wickets1, runs1);
    bowlingRowTakeBest(&bestInningsWickets, &bestInningsRuns, wickets2, runs2);
    bowlingRowTakeBest(&bestMatchWickets, &bestMatchRuns, wickets1 + wickets2, runs1 + runs2);
    updateDerivedFigures();
}

void CBowlingStatisticRow::updateDerivedFigures()
{
    average = float(StatisticsHelper::getBowlingAverage(runs, wickets));
    economy = float(StatisticsHelper::getBowlingEconomyRate(runs, balls, kBowlingRowBallsPerOver));
    strikeRate = float(StatisticsHelper::getBowlingStrikeRate(balls, wickets));
}

bool CBowlingStatisticRow::passesFilters(const CBowlingStatisticFilters& filters) const
{
    if (!statisticClubNameContains(clubName, filters.clubName))
        return false;
    return balls >= filters.minBalls && wickets >= filters.minWickets && fiveWicketInnings >= filters.min5WI &&
           tenWicketMatches >= filters.min10WM;
}
