#include "game/rules/CGameConstants.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CGameConstantsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGameConstants, g_CGameConstantsRegistration);

void luaRegisterCGameConstants(paLuaTableScope& scope)
{
    luaBeginClass<CGameConstants>(scope, "CGameConstants").property("gameId", &CGameConstants::getGameId);
}
