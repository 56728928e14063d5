#pragma once
// The movement controller's step and the process that runs it over a list
// of players once per simulation step.
//
// The step turns the active movement command's wish (a CMovementIntent)
// into a movement state, with hysteresis so that a player does not flicker
// between moving, strafing and idling: idling waits the minimum time after
// a switch to moving, a strafe-or-move switch its own, and a state that
// cannot be interrupted plays out. It publishes what it did into the state
// context, the desired facing and velocity, and the idle selection records.
//
// The process finds each listed player's active command and records, runs
// the step and lets the current state play. A listed player without a
// record in a pool the step reads is skipped for the step, with nothing
// written for him: scripts keep the pools in step, and a gap must not stop
// the match.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/ids/CGuid.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CGameEntityManager;
class CIdList;
class CIdManager;
class CIdPool;
class CMovementCommand;
class CPlayerAnimation;
struct CAttachmentInfo;
struct CIdleAnimateChannels;
struct CIdleSelectionContext;
struct CMovementAttributes;
struct CMovementCommandContext;
struct CMovementConfig;
struct CMovementController;
struct CMovementStateContext;
struct CPositionInfo;
struct CVelocityInfo;

// One player's records for a controller step; none is null.
struct CMovementControllerStep {
    vec2 predictedPosition{};
    uint8_t id = 128;
    CMovementCommand* command = nullptr;
    CGuid guid;
    const CMovementAttributes* attributes = nullptr;
    const CMovementConfig* config = nullptr;
    vec3 ballPosition{};
    CIdPool* positionInfoPool = nullptr;
    CIdPool* velocityInfoPool = nullptr;
    CIdPool* moveTargetInfoPool = nullptr;
    CIdPool* obstaclePool = nullptr;
    const CAttachmentInfo* attachment = nullptr;
    CPlayerAnimation* animation = nullptr;
    lua_State* lua = nullptr;
    int argumentTable = 0;
    CGameEntityManager* state = nullptr;
    float dt = 0;
    Time now{};
    CMovementCommandContext* commandContext = nullptr;
    CMovementStateContext* stateContext = nullptr;
    CIdleSelectionContext* idleSelection = nullptr;
    CIdleAnimateChannels* idleChannels = nullptr;
    vec2* desiredFacing = nullptr;
    vec2* desiredVelocity = nullptr;
};

// The context takes the command: afresh unless the command continues a
// context the previous one let it inherit; a fresh context of a command
// with the previous one's name keeps the selection state and its time.
void adoptMovementCommand(CMovementCommandContext& context, const CMovementCommand& command, CGuid guid);

// One controller step (the player's position and velocity records must be
// in their pools). The current state is not played.
void updateMovementController(CMovementController& controller, const CMovementControllerStep& step);

class CMovementControllerUpdateProcess {
public:
    enum Slot : int32_t {
        kPredictedPosPool,
        kPositionInfoPool,
        kVelocityInfoPool,
        kMoveTargetInfoPool,
        kObstaclePool,
        kMovementControllerContextPool,
        kMovementConfig,
        kBallPosition,
        kMovementAttributesPool,
        kAttachmentInfoPool,
        kMovementCommandContextPool,
        kMovementStateContextPool,
        kDesiredFacingPool,
        kDesiredVelocityPool,
        kPlayerAnimationPool,
        kMovementControllerPool,
        kIdleSelectionContextPool,
        kIdleAnimateChannelsPool,
        kSlotCount,
    };

    CMovementControllerUpdateProcess();
    CMovementControllerUpdateProcess(const CMovementControllerUpdateProcess&) = delete;
    CMovementControllerUpdateProcess& operator=(const CMovementControllerUpdateProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    // Every slot must be set (an unset one is the Lua error naming it).
    void update(lua_State* L, const CIdList& ids, const CIdManager& manager, int argumentTable,
                CGameEntityManager& state, float dt, Time time);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CMovementControllerUpdateProcess, g_CMovementControllerUpdateProcessClassInfo);
extern int32_t g_CMovementControllerUpdateProcessRegistration;
// "CMovementControllerUpdateProcess" and "CMovementControllerContext.update".
void luaRegisterCMovementControllerUpdateProcess(paLuaTableScope& scope);
