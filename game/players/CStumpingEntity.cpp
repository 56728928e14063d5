#include "game/players/CStumpingEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/paRecordProperties.h"

paLuaClassInfo g_CStumpingEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStumpingEntity, g_CStumpingEntityRegistration);

namespace {

using C = CStumpingEntity;

void reset(C& c) { c.reset(); }

} // namespace

void luaRegisterCStumpingEntity(paLuaTableScope& scope)
{
    luaBeginValueClass<C>(scope, "CStumpingEntity", 0, luaConstructValue<C>)
        TV_BOOL_FIELD(C, available)
        TV_NAME_FIELD(C, 16, stumpEnum)
        TV_ID_FIELD(C, runOutPrimaryId)
        TV_ID_FIELD(C, runOutSecondaryId)
        TV_BOOL_FIELD(C, isDoubt)
        TV_BOOL_FIELD(C, isOut)
        .method("reset", &reset);
}
