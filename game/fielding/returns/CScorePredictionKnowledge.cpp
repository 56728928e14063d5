/*
 * Binds two flag records to Lua as value classes, so scripts can set the clean-hit flag that
 * computeScorePrediction requires and read the score flags it works out. The reserved bytes that
 * pad the records to 8 and 4 bytes are not bound as fields.
 */
#include "game/fielding/returns/CScorePredictionKnowledge.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/players/records/paRecordProperties.h"

paLuaClassInfo g_CScorePredictionKnowledgeClassInfo;
paLuaClassInfo g_CCleanHitInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCScorePredictionKnowledge, g_CScorePredictionKnowledgeRegistration);

namespace {

using Score = CScorePredictionKnowledge;
using Clean = CCleanHitInfo;

} // namespace

void luaRegisterCScorePredictionKnowledge(paLuaTableScope& scope)
{
    luaBeginValueClass<Score>(scope, "CScorePredictionKnowledge", 0, luaConstructValue<Score>)
        TV_BOOL_FIELD(Score, possibleSingle)
        TV_BOOL_FIELD(Score, possibleFour)
        TV_BOOL_FIELD(Score, definiteFour)
        TV_BOOL_FIELD(Score, possibleSix)
        TV_BOOL_FIELD(Score, definiteSix)
        .fetchSize();
    luaBeginValueClass<Clean>(scope, "CCleanHitInfo", 0, luaConstructValue<Clean>)
        TV_BOOL_FIELD(Clean, cleanHit)
        .fetchSize();
}
