#pragma once
// Settings of the drawn ball for the scripts: how it is eased between
// positions (short moves, to, from and between locators: times, teleport
// distances and the short-move distance) and the ball's two diameters. A
// fetch record of eleven floats; no native code reads the easing values.
#include "engine/luabind/paLuaClassInfo.h"

#include <type_traits>

// How a drawn object (the ball, the bat) is eased between a player's hand
// locators: short moves, to, from and between locators (times, and the
// distances beyond which it is placed at once) and the short-move distance.
struct paLocatorLerpConfig {
    float lerpShortDist = 0.0f;
    float lerpShortTime = 0.0f;
    float lerpShortTeleportDist = 0.0f;
    float lerpToLocatorTime = 0.0f;
    float lerpToLocatorTeleportDist = 0.0f;
    float lerpFromLocatorTime = 0.0f;
    float lerpFromLocatorTeleportDist = 0.0f;
    float lerpBetweenLocatorsTime = 0.0f;
    float lerpBetweenLocatorsTeleportDist = 0.0f;
};
// The nine fields as builder entries of a class C deriving from it.
#define TV_LOCATOR_LERP_FIELDS(C)                                                                              \
    .field("lerpShortDist", &C::lerpShortDist)                                                                 \
        .field("lerpShortTime", &C::lerpShortTime)                                                             \
        .field("lerpShortTeleportDist", &C::lerpShortTeleportDist)                                             \
        .field("lerpToLocatorTime", &C::lerpToLocatorTime)                                                     \
        .field("lerpToLocatorTeleportDist", &C::lerpToLocatorTeleportDist)                                     \
        .field("lerpFromLocatorTime", &C::lerpFromLocatorTime)                                                 \
        .field("lerpFromLocatorTeleportDist", &C::lerpFromLocatorTeleportDist)                                 \
        .field("lerpBetweenLocatorsTime", &C::lerpBetweenLocatorsTime)                                         \
        .field("lerpBetweenLocatorsTeleportDist", &C::lerpBetweenLocatorsTeleportDist)

struct CBallConfig : paLocatorLerpConfig {
    float minorDiameter = 0.0f;
    float majorDiameter = 0.0f;
};
static_assert(sizeof(CBallConfig) == 44 && std::is_trivially_copyable_v<CBallConfig>, "eleven floats");

PA_LUA_VALUE_CLASS(CBallConfig, g_CBallConfigClassInfo);
extern int32_t g_CBallConfigRegistration;
// "CBallConfig()" (all 0): the eleven fields as numbers, getFetchSize().
void luaRegisterCBallConfig(paLuaTableScope& scope);
