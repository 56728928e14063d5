#pragma once
// One player's rating in a finished match: his shares of the match's runs,
// balls faced, wickets, balls bowled and runs conceded, each weighted by the
// match's number of innings a side, plus points for being on the winning
// side; and his figures summed over the match, which the career reads.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// A player's figures over one match. Counters wrap at 16 bits.
struct CMatchRatingStats {
    uint16_t runsScored = 0;
    uint16_t ballsFaced = 0;
    uint16_t fifties = 0; // hundreds included
    uint16_t hundreds = 0;
    uint16_t topScorerInnings = 0;
    uint16_t topScore = 0;
    uint16_t wicketsTaken = 0;
    uint16_t ballsBowled = 0;
    uint16_t runsConceded = 0;
    uint16_t maidensBowled = 0;
    uint16_t fiveWicketInnings = 0;
    uint16_t topWicketTakerInnings = 0;
    uint8_t bestBowlingWickets = 0;
    uint16_t bestBowlingRuns = 0;
    uint16_t catches = 0;
    uint16_t runOuts = 0;
};

struct CMatchRating {
    static constexpr float kTeamWonMatchPoints = 60.0f;

    float runsScoredPoints = 0.0f;
    float ballsFacedPoints = 0.0f;
    float wicketsTakenPoints = 0.0f;
    float ballsBowledPoints = 0.0f;
    float runsConcededPoints = 0.0f;
    float teamWonMatchPoints = 0.0f;
    int32_t playerId = -1;
    CMatchRatingStats statistics;

    // The six points summed in single precision in this order: balls faced,
    // runs, wickets, balls bowled, runs conceded, winning side.
    float rating() const;
    // The performance alone: runs, balls faced, wickets, balls bowled and
    // runs conceded, in that order.
    float performancePoints() const;
};

PA_LUA_CLASS(CMatchRating, g_CMatchRatingClassInfo);
