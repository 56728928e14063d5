#include "game/metagame/templates/CCompetitionTemplateManager.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CCompetitionTemplateManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCompetitionTemplateManager, g_CCompetitionTemplateManagerRegistration);

void luaRegisterCCompetitionTemplateManager(paLuaTableScope& scope)
{
    luaBeginClass<CCompetitionTemplateManager>(scope, "CCompetitionTemplateManager")
        .property("size", &CCompetitionTemplateManager::getSize)
        .method("clear", &CCompetitionTemplateManager::clear);
}
