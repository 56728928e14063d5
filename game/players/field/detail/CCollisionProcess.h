#pragma once
// Keeps players from running through each other, through the stumps and out
// through the fence. Each step, overlapping discs of collidable obstacles are
// pushed apart by priority (the smaller priority gives way; equal ones share
// the push; a batter pushed alone moves only along x) by at most
// resolveSpeed x dt, and every movable player is kept its radius inside the
// fence line. Nothing moves here: each push is raised as the game object's
// event "onImpulse" with the ground displacement, which the scripts apply.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdPool;
struct CBoundaryConfig;

class CCollisionProcess {
public:
    enum Slot : int32_t {
        kObstaclePool,
        kPositionInfoPool,
        kSlotCount,
    };

    // One push of one object.
    struct Impulse {
        uint8_t id;
        vec2 displacement;
    };
    // Two for each of the 128 x 127 / 2 pairs, and one fence push each.
    static constexpr int32_t kMaxImpulses = 128 * 127 + 128;

    CCollisionProcess();
    ~CCollisionProcess();
    CCollisionProcess(const CCollisionProcess&) = delete;
    CCollisionProcess& operator=(const CCollisionProcess&) = delete;

    // Every push of a step, in the order they are raised: pair by pair (pool
    // slots i < j, i's push before j's), then the fence pass in slot order.
    // Every position is read before any push is worked out, so the pushes
    // depend on the step's positions alone. An obstacle without a position
    // record takes no part. out has room for kMaxImpulses; answers the count.
    static int32_t computeImpulses(const CIdPool& obstacles, const CIdPool& positions, const CBoundaryConfig& boundary,
                                   float resolveSpeed, float dt, Impulse* out);

    float resolveSpeed = 0.0f; // m/s: the most an overlap is corrected per second

    // Scripts' side: the pools are Lua values the process holds and checks
    // again at every update. The events run after every push is worked out;
    // the manager (at its stack slot) is checked again before each.
    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, int objectsIndex, const CBoundaryConfig& boundary, float dt);

private:
    paProcessSlotValues<kSlotCount> m_values;
    Impulse* m_impulses; // kMaxImpulses, reused every step
};

PA_LUA_CLASS(CCollisionProcess, g_CCollisionProcessClassInfo);
extern int32_t g_CCollisionProcessRegistration;
void luaRegisterCCollisionProcess(paLuaTableScope& scope);
