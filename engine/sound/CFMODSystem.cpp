/*
 * Defines the class record and the registration that expose the kit's system type to Lua.
 */
#include "engine/sound/CFMODSystem.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CFMODSystemClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFMODSystem, g_CFMODSystemRegistration);

void luaRegisterCFMODSystem(paLuaTableScope& scope) { luaBeginClass<plat::audio::System>(scope, "CFMODSystem"); }
