#include "game/players/plays/CTimeToReachStumpsKnowledge.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CTimeToReachStumpsKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTimeToReachStumpsKnowledge, g_CTimeToReachStumpsKnowledgeRegistration);

namespace {

using TimeToReachStumpsKnowledge = CTimeToReachStumpsKnowledge;
} // namespace

void luaRegisterCTimeToReachStumpsKnowledge(paLuaTableScope& scope)
{
    luaBeginValueClass<TimeToReachStumpsKnowledge>(scope, "CTimeToReachStumpsKnowledge", 0, luaConstructValue<TimeToReachStumpsKnowledge>)
        .field("strikerEndTimes", &TimeToReachStumpsKnowledge::strikerEndTimes)
        .field("nonStrikerEndTimes", &TimeToReachStumpsKnowledge::nonStrikerEndTimes)
        .fetchSize();
}
