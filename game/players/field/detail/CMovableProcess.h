#pragma once
// Decides each step which obstacles may be pushed: a player may be when the
// process is enabled and the player's current action lets it collide (its
// Lua member "CanCollide"). The member is read only when the player's action
// changes: the process remembers, outside game state, the last action guid it
// saw for each player id.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CGameEntityManager;
class CIdList;
class CIdManager;
class CIdPool;

class CMovableProcess {
public:
    enum Slot : int32_t {
        kObstaclePool,
        kSlotCount,
    };

    CMovableProcess();
    ~CMovableProcess();
    CMovableProcess(const CMovableProcess&) = delete;
    CMovableProcess& operator=(const CMovableProcess&) = delete;

    // The guid last seen for the id (zero when none was), as the cache holds it.
    uint64_t cachedAction(uint8_t id) const;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    // For each listed id in list order. Reading "CanCollide" may run script
    // code (an __index): the ids are a copy taken first, and the pool, the
    // state (at its stack slot) and the records are found again after it.
    void luaUpdate(lua_State* L, const CIdList& ids, const CIdManager& idManager, int stateIndex, bool enabled);

private:
    paProcessSlotValues<kSlotCount> m_values;
    CIdPool* m_seen; // 128 CGuids by player id
};

PA_LUA_CLASS(CMovableProcess, g_CMovableProcessClassInfo);
extern int32_t g_CMovableProcessRegistration;
void luaRegisterCMovableProcess(paLuaTableScope& scope);
