#include "game/fielding/behaviour/CGamerContext.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/gamers/CGamers.h"
#include "game/sim/objects/CGamer.h"

// ---------------------------------------------------------------- Lua class "CGamerContext"

paLuaClassInfo g_CGamerContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGamerContext, g_CGamerContextRegistration);

namespace {

// A copy of the record may outlive the gamers it names: only a live one is handed out.
CGamer* contextGamer(const CGamerContext& context)
{
    return CGamers::isLiveGamer(context.gamer) ? context.gamer : nullptr;
}
void setContextGamer(CGamerContext& context, CGamer* gamer) { context.gamer = gamer; }

} // namespace

void luaRegisterCGamerContext(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGamerRegistration);
    luaBeginValueClass<CGamerContext>(scope, "CGamerContext")
        .property("gamer", &contextGamer, &setContextGamer)
        .field("gracePeriodActive", &CGamerContext::gracePeriodActive)
        .field("isControlledByGamer", &CGamerContext::isControlledByGamer);
}
