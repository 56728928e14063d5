#include "game/sim/objects/CGameObject.h"

#include "engine/luabind/paLuaBind.h"
#include "game/sim/objects/CGameObjectManager.h"

namespace {
int32_t s_registeredTypes = 0;
}

CGameObject::~CGameObject() { CGameObjectManager::forgetEverywhere(this); }

CBitMask64 CGameObject::registerType()
{
    const int32_t bit = s_registeredTypes++;
    return CBitMask64{bit < kTypeBits ? uint64_t(1) << bit : 0};
}

void CGameObject::resetTypeCounterForTests() { s_registeredTypes = 0; }

void CGameObject::pushRaiseEvent(lua_State* L, const char* eventName)
{
    push(L);
    lua_getfield(L, -1, "raiseEvent");
    lua_insert(L, -2);
    lua_pushstring(L, eventName);
}

void CGameObject::callRaiseEvent(lua_State* L, int argumentCount) { lua_call(L, 2 + argumentCount, 0); }

void CGameObject::activate(lua_State* L)
{
    pushRaiseEvent(L, "onActivate");
    callRaiseEvent(L, 0);
}

void CGameObject::deactivate(lua_State* L)
{
    pushRaiseEvent(L, "onDeactivate");
    callRaiseEvent(L, 0);
}

void CGameObject::dispose(lua_State* L, int engineIndex)
{
    if (engineIndex < 0)
        engineIndex = lua_gettop(L) + engineIndex + 1;
    pushRaiseEvent(L, "onDispose");
    lua_pushvalue(L, engineIndex);
    callRaiseEvent(L, 1);
    delete this;
}

// ---------------------------------------------------------------- Lua class "CGameObject"

paLuaClassInfo g_CGameObjectClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGameObject, g_CGameObjectRegistration);

namespace {

// init(table, id): the table becomes the object's Lua identity.
void initObject(paLuaTable table, paLuaId id)
{
    CGameObject* object = new CGameObject(id.value);
    object->bindToTable(table, &g_CGameObjectClassInfo);
}

paLuaId objectId(const CGameObject& object) { return paLuaId{object.id()}; }
void addTypeMask(CGameObject& object, CBitMask64 mask) { object.addTypeMask(mask); }
bool isType(const CGameObject& object, CBitMask64 mask) { return object.isType(mask); }
void activate(CGameObject& object, lua_State* L) { object.activate(L); }
void deactivate(CGameObject& object, lua_State* L) { object.deactivate(L); }

// dispose(value): the object reads its second argument (nil when none) itself.
void gameObjectDispose(CGameObject& object, lua_State* L)
{
    lua_settop(L, 2);
    object.dispose(L, 2);
}

} // namespace

void luaRegisterCGameObject(paLuaTableScope& scope)
{
    luaBeginClass<CGameObject>(scope, "CGameObject")
        .function("registerType", &CGameObject::registerType)
        .function("init", &initObject)
        .property("id", &objectId)
        .method("addTypeMask", &addTypeMask)
        .method("isType", &isType)
        .method("activate", &activate)
        .method("deactivate", &deactivate)
        .method("dispose", &gameObjectDispose);
}
