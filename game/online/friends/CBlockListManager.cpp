/*
 * Makes the block list available to scripts, which can construct one, update it, ask about a
 * player and block a user; the calls go through to methods that do nothing or answer false.
 */
#include "game/online/friends/CBlockListManager.h"

#include "engine/luabind/paLuaBind.h"
#include "game/online/CIGameConstants.h"
#include "game/online/CSystemEventManager.h"

paLuaClassInfo g_CBlockListManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBlockListManager, g_CBlockListManagerRegistration);

namespace {
void blockListUpdate(CBlockListManager& b, double seconds) { b.update(float(seconds)); }
void blockListBlockUser(CBlockListManager& b, paLuaIndex controller, const UserId& user)
{
    b.blockUser(controller.value, user);
}
} // namespace

void luaRegisterCBlockListManager(paLuaTableScope& scope)
{
    // The classes that the constructor and methods take as arguments are registered before the
    // class that uses them.
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaRunClassRegistration(scope, g_CSystemEventManagerRegistration);
    luaRunClassRegistration(scope, g_CIGameConstantsRegistration);
    luaBeginClass<CBlockListManager>(scope, "CBlockListManager")
        .ownedConstructor<CSystemEventManager*, CIGameConstants*>()
        .method("update", &blockListUpdate)
        .method("isPlayerBlocked", &CBlockListManager::isPlayerBlocked)
        .method("blockUser", &blockListBlockUser);
}
