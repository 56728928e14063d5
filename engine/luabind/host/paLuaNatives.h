#pragma once
// The bridge's own natives of the table `native`: the utility functions, the
// host's functions, the value adapters (CMoniker, CLuaObjectRef, CInt,
// CFloat) and the debugging functions. The registration root of the
// application calls these in its fixed order.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// The utility natives, in order: getUserdataInfo, rawprint, baseprint,
// debugprint, errorprint, warningprint, loadDotNetBindings, createTable,
// checkIsInteger, methodProxyToString, verifyVec, verifyVec2, verifyFloat,
// getPlatformString, isRetail, enableLogging, metricsEnabled, shellExecute,
// generateGUID, fullGc, exitToOS, loadPackage, loadFile, reloadScripts,
// createClassMetatable, pushMetaIndexLua, pushMetaNewIndexLua,
// printLuaCallstack.
void luaRegisterUtilityNatives(paLuaTableScope& scope);
// The natives of the Lua host and the script sources: fullGc, loadPackage,
// loadFile, reloadScripts.
void luaRegisterHostNatives(paLuaTableScope& scope);
// CMoniker, CLuaObjectRef, CInt and CFloat: descriptors with only the value
// callbacks, so that containers and job arguments can hold these types, and
// an empty class table each.
void luaRegisterValueAdapters(paLuaTableScope& scope);

// cbreak, getLuaCallstack and printMiniStack; on the registration list.
void luaRegisterDebugNatives(paLuaTableScope& scope);
extern int32_t g_luaDebugNativesRegistration;

// Leaves the state without a debug hook.
void luaClearDebugHook(lua_State* L);

// The process-wide quit flag: set by the natives exitToOS and quitGame,
// polled by the application.
void paSetQuitFlag(bool quit);
bool paGetQuitFlag();

extern paLuaClassInfo g_CMonikerClassInfo;
extern paLuaClassInfo g_CLuaObjectRefClassInfo;
extern paLuaClassInfo g_CIntClassInfo;
extern paLuaClassInfo g_CFloatClassInfo;
