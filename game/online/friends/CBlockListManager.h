#pragma once
// The scripts' interface to a platform block list. This platform has none:
// nobody is blocked and blocking has no effect.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/transport/UserId.h"

class CIGameConstants;
struct CSystemEventManager;

class CBlockListManager {
public:
    // Neither argument is kept.
    CBlockListManager(CSystemEventManager*, CIGameConstants*) {}
    void update(float) {}
    bool isPlayerBlocked(const UserId&) const { return false; }
    void blockUser(int32_t, const UserId&) {}
};

PA_LUA_CLASS(CBlockListManager, g_CBlockListManagerClassInfo);
extern int32_t g_CBlockListManagerRegistration;
// "CBlockListManager" (constructed with the system event manager and the game
// constants): update, isPlayerBlocked, blockUser (1-based controller index).
void luaRegisterCBlockListManager(paLuaTableScope& scope);
