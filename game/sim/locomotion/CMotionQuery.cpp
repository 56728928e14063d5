#include "game/sim/locomotion/CMotionQuery.h"

#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/math/paElementary.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/movement/paMovementKinematics.h"

namespace {

constexpr float kQueryLargest = 3.4028235e38f;
constexpr int32_t kMaxStepIndex = 48; // counted from 0: at most 49 steps
constexpr float kCommitDistance = 6.0f;
constexpr float kArrivalTolerance = 0.02f;

float queryMinOf(float a, float b) { return a < b ? a : b; }
float queryAbsOf(float a) { return a < 0.0f ? -a : a; }
vec2 queryUnitOr(const vec2& v, const vec2& fallback) { return safenormalize2(v, fallback); }
float queryElapsedSeconds(const CMotionStateContext& out, const CMotionStateContext& start)
{
    return float(Time::toSeconds(Time::subtract(out.time, start.time)));
}

// The unit's motions nearest the turn from t to f, for the query's hand, and
// the one whose speed is nearest the context's.
bool pickMotionByTurn(const CMotionStateContext& k, const CMotionStateInputs& in, const CAnimUnitRef& unit,
                      const vec2& f, const vec2& t, CMotionQueryEntry* picked)
{
    CMotionQueryList list;
    collectMotionsNear(in, unit, angle_signed2(t, f), &list);
    filterMotionsByMotionFlags(&list, in.motions, in.query->hand);
    if (list.count == 0)
        return false;
    *picked = list.entries[findNearestSpeedIndex(&list, vec2Length(k.velocity))];
    return true;
}

} // namespace

CMotionApproach::CMotionApproach(const vec2& from, const vec2& to, const vec2& fallbackFacing)
    : start(from), target(to)
{
    const vec2 d = to - from;
    direction = queryUnitOr(d, fallbackFacing);
    distance = vec2Length(d);
}

void CMotionApproach::steer(CMotionStateContext& k, CMotionQueryContext& q, const CMovementAttributes& attributes,
                            const CMovementConfig& config)
{
    const vec2 p = k.position, f = k.facing, v = k.velocity;
    const float speed = vec2Length(v);
    const vec2 velDir = speed < 0.001f ? f : normalize2(v);
    const float urgencyValue = urgency ? *urgency : 1.0f;
    const float limit = maxSpeed ? *maxSpeed : 6.0f;
    const vec2 toTarget = target - p;
    const float dist = vec2Length(toTarget);
    const vec2 dirT = dist < 0.001f ? f : normalize2(toTarget);
    k.distanceBudget = dist;
    const float proj = dot2(direction, toTarget);
    if (facingDistance && dist > *facingDistance)
        k.distanceBudget = queryMinOf(dist, dist - *facingDistance + 0.05f);
    vec2 body = dirT;
    if ((flags & kFacingLocked) || !facingDistance || dist < *facingDistance) {
        flags |= kFacingLocked;
        body = facingTarget ? *facingTarget : dirT;
    }
    float targetSpeed = limit;
    if (arrivalSpeed) {
        const vec2 arrivalFacing = facingDistance && facingTarget ? *facingTarget : f;
        float accelerating = 0.0f, slowDown = 0.0f;
        findPeakSpeed(config, arrivalFacing, dirT, *arrivalSpeed, proj, f, v, attributes, 0.0f, limit, urgencyValue,
                      &accelerating, &slowDown);
        if (dist > slowDown)
            k.distanceBudget = queryMinOf(k.distanceBudget, dist - slowDown + 0.05f);
        if (slowDown >= queryAbsOf(proj))
            targetSpeed = *arrivalSpeed;
    }
    if ((flags & kArrived) || proj <= kArrivalTolerance) {
        // Keep going as now.
        flags |= kArrived;
        q.desiredVelocity = velDir * speed;
        q.desiredFacing = f;
        return;
    }
    q.desiredFacing = body;
    q.desiredVelocity = dirT * targetSpeed;
}

bool chooseStopMotion(const CMotionStateContext& k, const CMotionStateInputs& in, const vec2& targetFacing,
                      const vec2& dir, const vec2& targetPosition, CMotionQueryEntry* candidate, vec2* facing)
{
    const CMovementAnimationUnits& units = in.query->units;
    if (motionUnitOf(units.StopFace_R, in.animUnits)) {
        const vec2 travel = queryUnitOr(k.velocity, k.facing);
        float c = dot2(k.facing, travel);
        c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
        if (paAcos(c) * kRadiansToDegrees <= 30.0f) {
            if (!pickMotionByTurn(k, in, units.StopFace_R, targetFacing, dir, candidate))
                return false;
            *facing = targetFacing;
            getFacingRelativeRate(candidate); // its forward distance, computed once
            // Not enough room to stop facing the target: a plain stop instead.
            if (candidate->projectedEndMovement > vec2Length(targetPosition - k.position)) {
                *facing = dir;
                return pickMotionByTurn(k, in, units.WalkStop_L, dir, dir, candidate);
            }
            return true;
        }
    }
    *facing = dir;
    return pickMotionByTurn(k, in, units.WalkStop_L, dir, dir, candidate);
}

