#include "game/sim/locomotion/CMotionStates.h"

#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/movement/paMovementKinematics.h"

#include <array>

namespace {

namespace Q = paMovementQuantities;

float stateMinOf(float a, float b) { return a < b ? a : b; }
float stateMaxOf(float a, float b) { return a > b ? a : b; }
float stateAbsOf(float a) { return a < 0.0f ? -a : a; }
float stateLerpOf(float a, float b, float t) { return a + (b - a) * t; }
// Not a number clamps to lo, so a ratio over a zero motion value stays finite.
float stateClampOf(float x, float lo, float hi) { return !(x >= lo) ? lo : (x > hi ? hi : x); }
bool stateFiniteOf(float x) { return x - x == 0.0f; }

// The last microsecond a planned motion may reach: what scripts may name.
constexpr double kClockHorizon = double(Time::kMaxCheckedMicroseconds);

vec2 stateUnitOr(const vec2& v, const vec2& fallback) { return safenormalize2(v, fallback); }

float stateSpeedOf(const CMotionQueryContext& q) { return vec2Length(q.desiredVelocity); }

// F, or the desired velocity's direction when it is not below the threshold.
vec2 desiredDirection(const CMotionQueryContext& q, float threshold, const vec2& fallback)
{
    return stateSpeedOf(q) < threshold ? fallback : normalize2(q.desiredVelocity);
}

bool unitExists(const CMotionStateInputs& in, const CAnimUnitRef& ref)
{
    return motionUnitOf(ref, in.animUnits) != nullptr;
}

// The restart rule: the same state planned the current animation, so the new
// motion replaces it from the same start facing at the same phase.
struct Restart {
    bool again;
    vec2 reference;
};

Restart restartOf(const CMotionStateContext& k, CMotionStateEnum state)
{
    if (k.animation.state == state)
        return {true, k.animation.effectiveStartFacing};
    return {false, k.facing};
}

void setRestartMode(const Restart& r, CMotionAppend* a)
{
    if (r.again) {
        a->mode = CLocomotionMotionRequest::kContinue;
    } else {
        a->mode = CLocomotionMotionRequest::kGivenFraction;
        a->startFraction = 0.0f;
    }
}

// ---- entry checks

bool checkMovingRedirect(CMotionStateContext& k, const CMotionStateInputs& in);
bool checkStrafeRedirect(CMotionStateContext& k, const CMotionStateInputs& in);

bool canEnterMoving(CMotionStateContext& k, const CMotionStateInputs& in)
{
    if (checkMovingRedirect(k, in))
        return true;
    return unitExists(in, in.query->units.Move) && unitExists(in, in.query->units.AdjustMove);
}

bool canEnterStartFace(CMotionStateContext&, const CMotionStateInputs& in)
{
    return unitExists(in, in.query->units.StartFace_L) && unitExists(in, in.query->units.StartFace_R);
}

bool canEnterStrafeStart(CMotionStateContext&, const CMotionStateInputs& in)
{
    return unitExists(in, in.query->units.StrafeStart);
}

bool canEnterStrafeTurn(CMotionStateContext&, const CMotionStateInputs& in)
{
    return unitExists(in, in.query->units.StrafeTurn_BackToForward_L) &&
           unitExists(in, in.query->units.StrafeTurn_ForwardToBack_L);
}

bool canEnterStrafing(CMotionStateContext& k, const CMotionStateInputs& in)
{
    if (checkStrafeRedirect(k, in))
        return true;
    return unitExists(in, in.query->units.Strafe) || unitExists(in, in.query->units.AdjustStrafe);
}

bool canEnterTurning(CMotionStateContext&, const CMotionStateInputs& in)
{
    return unitExists(in, in.query->units.Turn);
}

bool checkMovingRedirect(CMotionStateContext& k, const CMotionStateInputs& in)
{
    const CMotionQueryContext& q = *in.query;
    const float speed = vec2Length(k.velocity);
    const bool early = k.animation.state == kMotionState_StartFace &&
                       k.animation.getFractionAtTime(k.time, in.motions) < 0.8f;
    if ((speed < 0.5f || early) && tryEnterMotionState(k, kMotionState_StartFace, in))
        return true;
    const float range = turnRangeForSpeed(*in.attributes, *in.config, speed, q.urgency);
    if (stateAbsOf(angle_signed2(k.facing, q.desiredFacing)) >= range)
        return tryEnterMotionState(k, kMotionState_Turning, in);
    return false;
}

bool checkStrafeRedirect(CMotionStateContext& k, const CMotionStateInputs& in)
{
    const CMotionQueryContext& q = *in.query;
    const vec2 velDir = stateUnitOr(k.velocity, vec2(0, 0));
    const vec2 desDir = stateUnitOr(q.desiredVelocity, vec2(0, 0));
    const float h = dot2(q.desiredFacing, k.facing);
    // Facing the right way but asked to run fast against the present motion.
    if (h >= 0.8f && dot2(desDir, velDir) < 0.0f && stateSpeedOf(q) >= 4.0f)
        return tryEnterMotionState(k, kMotionState_StrafeStart, in);
    // Asked to face the other way while moving.
    if (h <= -0.8f && vec2Length(k.velocity) > 2.0f)
        return tryEnterMotionState(k, kMotionState_StrafeTurn, in);
    return false;
}

// ---- plans

void planMoving(CMotionStateContext& k, const CMotionStateInputs& in, CLocomotionSequence& sequence)
{
    if (checkMovingRedirect(k, in))
        return;
    const CMotionQueryContext& q = *in.query;
    const float s = stateSpeedOf(q);
    const vec2 dir = desiredDirection(q, 0.001f, q.desiredFacing);
    const float rate = turnRateForSpeed(*in.attributes, *in.config, s, q.urgency);
    vec2 heading = dir;
    if (dot2(q.desiredFacing, k.facing) < 0.9975f) {
        // The run starts toward the new heading only as far as the turn rate
        // allows within a shortened step.
        k.timeBudget = stateMinOf(k.timeBudget, 0.1f);
        heading = rotateTowards(k.facing, dir, rate, k.timeBudget);
    }
    const float target = stateMinOf(s, in.attributes->maxSpeed);
    const float current = vec2Length(k.velocity);
    CMotionQueryList list;
    collectMotionsNear(in, q.units.Move, angle_signed2(k.facing, heading), &list);
    filterMotionsByTagB(&list, 0);
    filterMotionsByMotionFlags(&list, in.motions, q.hand);
    filterMotionsByTagA(&list, 0);
    planSpeedChange(k, in, sequence, &list, current, target, heading, in.attributes->values[Q::kAcceleration],
                    in.attributes->values[Q::kDeceleration], kMotionState_Moving);
}

void planStartFace(CMotionStateContext& k, const CMotionStateInputs& in, CLocomotionSequence& sequence)
{
    const CMotionQueryContext& q = *in.query;
    const float s = stateSpeedOf(q);
    const vec2 dir = desiredDirection(q, 0.2f, q.desiredFacing);
    const Restart r = restartOf(k, kMotionState_StartFace);
    const float angle = angle_signed2(r.reference, dir);
    CMotionQueryList list;
    collectMotionsNear(in, angle > 0.0f ? q.units.StartFace_R : q.units.StartFace_L, angle, &list);
    filterMotionsByMotionFlags(&list, in.motions, q.hand);
    if (list.count == 0)
        return;
    CMotionQueryEntry& candidate = list.entries[findClosestMotionIndex(&list, s)];
    CMotionAppend a;
    a.startPlayRate = stateLerpOf(in.config->start_face_playrate_lowurgency, 1.0f, q.urgency);
    float es = candidate.outVelocityValid ? candidate.projectedOutVelocity : computeProjectedOutVelocity(&candidate);
    if (!(es > 0.0f))
        es = 1.0f;
    a.endPlayRate = stateClampOf(s / es, 0.7f, 1.4f);
    if (r.again)
        k.facing = r.reference;
    setRestartMode(r, &a);
    a.blendTime = q.defaultBlendTime;
    a.facing = dir; // the start turns so that it ends facing dir
    a.direction = dir;
    a.endSpeed = es * a.endPlayRate;
    a.state = kMotionState_StartFace;
    appendCandidate(k, in, sequence, candidate, a);
}

void planStrafeStart(CMotionStateContext& k, const CMotionStateInputs& in, CLocomotionSequence& sequence)
{
    const CMotionQueryContext& q = *in.query;
    const float s = stateSpeedOf(q);
    const vec2 dir = desiredDirection(q, 0.001f, q.desiredFacing);
    const Restart r = restartOf(k, kMotionState_StrafeStart);
    CMotionQueryList list;
    collectMotionsNear(in, q.units.StrafeStart, angle_signed2(r.reference, dir), &list);
    if (list.count == 0)
        return;
    const CMotionQueryEntry& candidate = list.entries[findClosestMotionIndex(&list, s)];
    CMotionAppend a;
    a.startPlayRate = a.endPlayRate = stateLerpOf(in.config->strafe_start_playrate_lowurgency,
                                             in.attributes->values[Q::kStrafeStartPlayrate], q.urgency);
    if (r.again)
        k.facing = r.reference;
    setRestartMode(r, &a);
    a.blendTime = q.defaultBlendTime;
    a.direction = dir;
    a.endSpeed = s;
    a.state = kMotionState_StrafeStart;
    appendCandidate(k, in, sequence, candidate, a);
}

void planStrafeTurn(CMotionStateContext& k, const CMotionStateInputs& in, CLocomotionSequence& sequence)
{
    const CMotionQueryContext& q = *in.query;
    const vec2 f = q.desiredFacing;
    const float s = stateSpeedOf(q);
    const Restart r = restartOf(k, kMotionState_StrafeTurn);
    const float velDot = dot2(k.velocity, f);
    const float angle = angle_signed2(r.reference, f);
    const vec2 dir = desiredDirection(q, 0.001f, vec2(-f.x, -f.y));
    const CMovementAnimationUnits& u = q.units;
    const CAnimUnitRef& unit = velDot > 0.0f ? (angle < 0.0f ? u.StrafeTurn_BackToForward_L : u.StrafeTurn_BackToForward_R)
                                             : (angle < 0.0f ? u.StrafeTurn_ForwardToBack_L : u.StrafeTurn_ForwardToBack_R);
    CMotionQueryList list;
    collectMotionsNear(in, unit, angle, &list);
    if (list.count == 0)
        return;
    const CMotionQueryEntry& candidate = list.entries[findNearestOutVelocityIndex(&list, s)];
    const CAnimationMotion& m = *candidate.motion;
    CMotionAppend a;
    a.startPlayRate = stateClampOf(vec2Length(k.velocity) / m.getInSpeed(), 0.8f, 1.2f);
    a.endPlayRate = stateClampOf(s / vec2Length(m.getOutVelocity()), 0.8f, 1.2f);
    k.facing = r.reference;
    setRestartMode(r, &a);
    a.blendTime = q.defaultBlendTime;
    a.facing = f;
    a.direction = dir;
    a.endSpeed = s;
    a.state = kMotionState_StrafeTurn;
    appendCandidate(k, in, sequence, candidate, a);
}

void planStrafing(CMotionStateContext& k, const CMotionStateInputs& in, CLocomotionSequence& sequence)
{
    if (checkStrafeRedirect(k, in))
        return;
    const CMotionQueryContext& q = *in.query;
    const float s = stateSpeedOf(q);
    const float current = vec2Length(k.velocity);
    const vec2 dir = desiredDirection(q, 0.001f, q.desiredFacing);
    const float angle = angle_signed2(q.desiredFacing, dir);
    CMotionQueryList list;
    collectMotionsNear(in, q.units.Strafe, angle, &list);
    if (list.count == 0)
        return;
    // The body facing the strafe needs decides how long the step may run.
    const vec2 body = rotateByAngle2(q.desiredFacing, angle - float(list.entries[0].entry->keyValue));
    k.timeBudget = stateMinOf(k.timeBudget, dot2(k.facing, body) < 0.9975f ? 0.1f : 0.5f);
    const float target = stateMinOf(s, in.attributes->values[Q::kStrafeSpeed]);
    // The strafe motions carry no facing: each is turned to travel along dir.
    planSpeedChange(k, in, sequence, &list, current, target, dir, in.attributes->values[Q::kStrafeAcceleration],
                    in.attributes->values[Q::kStrafeDeceleration], kMotionState_Strafing);
}

void planTurning(CMotionStateContext& k, const CMotionStateInputs& in, CLocomotionSequence& sequence)
{
    const CMotionQueryContext& q = *in.query;
    const float s = stateSpeedOf(q);
    const float rate = stateLerpOf(in.config->turn_playrate_lowurgency,
                              turnPlayrateForSpeed(*in.attributes, *in.config, vec2Length(k.velocity)), q.urgency);
    const vec2 dir = desiredDirection(q, 0.001f, q.desiredFacing);
    const float ratio = rate > 0.0f ? s / rate : 0.0f;
    Restart r = restartOf(k, kMotionState_Turning);
    const float angle = angle_signed2(r.reference, q.desiredFacing);
    // Too far round: the turn starts from where the player faces now, though
    // the angle chosen stays.
    if (stateAbsOf(angle) > 100.0f)
        r.reference = k.facing;
    CMotionQueryList list;
    collectMotionsNear(in, q.units.Turn, angle, &list);
    filterMotionsByMotionFlags(&list, in.motions, q.hand);
    if (list.count == 0)
        return;
    const CMotionQueryEntry& candidate = list.entries[findClosestMotionIndex(&list, ratio)];
    k.facing = r.reference;
    CMotionAppend a;
    setRestartMode(r, &a);
    a.blendTime = q.defaultBlendTime;
    a.facing = dir;
    a.direction = dir;
    a.endSpeed = s;
    a.startPlayRate = a.endPlayRate = rate;
    a.state = kMotionState_Turning;
    appendCandidate(k, in, sequence, candidate, a);
}

constexpr std::array<CMotionStateHandler, kMotionStateCount> kStateTable = {{
    {kMotionState_None, "Invalid", nullptr, nullptr},
    {kMotionState_Moving, "Moving", &canEnterMoving, &planMoving},
    {kMotionState_StartFace, "StartFace", &canEnterStartFace, &planStartFace},
    {kMotionState_StrafeStart, "StrafeStart", &canEnterStrafeStart, &planStrafeStart},
    {kMotionState_StrafeTurn, "StrafeTurn", &canEnterStrafeTurn, &planStrafeTurn},
    {kMotionState_Strafing, "Strafing", &canEnterStrafing, &planStrafing},
    {kMotionState_Turning, "Turning", &canEnterTurning, &planTurning},
    {kMotionState_Stop, "Stop", nullptr, nullptr},
}};

constexpr bool tableInOrder()
{
    for (int32_t i = 0; i < kMotionStateCount; ++i)
        if (kStateTable[i].value != i)
            return false;
    return true;
}
static_assert(tableInOrder(), "one entry per state value, in order");

float rateOf(CMotionQueryEntry* e) { return getFacingRelativeRate(e); }

} // namespace

