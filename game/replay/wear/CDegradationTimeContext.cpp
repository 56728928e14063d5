#include "game/replay/wear/CDegradationTimeContext.h"

#include "engine/luabind/paLuaBind.h"

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CDegradationTimeContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDegradationTimeContext, g_CDegradationTimeContextRegistration);

void luaRegisterCDegradationTimeContext(paLuaTableScope& scope)
{
    luaBeginClass<CDegradationTimeContext>(scope, "CDegradationTimeContext")
        .ownedConstructor<>()
        .method("update", &CDegradationTimeContext::update)
        .method("setTime", &CDegradationTimeContext::setTime);
}
