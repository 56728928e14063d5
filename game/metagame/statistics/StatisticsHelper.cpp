#include "game/metagame/statistics/StatisticsHelper.h"

#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>

namespace StatisticsHelper {

double getBattingAverage(int32_t runs, int32_t innings, int32_t notOuts)
{
    if (runs == 0)
        return 0.0;
    const int64_t dismissals = int64_t(innings) - notOuts;
    if (dismissals <= 0)
        return double(runs);
    return double(runs) / double(dismissals);
}

double getBattingStrikeRate(int32_t runs, int32_t balls)
{
    if (runs == 0 || balls == 0)
        return 0.0;
    return double(runs) / double(balls) * 100.0;
}

double getBowlingAverage(int32_t runs, int32_t wickets)
{
    if (runs == 0 || wickets == 0)
        return 0.0;
    return double(runs) / double(wickets);
}

double getBowlingStrikeRate(int32_t balls, int32_t wickets)
{
    if (wickets == 0)
        return 0.0;
    return double(balls) / double(wickets);
}

double getBowlingEconomyRate(int32_t runs, int32_t balls, int32_t ballsPerOver)
{
    if (runs == 0 || balls == 0)
        return 0.0;
    // An over of 0 balls would divide by zero: no rate to show.
    if (ballsPerOver == 0)
        return 0.0;
    return double(runs) / (double(balls) / double(ballsPerOver));
}

float cutToTwoDecimals(float value)
{
    const float hundredths = value * 100.0f;
    float whole = std::nearbyint(hundredths);
    if (whole > hundredths)
        whole -= 1.0f;
    return whole * 0.01f;
}

void formatAverage(paFixedString& out, float value)
{
    if (value == 0.0f)
        out.assign("N/A");
    else
        out.format("%.2f", double(value));
}

void formatBattingStrikeRate(paFixedString& out, float value)
{
    if (value == 0.0f || value > 600.0f)
        out.assign("N/A");
    else
        out.format("%.2f", double(cutToTwoDecimals(value)));
}

void formatBowlingRate(paFixedString& out, float value)
{
    if (value == 0.0f)
        out.assign("N/A");
    else
        out.format("%.2f", double(cutToTwoDecimals(value)));
}

namespace {

paString statisticsHelperIntern(void (*format)(paFixedString&, float), float value)
{
    paFixedString260 text;
    format(text, value);
    return paString::fromCString(text.c_str());
}

} // namespace

paString getAverageString(float value) { return statisticsHelperIntern(&formatAverage, value); }
paString getBattingStrikeRateString(float value) { return statisticsHelperIntern(&formatBattingStrikeRate, value); }
paString getBowlingRateString(float value) { return statisticsHelperIntern(&formatBowlingRate, value); }

} // namespace StatisticsHelper

// ---- Lua ------------------------------------------------------------------------

PA_LUA_REGISTRATION(luaRegisterStatisticsHelper, g_StatisticsHelperRegistration);

void luaRegisterStatisticsHelper(paLuaTableScope& scope)
{
    using namespace StatisticsHelper;
    paLuaTableScope table = scope.openSubTable("StatisticsHelper");
    luaAddFunction(table, "getBattingAverage", &getBattingAverage);
    luaAddFunction(table, "getBattingAverageString", &getAverageString);
    luaAddFunction(table, "getBattingStrikeRate", &getBattingStrikeRate);
    luaAddFunction(table, "getBattingStrikeRateString", &getBattingStrikeRateString);
    luaAddFunction(table, "getBowlingAverage", &getBowlingAverage);
    luaAddFunction(table, "getBowlingAverageString", &getAverageString);
    luaAddFunction(table, "getBowlingStrikeRate", &getBowlingStrikeRate);
    luaAddFunction(table, "getBowlingStrikeRateString", &getBowlingRateString);
    luaAddFunction(table, "getBowlingEconomyRate", &getBowlingEconomyRate);
    luaAddFunction(table, "getBowlingEconomyRateString", &getBowlingRateString);
}
