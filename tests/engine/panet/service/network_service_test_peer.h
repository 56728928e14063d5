#pragma once
// What only tests read of a CNetworkService, through its friend: the class's
// public functions are the ones its users call.
#include "engine/panet/service/CNetworkService.h"

class CNetworkServiceTestPeer {
public:
    explicit CNetworkServiceTestPeer(const CNetworkService& target) : m_target(target) {}
    int32_t getCloseAllCalls() const { return m_target.m_closeAllCalls; }
    int32_t getProceedCalls() const { return m_target.m_proceedCalls; }

private:
    const CNetworkService& m_target;
};
