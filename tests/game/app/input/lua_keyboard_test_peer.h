#pragma once
// What only tests read of a CLuaKeyboard, through its friend: the class's
// public functions are the ones its users call.
#include "game/app/input/CLuaKeyboard.h"

class CLuaKeyboardTestPeer {
public:
    explicit CLuaKeyboardTestPeer(const CLuaKeyboard& target) : m_target(target) {}
    paKeyEventBuffer* getEventSource() const { return m_target.m_eventSource; }

private:
    const CLuaKeyboard& m_target;
};
