#include "game/players/plays/detail/CCollisionRuleEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/records/paRecordProperties.h"

paLuaClassInfo g_CCollisionRuleEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCollisionRuleEntity, g_CCollisionRuleEntityRegistration);

namespace {

using CollisionRuleEntity = CCollisionRuleEntity;
} // namespace

void luaRegisterCCollisionRuleEntity(paLuaTableScope& scope)
{
    luaBeginValueClass<CollisionRuleEntity>(scope, "CCollisionRuleEntity", 0, luaConstructValue<CollisionRuleEntity>)
        TV_ID_FIELD(CollisionRuleEntity, colliderId)
        TV_NAME_FIELD(CollisionRuleEntity, 32, originalDisposalType)
        TV_BOOL_FIELD(CollisionRuleEntity, isCollecting)
        TV_BOOL_FIELD(CollisionRuleEntity, applyToCamera)
        .method("reset", &CollisionRuleEntity::reset);
}
