#include "game/metagame/statistics/paStatisticsOrder.h"

#include "game/metagame/statistics/CBattingStatisticRow.h"
#include "game/metagame/statistics/CBowlingStatisticRow.h"
#include "game/metagame/players/CPlayer.h"

#include <cstring>

namespace {

// -1, 0 or 1 for a before, level with, or after b: larger first.
int statisticsOrderDescending(int64_t a, int64_t b) { return a > b ? -1 : (a < b ? 1 : 0); }

// A NaN sorts as 0, so the orders stay strict weak orders.
float statisticsOrderKey(float value) { return value == value ? value : 0.0f; }

int statisticsOrderDescendingFloat(float a, float b)
{
    a = statisticsOrderKey(a);
    b = statisticsOrderKey(b);
    return a > b ? -1 : (a < b ? 1 : 0);
}

// Smaller first, 0 (no figure) after every other value.
int statisticsOrderRate(float a, float b)
{
    a = statisticsOrderKey(a);
    b = statisticsOrderKey(b);
    if (a == b)
        return 0;
    if (a == 0.0f)
        return 1;
    if (b == 0.0f)
        return -1;
    return a < b ? -1 : 1;
}

// More wickets first, then fewer runs.
int statisticsOrderFigures(int32_t wicketsA, int32_t runsA, int32_t wicketsB, int32_t runsB)
{
    if (const int byWickets = statisticsOrderDescending(wicketsA, wicketsB))
        return byWickets;
    return -statisticsOrderDescending(runsA, runsB);
}

int64_t statisticsOrderMagnitude(int32_t value) { return value < 0 ? -int64_t(value) : int64_t(value); }

// Club names by their text (the interned records' order would change from
// run to run).
int statisticsOrderClub(const paString& a, const paString& b)
{
    if (a == b)
        return 0;
    const int byText = strcmp(a.c_str(), b.c_str());
    return byText < 0 ? -1 : (byText > 0 ? 1 : 0);
}

template <class Row>
bool statisticsOrderThenPlayer(int byKey, const Row& a, const Row& b)
{
    if (byKey != 0)
        return byKey < 0;
    return comparePlayerNames(a.player, b.player);
}

} // namespace

bool battingRowBefore(const CBattingStatisticRow& a, const CBattingStatisticRow& b, int32_t sort)
{
    int byKey = 0;
    switch (sort) {
    case kStatisticsSortByClubName: byKey = statisticsOrderClub(a.clubName, b.clubName); break;
    case BattingMatches: byKey = statisticsOrderDescending(a.matches, b.matches); break;
    case BattingInnings: byKey = statisticsOrderDescending(a.innings, b.innings); break;
    case BattingNotOut: byKey = statisticsOrderDescending(a.notOuts, b.notOuts); break;
    case BattingRuns: byKey = statisticsOrderDescending(a.runs, b.runs); break;
    case BattingHighScore:
        byKey = statisticsOrderDescending(statisticsOrderMagnitude(a.highScore), statisticsOrderMagnitude(b.highScore));
        break;
    case BattingAverage: byKey = statisticsOrderDescendingFloat(a.average, b.average); break;
    case BattingBallsFaced: byKey = statisticsOrderDescending(a.balls, b.balls); break;
    case BattingStrikeRate: byKey = statisticsOrderDescendingFloat(a.strikeRate, b.strikeRate); break;
    case Batting100s: byKey = statisticsOrderDescending(a.hundreds, b.hundreds); break;
    case Batting50s: byKey = statisticsOrderDescending(a.fifties, b.fifties); break;
    case Batting4s: byKey = statisticsOrderDescending(a.fours, b.fours); break;
    case Batting6s: byKey = statisticsOrderDescending(a.sixes, b.sixes); break;
    case FieldingCatches: byKey = statisticsOrderDescending(a.catches, b.catches); break;
    case FieldingStumpings: byKey = statisticsOrderDescending(a.stumpings, b.stumpings); break;
    default: break;
    }
    return statisticsOrderThenPlayer(byKey, a, b);
}

bool bowlingRowBefore(const CBowlingStatisticRow& a, const CBowlingStatisticRow& b, int32_t sort)
{
    int byKey = 0;
    switch (sort) {
    case kStatisticsSortByClubName: byKey = statisticsOrderClub(a.clubName, b.clubName); break;
    case BowlingMatches: byKey = statisticsOrderDescending(a.matches, b.matches); break;
    case BowlingBalls: byKey = statisticsOrderDescending(a.balls, b.balls); break;
    case BowlingRuns: byKey = statisticsOrderDescending(a.runs, b.runs); break;
    case BowlingWickets: byKey = statisticsOrderDescending(a.wickets, b.wickets); break;
    case BowlingBestInnings:
        byKey = statisticsOrderFigures(a.bestInningsWickets, a.bestInningsRuns, b.bestInningsWickets, b.bestInningsRuns);
        break;
    case BowlingBestMatch:
        byKey = statisticsOrderFigures(a.bestMatchWickets, a.bestMatchRuns, b.bestMatchWickets, b.bestMatchRuns);
        break;
    case BowlingAverage: byKey = statisticsOrderRate(a.average, b.average); break;
    case BowlingEconomy: byKey = statisticsOrderRate(a.economy, b.economy); break;
    case BowlingStrikeRate: byKey = statisticsOrderRate(a.strikeRate, b.strikeRate); break;
    case Bowling5WI: byKey = statisticsOrderDescending(a.fiveWicketInnings, b.fiveWicketInnings); break;
    case Bowling10WM: byKey = statisticsOrderDescending(a.tenWicketMatches, b.tenWicketMatches); break;
    default: break;
    }
    return statisticsOrderThenPlayer(byKey, a, b);
}
