#include "game/players/CMilestoneEntity.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CMilestoneEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMilestoneEntity, g_CMilestoneEntityRegistration);

void luaRegisterCMilestoneEntity(paLuaTableScope& scope)
{
    luaBeginClass<CMilestoneEntity>(scope, "CMilestoneEntity").ownedConstructor<>();
}
