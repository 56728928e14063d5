#include "game/fielding/knowledge/CTimeKnowledge.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CTimeKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTimeKnowledge, g_CTimeKnowledgeRegistration);

void luaRegisterCTimeKnowledge(paLuaTableScope& scope)
{
    luaBeginValueClass<CTimeKnowledge>(scope, "CTimeKnowledge", 0, luaConstructValue<CTimeKnowledge>)
        .field("time", &CTimeKnowledge::time)
        .field("dt", &CTimeKnowledge::dt)
        .fetchSize();
}
