#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"

#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"

paLuaClassInfo g_CFielderSelectionKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFielderSelectionKnowledge, g_CFielderSelectionKnowledgeRegistration);

namespace {

using FielderSelectionKnowledge = CFielderSelectionKnowledge;

paLuaOptional<vec2> ballFieldedPosition(const FielderSelectionKnowledge& k)
{
    paLuaOptional<vec2> result;
    result.present = k.ballFieldedValid;
    result.value = vec2(k.ballFieldedX, k.ballFieldedZ);
    return result;
}

template <uint8_t FielderSelectionKnowledge::*Id>
paLuaId selectedId(const FielderSelectionKnowledge& k)
{
    return paLuaId{k.*Id};
}

} // namespace

void luaRegisterCFielderSelectionKnowledge(paLuaTableScope& scope)
{
    luaBeginValueClass<FielderSelectionKnowledge>(scope, "CFielderSelectionKnowledge", 0, luaConstructValue<FielderSelectionKnowledge>)
        .readOnlyByteFlag<&FielderSelectionKnowledge::active>("active")
        .property("primaryFielder", &selectedId<&FielderSelectionKnowledge::primaryFielder>)
        .property("backupFielder", &selectedId<&FielderSelectionKnowledge::backupFielder>)
        .property("strikerEndStumpGuard", &selectedId<&FielderSelectionKnowledge::strikerEndStumpGuard>)
        .property("nonStrikerEndStumpGuard", &selectedId<&FielderSelectionKnowledge::nonStrikerEndStumpGuard>)
        .property("strikerEndStumpBackup", &selectedId<&FielderSelectionKnowledge::strikerEndStumpBackup>)
        .property("nonStrikerEndStumpBackup", &selectedId<&FielderSelectionKnowledge::nonStrikerEndStumpBackup>)
        .readOnlyByteFlag<&FielderSelectionKnowledge::keepersBall>("keepersBall")
        .property("ballFieldedPosition", &ballFieldedPosition)
        .readOnlyByteFlag<&FielderSelectionKnowledge::backupShouldSupport>("backupShouldSupport")
        .assignment("copy")
        .fetchSize();
}
