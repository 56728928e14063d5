#include "game/players/CBatConfig.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBatConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBatConfig, g_CBatConfigRegistration);

void luaRegisterCBatConfig(paLuaTableScope& scope)
{
    using C = CBatConfig;
    luaBeginValueClass<C>(scope, "CBatConfig", 0, luaConstructValue<C>)
        .field("lerpShortDist", &C::lerpShortDist)
        .field("lerpShortTime", &C::lerpShortTime)
        .field("lerpShortTeleportDist", &C::lerpShortTeleportDist)
        .field("lerpToLocatorTime", &C::lerpToLocatorTime)
        .field("lerpToLocatorTeleportDist", &C::lerpToLocatorTeleportDist)
        .field("lerpFromLocatorTime", &C::lerpFromLocatorTime)
        .field("lerpFromLocatorTeleportDist", &C::lerpFromLocatorTeleportDist)
        .field("lerpBetweenLocatorsTime", &C::lerpBetweenLocatorsTime)
        .field("lerpBetweenLocatorsTeleportDist", &C::lerpBetweenLocatorsTeleportDist);
}