void runMotionQuery(const CMotionQueryArgs& args)
{
    if (!args.out || !args.start || !args.attributes || !args.config || !args.units || !args.motionSet ||
        !args.animUnits || !args.sequence)
        paFatal("runMotionQuery: a query names every record but its trace");
    const CMotionStateContext& start = *args.start;
    CMotionStateContext& out = *args.out;
    CLocomotionSequence& sequence = *args.sequence;

    CMotionQueryContext q;
    q.units = *args.units;
    q.startTime = start.time;
    q.playerScale = args.playerScale;
    q.defaultBlendTime = args.defaultBlendTime;
    q.urgency = args.urgency;
    q.hand = args.hand ? *args.hand : CHand_None;
    const CMotionStateInputs in{&q, args.attributes, args.config, args.motionSet, args.animUnits};

    CMotionApproach approach(start.position, args.targetPosition, start.facing);
    if (q.units.Strafe.animUnitIndex >= 0) {
        approach.facingTarget = args.targetFacing;
        approach.facingDistance = args.facingDistance;
    }
    if (args.maxSpeed)
        approach.maxSpeed = *args.maxSpeed;
    const bool standing = lengthSqr2(args.targetVelocity) < 0.04f;
    approach.urgency = args.urgency;

    out = start;
    if (args.trace)
        *args.trace = CMotionQueryTrace();
    bool stopPlanned = false, stopCommitted = false, stopFound = false;
    CMotionQueryEntry stopCandidate{};
    vec2 stopFacing{0, 1}, stopDir{0, 1};
    vec2 stopTarget = args.targetPosition;

    for (int32_t counter = 0;; ++counter) {
        const vec2 d = args.targetPosition - out.position;
        const vec2 dir = queryUnitOr(d, out.facing);
        bool stopThisStep = false;
        if (standing && !stopCommitted) {
            CMotionQueryEntry candidate;
            vec2 facing;
            if (chooseStopMotion(out, in, args.targetFacing, dir, args.targetPosition, &candidate, &facing)) {
                stopFound = true;
                stopCandidate = candidate;
                stopFacing = facing;
                stopDir = dir;
                const float room = vec2Length(d);
                if (room > vec2Length(candidate.motion->getEndMovement())) {
                    const vec2 local = candidate.motion->getEndMovement() * args.playerScale;
                    const vec2 w = vec2(dir.y, -dir.x) * local.x + dir * local.y;
                    stopTarget = args.targetPosition - w;
                    approach.target = stopTarget;
                    approach.facingTarget = queryUnitOr(w, dir);
                    approach.arrivalSpeed = candidate.motion->getInSpeed() * args.playerScale;
                    stopPlanned = stopThisStep = true;
                    if (room < kCommitDistance)
                        stopCommitted = true;
                }
            }
        }
        if (args.queryTime && *args.queryTime - queryElapsedSeconds(out, start) <= 0.001f)
            break;
        const vec2 previousPosition = out.position;
        out.timeBudget = kQueryLargest;
        approach.steer(out, q, *args.attributes, *args.config);
        const float desiredSpeed = vec2Length(q.desiredVelocity);
        vec2 moveDir;
        if (desiredSpeed < 0.001f)
            moveDir = vec2Length(out.velocity) > 0.001f ? normalize2(out.velocity) : q.desiredFacing;
        else
            moveDir = normalize2(q.desiredVelocity);
        if (shouldStrafe(*args.config, q.desiredFacing, moveDir, desiredSpeed, out.facing, out.velocity)) {
            if (!tryEnterMotionState(out, kMotionState_Strafing, in))
                tryEnterMotionState(out, kMotionState_Moving, in);
        } else {
            tryEnterMotionState(out, kMotionState_Moving, in);
        }
        if (args.trace) {
            CMotionQueryTrace& t = *args.trace;
            t.states[t.steps] = uint8_t(out.state);
            t.stopPlanned[t.steps] = stopThisStep;
            t.stopStart[t.steps] = stopTarget;
            ++t.steps;
        }
        if (const CMotionStatePlan plan = motionStateHandler(out.state).plan)
            plan(out, in, sequence);
        if (counter >= kMaxStepIndex)
            break;
        const vec2 arrivalPoint = stopPlanned ? stopTarget : args.targetPosition;
        if (dot2(approach.direction, arrivalPoint - previousPosition) <= kArrivalTolerance)
            break;
    }

    if (!standing || !stopPlanned || !stopFound)
        return;
    // The final stop: with a query time, the seconds left bound how long it
    // may last, so the estimate ends at the query time; the distance is free.
    float timeBudget = kQueryLargest;
    if (args.queryTime) {
        const float remaining = *args.queryTime - queryElapsedSeconds(out, start);
        if (remaining <= 0.001f)
            return;
        timeBudget = remaining;
    }
    out.distanceBudget = kQueryLargest;
    out.timeBudget = timeBudget;
    CMotionAppend a;
    a.mode = CLocomotionMotionRequest::kGivenFraction;
    a.blendTime = -args.defaultBlendTime; // the previous animation is not cut back
    a.startFraction = 0.0f;
    a.facing = stopFacing;
    a.direction = stopDir;
    a.state = kMotionState_Stop;
    if (appendCandidate(out, in, sequence, stopCandidate, a) && args.trace)
        args.trace->finalStop = true;
}
