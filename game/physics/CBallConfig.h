#pragma once
// Settings of the drawn ball for the scripts: how it is eased between
// positions (short moves, to, from and between locators: times, teleport
// distances and the short-move distance) and the ball's two diameters. A
// fetch record of eleven floats; no native code reads the easing values.
#include "engine/luabind/paLuaClassInfo.h"

#include <type_traits>

struct CBallConfig {
    float lerpShortDist = 0.0f;
    float lerpShortTime = 0.0f;
    float lerpShortTeleportDist = 0.0f;
    float lerpToLocatorTime = 0.0f;
    float lerpToLocatorTeleportDist = 0.0f;
    float lerpFromLocatorTime = 0.0f;
    float lerpFromLocatorTeleportDist = 0.0f;
    float lerpBetweenLocatorsTime = 0.0f;
    float lerpBetweenLocatorsTeleportDist = 0.0f;
    float minorDiameter = 0.0f;
    float majorDiameter = 0.0f;
};
static_assert(sizeof(CBallConfig) == 44 && std::is_trivially_copyable_v<CBallConfig>, "eleven floats");

PA_LUA_VALUE_CLASS(CBallConfig, g_CBallConfigClassInfo);
extern int32_t g_CBallConfigRegistration;
// "CBallConfig()" (all 0): the eleven fields as numbers, getFetchSize().
void luaRegisterCBallConfig(paLuaTableScope& scope);
