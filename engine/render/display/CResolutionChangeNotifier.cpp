/*
 * Gives the notifier a Lua class without members, so bindings can take one as an argument.
 */
#include "engine/render/display/CResolutionChangeNotifier.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CResolutionChangeNotifierClassInfo;

void luaRegisterCResolutionChangeNotifier(paLuaTableScope& scope)
{
    luaBeginClass<CResolutionChangeNotifier>(scope, "CResolutionChangeNotifier");
}
