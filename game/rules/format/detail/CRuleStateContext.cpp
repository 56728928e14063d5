#include "game/rules/format/detail/CRuleStateContext.h"

#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/paHeldStateTableBinding.h"

void CRuleStateContext::clearRuleState(CGameEntityManager& state) { releaseStateTable(state, &guid); }

// ---------------------------------------------------------------- Lua class "CRuleStateContext"

paLuaClassInfo g_CRuleStateContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRuleStateContext, g_CRuleStateContextRegistration);

namespace {

constexpr char kRuleStateName[] = "rule state";
using RuleStateTableLua = paHeldStateTableLua<CRuleStateContext, kRuleStateName>;

} // namespace

void luaRegisterCRuleStateContext(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaBeginValueClass<CRuleStateContext>(scope, "CRuleStateContext")
        .property("guid", &RuleStateTableLua::guid, &RuleStateTableLua::setGuid)
        .method("setRuleState", &RuleStateTableLua::set)
        .rawFunction("getRuleState", &RuleStateTableLua::get)
        .method("clearRuleState", &CRuleStateContext::clearRuleState);
}
