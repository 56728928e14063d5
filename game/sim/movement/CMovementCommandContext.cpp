#include "game/sim/movement/CMovementCommandContext.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CMovementCommandContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementCommandContext, g_CMovementCommandContextRegistration);

namespace {

paLuaOptional<CGuid> movementCommandContextGuid(const CMovementCommandContext& context)
{
    return luaOptionalGuid(context.guid);
}
paString lastName(const CMovementCommandContext& context)
{
    return paPermanentNames::stringOf(context.lastMovementCommandName);
}

} // namespace

void luaRegisterCMovementCommandContext(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    // Scripts, game-state blocks and pools all start from a cleared context.
    luaBeginValueClass<CMovementCommandContext>(scope, "CMovementCommandContext")
        .defaultConstructed()
        .property("guid", &movementCommandContextGuid)
        .property("lastMovementCommandName", &lastName)
        .readOnlyField("timeLastSelectionStateSwitch", &CMovementCommandContext::timeLastSelectionStateSwitch)
        .readOnlyField("inheritable", &CMovementCommandContext::inheritable)
        .method("clear", &CMovementCommandContext::clear);
}
