/*
 * Registers the text manager's class with Lua by name, adding no members of its own.
 */
#include "engine/render/CTextManager.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CTextManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTextManager, g_CTextManagerRegistration);

void luaRegisterCTextManager(paLuaTableScope& scope)
{
    luaBeginClass<CTextManager>(scope, "CTextManager");
}
