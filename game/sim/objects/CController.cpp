#include "game/sim/objects/CController.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaHeld.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"

#include <new>

namespace {

struct RegistryEntry {
    paString name; // permanent
    CControllerCreateFn native;
    paLuaRef creator;
    // The state the script creator belongs to; a creator of another state is never called.
    lua_State* state;
};
using Registry = paHashMap<RegistryEntry, paStringKey>;

Registry* g_registry = nullptr;

// Room for 256 names in 341 slots to begin with, doubling when full.
Registry& registry()
{
    if (!g_registry) {
        g_registry = new (paAlloc(int32_t(sizeof(Registry)))) Registry(-1);
        if (!g_registry->resizeStringKeys(256))
            paFatal("CController: no memory for the controller registry");
    }
    return *g_registry;
}

RegistryEntry& entryFor(const char* name)
{
    const paString key = paString::makePermanent(name);
    Registry& map = registry();
    bool found;
    const int32_t index = map.insertStringKey(key, &found);
    RegistryEntry& entry = map.slotAt(index);
    if (!found) {
        entry.native = nullptr;
        entry.creator = paLuaRef();
        entry.state = nullptr;
    }
    return entry;
}

void releaseCreator(RegistryEntry& entry)
{
    if (entry.creator.isValid() && entry.state) {
        const paLuaCurrentState current(entry.state);
        entry.creator.release();
    }
    entry.creator = paLuaRef();
    entry.state = nullptr;
}

// A state that closes takes its script creators with it: its close forgets
// them (their references went with the state).
const char* const kSentinelKey = "tvControllerRegistryCreators";

void forgetCreatorsOf(lua_State* L)
{
    if (!g_registry)
        return;
    for (Registry::Iterator it = g_registry->begin(); it != g_registry->end(); ++it)
        if (it->state == L) {
            it->creator = paLuaRef();
            it->state = nullptr;
        }
}

void watchState(lua_State* L)
{
    luaRunAtStateClose(L, kSentinelKey, forgetCreatorsOf);
}

// Pushes the arguments every operation shares, without the step's seconds
// unless withStep; returns how many.
int pushArgs(lua_State* L, const CControllerArgs& args, bool withStep)
{
    const auto slot = [L](int index) {
        if (index == 0)
            lua_pushnil(L);
        else
            lua_pushvalue(L, index);
    };
    slot(args.gamers);
    slot(args.table);
    slot(args.guidManager);
    slot(args.secondTable);
    if (args.objectId == 128)
        lua_pushnil(L);
    else
        lua_pushinteger(L, args.objectId);
    luaPushValue(L, args.object);
    luaPushValue(L, args.state);
    luaPushValue(L, args.objects);
    if (withStep)
        lua_pushnumber(L, lua_Number(args.stepSeconds));
    luaPushValue(L, args.now);
    luaPushValue(L, args.requests);
    return withStep ? 11 : 10;
}

// Pushes the controller's function `name` and the controller; false (with
// the stack as it was) when the table has none.
bool pushFunction(lua_State* L, CController* controller, const char* name)
{
    controller->push(L);
    lua_getfield(L, -1, name);
    if (lua_isnil(L, -1)) {
        lua_settop(L, -3);
        return false;
    }
    lua_insert(L, -2);
    return true;
}

// The flags of a script controller (the table at index) by the truth of its
// fields as the script reads them, its class's defaults included.
void readScriptFlags(lua_State* L, int index, bool* flags)
{
    static const char* const kFields[] = {"stayInCurrent", "preferCurrent", "obeySwitchingGracePeriod"};
    for (int i = 0; i < 3; ++i) {
        lua_getfield(L, index, kFields[i]);
        flags[i] = lua_toboolean(L, -1) != 0;
        lua_settop(L, -2);
    }
}

} // namespace

CController::~CController() = default;

CControllerResult CController::update(const CControllerArgs&) { return {this, false}; }
void CController::onEnter(const CControllerArgs&) {}
void CController::onExit(const CControllerArgs&, const char*) {}
void CController::onDestroy(CGameObject*) {}

void CController::registerNativeController(const char* name, CControllerCreateFn create)
{
    RegistryEntry& entry = entryFor(name);
    releaseCreator(entry);
    entry.native = create;
}

void CController::registerController(lua_State* L, const char* name, int creatorIndex)
{
    watchState(L);
    RegistryEntry& entry = entryFor(name);
    releaseCreator(entry);
    entry.creator = paLuaRef(L, creatorIndex);
    entry.state = L;
    entry.native = nullptr;
}

CController* CController::createByName(lua_State* L, const paString& name)
{
    if (!g_registry || name.isNull())
        return nullptr;
    const RegistryEntry* entry = g_registry->find(name);
    if (!entry)
        return nullptr;
    if (entry->native)
        return entry->native(name);
    if (!entry->creator.isValid() || entry->state != L)
        return nullptr;
    const int top = lua_gettop(L);
    entry->creator.push(L);
    lua_call(L, 0, 1);
    CController* controller = luaToController(L, -1);
    if (!controller) {
        const char* got = luaL_typename(L, -1);
        lua_settop(L, top);
        luaL_error(L, "the creator of controller \"%s\" returned %s, not a CController", name.c_str(), got);
    }
    lua_settop(L, top);
    return controller;
}

