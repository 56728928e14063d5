/*
 * Adds up one player's points, with or without those for the winning side.
 */
#include "game/metagame/ratings/CMatchRating.h"

float CMatchRating::rating() const
{
    float sum = ballsFacedPoints;
    sum += runsScoredPoints;
    sum += wicketsTakenPoints;
    sum += ballsBowledPoints;
    sum += runsConcededPoints;
    sum += teamWonMatchPoints;
    return sum;
}

float CMatchRating::performancePoints() const
{
    // Single-precision sums can depend on their order, so keep it.
    float sum = runsScoredPoints;
    sum += ballsFacedPoints;
    sum += wicketsTakenPoints;
    sum += ballsBowledPoints;
    sum += runsConcededPoints;
    return sum;
}
