#pragma once
// One player's bowling figures as the statistics table shows them, built by
// the career and competition code and copied into the table.
#include "engine/core/text/paString.h"

#include <cstdint>

struct CPlayer;
struct CPlayerCareerStats;
struct CBowlingStatisticFilters;

struct CBowlingStatisticRow {
    int32_t playerId = -1; // index in the player manager; -1 when built from a record directly
    CPlayer* player = nullptr; // lifetime: the player manager's record; a table showing the row watches it
    paString clubName;               // empty when none
    int32_t matches = 0;
    int32_t balls = 0;
    int32_t runs = 0;
    int32_t wickets = 0;
    int32_t bestInningsWickets = 0; // most wickets, then fewest runs among equal wickets
    int32_t bestInningsRuns = 0;
    int32_t bestMatchWickets = 0;
    int32_t bestMatchRuns = 0;
    float average = 0.0f;
    float economy = 0.0f;
    float strikeRate = 0.0f;
    int32_t fiveWicketInnings = 0;
    int32_t tenWicketMatches = 0;

    // Adds a career block's totals and takes its best figures where they
    // are better.
    void addCareerStats(const CPlayerCareerStats& block);
    // Adds one match from the bowler's figures in its two innings.
    void addMatch(int32_t balls1, int32_t runs1, int32_t wickets1, int32_t balls2, int32_t runs2, int32_t wickets2);
    // The average, economy and strike rate from the totals.
    void updateDerivedFigures();
    bool passesFilters(const CBowlingStatisticFilters& filters) const;
};
