#include "game/metagame/statistics/CBattingStatisticRow.h"

#include "game/metagame/statistics/CBattingStatisticFilters.h"
#include "game/metagame/players/CPlayerCareerStats.h"
#include "game/metagame/statistics/StatisticsHelper.h"
#include "game/metagame/statistics/detail/paStatisticClubName.h"

namespace {

int64_t battingRowMagnitude(int32_t score) { return score < 0 ? -int64_t(score) : int64_t(score); }

} // namespace

void CBattingStatisticRow::addCareerStats(const CPlayerCareerStats& block)
{
    matches += block.matchesPlayed;
    innings += block.inningsBattedIn;
    notOuts += block.notOuts;
    runs += block.runsScored;
    balls += block.ballsFaced;
    hundreds += block.hundreds;
    fifties += block.fifties;
    fours += block.runsFours;
    sixes += block.runsSixes;
    catches += block.catches;
    stumpings += block.stumpings;
    if (battingRowMagnitude(block.topScore) > battingRowMagnitude(highScore))
        highScore = block.topScore;
    updateDerivedFigures();
}

void CBattingStatisticRow::addInnings(int32_t inningsRuns, int32_t inningsBalls, bool notOut, int32_t inningsFours,
                                      int32_t inningsSixes)
{
    innings += 1;
    notOuts += notOut ? 1 : 0;
    runs += inningsRuns;
    balls += inningsBalls;
    fours += inningsFours;
    sixes += inningsSixes;
    if (inningsRuns > battingRowMagnitude(highScore))
        highScore = notOut ? -inningsRuns : inningsRuns;
    if (inningsRuns >= 100)
        hundreds += 1;
    else if (inningsRuns >= 50)
        fifties += 1;
    updateDerivedFigures();
}

void CBattingStatisticRow::updateDerivedFigures()
{
    average = float(StatisticsHelper::getBattingAverage(runs, innings, notOuts));
    strikeRate = float(StatisticsHelper::getBattingStrikeRate(runs, balls));
}

bool CBattingStatisticRow::passesFilters(const CBattingStatisticFilters& filters) const
{
    if (!statisticClubNameContains(clubName, filters.clubName))
        return false;
    if (matches < filters.minMatches || runs < filters.minRuns)
        return false;
    if (battingRowMagnitude(highScore) < battingRowMagnitude(filters.minHighscore))
        return false;
    // Written as "not greater" so that a NaN limit lists the row.
    if (filters.minAverage > average || hundreds < filters.minHundreds || fifties < filters.minFifties)
        return false;
    return !(filters.minStrikeRate > strikeRate);
}
