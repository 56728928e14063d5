#pragma once
// The kit's system object as scripts see it: a class without members, what
// the sound manager's getSystemObject gives and what the simple sound player
// takes. It goes with the kit: the manager forgets it at shutdown.
#include "engine/luabind/paLuaClassInfo.h"

#include "platform/audio/event_kit.h"

using CFMODSystem = plat::audio::System;

PA_LUA_CLASS(CFMODSystem, g_CFMODSystemClassInfo);
extern int32_t g_CFMODSystemRegistration;
void luaRegisterCFMODSystem(paLuaTableScope& scope);
