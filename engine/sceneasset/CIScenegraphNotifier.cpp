/*
 * Registers CIScenegraphNotifier with Lua as a class without methods of its own, for CGameScene to
 * name as its base.
 */
#include "engine/sceneasset/CIScenegraphNotifier.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CIScenegraphNotifierClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIScenegraphNotifier, g_CIScenegraphNotifierRegistration);

void luaRegisterCIScenegraphNotifier(paLuaTableScope& scope)
{
    luaBeginClass<CIScenegraphNotifier>(scope, "CIScenegraphNotifier");
}
