#pragma once
// Each step, for every listed object this machine has no authority over:
// works out the nudge that moves the object from its current ground
// position towards its predicted one, and raises the game object's event
// "onImpulse" with it (also with a zero nudge). A far prediction is taken
// whole at once; a near one is spread over a convergence time that is
// shorter for faster players; a tiny one is not made.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CGameObjectManager;
class CIdList;
class CIdPool;
class CIdSet;
struct CMovementConfig;

class CPredictionImpulseProcess {
public:
    enum Slot : int32_t {
        kPositionInfoPool,
        kVelocityInfoPool,
        kPredictedPosPool,
        kMovementControllerContextPool,
        kMovementConfig,
        kAuthoritySet,
        kSlotCount,
    };

    // One object's nudge.
    struct Impulse {
        uint8_t id;
        vec2 impulse;
    };

    CPredictionImpulseProcess();
    CPredictionImpulseProcess(const CPredictionImpulseProcess&) = delete;
    CPredictionImpulseProcess& operator=(const CPredictionImpulseProcess&) = delete;

    // The nudge for a gap of d at a speed over a step of seconds. Settings
    // that would divide by zero never give NaN: a speed threshold of 0 or
    // less counts as full speed, a convergence time of 0 or less (and a step
    // past it) takes the whole gap at once, and a step that is negative or
    // not a number makes no nudge.
    static vec2 impulseFor(vec2 current, vec2 predicted, float speed, float step, const CMovementConfig& config);

    // The nudges of the listed remote objects, in list order, into out (room
    // for 128); answers their count. An object without a controller context
    // whose "update" is set, or without a position or a predicted position,
    // gets a zero nudge. velocities may be null (speed 0).
    static int32_t computeImpulses(const CIdList& ids, CIdPool& positions, CIdPool* velocities, CIdPool& predicted,
                                   CIdPool& contexts, const CMovementConfig& config, const CIdSet& authoritySet,
                                   float step, Impulse* out);

    // Scripts' side: the held values, checked again at every update. The
    // events run after every nudge is worked out; the manager (at its stack
    // slot) is checked again before each.
    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& ids, int objectsIndex, float step);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CPredictionImpulseProcess, g_CPredictionImpulseProcessClassInfo);
extern int32_t g_CPredictionImpulseProcessRegistration;
void luaRegisterCPredictionImpulseProcess(paLuaTableScope& scope);
