#pragma once
// Smooth three-dimensional gradient noise (Perlin's improved noise, in
// float): roughly -1 to 1, 0 at every integer lattice point, periodic over
// 256 on each axis.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

float noise3Sample(float x, float y, float z);

// The script class "noise3": no instances, only the static sample(x, y, z).
class noise3 {
public:
    static float sample(float x, float y, float z) { return noise3Sample(x, y, z); }
};

// Registers through the registration list.
PA_LUA_CLASS(noise3, g_noise3ClassInfo);
extern int32_t g_noise3Registration;
void luaRegisterNoise3(paLuaTableScope& scope);
