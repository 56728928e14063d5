#pragma once
// The Lua classes "Time" (the engine's microsecond time value) and "CTimer"
// (a stopwatch over the performance counter).
#include "engine/core/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CTimer {
    uint64_t start; // performance-counter value at construction
};

PA_LUA_VALUE_CLASS(Time, g_TimeClassInfo);
PA_LUA_VALUE_CLASS(CTimer, g_CTimerClassInfo);

void luaRegisterTime(paLuaTableScope& scope);
