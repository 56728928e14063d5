/*
 * Binds CGameInfo to Lua as a value class, with its one field under its C++ name.
 */
#include "engine/panet/service/CGameInfo.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CGameInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGameInfo, g_CGameInfoRegistration);

void luaRegisterCGameInfo(paLuaTableScope& scope)
{
    luaBeginValueClass<CGameInfo>(scope, "CGameInfo").field("matchInProgress", &CGameInfo::matchInProgress);
}
