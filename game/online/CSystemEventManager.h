#pragma once
// The record of system events (overlay, invitations, sign-in changes) that the
// online services fill and the game reads. Built by the entry point; marked
// ready at the end of initialisation.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CSystemEventManager {
    uint8_t entries[1024];
    int32_t count;
    bool ready;

    void clear();
    void markReady() { ready = true; }
};

PA_LUA_CLASS(CSystemEventManager, g_CSystemEventManagerClassInfo);
extern int32_t g_CSystemEventManagerRegistration;
// No Lua members yet: scripts can hold the manager and pass it on.
void luaRegisterCSystemEventManager(paLuaTableScope& scope);
