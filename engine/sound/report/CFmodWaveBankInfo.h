#pragma once
// A copy of the kit's record of one wave bank, read-only to scripts.
#include "engine/luabind/paLuaClassInfo.h"

#include "platform/audio/event_kit.h"

struct CFmodWaveBankInfo {
    plat::audio::WaveBankInfo info;
};

PA_LUA_VALUE_CLASS(CFmodWaveBankInfo, g_CFmodWaveBankInfoClassInfo);
extern int32_t g_CFmodWaveBankInfoRegistration;
void luaRegisterCFmodWaveBankInfo(paLuaTableScope& scope);
