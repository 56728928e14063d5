/*
 * Adds one method to the script class CPartyMemberStats: it casts the match type to int32_t and
 * hands Lua a view of the statistics held for it. Both class registrations run first, because the
 * class is continued here, not begun.
 */
#include "game/metagame/career/paPartyMemberStatsByMatchType.h"

#include "engine/luabind/paLuaBind.h"
#include "game/metagame/players/CPartyMemberStats.h"
#include "game/rules/format/CMatchType.h"

namespace {
paLuaView<CPartyMemberStatsMatchType> partyMemberStatsForMatchType(CPartyMemberStats& stats, EMatchType type)
{
    return {&stats.getStatsForMatchType(int32_t(type))};
}
} // namespace

PA_LUA_REGISTRATION(luaRegisterPartyMemberStatsByMatchType, g_PartyMemberStatsByMatchTypeRegistration);

void luaRegisterPartyMemberStatsByMatchType(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPartyMemberStatsRegistration);
    luaRunClassRegistration(scope, g_CMatchTypeRegistration);
    luaContinueClass<CPartyMemberStats>(scope).method("getStatsForMatchType", partyMemberStatsForMatchType);
}
