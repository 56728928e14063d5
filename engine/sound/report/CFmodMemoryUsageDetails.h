#pragma once
// A copy of the kit's memory usage record (48 counters of bytes, by kind),
// read-only to scripts.
#include "engine/luabind/paLuaClassInfo.h"

#include "platform/audio/event_kit.h"

struct CFmodMemoryUsageDetails {
    plat::audio::MemoryUsageDetails details;
};

PA_LUA_VALUE_CLASS(CFmodMemoryUsageDetails, g_CFmodMemoryUsageDetailsClassInfo);
extern int32_t g_CFmodMemoryUsageDetailsRegistration;
void luaRegisterCFmodMemoryUsageDetails(paLuaTableScope& scope);
