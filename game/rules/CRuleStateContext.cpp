#include "game/rules/CRuleStateContext.h"

#include "engine/luabind/paLuaBind.h"
#include "game/sim/CGameEntityManager.h"
#include "game/sim/CLuaValueReference.h"

void CRuleStateContext::clearRuleState(CGameEntityManager& state)
{
    if (guid.isZero())
        return;
    state.releaseReference(guid);
    guid = CGuid();
}

// ---------------------------------------------------------------- Lua class "CRuleStateContext"

paLuaClassInfo g_CRuleStateContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRuleStateContext, g_CRuleStateContextRegistration);

namespace {

// Hand-written: the table is kept by a holder made from its stack slot.
// setRuleState(self, guid, table, state)
int setRuleState(lua_State* L)
{
    CRuleStateContext* context =
        static_cast<CRuleStateContext*>(luaCheckSelf(L, &g_CRuleStateContextClassInfo, 1));
    const CGuid guid = luaCheckArgument<CGuid>(L, 2);
    luaL_checktype(L, 3, LUA_TTABLE);
    CGameEntityManager* state = luaCheckArgument<CGameEntityManager*>(L, 4);
    luaHoldStateTable(L, state, &context->guid, guid, 2, 3, "rule state");
    return 0;
}

// Hand-written: no value (not nil) when nothing is held, and none for a
// guid the state no longer holds.
// getRuleState(self, state)
int getRuleState(lua_State* L)
{
    const CRuleStateContext* context =
        static_cast<const CRuleStateContext*>(luaCheckSelf(L, &g_CRuleStateContextClassInfo, 1));
    return luaPushStateTable(L, *luaCheckArgument<CGameEntityManager*>(L, 2), context->guid);
}

void clearRuleState(CRuleStateContext& context, CGameEntityManager& state) { context.clearRuleState(state); }

paLuaOptional<CGuid> guid(const CRuleStateContext& context)
{
    paLuaOptional<CGuid> result;
    result.present = !context.guid.isZero();
    result.value = context.guid;
    return result;
}
void setGuid(CRuleStateContext& context, paLuaOptional<CGuid> guid)
{
    context.guid = guid.present ? guid.value : CGuid();
}

} // namespace

void luaRegisterCRuleStateContext(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaBeginValueClass<CRuleStateContext>(scope, "CRuleStateContext")
        .property("guid", &guid, &setGuid)
        .rawFunction("setRuleState", &setRuleState)
        .rawFunction("getRuleState", &getRuleState)
        .method("clearRuleState", &clearRuleState);
}
