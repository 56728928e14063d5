#include "game/players/CCollectEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/paRecordProperties.h"

paLuaClassInfo g_CCollectEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCollectEntity, g_CCollectEntityRegistration);

namespace {

using C = CCollectEntity;

void reset(C& c) { c.reset(); }

} // namespace

void luaRegisterCCollectEntity(paLuaTableScope& scope)
{
    luaBeginValueClass<C>(scope, "CCollectEntity", 0, luaConstructValue<C>)
        TV_NAME_FIELD(C, 32, disposalType)
        .field("time", &C::time)
        .field("disposalOrigin", &C::disposalOrigin)
        TV_ID_FIELD(C, id)
        TV_ID_FIELD(C, diposedById)
        TV_BOOL_FIELD(C, collectedOnFull)
        .method("reset", &reset);
}
