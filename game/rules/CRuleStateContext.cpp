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
    // The zero id is the reference map's empty key: it names no rule state.
    if (guid.isZero())
        luaL_argerror(L, 2, "the zero guid names no rule state");
    const paLuaCurrentState current(L);
    CLuaValueReference* holder = new CLuaValueReference(L, 3);
    // A state's references must travel with it: checked before anything
    // changes.
    if (!CGameEntityManager::hasSerialisableTypeId(L, holder)) {
        delete holder;
        luaL_error(L, "Lua pushable must be a registered serialisable object!");
    }
    if (!context->guid.isZero())
        state->releaseReference(context->guid);
    state->addReference(guid, holder, holder, nullptr);
    context->guid = guid;
    return 0;
}

// Hand-written: no value (not nil) when nothing is held, and none for a
// guid the state no longer holds.
// getRuleState(self, state)
int getRuleState(lua_State* L)
{
    const CRuleStateContext* context =
        static_cast<const CRuleStateContext*>(luaCheckSelf(L, &g_CRuleStateContextClassInfo, 1));
    const CGameEntityManager* state = luaCheckArgument<CGameEntityManager*>(L, 2);
    const paLuaCurrentState current(L);
    if (context->guid.isZero())
        return 0;
    const CGameEntityReference* reference = state->findReference(context->guid);
    if (!reference || !reference->pushable)
        return 0;
    reference->pushable->push(L);
    return 1;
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
