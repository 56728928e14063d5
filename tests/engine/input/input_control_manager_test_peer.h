#pragma once
// What only tests read of a CInputControlManager, through its friend: the
// class's public functions are the ones its users call.
#include "engine/input/CInputControlManager.h"

class CInputControlManagerTestPeer {
public:
    explicit CInputControlManagerTestPeer(const CInputControlManager& target) : m_target(target) {}
    int32_t getUpdateCount() const { return m_target.m_updateCount; }
    int32_t getResetCount() const { return m_target.m_resetCount; }

private:
    const CInputControlManager& m_target;
};
