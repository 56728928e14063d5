#pragma once
// The mouse cursor's shape as scripts choose it: the table "CMouse" with
// setCursor(style) and the enum MouseStyle.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum MouseStyle : int32_t {
    MouseArrow = 0,
    MouseHand = 1,
    MouseStyleCount = 2,
};
PA_LUA_VALUE_CLASS(MouseStyle, g_MouseStyleClassInfo);

// MouseArrow sets the arrow, MouseHand the hand; any other value changes
// nothing. The shape stays until the next call.
void setMouseCursor(int32_t style);

// MouseStyle (with "Count") and the table "CMouse"; setCursor takes an
// enumerator or its number.
void luaRegisterCMouse(paLuaTableScope& scope);
extern int32_t g_CMouseRegistration;
