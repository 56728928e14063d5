#include "game/players/CTimeToReachStumpsKnowledge.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CTimeToReachStumpsKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTimeToReachStumpsKnowledge, g_CTimeToReachStumpsKnowledgeRegistration);

namespace {

using K = CTimeToReachStumpsKnowledge;

int32_t fetchSize() { return K::kFetchSize; }

} // namespace

void luaRegisterCTimeToReachStumpsKnowledge(paLuaTableScope& scope)
{
    luaBeginValueClass<K>(scope, "CTimeToReachStumpsKnowledge", 0, luaConstructValue<K>)
        .field("strikerEndTimes", &K::strikerEndTimes)
        .field("nonStrikerEndTimes", &K::nonStrikerEndTimes)
        .function("getFetchSize", &fetchSize);
}