void CController::destroyRegistry()
{
    if (!g_registry)
        return;
    for (Registry::Iterator it = g_registry->begin(); it != g_registry->end(); ++it)
        releaseCreator(*it);
    g_registry->freeStringKeys();
    g_registry->~Registry();
    paFree(g_registry);
    g_registry = nullptr;
}

int32_t CController::registryCapacity() { return g_registry ? g_registry->getCapacity() : 0; }
int32_t CController::registryCount() { return g_registry ? g_registry->getCount() : 0; }

CController* luaToController(lua_State* L, int index)
{
    return static_cast<CController*>(luaToClassInstance(L, &g_CControllerClassInfo, index));
}

CControllerResult CLuaController::update(const CControllerArgs& args)
{
    lua_State* L = args.L;
    const int top = lua_gettop(L);
    if (!pushFunction(L, this, "update"))
        return {nullptr, false};
    pushArgs(L, args, true);
    // The script may dispose this controller: nothing here touches it after the call.
    lua_call(L, 12, LUA_MULTRET);
    CControllerResult result{nullptr, false};
    const int results = lua_gettop(L) - top;
    if (results >= 1 && !lua_isnil(L, top + 1)) {
        // A script controller's flags are what the script reads on it: read
        // before the controller is taken, as its metamethods may dispose it.
        bool flags[3] = {};
        const bool scripted = lua_istable(L, top + 1);
        if (scripted)
            readScriptFlags(L, top + 1, flags);
        result.next = luaToController(L, top + 1);
        if (!result.next) {
            const char* got = luaL_typename(L, top + 1);
            lua_settop(L, top);
            luaL_error(L, "CLuaController update: the next controller is %s, not a CController", got);
        }
        if (scripted) {
            result.next->stayInCurrent = flags[0];
            result.next->preferCurrent = flags[1];
            result.next->obeySwitchingGracePeriod = flags[2];
        }
    }
    if (results >= 2 && !lua_isnil(L, top + 2))
        result.again = lua_toboolean(L, top + 2) != 0;
    lua_settop(L, top);
    return result;
}

void CLuaController::onEnter(const CControllerArgs& args)
{
    lua_State* L = args.L;
    if (!pushFunction(L, this, "onEnter"))
        return;
    lua_call(L, 1 + pushArgs(L, args, false), 0);
}

void CLuaController::onExit(const CControllerArgs& args, const char* nextName)
{
    lua_State* L = args.L;
    if (!pushFunction(L, this, "onExit"))
        return;
    const int n = pushArgs(L, args, false);
    lua_pushstring(L, nextName); // null pushes nil
    lua_call(L, n + 2, 0);
}

void CLuaController::onDestroy(CGameObject* object)
{
    lua_State* L = currentLuaState;
    if (!L || !pushFunction(L, this, "onDestroy"))
        return;
    luaPushValue(L, object);
    lua_call(L, 2, 0);
}

// ---------------------------------------------------------------- Lua classes "CController", "CLuaController"

paLuaClassInfo g_CControllerClassInfo;
paLuaClassInfo g_CLuaControllerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCController, g_CControllerRegistration);
PA_LUA_REGISTRATION(luaRegisterCLuaController, g_CLuaControllerRegistration);

namespace {

paString controllerName(const CController& controller) { return controller.name(); }

// Hand-written: the creator may be any value a call can be made on.
// registerController(name, creator)
int registerController(lua_State* L)
{
    const char* controllerName = luaL_checkstring(L, 1);
    if (lua_isnoneornil(L, 2))
        luaL_argerror(L, 2, "a creator (a class table or a function) expected");
    const paLuaCurrentState current(L);
    CController::registerController(L, controllerName, 2);
    return 0;
}

// init(table, name): the table becomes the new controller's Lua value.
void init(paLuaTable table, const char* controllerName)
{
    CLuaController* controller = new CLuaController(paString::fromCString(controllerName));
    controller->bindToTable(table, &g_CLuaControllerClassInfo);
}

// Destroys the native object; the script's value of it dies with it.
void dispose(CController* controller) { delete controller; }

} // namespace

void luaRegisterCController(paLuaTableScope& scope)
{
    luaBeginClass<CController>(scope, "CController")
        .registerVtable(CController(paString()))
        .property("name", &controllerName)
        .field("stayInCurrent", &CController::stayInCurrent)
        .field("preferCurrent", &CController::preferCurrent)
        .field("obeySwitchingGracePeriod", &CController::obeySwitchingGracePeriod)
        .rawFunction("registerController", &registerController);
}

void luaRegisterCLuaController(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CControllerRegistration);
    luaBeginClass<CLuaController, CController>(scope, "CLuaController")
        .registerVtable(CLuaController(paString()))
        .function("init", &init)
        .function("dispose", &dispose);
}
