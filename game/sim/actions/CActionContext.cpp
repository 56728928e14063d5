#include "game/sim/actions/CActionContext.h"

#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/paHeldStateTableBinding.h"

void CActionContext::clearAction(CGameEntityManager& state) { releaseStateTable(state, &guid); }

// ---------------------------------------------------------------- Lua class "CActionContext"

paLuaClassInfo g_CActionContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActionContext, g_CActionContextRegistration);

namespace {

constexpr char kActionName[] = "action";
using ActionTableLua = paHeldStateTableLua<CActionContext, kActionName>;

} // namespace

void luaRegisterCActionContext(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaBeginValueClass<CActionContext>(scope, "CActionContext")
        .property("guid", &ActionTableLua::guid, &ActionTableLua::setGuid)
        .field("locked", &CActionContext::locked)
        .method("setAction", &ActionTableLua::set)
        .rawFunction("getAction", &ActionTableLua::get)
        .method("clearAction", &CActionContext::clearAction);
}
