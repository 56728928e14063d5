#pragma once
// Where players look, every step. CLookAtMePosProcess publishes each
// player's look-at-me point (where others look when they look at him: his
// head, 1.5 x his scale above his ground position). CLookAtTargetProcess
// chooses each player's look-at target: what his running action names
// through its "LookAtTarget" function, or else, when he is free to look
// around, the ball or the player holding it, when it lies within 120
// degrees of his facing.
//
// Players missing from a pool are skipped. The action's function is script
// code: its errors are caught (no target), its results are read
// defensively, and every pool record is found again after it.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdList;
class CIdManager;
class CPlayerAnimation;

// Whether the player animation's primary body command lets him look around:
// false between a "lookat_disable" event and a later "lookat_enable" one of
// its clip, true otherwise (no command, no clip, an unknown clip).
bool isLookAtAllowed(const CPlayerAnimation& animation);

// The ball rule: the target for a player at position facing `facing` of a
// candidate point; false when the point lies 120 degrees or more off his
// facing (facing . d <= -0.5, d the ground direction to it).
bool lookAtWithinView(const vec2& position, const vec2& facing, const vec3& target);

class CLookAtMePosProcess {
public:
    enum Slot : int32_t { kPositionInfoPool, kScalePool, kLookAtMePosPool, kSlotCount };

    explicit CLookAtMePosProcess(const CIdManager&);
    CLookAtMePosProcess(const CLookAtMePosProcess&) = delete;
    CLookAtMePosProcess& operator=(const CLookAtMePosProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& ids);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

class CLookAtTargetProcess {
public:
    enum Slot : int32_t { kLookAtMePosPool, kLookAtTargetPool, kSlotCount };

    // The stack indices of update's arguments.
    struct Arguments {
        int entities;
        int objects;
        int playerAnimationPool;
        int positionInfoPool;
        int ball;
        int gamers;
        Time time;
    };

    explicit CLookAtTargetProcess(const CIdManager&);
    CLookAtTargetProcess(const CLookAtTargetProcess&) = delete;
    CLookAtTargetProcess& operator=(const CLookAtTargetProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& ids, const Arguments& args);

private:
    void updatePlayer(lua_State* L, uint8_t id, const Arguments& args);
    // The action's choice; false when it names nothing.
    bool fromAction(lua_State* L, uint8_t id, const Arguments& args, int action, vec3* target);

    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CLookAtMePosProcess, g_CLookAtMePosProcessClassInfo);
PA_LUA_CLASS(CLookAtTargetProcess, g_CLookAtTargetProcessClassInfo);
extern int32_t g_CLookAtProcessesRegistration;
// "CLookAtMePosProcess"(id manager): positionInfoPool, scalePool,
// lookAtMePosPool, update(ids). "CLookAtTargetProcess"(id manager):
// lookAtMePosPool, lookAtTargetPool, update(ids, id manager, entity
// manager, object manager, action name pool (not read), player animation
// pool, position info pool, ball object, time, gamers). The global
// isLookAtAllowed(player animation).
void luaRegisterCLookAtProcesses(paLuaTableScope& scope);
