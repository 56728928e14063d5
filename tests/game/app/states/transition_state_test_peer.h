#pragma once
// What only tests read of a CTransitionState, through its friend: the class's
// public functions are the ones its users call.
#include "game/app/program/detail/CTransitionState.h"

class CTransitionStateTestPeer {
public:
    explicit CTransitionStateTestPeer(const CTransitionState& target) : m_target(target) {}
    int32_t getStage() const { return m_target.m_stage; }
    int32_t getDumpCheckpoint() const { return m_target.m_dumpCheckpoint; }
    bool getTransitionInput() const { return m_target.m_transitionInput; }

private:
    const CTransitionState& m_target;
};
