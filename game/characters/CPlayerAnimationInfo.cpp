/*
 * Registers the player animation record with Lua as a value class, adding no methods or properties
 * to it.
 */
#include "game/characters/CPlayerAnimationInfo.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CPlayerAnimationInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAnimationInfo, g_CPlayerAnimationInfoRegistration);

void luaRegisterCPlayerAnimationInfo(paLuaTableScope& scope)
{
    luaBeginValueClass<CPlayerAnimationInfo>(scope, "CPlayerAnimationInfo");
}
