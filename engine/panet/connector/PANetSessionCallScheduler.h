#pragma once
// The queue of platform calls that the online services (the leaderboards)
// schedule through the session layer. No service schedules calls on this
// platform yet, so it only counts what is pending; scripts pass it along.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class PANetSessionCallScheduler {
public:
    PANetSessionCallScheduler() = default;
    PANetSessionCallScheduler(const PANetSessionCallScheduler&) = delete;
    PANetSessionCallScheduler& operator=(const PANetSessionCallScheduler&) = delete;
    // Ends the script's userdata of the scheduler.
    ~PANetSessionCallScheduler();

    int32_t pendingCount() const { return m_pending; }

private:
    int32_t m_pending = 0;
};

PA_LUA_CLASS(PANetSessionCallScheduler, g_PANetSessionCallSchedulerClassInfo);
extern int32_t g_PANetSessionCallSchedulerRegistration;
// "PANetSessionCallScheduler", without members.
void luaRegisterPANetSessionCallScheduler(paLuaTableScope& scope);
