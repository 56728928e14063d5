#include "game/sim/state/CSimulationRequest.h"

#include "engine/core/ids/CIdManager.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "game/sim/state/CGameEntityManager.h"

namespace {

lua_State* stateOf(const StateRef& state) { return state.luaState ? state.luaState : currentLuaState; }

// The table's integer "__type_id", or -1.
int32_t typeIdOfTable(lua_State* L, int index)
{
    paMarshalRawLookup(L, index, "__type_id");
    int32_t id = -1;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        const lua_Number n = lua_tonumber(L, -1);
        if (n >= 0 && n <= lua_Number(INT32_MAX) && n == lua_Number(int32_t(n)))
            id = int32_t(n);
    }
    lua_settop(L, -2);
    return id;
}

// The table's "__type", else "CSimulationRequest".
paString typeNameOfTable(lua_State* L, int index)
{
    paMarshalRawLookup(L, index, "__type");
    size_t length = 0;
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
    const paString name =
        text ? paString::fromChars(text, int32_t(length)) : paString::fromCString("CSimulationRequest");
    lua_settop(L, -2);
    return name;
}

void pushArguments(lua_State* L, const StateRef& state, Time time)
{
    luaPushValue(L, time);
    if (state.gameState)
        luaPushObjectHandle(L, state.gameState);
    else
        lua_pushnil(L);
    if (state.luaState && state.outputsIndex)
        lua_pushvalue(L, state.outputsIndex);
    else
        lua_pushnil(L);
}

} // namespace

CSimulationRequest* CSimulationRequest::init(lua_State* L, int index)
{
    luaL_checktype(L, index, LUA_TTABLE);
    const int32_t typeId = typeIdOfTable(L, index);
    if (typeId < 0)
        luaL_error(L, "CSimulationRequest.init: the table has no registered \"__type_id\"");
    CSimulationRequest* request = new CSimulationRequest(typeId, typeNameOfTable(L, index));
    request->bindToTable(paLuaTable(L, index), &g_CSimulationRequestClassInfo);
    return request;
}

paString CSimulationRequest::name()
{
    lua_State* L = currentLuaState;
    if (!L)
        return typeName();
    push(L);
    lua_getfield(L, -1, "stringFn");
    if (lua_isnil(L, -1)) {
        lua_settop(L, -3);
        return typeName();
    }
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    paString result = text ? paString::fromChars(text, int32_t(length)) : typeName();
    lua_settop(L, -3);
    return result;
}

void CSimulationRequest::pushMethod(lua_State* L, const char* method, const char* fallback)
{
    push(L);
    lua_getfield(L, -1, method);
    if (lua_isnil(L, -1) && fallback) {
        lua_settop(L, -2);
        lua_getfield(L, -1, fallback);
    }
    if (lua_isnil(L, -1)) {
        // The error skips destructors: the name is copied out first.
        char requestName[128];
        {
            const paString text = name();
            copyStringTruncate(requestName, int32_t(sizeof requestName), text.c_str());
        }
        luaL_error(L, "CSimulationRequest %s has no \"%s\" method", requestName, fallback ? fallback : method);
    }
    lua_insert(L, -2); // method, self
}

bool CSimulationRequest::callValidity(StateRef state, Time time, const char* method, const char* fallback)
{
    lua_State* L = stateOf(state);
    const int top = lua_gettop(L);
    pushMethod(L, method, fallback);
    pushArguments(L, state, time);
    lua_call(L, 4, 1);
    const bool valid = lua_toboolean(L, -1) != 0;
    lua_settop(L, top);
    return valid;
}

void CSimulationRequest::callApplication(StateRef state, Time time, const char* method, const char* fallback)
{
    lua_State* L = stateOf(state);
    const int top = lua_gettop(L);
    pushMethod(L, method, fallback);
    pushArguments(L, state, time);
    luaPushValue(L, state.idManager);
    lua_call(L, 5, 0);
    lua_settop(L, top);
}

bool CSimulationRequest::accepts(Time time, StateRef state) { return callValidity(state, time, "validate", nullptr); }

void CSimulationRequest::apply(Time time, StateRef state, bool&) { callApplication(state, time, "apply", nullptr); }

bool CSimulationRequest::acceptsPredicted(Time time, StateRef state)
{
    return callValidity(state, time, "validatePredicted", "validate");
}

void CSimulationRequest::applyPredicted(Time time, StateRef state, bool&)
{
    callApplication(state, time, "applyPredicted", "apply");
}

// ---------------------------------------------------------------- Lua class "CSimulationRequest"

paLuaClassInfo g_CSimulationRequestClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSimulationRequest, g_CSimulationRequestRegistration);

namespace {

// init(table): the table becomes a request of its registered type.
void initRequest(lua_State* L, paLuaTable table) { CSimulationRequest::init(L, table.index()); }

} // namespace

void luaRegisterCSimulationRequest(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CRequestRegistration);
    luaBeginClass<CSimulationRequest, CRequest>(scope, "CSimulationRequest").function("init", &initRequest);
}
