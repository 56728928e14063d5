#include "game/metagame/templates/CMatchTypeManager.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CMatchTypeManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchTypeManager, g_CMatchTypeManagerRegistration);

void luaRegisterCMatchTypeManager(paLuaTableScope& scope)
{
    luaBeginClass<CMatchTypeManager>(scope, "CMatchTypeManager")
        .property("size", &CMatchTypeManager::getSize)
        .method("clear", &CMatchTypeManager::clear);
}
