/*
 * Binds the class to Lua by name, with no methods, through the registration list.
 */
#include "engine/render/gpu/CIRenderTask.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CIRenderTaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIRenderTask, g_CIRenderTaskRegistration);

void luaRegisterCIRenderTask(paLuaTableScope& scope) { luaBeginClass<CIRenderTask>(scope, "CIRenderTask"); }
