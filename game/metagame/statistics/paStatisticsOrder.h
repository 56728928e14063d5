#pragma once
// The player order and the orderings of the statistics tables' rows. Each
// ordering is a strict weak order that ends in the player order, so a sort
// leaves only rows of one player undecided.
#include "game/metagame/players/CPlayer.h" // the rows end in the player order, comparePlayerNames

#include <cstdint>

struct CBattingStatisticRow;
struct CBowlingStatisticRow;

// What a table was sorted by, besides its column values.
constexpr int32_t kStatisticsSortByClubName = 98;
constexpr int32_t kStatisticsSortByPlayerName = 99;

// The batting columns (Lua enum "CBattingColumns").
enum CBattingColumns : int32_t {
    BattingMatches,
    BattingInnings,
    BattingNotOut,
    BattingRuns,
    BattingHighScore,
    BattingAverage,
    BattingBallsFaced,
    BattingStrikeRate,
    Batting100s,
    Batting50s,
    Batting4s,
    Batting6s,
    FieldingCatches,
    FieldingStumpings,
    BattingColumnCount
};

// The bowling columns (Lua enum "CBowlingColumns").
enum CBowlingColumns : int32_t {
    BowlingMatches,
    BowlingBalls,
    BowlingRuns,
    BowlingWickets,
    BowlingBestInnings,
    BowlingBestMatch,
    BowlingAverage,
    BowlingEconomy,
    BowlingStrikeRate,
    Bowling5WI,
    Bowling10WM,
    BowlingColumnCount
};

// Whether row a comes before row b in the order of `sort` (a column value,
// kStatisticsSortByClubName or kStatisticsSortByPlayerName; anything else is
// the player order). Counts and the batting rates descend; the high score by
// its magnitude; the bowling rates ascend with 0 (no figure) last; best
// figures by more wickets, then fewer runs. Club names group by their text.
bool battingRowBefore(const CBattingStatisticRow& a, const CBattingStatisticRow& b, int32_t sort);
bool bowlingRowBefore(const CBowlingStatisticRow& a, const CBowlingStatisticRow& b, int32_t sort);
