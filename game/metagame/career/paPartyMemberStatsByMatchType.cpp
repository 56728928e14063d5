// The party member statistics' block by match type: the statistics sit
// below the match rules, so the method that takes the rules' EMatchType is
// added to their class from here.
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/players/CPartyMemberStats.h"
#include "game/rules/format/CMatchType.h"

extern int32_t g_PartyMemberStatsByMatchTypeRegistration;
void luaRegisterPartyMemberStatsByMatchType(paLuaTableScope& scope);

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
