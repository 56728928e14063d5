#pragma once
// A clock that follows another machine's time. It estimates the offset
// between the local raw time and the master's from timed replies, inside a
// window that narrows where the evidence agrees and widens where it does not,
// and moves its output towards the estimate: forward at once, backward only by
// running slower (90% speed), so that it never runs backwards.
//
// Lua value class "CSynchronisedClock"; the update with raw time is native
// only.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class paString;

struct CSynchronisedClock {
    static constexpr int32_t kSampleCapacity = 32;
    // The most raw time one update takes into account.
    static constexpr int64_t kMaxStep = 100'000;
    // Microseconds of slew per second of raw time.
    static constexpr int64_t kSlewRate = 100'000;
    static constexpr int64_t kInitialHalfWindow = 32'768;

    struct Sample {
        Time offset;
        Time halfRoundTrip;
        bool operator==(const Sample&) const = default;
    };

    Time previousElapsed;
    Time desiredOffset;
    // now = elapsed + currentOffset.
    Time currentOffset;
    Time elapsed;
    Time base;
    Time now;
    Time windowLow;
    Time windowHigh;
    bool adjusting = false;
    int32_t sampleCount = 0;
    int32_t sampleCapacity = kSampleCapacity;
    int32_t reserved[2] = {};
    Sample samples[kSampleCapacity] = {};

    bool operator==(const CSynchronisedClock&) const = default;

    void reset(Time raw);
    // Once a frame with the raw time, which is expected not to decrease.
    void update(Time raw);
    Time currentTime() const { return now; }
    // The output takes the time at the next update.
    void setCurrentTime(Time time);
    void beginClockAdjustment(int32_t) { adjusting = true; }
    // A master's reply to a request sent at sendTime, against the values of
    // the last update.
    void adjustTimeFromReply(Time sendTime, Time masterTime);
    void endClockAdjustment() { adjusting = false; }
    Time currentAccuracy() const { return Time::subtract(windowHigh, windowLow); }
    // "now: ..., desired: ..., current: ... window: ..." for the debugger.
    paString watchText() const;
};

PA_LUA_VALUE_CLASS(CSynchronisedClock, g_CSynchronisedClockClassInfo);
void luaRegisterCSynchronisedClock(paLuaTableScope& scope);