const CMotionStateHandler& motionStateHandler(int32_t state)
{
    return kStateTable[state >= 0 && state < kMotionStateCount ? state : 0];
}

bool tryEnterMotionState(CMotionStateContext& k, CMotionStateEnum state, const CMotionStateInputs& in)
{
    const int32_t previous = k.state;
    k.state = state;
    const CMotionStateHandler& handler = motionStateHandler(state);
    if (handler.check && handler.check(k, in))
        return true;
    k.state = previous;
    return false;
}

const CAnimUnit* motionUnitOf(const CAnimUnitRef& ref, const CAnimUnits* animUnits)
{
    if (!animUnits || ref.animUnitIndex < 0 || ref.animUnitIndex >= animUnits->getUnitCount())
        return nullptr;
    return animUnits->getUnit(ref.animUnitIndex);
}

void collectMotionsNear(const CMotionStateInputs& in, const CAnimUnitRef& ref, float angle, CMotionQueryList* list)
{
    list->count = 0;
    if (const CAnimUnit* unit = motionUnitOf(ref, in.animUnits))
        collectNearestMotions(in.animUnits, unit, in.motions, in.query->playerScale, angle, list);
}

const CLocomotionAnimation* appendCandidate(CMotionStateContext& k, const CMotionStateInputs& in,
                                            CLocomotionSequence& sequence, const CMotionQueryEntry& candidate,
                                            const CMotionAppend& a)
{
    const CAnimationMotion* motion = candidate.motion;
    if (!motion || motion->frames == 0)
        return nullptr;
    if (!(a.startPlayRate > 0.0f) || !(a.endPlayRate > 0.0f) || !stateFiniteOf(a.startPlayRate) ||
        !stateFiniteOf(a.endPlayRate))
        return nullptr;
    if (a.duration && !(*a.duration > 0.0f && stateFiniteOf(*a.duration)))
        return nullptr;
    if (a.endSpeed && !stateFiniteOf(*a.endSpeed))
        return nullptr;
    const float averageRate = (a.startPlayRate + a.endPlayRate) / 2.0f;
    const double seconds = a.duration ? double(*a.duration) : double(motion->getDuration()) / double(averageRate);
    if (double(k.time.microseconds) + seconds * 1000000.0 > kClockHorizon)
        return nullptr;
    CLocomotionMotionRequest r;
    r.candidate = &candidate;
    r.duration = a.duration;
    r.mode = a.mode;
    r.blendTime = a.blendTime;
    r.startFraction = a.startFraction;
    r.facing = a.facing;
    r.direction = a.direction;
    r.endSpeed = a.endSpeed;
    r.startPlayRate = a.startPlayRate;
    r.endPlayRate = a.endPlayRate;
    r.state = a.state;
    return sequence.appendMotion(k, in.motions, in.query->playerScale, r);
}

