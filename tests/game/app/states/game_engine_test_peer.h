#pragma once
// What only tests read of a CGameEngine, through its friend: the class's public
// functions are the ones its users call.
#include "game/app/states/CGameEngine.h"

class CGameEngineTestPeer {
public:
    explicit CGameEngineTestPeer(CGameEngine& target) : m_target(target) {}
    int32_t getServiceCount() const { return m_target.m_services.getCount(); }
    CStateMachine* getStateMachine() const { return &m_target.m_stateMachine; }

private:
    CGameEngine& m_target;
};
