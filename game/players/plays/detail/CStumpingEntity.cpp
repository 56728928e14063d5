#include "game/players/plays/detail/CStumpingEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/records/paRecordProperties.h"

paLuaClassInfo g_CStumpingEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStumpingEntity, g_CStumpingEntityRegistration);

namespace {

using StumpingEntity = CStumpingEntity;
} // namespace

void luaRegisterCStumpingEntity(paLuaTableScope& scope)
{
    luaBeginValueClass<StumpingEntity>(scope, "CStumpingEntity", 0, luaConstructValue<StumpingEntity>)
        TV_BOOL_FIELD(StumpingEntity, available)
        TV_NAME_FIELD(StumpingEntity, 16, stumpEnum)
        TV_ID_FIELD(StumpingEntity, runOutPrimaryId)
        TV_ID_FIELD(StumpingEntity, runOutSecondaryId)
        TV_BOOL_FIELD(StumpingEntity, isDoubt)
        TV_BOOL_FIELD(StumpingEntity, isOut)
        .method("reset", &StumpingEntity::reset);
}
