#pragma once
// Adds getStatsForMatchType(EMatchType) to "CPartyMemberStats": the
// statistics sit below the match rules, whose enum it takes.
#include <cstdint>

class paLuaTableScope;

extern int32_t g_PartyMemberStatsByMatchTypeRegistration;
void luaRegisterPartyMemberStatsByMatchType(paLuaTableScope& scope);
