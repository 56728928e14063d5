#pragma once
// What only tests read of a CRequestList, through its friend: the class's
// public functions are the ones its users call.
#include "engine/panet/lockstep/requests/CRequestList.h"

class CRequestListTestPeer {
public:
    explicit CRequestListTestPeer(const CRequestList& target) : m_target(target) {}
    CRequest* finalRequest() const { return m_target.m_finalRequest; }
    bool finalForced() const { return m_target.m_finalForced; }

private:
    const CRequestList& m_target;
};
