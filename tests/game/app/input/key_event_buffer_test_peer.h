#pragma once
// What only tests read of a paKeyEventBuffer, through its friend: the class's
// public functions are the ones its users call.
#include "game/app/input/paKeyEventBuffer.h"

class paKeyEventBufferTestPeer {
public:
    explicit paKeyEventBufferTestPeer(const paKeyEventBuffer& target) : m_target(target) {}
    int32_t getEventCount() const { return m_target.m_events.getCount(); }
    int32_t getEvent(int32_t index) const { return m_target.m_events[index]; }

private:
    const paKeyEventBuffer& m_target;
};
