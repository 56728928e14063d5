#include "game/rules/scorecard/CFallOfWicketInfo.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CFallOfWicketInfo"

paLuaClassInfo g_CFallOfWicketInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFallOfWicketInfo, g_CFallOfWicketInfoRegistration);

void luaRegisterCFallOfWicketInfo(paLuaTableScope& scope)
{
    using T = CFallOfWicketInfo;
    luaBeginValueClass<T>(scope, "CFallOfWicketInfo")
        .field("outId", &T::outId)
        .field("outType", &T::outType)
        .field("priority", &T::priority)
        .field("outEnd", &T::outEnd)
        .field("appealRequired", &T::appealRequired)
        .field("challengeable", &T::challengeable)
        .field("initialDecisionOut", &T::initialDecisionOut);
}
