#include "engine/panet/transport/CNetworkService.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CNetworkServiceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCNetworkService, g_CNetworkServiceRegistration);

void luaRegisterCNetworkService(paLuaTableScope& scope)
{
    luaBeginClass<CNetworkService>(scope, "CNetworkService");
}
