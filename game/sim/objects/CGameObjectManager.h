#pragma once
// Finds the game object of an 8-bit id. An id keeps its object until
// another is added under it or the object goes (a destroyed object leaves
// every manager that listed it).
#include "engine/core/containers/paHashMap.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/luabind/paLuaObjectHandle.h"

#include <cstdint>

class CGameObject;
class CGameObjectManager;
PA_LUA_CLASS(CGameObjectManager, g_CGameObjectManagerClassInfo);

class CGameObjectManager : public paLuaObjectHandle {
public:
    CGameObjectManager();
    ~CGameObjectManager() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CGameObjectManagerClassInfo)

    // Null when the id has none.
    CGameObject* getGameObject(uint8_t id) const;
    // id is 0 to 127; replaces what the id had.
    void addGameObject(uint8_t id, CGameObject* object);
    int32_t count() const { return m_objects.getCount(); }

    // Called by a game object that goes.
    static void forgetEverywhere(const CGameObject* object);

    using paLuaObjectHandle::operator new;
    using paLuaObjectHandle::operator delete;

    struct Slot {
        uint8_t id;
        CGameObject* object;
    };

private:
    void forget(const CGameObject* object);

    paHashMap<Slot, paIdKey> m_objects;
    CGameObjectManager* m_previous = nullptr;
    CGameObjectManager* m_next = nullptr;
};

extern int32_t g_CGameObjectManagerRegistration;
void luaRegisterCGameObjectManager(paLuaTableScope& scope);
