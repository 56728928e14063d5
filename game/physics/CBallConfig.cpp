#include "game/physics/CBallConfig.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBallConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallConfig, g_CBallConfigRegistration);

namespace {

int32_t fetchSize() { return int32_t(sizeof(CBallConfig)); }

} // namespace

void luaRegisterCBallConfig(paLuaTableScope& scope)
{
    using C = CBallConfig;
    luaBeginValueClass<C>(scope, "CBallConfig")
        .defaultConstructed()
        .field("lerpShortDist", &C::lerpShortDist)
        .field("lerpShortTime", &C::lerpShortTime)
        .field("lerpShortTeleportDist", &C::lerpShortTeleportDist)
        .field("lerpToLocatorTime", &C::lerpToLocatorTime)
        .field("lerpToLocatorTeleportDist", &C::lerpToLocatorTeleportDist)
        .field("lerpFromLocatorTime", &C::lerpFromLocatorTime)
        .field("lerpFromLocatorTeleportDist", &C::lerpFromLocatorTeleportDist)
        .field("lerpBetweenLocatorsTime", &C::lerpBetweenLocatorsTime)
        .field("lerpBetweenLocatorsTeleportDist", &C::lerpBetweenLocatorsTeleportDist)
        .field("minorDiameter", &C::minorDiameter)
        .field("majorDiameter", &C::majorDiameter)
        .function("getFetchSize", &fetchSize);
}
