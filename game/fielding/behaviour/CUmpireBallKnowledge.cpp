/*
 * Exposes an umpire's ball knowledge to scripts as a value class whose three members are bound
 * directly as fields, so a script reads what was last stored and nothing is worked out on access.
 */
#include "game/fielding/behaviour/CUmpireBallKnowledge.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CUmpireBallKnowledge"

paLuaClassInfo g_CUmpireBallKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCUmpireBallKnowledge, g_CUmpireBallKnowledgeRegistration);

void luaRegisterCUmpireBallKnowledge(paLuaTableScope& scope)
{
    luaBeginValueClass<CUmpireBallKnowledge>(scope, "CUmpireBallKnowledge")
        .field("hasBall", &CUmpireBallKnowledge::hasBall)
        .field("distanceFromBall", &CUmpireBallKnowledge::distanceFromBall)
        .field("directionToBall", &CUmpireBallKnowledge::directionToBall);
}
