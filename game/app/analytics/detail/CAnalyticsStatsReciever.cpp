/*
 * Registers the abstract receiver class with Lua without constructor or methods, so that the
 * session's binding can name it as its parent class.
 */
#include "game/app/analytics/detail/CAnalyticsStatsReciever.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CAnalyticsStatsReciever"

paLuaClassInfo g_CAnalyticsStatsRecieverClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnalyticsStatsReciever, g_CAnalyticsStatsRecieverRegistration);

void luaRegisterCAnalyticsStatsReciever(paLuaTableScope& scope)
{
    luaBeginClass<CAnalyticsStatsReciever>(scope, "CAnalyticsStatsReciever");
}
