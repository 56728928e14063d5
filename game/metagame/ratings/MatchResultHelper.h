#pragma once
// What a scorecard needs of a match result: a batter's or bowler's innings
// line by player id, the players behind a dismissal, the dismissal text,
// run and strike rates and their texts, and the time at the crease. The
// scripts reach them as the table "MatchResultHelper".
#include "engine/core/text/paString.h"

#include <cstdint>

class CMatchResult;
struct CPlayer;
struct CInningsBatsmanPerformance;
struct CInningsBowlerPerformance;
struct paFixedString;
class paLuaTableScope;

namespace MatchResultHelper {

// The line of the first lineup position holding the player in innings
// 0 to 3 (the batting side's for a batter, the fielding side's for a
// bowler), whether or not the innings took place; null when absent.
CInningsBatsmanPerformance* getInningsBatsmanPerformance(CMatchResult& result, int32_t innings, int32_t playerId);
CInningsBowlerPerformance* getInningsBowlingPerformance(CMatchResult& result, int32_t innings, int32_t playerId);
// The id at a lineup position of the home side (side 1) or the away side
// (any other); -1 for 255 (no player) or a position outside the lineup.
int32_t lineupPlayerId(const CMatchResult& result, int32_t position, int32_t side);

// The localised dismissal text of a method, with the bowler's and the
// fielder's short names; an absent player has an empty name.
void getDismissalString(uint8_t method, const CPlayer* bowler, const CPlayer* fielder, paFixedString* text);

// Runs per over of ballsPerOver balls; 0 when runs or balls is 0.
double getBattingRunRate(int32_t runs, int32_t balls, int32_t ballsPerOver);
// The value cut (floored) to two decimals in single precision, "%.2f".
void formatRate(float value, paFixedString* text);
// "%02d:%02d" of whole hours and the minutes past them.
void formatTimeAtCrease(uint32_t seconds, paFixedString* text);

} // namespace MatchResultHelper

extern int32_t g_MatchResultHelperRegistration;
// The table "MatchResultHelper": getInningsBatsmanPerformance,
// getInningsBowlingPerformance (innings 1 to 4, else a Lua error),
// getMatchResultPlayerFromMatchClub, getMatchResultPlayerFromPlayerManager,
// getDismissalString, getBattingRunRate, getBattingRunRateString,
// getBattingStrikeRate, getBattingStrikeRateString, formatTimeAtCrease.
void luaRegisterMatchResultHelper(paLuaTableScope& scope);
