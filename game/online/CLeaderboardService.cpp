/*
 * Registers the service class with Lua by name alone; without a constructor entry, instances come
 * from native code.
 */
#include "game/online/CLeaderboardService.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CLeaderboardServiceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLeaderboardService, g_CLeaderboardServiceRegistration);

void luaRegisterCLeaderboardService(paLuaTableScope& scope)
{
    luaBeginClass<CLeaderboardService>(scope, "CLeaderboardService");
}
