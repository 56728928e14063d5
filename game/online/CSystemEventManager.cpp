/*
 * Zeroes the event record and gives scripts a class without members for it; clearing also drops
 * the ready mark, so markReady has to come after clear.
 */
#include "game/online/CSystemEventManager.h"

#include "engine/luabind/paLuaBind.h"

#include <cstring>

void CSystemEventManager::clear()
{
    memset(entries, 0, sizeof entries);
    count = 0;
    ready = false;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSystemEventManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSystemEventManager, g_CSystemEventManagerRegistration);

void luaRegisterCSystemEventManager(paLuaTableScope& scope)
{
    luaBeginClass<CSystemEventManager>(scope, "CSystemEventManager");
}
