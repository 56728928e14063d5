/*
 * Writes one log line the first time a class's frame work is skipped, with the caller's flag as
 * the only memory of it, and binds CRendererDebugger so that Lua scripts can construct one.
 */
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

paLuaClassInfo g_CRendererDebuggerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRendererDebugger, g_CRendererDebuggerRegistration);
void luaRegisterCRendererDebugger(paLuaTableScope& scope) { luaBeginClass<CRendererDebugger>(scope, "CRendererDebugger").ownedConstructor<>(); }
