#include "game/movement/travel/CMoveToTarget.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paValueCoders.h"
#include "game/fielding/control/paAvoidanceSteering.h"
#include "game/movement/shared/paMovementCommandLua.h"
#include "game/movement/shared/paMovementSteering.h"
#include "game/sim/movement/CMovementCommandContext.h"
#include "game/sim/movement/CMovementIntent.h"

#include <cmath>

CMoveToTarget::CMoveToTarget(vec2 targetPoint, vec2 originPoint, vec2 facingIfThere)
    : origin(paGroundPoint::of(originPoint)), target(paGroundPoint::of(targetPoint)),
      idleVariation(drawIdleVariation())
{
    const vec2 d{targetPoint.x - originPoint.x, targetPoint.y - originPoint.y};
    const float length = length2(d);
    heading = length > 0.0f ? headingStepOf({d.x / length, d.y / length}) : headingStepOf(facingIfThere);
    distance = paGridStep::of(length, DISTANCE_GRID);
}

CMoveToTarget::CMoveToTarget(paLuaId, paLuaAny, vec2 targetPoint, vec2 originPoint, vec2 facingIfThere)
    : CMoveToTarget(targetPoint, originPoint, facingIfThere)
{
}

bool CMoveToTarget::hasArrived(vec2 p) const
{
    const vec2 t = target.value();
    const vec2 toTarget{t.x - p.x, t.y - p.y};
    if (hasStopAtTarget && stopAtTarget)
        return length2(toTarget) <= 0.2f;
    return dot2(toTarget, headingDirectionOf(heading)) <= 0.02f;
}

void CMoveToTarget::computeIntent(const CMovementCommandStep& step, CMovementIntent* intent)
{
    const paPlayerMotion player = readPlayerMotion(step);
    const vec2 p = player.position;
    const vec2 f = player.facing;
    uint8_t unused = 0;
    uint8_t& latches = step.context ? step.context->latches : unused;

    // 1-2.
    const float s = length2(player.velocity);
    vec2 velDir = unitOr(player.velocity, {0.0f, 0.0f});
    if (s < 0.001f)
        velDir = f;
    const float urgencyValue = urgency.present ? urgency.value(UNIT_GRID) : 1.0f;
    float desiredSpeed = speed.present ? speed.value(SPEED_GRID) : 6.0f;

    // 3.
    vec2 targetPos = target.value();
    if (useMovementAvoidance) {
        const paAvoidanceDetour detour = computeAvoidancePoint(targetPos, step.playerId, step.stepValue,
                                                               step.obstaclePool, step.positionInfoPool,
                                                               step.velocityInfoPool);
        if (detour.valid)
            targetPos = detour.point;
    }

    // 4.
    const vec2 hd = headingDirectionOf(heading);
    const vec2 toTarget{targetPos.x - p.x, targetPos.y - p.y};
    const float dist = length2(toTarget);
    vec2 moveDir = unitOr(toTarget, f);
    const float along = dot2(toTarget, hd);
    vec2 facingOut = moveDir;

    // 5-6.
    if ((latches & kLatchFacingBall) || (faceBallDist.present && faceBallDist.value(DISTANCE_GRID) > dist)) {
        latches |= kLatchFacingBall;
        facingOut = directionToBall(step, p, f);
    } else if ((latches & kLatchArrivalFacing) || (faceDist.present && faceDist.value(DISTANCE_GRID) > dist) ||
               (!faceDist.present && !faceTime.present) || (faceTime.present && faceTime.time < step.now)) {
        latches |= kLatchArrivalFacing;
        if (facing.present) {
            facingOut = headingDirectionOf({facing.step});
        } else if (faceTarget.present) {
            const vec2 point = faceTarget.point.value();
            const vec2 toPoint{point.x - p.x, point.y - p.y};
            if (length2(toPoint) > 0.0f)
                facingOut = unitOr(toPoint, facingOut);
        }
    }

    // 7.
    if (slowDist.present || (hasStopAtTarget && stopAtTarget)) {
        vec2 endFacing = f;
        if (faceBallDist.present) {
            endFacing = directionToBall(step, p, f);
        } else if (faceDist.present) {
            if (facing.present) {
                endFacing = headingDirectionOf({facing.step});
            } else if (faceTarget.present) {
                const vec2 point = faceTarget.point.value();
                endFacing = unitOr({point.x - p.x, point.y - p.y}, endFacing);
            }
        }
        const float stop = brakingDistance(step, endFacing, moveDir, f, player.velocity, 0.0f, urgencyValue);
        const float stopAhead = stop + s * 2.0f * 0.033333335f;
        const float absAlong = std::fabs(along);
        if (stopAhead >= absAlong) {
            desiredSpeed = 1.0f;
        } else if (slowDist.present && slowDist.value(DISTANCE_GRID) >= absAlong) {
            const float slow = slowDist.value(DISTANCE_GRID);
            const float bound = slow > stopAhead ? slow : stopAhead;
            desiredSpeed = desiredSpeed < bound ? desiredSpeed : bound;
        }
    }

    // 8.
    bool arrived = false;
    if ((latches & kLatchArrived) || hasArrived(p)) {
        latches |= kLatchArrived;
        if (hasStopAtTarget && stopAtTarget) {
            desiredSpeed = 0.0f;
            arrived = true;
        } else {
            desiredSpeed = s;
            moveDir = velDir;
            facingOut = f;
        }
    }

    // 9-10.
    intent->turnBias = biasTurnTowardBall ? turnTowardBall(step, p, f) : int8_t(0);
    intent->facing = facingOut;
    intent->velocity = {moveDir.x * desiredSpeed, moveDir.y * desiredSpeed};
    applyPolicies(*this, intent);
    intent->idleVariation = idleVariation;
    intent->idleDecided = true;
    intent->idleNow = arrived;
    intent->distanceToTarget = distance.value(DISTANCE_GRID);
    intent->canMove = canMove;
    intent->batInRightHand = checkBatInRightHand ? batInRightHand(step) : 2;
    intent->isDeadBall = isDeadBall;
    intent->urgency = urgencyValue;
    if (idleWithPoseOffset) {
        intent->targetPosition = targetPos;
        intent->hasTargetPosition = true;
    }
    intent->idleWithPoseOffset = idleWithPoseOffset;
    if (faceAtTarget && faceTarget.present) {
        const vec2 point = faceTarget.point.value();
        intent->targetFacing = unitOr({point.x - targetPos.x, point.y - targetPos.y}, {0.0f, 0.0f});
        intent->hasTargetFacing = true;
    }
}

