#pragma once
// What only tests read of a paNetworkStringTable, through its friend: the
// class's public functions are the ones its users call.
#include "engine/panet/transport/paNetworkStringTable.h"

class paNetworkStringTableTestPeer {
public:
    explicit paNetworkStringTableTestPeer(const paNetworkStringTable& target) : m_target(target) {}
    int32_t pendingAckCount() const { return m_target.m_pendingAckCount; }

private:
    const paNetworkStringTable& m_target;
};
