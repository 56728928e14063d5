#include "game/metagame/templates/CUmpireUniformManager.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CUmpireUniformManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCUmpireUniformManager, g_CUmpireUniformManagerRegistration);

void luaRegisterCUmpireUniformManager(paLuaTableScope& scope)
{
    luaBeginClass<CUmpireUniformManager>(scope, "CUmpireUniformManager")
        .property("size", &CUmpireUniformManager::getSize)
        .method("clear", &CUmpireUniformManager::clear);
}
