#pragma once
// The ratings of the 22 players of a finished match, best first, with the
// match's totals; the man of the match is the best rated when his
// performance earned him points. The scripts reach the list as
// "CMatchRatingList" and the operations as the table "MatchRating".
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/ratings/CMatchRating.h"

#include <cstdint>

class CMatchResult;
class CMatchType;

struct CMatchRatingList {
    static constexpr int32_t kCapacity = 22;
    static constexpr int32_t kPerSide = 11;

    CMatchRating ratings[kCapacity];
    int32_t totalRunsScored = 0;
    int32_t totalBallsFaced = 0;
    int32_t totalWicketsTaken = 0;
    int32_t totalBallsBowled = 0;
    int32_t totalRunsConceded = 0;

    // Rates the home eleven into records 0 to 10 and the away eleven into
    // 11 to 21, then sorts best first. Sums into the totals and figures as
    // they stand: fill a freshly constructed list once.
    void fill(const CMatchResult& result, const CMatchType& matchType);
    // The position of the player's rating, or -1.
    int32_t findPlayer(int32_t playerId) const;
};

// True, with the player, when the best rated player's performance points
// are above 0.
bool determineManOfTheMatchId(const CMatchResult& result, const CMatchType& matchType, int32_t* playerId);
// Whether a comes before b: more points, then more winning-side points,
// then more runs and wickets points, then the smaller id as unsigned (so an
// empty record comes last).
bool matchRatingBefore(const CMatchRating& a, const CMatchRating& b);

PA_LUA_CLASS(CMatchRatingList, g_CMatchRatingListClassInfo);
extern int32_t g_CMatchRatingListRegistration;
// "CMatchRatingStats" and "CMatchRating" (read-only views), "CMatchRatingList"
// (constructible; list[i] for 1 to 22, nil beyond, capacity), and the table
// "MatchRating": fillMatchRatingList(list, result, matchType) and
// determineManOfTheMatchId(result, matchType) -> id or nothing.
void luaRegisterCMatchRatingList(paLuaTableScope& scope);
