/*
 * Maps 8-bit ids to game objects and keeps the map free of pointers to objects that have gone.
 * Each manager links itself into a process-wide list for as long as it exists; a game object's
 * destructor calls forgetEverywhere, which walks that list and has every manager drop its entries
 * for the object. The map does not own what it lists. The script bindings at the end check ids
 * before the native methods see them.
 */
#include "game/sim/objects/CGameObjectManager.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/objects/CGameObject.h"

namespace {
// Every live manager, so that a game object that goes leaves them all.
CGameObjectManager* s_firstManager = nullptr;
constexpr int32_t kReservedObjects = 40;
}

CGameObjectManager::CGameObjectManager() : paLuaObjectHandle(this), m_objects(-1, CGameObject::kNoId)
{
    m_objects.resizeIntKeys(kReservedObjects);
    m_next = s_firstManager;
    if (m_next)
        m_next->m_previous = this;
    s_firstManager = this;
}

CGameObjectManager::~CGameObjectManager()
{
    // A manager without a predecessor is the head of the list, so the head itself must move on.
    if (m_previous)
        m_previous->m_next = m_next;
    else
        s_firstManager = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    m_objects.freeStorage();
}

CGameObject* CGameObjectManager::getGameObject(uint8_t id) const
{
    // addGameObject refuses ids from 128 up, so there is nothing to look for.
    if (id >= CGameObject::kNoId)
        return nullptr;
    const Slot* slot = m_objects.find(id);
    return slot ? slot->object : nullptr;
}

void CGameObjectManager::addGameObject(uint8_t id, CGameObject* object)
{
    // A bad id from native code is fatal; the script binding below tests the same range first and
    // raises a Lua error instead.
    if (id >= CGameObject::kNoId)
        paFatal("CGameObjectManager: a game object added under id %d", int(id));
    bool found;
    const int32_t index = m_objects.insertIntKey(id, &found);
    // The insert yields a slot whether or not the id was there, so found is not needed: the
    // assignment fills a new entry or replaces the old pointer.
    m_objects.slotAt(index).object = object;
}

void CGameObjectManager::forget(const CGameObject* object)
{
    // Scans by object rather than looking up its id, because an object can be listed under several
    // ids: one added under 3 and 7 loses both entries.
    for (int32_t i = 0; i < m_objects.getCapacity();) {
        if (!m_objects.isFreeSlot(i) && m_objects.slotAt(i).object == object)
            m_objects.eraseAt(i); // a later entry may shift into i
        else
            ++i;
    }
}

void CGameObjectManager::forgetEverywhere(const CGameObject* object)
{
    for (CGameObjectManager* manager = s_firstManager; manager; manager = manager->m_next)
        manager->forget(object);
}

// ---------------------------------------------------------------- Lua class "CGameObjectManager"

paLuaClassInfo g_CGameObjectManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGameObjectManager, g_CGameObjectManagerRegistration);

namespace {

// The manager is the script's: once the table is dropped the collector ends it.
void initManager(paLuaTable table)
{
    CGameObjectManager* manager = new CGameObjectManager();
    manager->giveToScript();
    manager->bindToTable(table, &g_CGameObjectManagerClassInfo);
}

CGameObject* getGameObject(const CGameObjectManager& manager, paLuaId id) { return manager.getGameObject(id.value); }

void addGameObject(CGameObjectManager& manager, lua_State* L, paLuaId id, CGameObject* object)
{
    if (id.value >= CGameObject::kNoId)
        luaL_argerror(L, 2, "an 8-bit id expected");
    manager.addGameObject(id.value, object);
}

void gameObjectManagerDispose(CGameObjectManager* manager, lua_State* L)
{
    luaDisposeScriptHandle(L, manager, "CGameObjectManager");
}

} // namespace

void luaRegisterCGameObjectManager(paLuaTableScope& scope)
{
    // The game object class is registered first, as getGameObject and addGameObject pass its
    // instances to and from scripts.
    luaRunClassRegistration(scope, g_CGameObjectRegistration);
    luaBeginClass<CGameObjectManager>(scope, "CGameObjectManager")
        .handleConstructor<>()
        .function("init", &initManager)
        .method("getGameObject", &getGameObject)
        .method("addGameObject", &addGameObject)
        .method("dispose", &gameObjectManagerDispose);
}
