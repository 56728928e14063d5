#pragma once
// A replay clip as the scripts keep it: its start and end time.
#include "engine/core/time/paTime.h"

struct CReplayInstance {
    Time startTime;
    Time endTime;
};

PA_LUA_CLASS(CReplayInstance, g_CReplayInstanceClassInfo);
extern int32_t g_CReplayInstanceRegistration;
void luaRegisterCReplayInstance(paLuaTableScope& scope);
