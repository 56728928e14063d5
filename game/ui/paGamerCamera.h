#pragma once
// The gamer's input camera as scripts see it: a CCamera in and out, the
// gamer's own plain record between, so that the simulation links no
// renderer. Adds "getInputDirectionCamera" to CGamer.
#include <cstdint>

class paLuaTableScope;

extern int32_t g_GamerCameraRegistration;
void luaRegisterGamerCamera(paLuaTableScope& scope);
