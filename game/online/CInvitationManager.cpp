#include "game/online/CInvitationManager.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CInvitationManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInvitationManager, g_CInvitationManagerRegistration);

void luaRegisterCInvitationManager(paLuaTableScope& scope)
{
    luaBeginClass<CInvitationManager>(scope, "CInvitationManager");
}
