#pragma once
// What only tests read of a paNetworkBandwidthStats, through its friend: the
// class's public functions are the ones its users call.
#include "engine/panet/transport/detail/paNetworkBandwidthStats.h"

class paNetworkBandwidthStatsTestPeer {
public:
    explicit paNetworkBandwidthStatsTestPeer(const paNetworkBandwidthStats& target) : m_target(target) {}
    int32_t minuteNumber() const { return m_target.m_minuteNumber; }

private:
    const paNetworkBandwidthStats& m_target;
};
