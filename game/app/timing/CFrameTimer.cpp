#include "game/app/timing/CFrameTimer.h"

#include "engine/luabind/paLuaBind.h"
#include "platform/sys/clock.h"

paLuaClassInfo g_CFrameTimerClassInfo;

namespace {

int64_t frequency() { return plat::perfFrequency(); }

// (1 / fps) x frequency in extended precision, truncated. A rate that is not
// positive (a bad option value) gives -1: the caller keeps its setting. Frame
// pacing only, never simulation state, so long double's width (80 bits on
// x86-64, 128 on aarch64) may differ between machines here.
int64_t ticksPerFrame(int32_t framesPerSecond)
{
    if (framesPerSecond <= 0)
        return -1;
    const long double ticks = (1.0L / (long double)framesPerSecond) * (long double)frequency();
    return int64_t(ticks);
}

} // namespace

int64_t frameTicksToMicroseconds(int64_t ticks, int64_t frequency)
{
    return (ticks / frequency) * 1000000 + ((ticks % frequency) * 1000000) / frequency;
}

CFrameTimer::CFrameTimer() : paLuaObjectHandle(this) {}

void CFrameTimer::setFrameLock(int32_t framesPerSecond)
{
    if (framesPerSecond > 0)
        m_frameLock = frequency() / framesPerSecond;
}

void CFrameTimer::setFrameCap(int32_t framesPerSecond)
{
    const int64_t ticks = ticksPerFrame(framesPerSecond);
    if (ticks >= 0)
        m_cap = ticks;
}

void CFrameTimer::setFrameFloor(int32_t framesPerSecond)
{
    const int64_t ticks = ticksPerFrame(framesPerSecond);
    if (ticks >= 0)
        m_floor = ticks;
}

void CFrameTimer::tick(Time* frameTime, float* dt)
{
    if (!m_started) {
        const int64_t first = plat::perfCounter();
        m_previous = m_elapsed = m_lost = first;
        m_stopped = 0;
        m_started = 1;
    }
    const int64_t now = plat::perfCounter();
    int64_t delta = now - m_previous;
    // A counter that ran backwards gives no time at all rather than a jump.
    if (delta < 0)
        delta = 0;
    frameTime->microseconds = frameTicksToMicroseconds(m_elapsed - m_lost, frequency());
    m_previous = now;
    m_elapsed += delta;
    if (m_stopped) {
        m_lost += delta;
        delta = 0;
        m_stopped = 0;
    }
    if (delta > m_cap) {
        m_lost += delta - m_cap;
        delta = m_cap;
    }
    if (delta < m_floor) {
        m_lost += delta - m_floor;
        delta = m_floor;
    }
    *dt = float(frameTicksToMicroseconds(delta, frequency())) * 0.000001f;
}

void luaRegisterCFrameTimer(paLuaTableScope& scope)
{
    luaBeginClass<CFrameTimer>(scope, "CFrameTimer")
        .method("stopTime", &CFrameTimer::stopTime)
        .method("printTime", &CFrameTimer::printTime)
        .method("pushFrameLockDisabled", &CFrameTimer::pushFrameLockDisabled)
        .method("popFrameLockDisabled", &CFrameTimer::popFrameLockDisabled);
}
