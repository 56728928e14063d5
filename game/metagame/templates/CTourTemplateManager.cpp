#include "game/metagame/templates/CTourTemplateManager.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CTourTemplateManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTourTemplateManager, g_CTourTemplateManagerRegistration);

void luaRegisterCTourTemplateManager(paLuaTableScope& scope)
{
    luaBeginClass<CTourTemplateManager>(scope, "CTourTemplateManager")
        .property("size", &CTourTemplateManager::getSize)
        .method("clear", &CTourTemplateManager::clear);
}