bool CMoveToTarget::serialiseFields(paSerialiser& s)
{
    serialiseGroundPoint(s, &origin);
    serialiseGroundPoint(s, &target);
    serialiseGridStep(s, &distance.step, DISTANCE_GRID);
    serialiseGridStep(s, &heading.step, ANGLE_GRID);
    serialiseOptionalGridStep(s, &facing, ANGLE_GRID);
    serialiseOptionalGroundPoint(s, &faceTarget);
    serialiseOptionalGridStep(s, &faceDist, DISTANCE_GRID);
    serialiseOptionalTime(s, &faceTime);
    serialiseOptionalGridStep(s, &faceBallDist, DISTANCE_GRID);
    serialiseOptionalGridStep(s, &slowDist, DISTANCE_GRID);
    serialiseOptionalGridStep(s, &speed, SPEED_GRID);
    serialiseOptionalGridStep(s, &urgency, UNIT_GRID);
    serialiseBool(s, &lead);
    serialiseBool(s, &biasTurnTowardBall);
    serialiseUInt8(s, &idleVariation);
    serialiseBool(s, &idleWithPoseOffset);
    serialiseBool(s, &faceAtTarget);
    serialiseBool(s, &canMove);
    serialiseBool(s, &checkBatInRightHand);
    serialiseBool(s, &isDeadBall);
    serialiseBool(s, &wantToClobberMovementContext);
    serialisePolicies(s, this);
    serialiseBool(s, &hasStopAtTarget);
    if (hasStopAtTarget)
        serialiseBool(s, &stopAtTarget);
    else if (s.isReading())
        stopAtTarget = false;
    serialiseBool(s, &useMovementAvoidance);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CMoveToTarget"

paLuaClassInfo g_CMoveToTargetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMoveToTarget, g_CMoveToTargetRegistration);

namespace {

using MoveToTarget = CMoveToTarget;

paLuaOptional<vec2> facing(const MoveToTarget& c) { return {headingDirectionOf({c.facing.step}), c.facing.present}; }
void setFacing(MoveToTarget& c, paLuaOptional<vec2> direction)
{
    if (direction.present)
        c.facing.set(headingAngleOf(direction.value), ANGLE_GRID);
    else
        c.facing.clear();
}
bool isAtTarget(const MoveToTarget& c, vec2 position) { return c.hasArrived(position); }
} // namespace

