#include "engine/render/CIRenderTask.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CIRenderTaskClassInfo;
int32_t g_CIRenderTaskRegistration = -1;
static paLuaRegistration s_registration(luaRegisterCIRenderTask, &g_CIRenderTaskRegistration);

void luaRegisterCIRenderTask(paLuaTableScope& scope) { luaBeginClass<CIRenderTask>(scope, "CIRenderTask"); }
