#include "game/fielding/knowledge/detail/CBallKnowledge.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBallKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallKnowledge, g_CBallKnowledgeRegistration);

namespace {

using K = CBallKnowledge;

int32_t length(const K& k) { return k.lastNode() ? k.count : 0; }

} // namespace

void luaRegisterCBallKnowledge(paLuaTableScope& scope)
{
    luaBeginValueClass<K>(scope, "CBallKnowledge", 0, luaConstructValue<K>)
        .property("length", &length)
        .fetchSize();
}
