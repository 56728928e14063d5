#pragma once
// Emotions play on the emotion channel of a player's animation, chosen with
// the idle machinery: CEmotionSelectProcess writes each player's emotion
// (from the first pool that holds one) as the group name of his idle
// selection context; an idle selection over an emotion service chooses the
// animation into a local idle context; CEmotionAnimateProcess starts it as
// an emotion command whenever that context's guid changes.
// CEmotionTimeoutProcess removes emotions whose time is up.
//
// A listed player without an emotion in any pool, or without a selection
// context, is left alone; an idle id the emotion service never handed out
// starts nothing (the guid is still taken).
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/movement/idles/CIdleService.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>
#include <vector>

class CIdList;
class CIdManager;
class CIdPool;

class CEmotionSelectProcess {
public:
    explicit CEmotionSelectProcess(const CIdManager&);
    ~CEmotionSelectProcess();
    CEmotionSelectProcess(const CEmotionSelectProcess&) = delete;
    CEmotionSelectProcess& operator=(const CEmotionSelectProcess&) = delete;

    // pools in precedence order.
    static void update(CIdPool* const* pools, int32_t poolCount, CIdPool* selections, const CIdList& ids);

    enum Slot : int32_t { kIdleSelectionContextPool, kSlotCount };

    void luaAddPool(lua_State* L, int index);
    int luaGet(lua_State* L, int32_t slot) { return m_selections.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_selections.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& ids);

private:
    std::vector<paLuaRef> m_pools;
    paProcessSlotValues<kSlotCount> m_selections;
};

class CEmotionTimeoutProcess {
public:
    enum Slot : int32_t { kEmotionContextPool, kTimeoutPool, kSlotCount };

    explicit CEmotionTimeoutProcess(const CIdManager&);
    // Walks the emotions by position; a removal looks at the same position again.
    static void update(CIdPool* emotions, CIdPool* timeouts, Time now);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, Time now);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

class CEmotionAnimateProcess {
public:
    enum Slot : int32_t { kLocalIdleContextPool, kEmotionService, kPlayerAnimationPool, kSlotCount };

    // Keeps the manager: its own pool of last guids follows its order.
    explicit CEmotionAnimateProcess(const CIdManager& manager);
    CEmotionAnimateProcess(const CEmotionAnimateProcess&) = delete;
    CEmotionAnimateProcess& operator=(const CEmotionAnimateProcess&) = delete;

    // L (may be null) raises the error for a player animation in flight.
    void update(lua_State* L, CIdPool* locals, const CIdleService& service, CIdPool* animations, const CIdList& ids);
    // The guid last started for the player (zero when none).
    CGuid lastGuid(uint8_t id) const;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& ids);

private:
    CIdPool* ownPool() const;

    const CIdManager* m_manager; // lifetime: the scripts keep the manager while the process lives
    std::vector<uint8_t> m_storage;
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CEmotionSelectProcess, g_CEmotionSelectProcessClassInfo);
PA_LUA_CLASS(CEmotionTimeoutProcess, g_CEmotionTimeoutProcessClassInfo);
PA_LUA_CLASS(CEmotionAnimateProcess, g_CEmotionAnimateProcessClassInfo);
extern int32_t g_CEmotionProcessesRegistration;
void luaRegisterCEmotionProcesses(paLuaTableScope& scope);
