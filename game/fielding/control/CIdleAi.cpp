#include "game/fielding/control/CIdleAi.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/fielding/control/paIdleRequestService.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/sim/actions/CActionFactory.h"
#include "game/sim/ids/CGuid.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/state/CGameEntityManager.h"

namespace {

CGuid newGuid(lua_State* L, int guidManager)
{
    if (guidManager == 0)
        luaL_error(L, "CIdleAi: a CGuidManager is required");
    return static_cast<CGuidManager*>(luaCheckClassArgument(L, &g_CGuidManagerClassInfo, guidManager))->alloc();
}

// Replaces the value on top of the stack with what its method `name`
// answers; false, leaving the stack to the caller, when it has no such method.
bool idleCallMethodOnTop(lua_State* L, const char* name)
{
    lua_getfield(L, -1, name);
    if (!lua_isfunction(L, -1))
        return false;
    lua_insert(L, -2);
    lua_call(L, 1, 1);
    return true;
}

// Whether the player's animation player reports a primary body command. A
// player without an animation player counts as busy: only the first
// update's idle command is issued for him.
bool hasPrimaryCommand(lua_State* L, CGameObject* object)
{
    if (!object)
        return true;
    const int top = lua_gettop(L);
    luaPushValue(L, object);
    bool busy = true;
    if (idleCallMethodOnTop(L, "getAnimPlayer") && !lua_isnil(L, -1) && idleCallMethodOnTop(L, "getPrimaryCommand"))
        busy = lua_toboolean(L, -1) != 0;
    lua_settop(L, top);
    return busy;
}

// The request list's Lua value on the stack (0 for none), so that the list
// is found again once script code ran: a script may dispose a list it made.
int pushRequests(lua_State* L, const CControllerArgs& args)
{
    if (!args.requests)
        return 0;
    luaPushObjectHandle(L, args.requests);
    return lua_gettop(L);
}

// The list at `index` as it stands now: null for none, the Lua error when
// script code disposed it.
CRequestList* requestsAgain(lua_State* L, int index)
{
    if (index == 0)
        return nullptr;
    auto* requests = static_cast<CRequestList*>(luaToClassInstance(L, &g_CRequestListClassInfo, index));
    if (!requests)
        luaL_error(L, "CIdleAi: its request list was disposed by script code it ran");
    return requests;
}

} // namespace

void CIdleAi::onEnter(const CControllerArgs& args)
{
    lua_State* L = args.L;
    const auto* ball = args.state ? static_cast<const CBallEntity*>(args.state->findNamedRecord(
                                        CBallEntity::kGameStateName, int32_t(sizeof(CBallEntity))))
                                  : nullptr;
    const bool holding = ball && args.objectId != CBallEntity::kNoId && ball->getOwnerId(args.now) == args.objectId;
    if (holding && !idleAnimChosen) {
        idleAnimUnit = paString::fromCString(kHoldingIdleUnit);
        idleAnimChosen = true;
    }
    if (args.table == 0 || !lua_istable(L, args.table))
        luaL_error(L, "CIdleAi: the first context table is required");
    const int top = lua_gettop(L);
    const int requests = pushRequests(L, args);
    lua_getfield(L, args.table, "actionFactory");
    const CActionFactory* factory = static_cast<const CActionFactory*>(luaToClassInstance(L, &g_CActionFactoryClassInfo, -1));
    if (!factory)
        luaL_error(L, "CIdleAi: the context table's actionFactory is not a CActionFactory");
    factory->create().push(L);
    lua_pushstring(L, holding ? "HoldBall" : "FreeRoamDontLookAtBall");
    lua_call(L, 1, 1);
    const int action = lua_gettop(L);
    factory->initialiseAction(L, args.state, args.objectId, newGuid(L, args.guidManager), action);
    CRequest* request = static_cast<CRequest*>(luaToClassInstance(L, &g_CRequestClassInfo, action));
    if (!request)
        luaL_error(L, "CIdleAi: the action factory made %s, not a request", luaL_typename(L, action));
    if (CRequestList* list = requestsAgain(L, requests))
        list->add(request);
    lua_settop(L, top);
}

CControllerResult CIdleAi::update(const CControllerArgs& args)
{
    lua_State* L = args.L;
    const int top = lua_gettop(L);
    const int requests = pushRequests(L, args);
    if (nextIdleTime < args.now || !hasPrimaryCommand(L, args.object)) {
        nextIdleTime = Time{Time::kMaxTime};
        const paIdleRequestService* service = luaIdleRequestService(L);
        if (!service)
            luaL_error(L, "CIdleAi: the state has no idle request service");
        const CGuid guid = newGuid(L, args.guidManager);
        if (CRequestList* list = requestsAgain(L, requests))
            list->add(service->newIdleRequest(args.objectId, guid, idleAnimChosen ? idleAnimUnit : paString()));
    }
    lua_settop(L, top);
    return {this, false};
}

// ---------------------------------------------------------------- Lua class "CIdleAi"

paLuaClassInfo g_CIdleAiClassInfo;

namespace {

CController* createIdleAi(const paString& name) { return new CIdleAi(name); }

paLuaOptional<const char*> idleUnit(const CIdleAi& ai)
{
    if (ai.idleAnimUnit.isNull())
        return {};
    return {ai.idleAnimUnit.c_str(), true};
}
bool idleChosen(const CIdleAi& ai) { return ai.idleAnimChosen; }

} // namespace

void luaRegisterCIdleAi(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CControllerRegistration);
    luaBeginClass<CIdleAi, CController>(scope, "CIdleAi")
        .registerVtable(CIdleAi(paString()))
        .property("idleAnimUnit", &idleUnit)
        .property("idleAnimChosen", &idleChosen);
    CController::registerNativeController(CIdleAi::kName, createIdleAi);
}
