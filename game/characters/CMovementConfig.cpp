#include "game/characters/CMovementConfig.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CMovementConfigClassInfo;
paLuaClassInfo g_CMovementControllerContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementConfig, g_CMovementConfigRegistration);
PA_LUA_REGISTRATION(luaRegisterCMovementControllerContext, g_CMovementControllerContextRegistration);

void luaRegisterCMovementConfig(paLuaTableScope& scope)
{
    luaBeginValueClass<CMovementConfig>(scope, "CMovementConfig")
        .field("teleportThreshold", &CMovementConfig::teleportThreshold)
        .field("convergenceSpeedThreshold", &CMovementConfig::convergenceSpeedThreshold)
        .field("convergenceTime", &CMovementConfig::convergenceTime)
        .field("minimumConvergenceTime", &CMovementConfig::minimumConvergenceTime)
        .field("impulseThreshold", &CMovementConfig::impulseThreshold)
        .field("gamerShouldStopSpeed", &CMovementConfig::gamerShouldStopSpeed)
        .field("lowUrgencyDeceleration", &CMovementConfig::lowUrgencyDeceleration)
        .field("lowUrgencyStrafeDeceleration", &CMovementConfig::lowUrgencyStrafeDeceleration);
}

void luaRegisterCMovementControllerContext(paLuaTableScope& scope)
{
    luaBeginValueClass<CMovementControllerContext>(scope, "CMovementControllerContext")
        .field("update", &CMovementControllerContext::update);
}
