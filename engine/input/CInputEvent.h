#pragma once
// What an action of a per-player input map saw when it fired: the two sticks
// and which button states were pressed. Bound to Lua as the value class
// "CInputEvent"; scripts get events from gamers, not by construction.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CInput;

struct CInputEvent {
    // Left x, left y, right x, right y.
    float stickValues[4] = {};
    // Bit i: button state i of the input map was pressed.
    uint64_t pressedMask = 0;
    // The input map it came from, named by its serial: an event outlives
    // nothing, and a map that went is recognised (CInput::findLive).
    const CInput* input = nullptr;
    uint32_t inputSerial = 0;
};

PA_LUA_VALUE_CLASS(CInputEvent, g_CInputEventClassInfo);
extern int32_t g_CInputEventRegistration;
void luaRegisterCInputEvent(paLuaTableScope& scope);
