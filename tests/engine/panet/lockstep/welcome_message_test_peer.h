#pragma once
// What only tests read of a paWelcomeMessage, through its friend: the class's
// public functions are the ones its users call.
#include "engine/panet/lockstep/paWelcomeMessage.h"

class paWelcomeMessageTestPeer {
public:
    explicit paWelcomeMessageTestPeer(const paWelcomeMessage& target) : m_target(target) {}
    const uint8_t* hostData() const { return m_target.m_hostData; }

private:
    const paWelcomeMessage& m_target;
};
