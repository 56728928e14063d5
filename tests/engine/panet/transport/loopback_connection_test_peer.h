#pragma once
// What only tests read of a LoopbackConnection, through its friend: the class's
// public functions are the ones its users call.
#include "engine/panet/transport/LoopbackConnection.h"

class LoopbackConnectionTestPeer {
public:
    explicit LoopbackConnectionTestPeer(const LoopbackConnection& target) : m_target(target) {}
    int32_t inFlightCount() const { return m_target.m_inFlightCount; }
    int32_t receivedCount() const { return m_target.m_received.count(); }

private:
    const LoopbackConnection& m_target;
};
