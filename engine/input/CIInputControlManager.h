#pragma once
// What hands out controllers: the real manager over the devices, or one that
// stands in front of it. Bound to Lua as "CIInputControlManager".
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CInputController;

class CIInputControlManager {
public:
    CIInputControlManager() = default;
    CIInputControlManager(const CIInputControlManager&) = delete;
    CIInputControlManager& operator=(const CIInputControlManager&) = delete;
    virtual ~CIInputControlManager() = default;

    // threshold -1.0 means the default 0.1.
    virtual bool init(float threshold) = 0;
    virtual void update(float seconds) = 0;
    // The n-th controller of the type (0 mouse, 1 keyboard, 2 pad), counting
    // from 0; null past the last.
    virtual CInputController* getController(int32_t type, int32_t n) = 0;
};

PA_LUA_CLASS(CIInputControlManager, g_CIInputControlManagerClassInfo);
extern int32_t g_CIInputControlManagerRegistration;
// Registers "CIInputControlManager" with "CInputController" and the manager
// over the devices, "CInputControlManager".
void luaRegisterCIInputControlManager(paLuaTableScope& scope);
