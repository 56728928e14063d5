#include "game/players/CCollisionRuleEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/paRecordProperties.h"

paLuaClassInfo g_CCollisionRuleEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCollisionRuleEntity, g_CCollisionRuleEntityRegistration);

namespace {

using C = CCollisionRuleEntity;

void reset(C& c) { c.reset(); }

} // namespace

void luaRegisterCCollisionRuleEntity(paLuaTableScope& scope)
{
    luaBeginValueClass<C>(scope, "CCollisionRuleEntity", 0, luaConstructValue<C>)
        TV_ID_FIELD(C, colliderId)
        TV_NAME_FIELD(C, 32, originalDisposalType)
        TV_BOOL_FIELD(C, isCollecting)
        TV_BOOL_FIELD(C, applyToCamera)
        .method("reset", &reset);
}
