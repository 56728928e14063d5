#include "game/players/plays/detail/CCollectEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/records/paRecordProperties.h"

paLuaClassInfo g_CCollectEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCollectEntity, g_CCollectEntityRegistration);

namespace {

using CollectEntity = CCollectEntity;
} // namespace

void luaRegisterCCollectEntity(paLuaTableScope& scope)
{
    luaBeginValueClass<CollectEntity>(scope, "CCollectEntity", 0, luaConstructValue<CollectEntity>)
        TV_NAME_FIELD(CollectEntity, 32, disposalType)
        .field("time", &CollectEntity::time)
        .field("disposalOrigin", &CollectEntity::disposalOrigin)
        TV_ID_FIELD(CollectEntity, id)
        TV_ID_FIELD(CollectEntity, diposedById)
        TV_BOOL_FIELD(CollectEntity, collectedOnFull)
        .method("reset", &CollectEntity::reset);
}
