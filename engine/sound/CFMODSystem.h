#pragma once
// "CFMODSystem": the scripts' name for the audio kit's system object, which
// the sound manager hands out and the simple sound player plays through. It
// has no methods; scripts only pass it on.
#include "engine/luabind/paLuaClassInfo.h"
#include "platform/audio/event_kit.h"

PA_LUA_CLASS(plat::audio::System, g_CFMODSystemClassInfo);
extern int32_t g_CFMODSystemRegistration;
void luaRegisterCFMODSystem(paLuaTableScope& scope);
