#include "engine/core/time/CTimer.h"

#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CTimerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTimer, g_CTimerRegistration);

namespace {

void constructTimer(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    static_cast<CTimer*>(storage)->start = readPerformanceCounter();
}

double timerElapsed(const CTimer* timer)
{
    const uint64_t microseconds = (readPerformanceCounter() - timer->start) * 1000000u / getPerformanceFrequency();
    return double(float(microseconds) * 0.001f * 0.001f);
}

} // namespace

void luaRegisterCTimer(paLuaTableScope& scope)
{
    luaBeginValueClass<CTimer>(scope, "CTimer", 0, constructTimer).method("getElapsed", &timerElapsed);
}
