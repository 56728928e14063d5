#include "game/players/CPlayerStartInfoData.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CPlayerStartInfoDataClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerStartInfoData, g_CPlayerStartInfoDataRegistration);

void luaRegisterCPlayerStartInfoData(paLuaTableScope& scope)
{
    luaBeginClass<CPlayerStartInfoData>(scope, "CPlayerStartInfoData");
}
