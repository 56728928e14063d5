#pragma once
// The frame timer: measures each frame with the performance counter and turns
// it into dt (the frame's duration in seconds, clamped between a floor and a
// cap) and the frame time (the game's running clock in microseconds, the sum
// of the clamped durations). A script can stop time for one frame, so that a
// hitch is not seen by the game.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaObjectHandle.h"

#include <cstdint>

extern paLuaClassInfo g_CFrameTimerClassInfo;

class CFrameTimer : public paLuaObjectHandle {
public:
    CFrameTimer();

    // frameLock = frequency / fps. Stored only: the tick does not use it.
    void setFrameLock(int32_t framesPerSecond);
    // cap = (1 / fps) x frequency, truncated.
    void setFrameCap(int32_t framesPerSecond);
    // floor = (1 / fps) x frequency, truncated.
    void setFrameFloor(int32_t framesPerSecond);

    // One frame: the frame time before this frame and the frame's dt.
    void tick(Time* frameTime, float* dt);

    // Discards the next frame's real duration.
    void stopTime() { m_stopped = 1; }
    void printTime() {}
    void pushFrameLockDisabled() { ++m_frameLockDisabledDepth; }
    void popFrameLockDisabled() { --m_frameLockDisabledDepth; }

    PA_LUA_HANDLE_CLASS_TABLE(g_CFrameTimerClassInfo)

private:
    friend class CFrameTimerTestPeer; // what only tests read
    int64_t m_previous = 0;
    int64_t m_elapsed = 0;
    int64_t m_lost = 0;
    int64_t m_frameLock = 0;
    int64_t m_cap = INT64_MAX;
    int64_t m_floor = 0;
    uint8_t m_stopped = 0;
    uint8_t m_started = 0;
    int32_t m_frameLockDisabledDepth = 0;
};

PA_LUA_CLASS(CFrameTimer, g_CFrameTimerClassInfo);

// Counter ticks to whole microseconds at the given frequency, without overflow.
int64_t frameTicksToMicroseconds(int64_t ticks, int64_t frequency);

// Binds "CFrameTimer": stopTime, printTime, pushFrameLockDisabled, popFrameLockDisabled.
void luaRegisterCFrameTimer(paLuaTableScope& scope);
