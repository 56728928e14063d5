#pragma once
// One of the party's two member slots, as far as the shell needs it yet.
// Profiles and their save jobs are not built, so a member never runs an
// asynchronous job and is never busy.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CPartyMember {
public:
    bool hasAsyncJobInProgress() const { return false; }
};
PA_LUA_CLASS(CPartyMember, g_CPartyMemberClassInfo);

// The class "CPartyMember" (no members yet).
void luaRegisterCPartyMember(paLuaTableScope& scope);
extern int32_t g_CPartyMemberRegistration;
