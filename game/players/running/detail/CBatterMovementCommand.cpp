#include "game/players/running/detail/CBatterMovementCommand.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/records/paRecordProperties.h"

paLuaClassInfo g_CBatterMovementCommandClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBatterMovementCommand, g_CBatterMovementCommandRegistration);

namespace {

using C = CBatterMovementCommand;

paLuaOptional<CGuid> guid(const C& c) { return getGuidField<C, &C::guid>(c); }

} // namespace

void luaRegisterCBatterMovementCommand(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaBeginValueClass<C>(scope, "CBatterMovementCommand", 0, luaConstructValue<C>)
        .readOnlyField("targetPosition", &C::targetPosition)
        .readOnlyField("speed", &C::speed)
        .readOnlyField("touchDownStart", &C::touchDownStart)
        .readOnlyField("touchDownFinish", &C::touchDownFinish)
        .readOnlyField("issueTime", &C::issueTime)
        .property("guid", &guid)
        .method("reset", &C::reset);
}
