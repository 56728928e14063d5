#pragma once
// What only tests read of a CFrameTimer, through its friend: the class's public
// functions are the ones its users call.
#include "game/app/timing/CFrameTimer.h"

class CFrameTimerTestPeer {
public:
    explicit CFrameTimerTestPeer(const CFrameTimer& target) : m_target(target) {}
    int64_t getFrameLock() const { return m_target.m_frameLock; }
    int64_t getCap() const { return m_target.m_cap; }
    int64_t getFloor() const { return m_target.m_floor; }
    int32_t getFrameLockDisabledDepth() const { return m_target.m_frameLockDisabledDepth; }

private:
    const CFrameTimer& m_target;
};
