#pragma once
// What only tests read of a CAutotestState, through its friend: the class's
// public functions are the ones its users call.
#include "game/app/states/detail/CAutotestState.h"

class CAutotestStateTestPeer {
public:
    explicit CAutotestStateTestPeer(CAutotestState& target) : m_target(target) {}
    CStateMachine* getDummyEngineStateMachine() const { return &m_target.m_dummyEngineStateMachine; }

private:
    CAutotestState& m_target;
};
