#pragma once
// What only tests read of a CPackageManager, through its friend: the class's
// public functions are the ones its users call.
#include "engine/panet/lockstep/packages/CPackageManager.h"

class CPackageManagerTestPeer {
public:
    explicit CPackageManagerTestPeer(const CPackageManager& target) : m_target(target) {}
    int32_t wipeNumber() const { return m_target.m_wipeNumber; }
    bool isEphemeralMode() const { return m_target.m_ephemeralMode; }
    bool isEnterEphemeralPending() const { return m_target.m_enterEphemeralPending; }
    bool isRedundancyEnabled() const { return m_target.m_redundancyEnabled; }
    Time redundancyDelay() const { return m_target.m_redundancyDelay; }
    bool isPresent(int32_t machine) const { return m_target.m_present[machine & 1]; }
    paPackageKey lastSolidKey() const { return m_target.m_lastSolidKey; }
    const CPackageList& predictedList() const { return m_target.m_predictedList; }
    const CPackageList& ephemeralList() const { return m_target.m_ephemeralList; }
    const CPackageList& outgoingList() const { return m_target.m_outgoingList; }
    const CPackageList& redundancyList() const { return m_target.m_redundancyList; }
    const CPackageList& resendList() const { return m_target.m_resendList; }

private:
    const CPackageManager& m_target;
};
