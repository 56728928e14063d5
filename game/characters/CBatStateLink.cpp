/*
 * Registers the link's type with Lua by name alone, so scripts get no slot accessors.
 */
#include "game/characters/CBatStateLink.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBatStateLinkClassInfo;

void luaRegisterCBatStateLink(paLuaTableScope& scope) { luaBeginClass<CBatStateLink>(scope, "CBatStateLink"); }

PA_LUA_REGISTRATION(luaRegisterCBatStateLink, g_CBatStateLinkRegistration);
