#pragma once
// Runs a player to a point: at a desired speed (6 m/s unless given), looking
// at the ball, a final facing or a point on the way, slowing to stop or turn
// in time, optionally steering round other players, and either stopping at
// the target or running on through it. Its evolving state is three latches
// in the player's command context (facing the ball, arrival facing taken,
// arrived), so a command that has turned or arrived keeps doing so.
#include "game/movement/shared/paMovementCommandKind.h"
#include "game/movement/shared/paMovementGrids.h"

class CMoveToTarget;
PA_LUA_CLASS(CMoveToTarget, g_CMoveToTargetClassInfo);

class CMoveToTarget final : public paMovementCommandKind<CMoveToTarget>, public paMovementPolicies {
public:
    static constexpr const char* kInstanceName = "MoveToTarget";
    static constexpr const char* kFactoryName = "kuMoveToTarget";
    static constexpr uint8_t kLatchFacingBall = 1;
    static constexpr uint8_t kLatchArrivalFacing = 2;
    static constexpr uint8_t kLatchArrived = 4;

    CMoveToTarget() = default;
    // facing: the heading when target and origin coincide.
    CMoveToTarget(vec2 target, vec2 origin, vec2 facing);
    CMoveToTarget(paLuaId, paLuaAny, vec2 target, vec2 origin, vec2 facing);

    void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) override;
    bool wantsToClobberMovementContext() const override { return wantToClobberMovementContext; }
    // Reached, or crossed the line through the target square to the heading
    // (within 0.2 m when it stops at the target).
    bool hasArrived(vec2 position) const;

    bool serialiseFields(paSerialiser& s);

    paGroundPoint origin;
    paGroundPoint target;
    paGridStep heading;
    paGridStep distance;
    paOptionalGridStep facing;
    paOptionalGroundPoint faceTarget;
    paOptionalGridStep faceBallDist;
    paOptionalGridStep faceDist;
    paOptionalGridStep slowDist;
    paOptionalGridStep speed;
    paOptionalGridStep urgency;
    paOptionalTime faceTime;
    bool hasStopAtTarget = false;
    bool stopAtTarget = false;
    bool idleWithPoseOffset = false;
    bool faceAtTarget = false;
    bool lead = false;
    bool biasTurnTowardBall = false;
    bool canMove = true;
    bool checkBatInRightHand = false;
    bool isDeadBall = false;
    bool useMovementAvoidance = false;
    bool wantToClobberMovementContext = false;
    uint8_t idleVariation = 0;
};

extern int32_t g_CMoveToTargetRegistration;
void luaRegisterCMoveToTarget(paLuaTableScope& scope);
