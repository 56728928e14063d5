#pragma once
// What only tests read of a paScriptMounts, through its friend: the class's
// public functions are the ones its users call.
#include "game/app/script/paScriptMounts.h"

class paScriptMountsTestPeer {
public:
    explicit paScriptMountsTestPeer(const paScriptMounts& target) : m_target(target) {}
    // "<basedir>/script-game", cut to 259 characters.
    const char* getScriptRoot() const { return m_target.m_scriptRoot; }

private:
    const paScriptMounts& m_target;
};
