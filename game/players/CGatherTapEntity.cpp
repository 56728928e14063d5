#include "game/players/CGatherTapEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/paRecordProperties.h"

paLuaClassInfo g_CGatherTapEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGatherTapEntity, g_CGatherTapEntityRegistration);

namespace {

using GatherTapEntity = CGatherTapEntity;

int32_t gatherTapEntityFetchSize() { return GatherTapEntity::kFetchSize; }
void gatherTapEntityCopy(GatherTapEntity& c, const GatherTapEntity& other) { c = other; }
void gatherTapEntityReset(GatherTapEntity& c) { c.reset(); }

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
        .method("copy", &gatherTapEntityCopy)
        .method("reset", &gatherTapEntityReset)
        .function("getFetchSize", &gatherTapEntityFetchSize);
}
