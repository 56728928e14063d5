#pragma once
// What only tests read of a CNetwork, through its friend: the class's public
// functions are the ones its users call.
#include "engine/panet/transport/CNetwork.h"

class CNetworkTestPeer {
public:
    explicit CNetworkTestPeer(const CNetwork& target) : m_target(target) {}
    int32_t frameCounter() const { return m_target.m_frameCounter; }
    int32_t incomingPacketCount() const { return m_target.incomingPacketCount(); }
    int32_t packetFragmentCount() const { return m_target.packetFragmentCount(); }

private:
    const CNetwork& m_target;
};
