#pragma once
// The invitation manager, as far as start-up needs it yet: made and
// destroyed with the application. No invitation arrives or is sent: there
// are no online services to carry one.
#include "engine/luabind/paLuaClassInfo.h"

class CInvitationManager {
public:
    CInvitationManager() = default;
    CInvitationManager(const CInvitationManager&) = delete;
    CInvitationManager& operator=(const CInvitationManager&) = delete;
};

PA_LUA_CLASS(CInvitationManager, g_CInvitationManagerClassInfo);
extern int32_t g_CInvitationManagerRegistration;
// No Lua members yet: scripts can hold the manager and pass it on.
void luaRegisterCInvitationManager(paLuaTableScope& scope);
