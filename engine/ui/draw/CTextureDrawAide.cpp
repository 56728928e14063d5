/*
 * Gives Lua a class entry for the draw aide that binds its name and chains nothing further.
 */
#include "engine/ui/draw/CTextureDrawAide.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CTextureDrawAideClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTextureDrawAide, g_CTextureDrawAideRegistration);

void luaRegisterCTextureDrawAide(paLuaTableScope& scope) { luaBeginClass<CTextureDrawAide>(scope, "CTextureDrawAide"); }
