#pragma once
// One player's batting and fielding figures as the statistics table shows
// them, built by the career and competition code and copied into the table.
#include "engine/core/text/paString.h"

#include <cstdint>

struct CPlayer;
struct CPlayerCareerStats;
struct CBattingStatisticFilters;

struct CBattingStatisticRow {
    int32_t playerId = -1; // index in the player manager; -1 when built from a record directly
    CPlayer* player = nullptr; // lifetime: the player manager's record; a table showing the row watches it
    paString clubName;               // empty when none
    int32_t matches = 0;
    int32_t innings = 0;
    int32_t notOuts = 0;
    int32_t runs = 0;
    int32_t balls = 0;
    int32_t highScore = 0; // negative when that innings ended not out
    float average = 0.0f;
    float strikeRate = 0.0f;
    int32_t hundreds = 0;
    int32_t fifties = 0;
    int32_t fours = 0;
    int32_t sixes = 0;
    int32_t catches = 0;
    int32_t stumpings = 0;

    // Adds a career block's totals; its top score replaces the high score
    // only when its magnitude is strictly greater.
    void addCareerStats(const CPlayerCareerStats& block);
    // Adds one innings (not a match: the builder counts those); a hundred or
    // a fifty by its runs; a high score beaten strictly, held as -runs when
    // not out.
    void addInnings(int32_t inningsRuns, int32_t inningsBalls, bool notOut, int32_t inningsFours, int32_t inningsSixes);
    // The average and strike rate from the totals.
    void updateDerivedFigures();
    bool passesFilters(const CBattingStatisticFilters& filters) const;
};