void luaRegisterCMoveToTarget(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<MoveToTarget, CMovementCommand>(scope, "CMoveToTarget")
        .handleConstructor<paLuaId, paLuaAny, vec2, vec2, vec2>()
        .property("origin", &paMovementLua::point<MoveToTarget, &MoveToTarget::origin>)
        .property("target", &paMovementLua::point<MoveToTarget, &MoveToTarget::target>)
        .property("facing", &facing, &setFacing)
        .property("faceTarget", &paMovementLua::optionalPoint<MoveToTarget, &MoveToTarget::faceTarget>, &paMovementLua::setOptionalPoint<MoveToTarget, &MoveToTarget::faceTarget>)
        .property("faceBallDist", &paMovementLua::optionalStep<MoveToTarget, &MoveToTarget::faceBallDist, &DISTANCE_GRID>,
                  &paMovementLua::setOptionalStep<MoveToTarget, &MoveToTarget::faceBallDist, &DISTANCE_GRID>)
        .property("faceDist", &paMovementLua::optionalStep<MoveToTarget, &MoveToTarget::faceDist, &DISTANCE_GRID>,
                  &paMovementLua::setOptionalStep<MoveToTarget, &MoveToTarget::faceDist, &DISTANCE_GRID>)
        .property("slowDist", &paMovementLua::optionalStep<MoveToTarget, &MoveToTarget::slowDist, &DISTANCE_GRID>,
                  &paMovementLua::setOptionalStep<MoveToTarget, &MoveToTarget::slowDist, &DISTANCE_GRID>)
        .property("speed", &paMovementLua::optionalStep<MoveToTarget, &MoveToTarget::speed, &SPEED_GRID>, &paMovementLua::setOptionalStep<MoveToTarget, &MoveToTarget::speed, &SPEED_GRID>)
        .property("urgency", &paMovementLua::optionalStep<MoveToTarget, &MoveToTarget::urgency, &UNIT_GRID>, &paMovementLua::setOptionalStep<MoveToTarget, &MoveToTarget::urgency, &UNIT_GRID>)
        .property("faceTime", &paMovementLua::optionalTime<MoveToTarget, &MoveToTarget::faceTime>, &paMovementLua::setOptionalTime<MoveToTarget, &MoveToTarget::faceTime>)
        .entries(&paMovementLua::policyProperties<MoveToTarget>)
        .flagged<&MoveToTarget::stopAtTarget, &MoveToTarget::hasStopAtTarget>("stopAtTarget")
        .property("idleWithPoseOffset", &paMovementLua::flag<MoveToTarget, &MoveToTarget::idleWithPoseOffset>, &paMovementLua::setFlag<MoveToTarget, &MoveToTarget::idleWithPoseOffset>)
        .property("faceAtTarget", &paMovementLua::flag<MoveToTarget, &MoveToTarget::faceAtTarget>, &paMovementLua::setFlag<MoveToTarget, &MoveToTarget::faceAtTarget>)
        .property("lead", &paMovementLua::flag<MoveToTarget, &MoveToTarget::lead>, &paMovementLua::setFlag<MoveToTarget, &MoveToTarget::lead>)
        .property("biasTurnTowardBall", &paMovementLua::flag<MoveToTarget, &MoveToTarget::biasTurnTowardBall>, &paMovementLua::setFlag<MoveToTarget, &MoveToTarget::biasTurnTowardBall>)
        .property("canMove", &paMovementLua::flag<MoveToTarget, &MoveToTarget::canMove>, &paMovementLua::setFlag<MoveToTarget, &MoveToTarget::canMove>)
        .property("isDeadBall", &paMovementLua::flag<MoveToTarget, &MoveToTarget::isDeadBall>, &paMovementLua::setFlag<MoveToTarget, &MoveToTarget::isDeadBall>)
        .property("useMovementAvoidance", &paMovementLua::flag<MoveToTarget, &MoveToTarget::useMovementAvoidance>, &paMovementLua::setFlag<MoveToTarget, &MoveToTarget::useMovementAvoidance>)
        .property("wantToClobberMovementContext", &paMovementLua::flag<MoveToTarget, &MoveToTarget::wantToClobberMovementContext>,
                  &paMovementLua::setFlag<MoveToTarget, &MoveToTarget::wantToClobberMovementContext>)
        .method("isAtTarget", &isAtTarget)
        .entries(&paMovementLua::policySetters<MoveToTarget>)
        .registerVtable(MoveToTarget());
}
