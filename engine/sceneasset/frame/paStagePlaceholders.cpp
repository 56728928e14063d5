#include "engine/sceneasset/frame/paStagePlaceholders.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"

void logPlaceholderSkipped(const char* className, bool* logged)
{
    if (*logged)
        return;
    *logged = true;
    paLogLine("%s: not built yet; its frame work is skipped", className);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CShadowBakerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCShadowBaker, g_CShadowBakerRegistration);
void luaRegisterCShadowBaker(paLuaTableScope& scope) { luaBeginClass<CShadowBaker>(scope, "CShadowBaker").ownedConstructor<>(); }

paLuaClassInfo g_CShadowStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCShadowStage, g_CShadowStageRegistration);
void luaRegisterCShadowStage(paLuaTableScope& scope) { luaBeginClass<CShadowStage>(scope, "CShadowStage").ownedConstructor<>(); }

paLuaClassInfo g_CShadowMapStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCShadowMapStage, g_CShadowMapStageRegistration);
void luaRegisterCShadowMapStage(paLuaTableScope& scope) { luaBeginClass<CShadowMapStage>(scope, "CShadowMapStage").ownedConstructor<>(); }

paLuaClassInfo g_CDegradationTileClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDegradationTile, g_CDegradationTileRegistration);
void luaRegisterCDegradationTile(paLuaTableScope& scope) { luaBeginClass<CDegradationTile>(scope, "CDegradationTile").ownedConstructor<>(); }

paLuaClassInfo g_CSoftPunchThroughStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSoftPunchThroughStage, g_CSoftPunchThroughStageRegistration);
void luaRegisterCSoftPunchThroughStage(paLuaTableScope& scope) { luaBeginClass<CSoftPunchThroughStage>(scope, "CSoftPunchThroughStage").ownedConstructor<>(); }

paLuaClassInfo g_CFarOpaqueStageClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFarOpaqueStage, g_CFarOpaqueStageRegistration);
void luaRegisterCFarOpaqueStage(paLuaTableScope& scope) { luaBeginClass<CFarOpaqueStage>(scope, "CFarOpaqueStage").ownedConstructor<>(); }

paLuaClassInfo g_CPitchCrackRendererClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPitchCrackRenderer, g_CPitchCrackRendererRegistration);
void luaRegisterCPitchCrackRenderer(paLuaTableScope& scope) { luaBeginClass<CPitchCrackRenderer>(scope, "CPitchCrackRenderer").ownedConstructor<>(); }

paLuaClassInfo g_CBatVisualDegradationClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBatVisualDegradation, g_CBatVisualDegradationRegistration);
void luaRegisterCBatVisualDegradation(paLuaTableScope& scope) { luaBeginClass<CBatVisualDegradation>(scope, "CBatVisualDegradation").ownedConstructor<>(); }

paLuaClassInfo g_CBigscreenClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBigscreen, g_CBigscreenRegistration);
void luaRegisterCBigscreen(paLuaTableScope& scope) { luaBeginClass<CBigscreen>(scope, "CBigscreen").ownedConstructor<>(); }

paLuaClassInfo g_CRendererDebuggerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRendererDebugger, g_CRendererDebuggerRegistration);
void luaRegisterCRendererDebugger(paLuaTableScope& scope) { luaBeginClass<CRendererDebugger>(scope, "CRendererDebugger").ownedConstructor<>(); }