void planSpeedChange(CMotionStateContext& k, const CMotionStateInputs& in, CLocomotionSequence& sequence,
                     CMotionQueryList* list, float a, float b, const vec2& t, float acceleration,
                     float deceleration, CMotionStateEnum state)
{
    const CMotionQueryContext& q = *in.query;
    if (b != a)
        sortAndTrimByRate(list, stateMinOf(a, b), stateMaxOf(a, b));
    const int32_t n = list->count;
    if (n <= 0)
        return;
    auto appendStep = [&](CMotionQueryEntry& candidate, float duration, float sr, float er, float endSpeed) {
        CMotionAppend step;
        step.duration = duration;
        step.blendTime = q.defaultBlendTime;
        step.direction = t;
        step.endSpeed = endSpeed;
        step.startPlayRate = sr;
        step.endPlayRate = er;
        step.state = state;
        appendCandidate(k, in, sequence, candidate, step);
    };
    if (b > a && acceleration > 0.0f) {
        for (int32_t i = 0; i < n; ++i) {
            const float r = rateOf(&list->entries[i]);
            if (!(r > 0.0f))
                continue; // a motion that does not move forward sets no play rate
            const float h = i + 1 < n ? 0.8f * rateOf(&list->entries[i + 1]) : b;
            const float dv = h - a;
            if (!(dv > 0.02f))
                continue;
            const float duration = dv / acceleration;
            if (duration < 0.15f)
                continue;
            const float sr = stateClampOf(a / r, 0.8f, 1.4f);
            const float er = stateClampOf(h / r, 0.8f, 1.4f);
            if (stateAbsOf(sr - er) > 0.001f) {
                appendStep(list->entries[i], duration, sr, er, er * r);
                a = er * r;
            }
        }
    } else if (b < a && deceleration > 0.0f) {
        for (int32_t i = n - 1; i >= 0; --i) {
            const CAnimationMotion& m = *list->entries[i].motion;
            const float v = vec2Length(m.getEndMovement()) / m.getDuration();
            if (!(v > 0.0f) || !stateFiniteOf(v))
                continue;
            const float h = stateMaxOf(b, 0.8f * v);
            const float dv = h - a;
            if (!(dv < -0.02f))
                continue;
            const float duration = -dv / deceleration;
            if (duration < 0.15f)
                continue;
            const float sr = stateClampOf(a / v, 0.8f, 1.4f);
            const float er = stateClampOf(h / v, 0.8f, 1.4f);
            if (stateAbsOf(sr - er) > 0.001f) {
                appendStep(list->entries[i], duration, sr, er, er * v);
                a = er * v;
            }
        }
    }
    if (k.distanceBudget > 0.0f) {
        CMotionQueryEntry& cruise = list->entries[findNearestRateIndex(list, b)];
        const float rate = rateOf(&cruise);
        if (!(rate > 0.0f))
            return;
        const float f = stateClampOf(b / rate, 0.8f, 1.4f);
        appendStep(cruise, k.distanceBudget / (rate * f), f, f, rate * f);
    }
}
