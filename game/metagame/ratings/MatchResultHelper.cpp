/*
 * Fetches single scorecard items from a match result and turns them into text, in two layers. The
 * functions in MatchResultHelper work on plain C++ values and report a missing player as null or
 * -1. The Lua wrappers below them check and narrow the script's numbers, call that layer, and turn
 * a missing player into nil. Lookups by player id rest on one rule: a player's position in his
 * side's id list is also the index of his batting and bowling lines. The functions keep no state
 * between calls.
 */
#include "game/metagame/ratings/MatchResultHelper.h"

#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/statistics/StatisticsHelper.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "game/rules/scorecard/paLocalisedText.h"

namespace {

// A linear search where the lowest position wins if an id occurs twice.
int32_t matchResultHelperFind(const int32_t* ids, int32_t playerId)
{
    for (int32_t i = 0; i < CInningsResult::kLineup; ++i)
        if (ids[i] == playerId)
            return i;
    return -1;
}

// The key's text with the player's short name (empty when absent).
void matchResultHelperNamed(paFixedString* text, const char* key, const CPlayer* player)
{
    paFixedString260 name;
    if (player)
        player->getShortName(&name);
    // Appends rather than replaces, which lets getDismissalString build a two-part text from two
    // calls.
    appendLocalised(text, key, 's', 0, name.c_str());
}

} // namespace

namespace MatchResultHelper {

CInningsBatsmanPerformance* getInningsBatsmanPerformance(CMatchResult& result, int32_t innings, int32_t playerId)
{
    // The innings is used as an index unchecked, so the caller must keep it within 0 to 3; the Lua
    // wrappers do so through matchResultHelperInnings.
    CInningsResult& record = result.innings[innings];
    // The position found indexes the batting lines directly: with the home side batting and the
    // player at homeIds[4], the line is batsmen[4].
    const int32_t at = matchResultHelperFind(record.homeBatting ? result.homeIds : result.awayIds, playerId);
    return at < 0 ? nullptr : &record.batsmen[at];
}

CInningsBowlerPerformance* getInningsBowlingPerformance(CMatchResult& result, int32_t innings, int32_t playerId)
{
    CInningsResult& record = result.innings[innings];
    // The sides are swapped compared with the batting lookup, because the bowlers come from the
    // side that is not batting. Bowling lines are also indexed by lineup position, not by the
    // order of bowling.
    const int32_t at = matchResultHelperFind(record.homeBatting ? result.awayIds : result.homeIds, playerId);
    return at < 0 ? nullptr : &record.bowlers[at];
}

int32_t lineupPlayerId(const CMatchResult& result, int32_t position, int32_t side)
{
    // The -1 that matchResultHelperPosition gives for a bad script position ends here too.
    if (position < 0 || position >= CInningsResult::kLineup)
        return -1;
    return side == 1 ? result.homeIds[position] : result.awayIds[position];
}

void getDismissalString(uint8_t method, const CPlayer* bowler, const CPlayer* fielder, paFixedString* text)
{
    // The cases below only append, so the text must start empty. A method without a case, such as
    // kDismissalDidNotBat, leaves it that way.
    text->clear();
    switch (method) {
    case kDismissalNotDismissed: appendLocalised(text, "Scorecard_NotOut", 0, 0, nullptr); break;
    case kDismissalBowled: matchResultHelperNamed(text, "Scorecard_Bowled", bowler); break;
    case kDismissalCaught:
        // Ids are compared, not pointers, so two objects of the same player still count as caught
        // and bowled. If either player is absent, the two-part text below is used.
        if (bowler && fielder && bowler->id == fielder->id) {
            matchResultHelperNamed(text, "Scorecard_CaughtAndBowled", bowler);
            break;
        }
        matchResultHelperNamed(text, "Scorecard_Caught", fielder);
        text->append(", ");
        matchResultHelperNamed(text, "Scorecard_Bowled", bowler);
        break;
    case kDismissalStumped:
        matchResultHelperNamed(text, "Scorecard_Stumped", fielder);
        text->append(", ");
        matchResultHelperNamed(text, "Scorecard_Bowled", bowler);
        break;
    // Only the fielder is named here; a bowler passed in is ignored.
    case kDismissalRunOut: matchResultHelperNamed(text, "Scorecard_RunOut", fielder); break;
    case kDismissalLBW: matchResultHelperNamed(text, "Scorecard_LBW", bowler); break;
    case kDismissalRetired: appendLocalised(text, "Scorecard_Retired", 0, 0, nullptr); break;
    default: break;
    }
}

double getBattingRunRate(int32_t runs, int32_t balls, int32_t ballsPerOver)
{
    if (runs == 0 || balls == 0)
        return 0.0;
    // Converting before the division keeps the fraction: 45 runs off 30 balls at 6 balls an over
    // give 1.5 * 6 = 9.0.
    return double(runs) / double(balls) * double(ballsPerOver);
}

void formatRate(float value, paFixedString* text)
{
    // The cut comes first because "%.2f" alone rounds: 5.678 would print as 5.68, but prints as
    // 5.67 once cut.
    text->format("%.2f", double(StatisticsHelper::cutToTwoDecimals(value)));
}

void formatTimeAtCrease(uint32_t seconds, paFixedString* text)
{
    // Seconds past the last whole minute are dropped: 5025 seconds are 1 hour and 83 % 60 = 23
    // minutes, "01:23". Hours are not wrapped, so they can take more than two digits.
    text->format("%02u:%02u", seconds / 3600u, (seconds / 60u) % 60u);
}

} // namespace MatchResultHelper

// ---- Lua ------------------------------------------------------------------------

PA_LUA_REGISTRATION(luaRegisterMatchResultHelper, g_MatchResultHelperRegistration);

