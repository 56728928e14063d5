#include "game/players/plays/CBackupKnowledge.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBackupSegmentClassInfo;
paLuaClassInfo g_CBackupKnowledgeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBackupKnowledge, g_CBackupKnowledgeRegistration);

namespace {

using K = CBackupKnowledge;
using S = CBackupSegment;

template <CBackupSegment K::*Segment, uint8_t K::*Present>
paLuaOptional<CBackupSegment> segment(const K& k)
{
    paLuaOptional<CBackupSegment> result;
    result.present = k.*Present != 0;
    result.value = k.*Segment;
    return result;
}

} // namespace

void luaRegisterCBackupKnowledge(paLuaTableScope& scope)
{
    // Segments exist only as what a record holds.
    luaBeginValueClass<S>(scope, "CBackupSegment", 0, nullptr, false)
        .readOnlyField("start", &CBackupSegment::start)
        .readOnlyField("finish", &CBackupSegment::finish);
    luaBeginValueClass<K>(scope, "CBackupKnowledge", 0, luaConstructValue<K>)
        .property("strikerEndBackup", &segment<&K::strikerEndBackup, &K::strikerEndBackupPresent>)
        .property("nonStrikerEndBackup", &segment<&K::nonStrikerEndBackup, &K::nonStrikerEndBackupPresent>)
        .fetchSize();
}
