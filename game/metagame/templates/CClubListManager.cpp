#include "game/metagame/templates/CClubListManager.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CClubListManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCClubListManager, g_CClubListManagerRegistration);

void luaRegisterCClubListManager(paLuaTableScope& scope)
{
    luaBeginClass<CClubListManager>(scope, "CClubListManager")
        .property("size", &CClubListManager::getSize)
        .method("clear", &CClubListManager::clear);
}