namespace {

int32_t matchResultHelperInnings(lua_State* L, const char* function, paLuaInteger innings)
{
    // Tested before the cast to int32_t, so that a huge number cannot wrap round to a valid
    // innings. Scripts count from 1, the result's array from 0.
    if (innings.value < 1 || innings.value > CMatchResult::kInnings)
        luaL_error(L, "%s: innings %d is outside 1 to 4", function, int(innings.value));
    return int32_t(innings.value - 1);
}

// The lines are views of the result's memory: each keeps the result alive.
paLuaOptional<paLuaView<CInningsBatsmanPerformance>> luaBatsmanLine(lua_State* L, CMatchResult& result,
                                                                     paLuaInteger innings, int32_t playerId)
{
    const int32_t k = matchResultHelperInnings(L, "getInningsBatsmanPerformance", innings);
    CInningsBatsmanPerformance* line = MatchResultHelper::getInningsBatsmanPerformance(result, k, playerId);
    // A null line is marked as not present, which the script sees as nil.
    return {{line}, line != nullptr};
}
paLuaOptional<paLuaView<CInningsBowlerPerformance>> luaBowlerLine(lua_State* L, CMatchResult& result,
                                                                   paLuaInteger innings, int32_t playerId)
{
    const int32_t k = matchResultHelperInnings(L, "getInningsBowlingPerformance", innings);
    CInningsBowlerPerformance* line = MatchResultHelper::getInningsBowlingPerformance(result, k, playerId);
    return {{line}, line != nullptr};
}

// The player inside its holder (argument 4), whose userdata keeps the holder alive.
paLuaPushed matchResultHelperPushPlayer(lua_State* L, CPlayer* player)
{
    if (!player) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    newPointerUserdata(L, player, &g_CPlayerClassInfo, 0);
    // Index 4 fits both callers because each takes position, side, result and holder in that
    // order. Changing the parameters of either binding means changing this index.
    luaKeepOwnerAlive(L, 4);
    return paLuaPushed{1};
}

int32_t matchResultHelperPosition(paLuaInteger position)
{
    // Lineup positions count from 0 in the scripts as well, unlike the innings.
    return position.value < 0 || position.value >= CInningsResult::kLineup ? -1 : int32_t(position.value);
}

paLuaPushed luaPlayerFromMatchClub(lua_State* L, paLuaInteger position, paLuaInteger side,
                                   const CMatchResult& result, CMatchClub& club)
{
    // Any side but 1 is read as the away side. A negative id skips the club lookup and gives nil.
    const int32_t id = MatchResultHelper::lineupPlayerId(result, matchResultHelperPosition(position),
                                                         side.value == 1 ? 1 : 2);
    return matchResultHelperPushPlayer(L, id < 0 ? nullptr : club.getPlayer(id));
}

paLuaPushed luaPlayerFromPlayerManager(lua_State* L, paLuaInteger position, paLuaInteger side,
                                       const CMatchResult& result, CPlayerManager& manager)
{
    const int32_t id = MatchResultHelper::lineupPlayerId(result, matchResultHelperPosition(position),
                                                         side.value == 1 ? 1 : 2);
    return matchResultHelperPushPlayer(L, id < 0 ? nullptr : manager.getPlayer(id));
}

paString luaDismissalString(paLuaInteger method, paLuaOptional<CPlayer*> bowler, paLuaOptional<CPlayer*> fielder)
{
    paFixedString260 text;
    // Narrowing alone would turn 257 into method 1; a number outside a byte becomes "did not bat"
    // and so yields an empty text.
    const uint8_t known = method.value < 0 || method.value > 255 ? uint8_t(kDismissalDidNotBat) : uint8_t(method.value);
    MatchResultHelper::getDismissalString(known, bowler.present ? bowler.value : nullptr,
                                          fielder.present ? fielder.value : nullptr, &text);
    return paString::fromCString(text.c_str());
}

double luaRunRate(paLuaInteger runs, paLuaInteger balls, paLuaInteger ballsPerOver)
{
    return MatchResultHelper::getBattingRunRate(int32_t(runs.value), int32_t(balls.value), int32_t(ballsPerOver.value));
}

// Bound under both the run rate and the strike rate name: it formats a finished rate, which the
// script has to work out first.
paString luaRateString(float value)
{
    paFixedString260 text;
    MatchResultHelper::formatRate(value, &text);
    return paString::fromCString(text.c_str());
}

paString luaTimeAtCrease(paLuaInteger seconds)
{
    paFixedString260 text;
    MatchResultHelper::formatTimeAtCrease(uint32_t(seconds.value), &text);
    return paString::fromCString(text.c_str());
}

} // namespace

void luaRegisterMatchResultHelper(paLuaTableScope& scope)
{
    paLuaTableScope table = scope.openSubTable("MatchResultHelper");
    luaAddFunction(table, "getInningsBatsmanPerformance", &luaBatsmanLine);
    luaAddFunction(table, "getInningsBowlingPerformance", &luaBowlerLine);
    luaAddFunction(table, "getMatchResultPlayerFromMatchClub", &luaPlayerFromMatchClub);
    luaAddFunction(table, "getMatchResultPlayerFromPlayerManager", &luaPlayerFromPlayerManager);
    luaAddFunction(table, "getDismissalString", &luaDismissalString);
    luaAddFunction(table, "getBattingRunRate", &luaRunRate);
    luaAddFunction(table, "getBattingRunRateString", &luaRateString);
    // Bound straight to StatisticsHelper, with no wrapper in between.
    luaAddFunction(table, "getBattingStrikeRate", &StatisticsHelper::getBattingStrikeRate);
    luaAddFunction(table, "getBattingStrikeRateString", &luaRateString);
    luaAddFunction(table, "formatTimeAtCrease", &luaTimeAtCrease);
}
