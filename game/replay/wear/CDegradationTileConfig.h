#pragma once
// What the scripts tune of the pitch wear map: how much wear one stamped
// sprite stands for, how strong and how large the sprites are, and the
// colour of impact sprites. The tile embeds one; scripts change it through
// the reference its "config" property hands out.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CDegradationTileConfig {
    // Wear per sprite: one sprite per whole multiple a cell's wear crosses.
    // Zero or less (or not a number) makes no sprites.
    float footstepThreshold = 0.01f;
    float footstepIntensity = 1.0f;
    // Half-sizes (ground units) of footstep and regenerated sprites; zero
    // until the scripts set them.
    float footstepDecayScalarMin = 0.0f;
    float footstepDecayScalarMax = 0.0f;
    // Kept for the scripts; nothing here reads it.
    float maxImpactStrength = 0.5f;
    // Colour of impact sprites, scaled by the clamped strength.
    vec4 degradationRatio;
};

PA_LUA_CLASS(CDegradationTileConfig, g_CDegradationTileConfigClassInfo);
extern int32_t g_CDegradationTileConfigRegistration;
// "CDegradationTileConfig"(): its six fields as read-write properties.
void luaRegisterCDegradationTileConfig(paLuaTableScope& scope);
