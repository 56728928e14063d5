#pragma once
// "CTimer": a stopwatch for scripts over the performance counter.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CTimer {
    uint64_t start; // performance-counter value at construction
};

PA_LUA_VALUE_CLASS(CTimer, g_CTimerClassInfo);

// On the registration list.
void luaRegisterCTimer(paLuaTableScope& scope);
extern int32_t g_CTimerRegistration;
