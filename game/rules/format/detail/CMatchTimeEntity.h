#pragma once
// The clock of a timed period of play: the time since a base moment split
// into playing time and stoppage time, and the flags with which the scripts
// steer the end of a period (expired, may end at the next stoppage, extra
// time, unlimited extra time, golden point, complete). A 24-byte plain
// record the scripts keep in the game state; native code only accumulates.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CMatchTimeEntity {
    Time baseTime;                  // time is accounted up to here
    float matchElapsedTime = 0;     // seconds of play
    float stoppageElapsedTime = 0;  // seconds of stoppage
    bool stoppageTimeActive = false;
    bool periodExpired = false;
    bool timeStoppedAfterWipe = false;
    bool periodCanEndAtNextStoppage = false;
    bool goldenPointActive = false;
    bool unlimitedExtraTimeActive = false;
    bool extraTimeActive = false;
    bool periodComplete = false;

    // Starts a stoppage, the interval since the base counted as play; does
    // nothing during one.
    void startStoppageTime(Time now);
    // Ends a stoppage, the interval counted as stoppage; does nothing outside one.
    void stopStoppageTime(Time now);
    // Counts the interval in the current total and closes the period off.
    void endCurrentTimePeriod(Time now);
    // Everything zero but the stoppage: a reset clock starts in one.
    void reset();
};

static_assert(sizeof(CMatchTimeEntity) == 24 && offsetof(CMatchTimeEntity, stoppageTimeActive) == 16 &&
                  std::is_trivially_copyable_v<CMatchTimeEntity>,
              "the match time is a 24-byte record");

PA_LUA_CLASS(CMatchTimeEntity, g_CMatchTimeEntityClassInfo);
extern int32_t g_CMatchTimeEntityRegistration;
// "CMatchTimeEntity" (constructible, zero when new): the properties, the
// three clock methods taking the simulation time, the flag setters and reset.
void luaRegisterCMatchTimeEntity(paLuaTableScope& scope);
