#pragma once
// The two processes on either side of idle selection. Before it,
// CUpdateIdleSelectionContextProcess lets each player's sequence functions
// say whether he should idle, from which group, and with which channel
// values. After it, CIdleAnimateProcess plays what each idling player's
// local idle context holds: a new choice becomes a body command timed to end
// with the idle and played through his player animation (held in the game
// state's reference map under a key of the player's own); while it plays,
// one pair of channel values stays in step with it; a player who stops
// idling lets it go at once.
//
// A player missing a record the step needs is skipped; an idle id the
// service never handed out starts nothing (the guid is still taken).
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/movement/idles/CIdleService.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CBodyCommand;
class CGameEntityManager;
class CIdList;
class CIdManager;
class CIdPool;

// The float row of a body command's channel record: the pose position (0,
// 1), the pose direction (2, 3), then the controller data's floats (4 on).
float bodyCommandChannelFloat(const CBodyCommand& command, int32_t index);
void setBodyCommandChannelFloat(CBodyCommand& command, int32_t index, float value);

class CIdleAnimateProcess {
public:
    // ORDER: the Lua properties.
    enum Slot : int32_t {
        kConfig,
        kPlayerIdleCommands,
        kPlayerAnimationPool,
        kAnimateChannelsPool,
        kAnimateContextPool,
        kSelectionContextPool,
        kLocalIdleContextPool,
        kIdleService,
        kSlotCount,
    };
    struct Inputs {
        const CIdleSelectionConfig* config = nullptr;
        CIdPool* idleCommands = nullptr;
        CIdPool* animations = nullptr;
        CIdPool* channels = nullptr;
        CIdPool* animates = nullptr;
        CIdPool* selections = nullptr;
        CIdPool* locals = nullptr;
        const CIdleService* service = nullptr;
    };

    // The reference map key of a player's idle command.
    static CGuid commandKey(uint8_t id);

    CIdleAnimateProcess();
    // L (may be null) raises the error for a player animation in flight.
    static void update(lua_State* L, const Inputs& in, const CIdList& ids, const CIdManager& manager,
                       CGameEntityManager& state, Time now);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    Inputs luaFetch(lua_State* L) const;

private:
    paProcessSlotValues<kSlotCount> m_values;
};

class CUpdateIdleSelectionContextProcess {
public:
    enum Slot : int32_t { kSequenceFunctionPool, kSelectionContextPool, kAnimateChannelsPool, kSlotCount };

    CUpdateIdleSelectionContextProcess();
    static void update(CIdPool* functions, CIdPool* selections, CIdPool* channels, const CIdList& ids,
                       const CIdManager& manager, const CGameEntityManager& state);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& ids, const CIdManager& manager, CGameEntityManager& state);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CIdleAnimateProcess, g_CIdleAnimateProcessClassInfo);
PA_LUA_CLASS(CUpdateIdleSelectionContextProcess, g_CUpdateIdleSelectionContextProcessClassInfo);
extern int32_t g_CIdleAnimateProcessRegistration;
void luaRegisterCIdleAnimateProcess(paLuaTableScope& scope);
