#pragma once
// Scripts' views of the session records the engine's connector defines: the
// matching info (its match format is the game's CMatchType, so the binding
// lives with the game), a session member, and the search parameters.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/connector/CSessionMember.h"

#include <cstdint>

// Script-side search parameters; nothing native reads them.
struct CSessionSearchParams {
    uint8_t haveCustomUserContent = 0;
    uint8_t haveUserContentPrivilege = 0;
    uint8_t lanSession = 0;
    uint8_t hostOnly = 0;
    uint8_t clientOnly = 0;
    uint8_t ranked = 0;
    int32_t controllerIndex = -1;
};

// tournamentId = the lower-case FNV-1a hash of the text.
void setTournamentIdFromHash(CSessionMatchingInfo& info, const char* text);

PA_LUA_VALUE_CLASS(CSessionMatchingInfo, g_CSessionMatchingInfoClassInfo);
extern int32_t g_CSessionMatchingInfoRegistration;
// "CSessionMatchingInfo" (constructible): properties matchType (a CMatchType
// value), weatherType, ranked, isTournament, tournamentId, tournamentRank;
// setTournamentIdFromHash(text).
void luaRegisterCSessionMatchingInfo(paLuaTableScope& scope);

PA_LUA_VALUE_CLASS(CSessionMember, g_CSessionMemberClassInfo);
extern int32_t g_CSessionMemberRegistration;
// "CSessionMember" (constructible): properties name and userId.
void luaRegisterCSessionMember(paLuaTableScope& scope);

PA_LUA_VALUE_CLASS(CSessionSearchParams, g_CSessionSearchParamsClassInfo);
extern int32_t g_CSessionSearchParamsRegistration;
// "CSessionSearchParams" (constructible): read-write properties for each field.
void luaRegisterCSessionSearchParams(paLuaTableScope& scope);
