#pragma once
// A player's current controller, one record per player in the pool
// "controllerPool". The controller update process owns what the pool holds;
// the address is trusted only while that process still holds the
// controller (see CControllerUpdateProcess::isHeld).
#include "engine/luabind/paLuaClassInfo.h"

class CController;

struct CControllerHandle {
    CController* controller = nullptr;
};

PA_LUA_VALUE_CLASS(CControllerHandle, g_CControllerHandleClassInfo);
// Binds "CControllerHandle" (read-only property `controller`: the
// controller while an update process holds it, else nil).
extern int32_t g_CControllerHandleRegistration;
void luaRegisterCControllerHandle(paLuaTableScope& scope);
