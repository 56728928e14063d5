#pragma once
// How fast simulation time runs against real time. Scripts schedule changes
// of the time factor, each reached by a linear blend, and ask each frame for
// the factor that makes the simulation clock follow the blend exactly,
// whatever the frame lengths. Separately they register important simulation
// times, moments a step must not pass over, and clamp each step to end on the
// next one. Main thread only.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CSimTimeSystem {
public:
    static constexpr int32_t kMaxChanges = 16;
    static constexpr int32_t kMaxImportantTimes = 16;

    struct Change {
        Time start;  // target minus the blend
        Time target; // when the factor is fully reached
        float factor;
        bool pending; // until its blend begins
        float blendSeconds;
    };

    CSimTimeSystem() = default;

    // Schedules a change reaching factor at time after blending for
    // blendSeconds (truncated to whole microseconds); changes stay sorted by
    // start, latest first. False (nothing scheduled) when 16 are scheduled.
    bool addSimTimeChange(Time time, Time blend, float blendSeconds, float factor);
    // Discards every scheduled change, then schedules this one.
    void forceSimTimeChange(Time time, Time blend, float blendSeconds, float factor);
    // The factor for the frame [previousTime, now] that began at simulation
    // time simTime: the current factor without a change that has begun; the
    // change's own factor from its target on (removing it and every change
    // that began no later); during its blend the average factor that brings
    // the clock to the blend's integral at now, clamped to [0, 1]. A frame of
    // no length keeps the current factor.
    float getSimTimeFactor(Time now, Time previousTime, Time simTime);

    // Stores a time once; a 17th distinct time empties the store first.
    // Times are kept earliest first, so steps meet every one in turn.
    void addImportantSimTime(Time time);
    // The step length from simulation time `time` given the wanted dtSeconds
    // (dt its microseconds): times before `time` are dropped; when the
    // earliest stored time lies at or before time + dt the result is the
    // seconds up to it and it is removed, else dtSeconds.
    double applyImportantSimTimeDtClamp(Time time, Time dt, double dtSeconds);

    int32_t changeCount() const { return m_changeCount; }
    int32_t importantTimeCount() const { return m_importantCount; }
    const Change& changeAt(int32_t i) const { return m_changes[i]; }
    Time importantTimeAt(int32_t i) const { return m_importantTimes[i]; }
    float currentFactor() const { return m_currentFactor; }

private:
    void removeImportantAt(int32_t index);

    Change m_changes[kMaxChanges] = {};
    int32_t m_changeCount = 0;
    Time m_importantTimes[kMaxImportantTimes] = {};
    int32_t m_importantCount = 0;
    float m_blendStartFactor = 0;
    float m_blendRate = 0;
    Time m_blendStartSimTime{};
    float m_currentFactor = 1.0f;
};

static_assert(sizeof(CSimTimeSystem::Change) == 32, "a time-factor change is 32 bytes");

PA_LUA_CLASS(CSimTimeSystem, g_CSimTimeSystemClassInfo);
extern int32_t g_CSimTimeSystemRegistration;
void luaRegisterCSimTimeSystem(paLuaTableScope& scope);
