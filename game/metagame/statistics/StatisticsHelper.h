#pragma once
// The averages and rates of the statistics tables, from whole-number counts,
// and their display texts. The career figures store the numbers as 32-bit
// floats; the tables print them. Scripts reach both as the Lua table
// "StatisticsHelper".
#include "engine/core/text/paString.h"

#include <cstdint>

struct paFixedString;
class paLuaTableScope;

namespace StatisticsHelper {

// 0 when runs is 0; runs itself when every innings was not out (or more
// not-outs than innings); else runs per dismissal.
double getBattingAverage(int32_t runs, int32_t innings, int32_t notOuts);
// Runs per hundred balls; 0 when either is 0.
double getBattingStrikeRate(int32_t runs, int32_t balls);
// Runs per wicket; 0 when either is 0.
double getBowlingAverage(int32_t runs, int32_t wickets);
// Balls per wicket; 0 without wickets.
double getBowlingStrikeRate(int32_t balls, int32_t wickets);
// Runs per over of ballsPerOver balls; 0 when runs or balls is 0.
double getBowlingEconomyRate(int32_t runs, int32_t balls, int32_t ballsPerOver);

// The value floored to two decimals in 32-bit arithmetic (66.6666 reads
// 66.66 where an average, printed rounded, reads 66.67).
float cutToTwoDecimals(float value);

// The texts, written over out: "N/A" for exactly 0; an average printed
// rounded to two decimals; a rate cut to two decimals first; a batting
// strike rate above 600 is "N/A" too.
void formatAverage(paFixedString& out, float value);
void formatBattingStrikeRate(paFixedString& out, float value);
void formatBowlingRate(paFixedString& out, float value);

// The same texts interned (the scripts' forms).
paString getAverageString(float value);
paString getBattingStrikeRateString(float value);
paString getBowlingRateString(float value);

} // namespace StatisticsHelper

extern int32_t g_StatisticsHelperRegistration;
// The table "StatisticsHelper": getBattingAverage, getBattingAverageString,
// getBattingStrikeRate, getBattingStrikeRateString, getBowlingAverage,
// getBowlingAverageString, getBowlingStrikeRate, getBowlingStrikeRateString,
// getBowlingEconomyRate, getBowlingEconomyRateString.
void luaRegisterStatisticsHelper(paLuaTableScope& scope);
