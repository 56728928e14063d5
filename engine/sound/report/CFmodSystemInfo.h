#pragma once
// A copy of the kit's system record, read-only to scripts. The first wave
// bank record is copied with it, so the report never points into the
// manager.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sound/report/CFmodWaveBankInfo.h"

#include "platform/audio/event_kit.h"

struct CFmodSystemInfo {
    plat::audio::SystemInfo info; // its wave bank pointer is null in the copy
    CFmodWaveBankInfo firstWaveBank;
    bool hasWaveBank;
};

PA_LUA_VALUE_CLASS(CFmodSystemInfo, g_CFmodSystemInfoClassInfo);
extern int32_t g_CFmodSystemInfoRegistration;
void luaRegisterCFmodSystemInfo(paLuaTableScope& scope);
