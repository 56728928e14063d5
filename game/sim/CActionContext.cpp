#include "game/sim/CActionContext.h"

#include "engine/luabind/paLuaBind.h"
#include "game/sim/CGameEntityManager.h"
#include "game/sim/CLuaValueReference.h"

void CActionContext::clearAction(CGameEntityManager& state)
{
    if (guid.isZero())
        return;
    state.releaseReference(guid);
    guid = CGuid();
}

// ---------------------------------------------------------------- Lua class "CActionContext"

paLuaClassInfo g_CActionContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActionContext, g_CActionContextRegistration);

namespace {

// Hand-written: the table is kept by a holder made from its stack slot.
// setAction(self, guid, action table, state)
int setAction(lua_State* L)
{
    CActionContext* context = static_cast<CActionContext*>(luaCheckSelf(L, &g_CActionContextClassInfo, 1));
    const CGuid guid = luaCheckArgument<CGuid>(L, 2);
    luaL_checktype(L, 3, LUA_TTABLE);
    CGameEntityManager* state = luaCheckArgument<CGameEntityManager*>(L, 4);
    luaHoldStateTable(L, state, &context->guid, guid, 2, 3, "action");
    return 0;
}

// Hand-written: no value (not nil) when there is no action.
// getAction(self, state)
int getAction(lua_State* L)
{
    const CActionContext* context =
        static_cast<const CActionContext*>(luaCheckSelf(L, &g_CActionContextClassInfo, 1));
    return luaPushStateTable(L, *luaCheckArgument<CGameEntityManager*>(L, 2), context->guid);
}

void clearAction(CActionContext& context, CGameEntityManager& state) { context.clearAction(state); }

paLuaOptional<CGuid> guid(const CActionContext& context)
{
    paLuaOptional<CGuid> result;
    result.present = !context.guid.isZero();
    result.value = context.guid;
    return result;
}
void setGuid(CActionContext& context, paLuaOptional<CGuid> guid)
{
    context.guid = guid.present ? guid.value : CGuid();
}
bool locked(const CActionContext& context) { return context.locked; }
void setLocked(CActionContext& context, bool value) { context.locked = value; }

} // namespace

void luaRegisterCActionContext(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaBeginValueClass<CActionContext>(scope, "CActionContext")
        .property("guid", &guid, &setGuid)
        .property("locked", &locked, &setLocked)
        .rawFunction("setAction", &setAction)
        .rawFunction("getAction", &getAction)
        .method("clearAction", &clearAction);
}
