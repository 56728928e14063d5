#pragma once
// What only tests read of a paCommandLine, through its friend: the class's
// public functions are the ones its users call.
#include "game/app/options/paCommandLine.h"

class paCommandLineTestPeer {
public:
    explicit paCommandLineTestPeer(const paCommandLine& target) : m_target(target) {}
    const paString& getProgramPath() const { return m_target.m_programPath; }
    const paString& getProgramFileName() const { return m_target.m_programFileName; }

private:
    const paCommandLine& m_target;
};
