#include "game/sim/objects/CGameObject.h"

#include "engine/luabind/paLuaBind.h"
#include "game/sim/objects/CGameObjectManager.h"

namespace {
int32_t s_registeredTypes = 0;

// A dispose whose onDispose runs: its object, until that object ends inside
// (its finaliser called by hand). Nests when one object's onDispose disposes
// another.
struct DisposeWalk {
    CGameObject* object;
    DisposeWalk* outer;
};
DisposeWalk* s_innermostDispose = nullptr;
} // namespace

CGameObject::~CGameObject()
{
    for (DisposeWalk* walk = s_innermostDispose; walk; walk = walk->outer)
        if (walk->object == this)
            walk->object = nullptr;
    CGameObjectManager::forgetEverywhere(this);
}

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
    // A dispose from inside this object's own onDispose does nothing: the
    // outer one ends the object once the event returns.
    for (DisposeWalk* walk = s_innermostDispose; walk; walk = walk->outer)
        if (walk->object == this)
            return;
    pushRaiseEvent(L, "onDispose");
    lua_pushvalue(L, engineIndex);
    DisposeWalk walk{this, s_innermostDispose};
    s_innermostDispose = &walk;
    // Protected so that the record comes off the chain whatever the event
    // does; its error goes on to the caller afterwards.
    const int status = lua_pcall(L, 3, 0, 0);
    s_innermostDispose = walk.outer;
    if (status != 0)
        lua_error(L);
    // The event may have ended the object already.
    if (walk.object)
        delete this;
}

// ---------------------------------------------------------------- Lua class "CGameObject"

paLuaClassInfo g_CGameObjectClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGameObject, g_CGameObjectRegistration);

namespace {

// init(table, id): the table becomes the object's Lua identity. The object
// is the script's: once the table is dropped the collector ends it, and the
// managers that list it forget it.
void initObject(paLuaTable table, paLuaId id)
{
    CGameObject* object = new CGameObject(id.value);
    object->giveToScript();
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
