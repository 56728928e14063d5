#include "game/players/plays/detail/CGatherTapEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/records/paRecordProperties.h"

paLuaClassInfo g_CGatherTapEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGatherTapEntity, g_CGatherTapEntityRegistration);

namespace {

using GatherTapEntity = CGatherTapEntity;
} // namespace

void luaRegisterCGatherTapEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaBeginValueClass<GatherTapEntity>(scope, "CGatherTapEntity", 0, luaConstructValue<GatherTapEntity>)
        .field("direction", &GatherTapEntity::direction)
        TV_ID_FIELD(GatherTapEntity, playerId)
        TV_ID_FIELD(GatherTapEntity, targetId)
        TV_GUID_FIELD(GatherTapEntity, disposalId)
        TV_GUID_FIELD(GatherTapEntity, tapDisposalId)
        .field("randomSeed", &GatherTapEntity::randomSeed)
        .assignment("copy")
        .method("reset", &GatherTapEntity::reset)
        .fetchSize();
}
