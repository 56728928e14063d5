/*
 * Plans a player's path by appending motions one after another to a context that carries time,
 * position, facing, velocity and budgets. An append reads the candidate's motion, turns it towards
 * the requested facing or direction, cuts it to the budgets, writes a record from the context and
 * moves the context to that record's end, so the next append continues from there. The accurate
 * sequence stores its records, overlaps neighbours for blending and can be asked for a position at
 * a time. The cheap one stores nothing but the context's latest animation and does not blend.
 * Appends must therefore come in order and share one context.
 */
#include "game/characters/locomotion/CLocomotionSequence.h"

#include "engine/animation/commands/CBodyAnimationController.h"
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/animation/motion/paMotionQuery.h"
#include "engine/core/math/paElementary.h"
#include "engine/luabind/paLuaBind.h"

namespace {

constexpr float kMotionFramesPerSecond = 30.0f;

float secondsOf(Time t) { return float(Time::toSeconds(t)); }
Time afterSeconds(Time t, float seconds) { return Time::add(t, Time::fromSeconds(seconds)); }
float minOf(float a, float b) { return a < b ? a : b; }

// A motion's local displacement (lx, lz), +z forward, turned by a facing.
vec2 turnLocal(const vec2& local, const vec2& facing) { return rotateByHeading(local, facing); }

// What every append reads of the candidate's motion.
struct MotionValues {
    // Borrowed from the candidate, not owned.
    const CAnimationMotion* motion;
    float duration0;   // at play rate 1
    float averageRate; // of the start and end play rates
    vec2 velocity;     // average local velocity at play rate 1, scaled
    float endAngleDegrees;
};

bool motionValues(float playerScale, const CLocomotionMotionRequest& request,
                  MotionValues* out)
{
    // A candidate without a motion record names no motion: nothing is appended.
    const CMotionQueryEntry* candidate = request.candidate;
    // The frame test matters as much as the null tests: the length computed from it divides the
    // movement below.
    if (!candidate || !candidate->entry || !candidate->motion || candidate->motion->frames == 0)
        return false;
    const CAnimationMotion& m = *candidate->motion;
    out->motion = &m;
    out->duration0 = float(m.frames) / kMotionFramesPerSecond;
    out->averageRate = (request.startPlayRate + request.endPlayRate) / 2.0f;
    // A motion of 45 frames lasts 1.5 s; if it moves 3 units at scale 1, the velocity is 2 units
    // per second, still in the motion's own frame.
    out->velocity = m.getEndMovement() * playerScale / out->duration0;
    out->endAngleDegrees = m.getEndFacingAngle() * kRadiansToDegrees;
    return true;
}

// The facing the motion's frame is turned to, and the facing it ends with:
// toward the facing asked for, else so that it travels along the direction.
void turnMotion(const CMotionStateContext& context, const MotionValues& values, float playerScale,
                const CLocomotionMotionRequest& request, vec2* effectiveStart, vec2* endFacing)
{
    if (request.facing) {
        // Finds where the motion would end if started from the present facing, then turns the
        // start by what is missing. A motion turning by 90 degrees, asked to end at 120, would end
        // at 90, so its start is turned by 30.
        const vec2 wouldEnd = rotateByAngle2(context.facing, values.endAngleDegrees);
        *effectiveStart = rotateByAngle2(context.facing, angle_signed2(wouldEnd, *request.facing));
        *endFacing = *request.facing;
        return;
    }
    const vec2 w = turnLocal(values.motion->getEndMovement() * playerScale, context.facing);
    // A motion that goes nowhere has no direction of travel; the present facing stands in, so the
    // turn still has something to measure from.
    const vec2 along = safenormalize2(w, context.facing);
    *effectiveStart = rotateByAngle2(context.facing, angle_signed2(along, request.direction));
    *endFacing = rotateByAngle2(*effectiveStart, values.endAngleDegrees);
}

// Starts and turns lose their purpose when cut short, so the accurate sequence lets these states
// overrun the budgets. The cheap one passes anyStateCut and cuts them too.
bool playsWhole(CMotionStateEnum state)
{
    return state == kMotionState_StartFace || state == kMotionState_StrafeStart ||
           state == kMotionState_StrafeTurn || state == kMotionState_Turning;
}

// The appended motion's length, displacement and end play rate after the
// budgets have cut it (a non-looping motion not before its exit frame).
struct PlayedMotion {
    float duration;
    vec2 displacement;
    float projection;
    float endPlayRate;
};

PlayedMotion cutToBudgets(const CMotionStateContext& context, const MotionValues& values, float startFraction,
                          const CLocomotionMotionRequest& request, PlayedMotion played, bool anyStateCut)
{
    // The tighter budget decides. With a projection of 4 against 3 the fraction is 0.75; with a
    // duration of 2 s against 1 s it falls to 0.5.
    float fraction = 1.0f;
    if (played.projection > context.distanceBudget)
        fraction = context.distanceBudget / played.projection;
    if (played.duration > context.timeBudget)
        fraction = minOf(fraction, context.timeBudget / played.duration);
    const CAnimationMotion& m = *values.motion;
    if (fraction < 1.0f && !m.isLooped()) {
        // Seconds into the clip, at rate 1, at which the cut would fall. If that is before the
        // exit frame, the cut moves to just past it: a 2 s clip at rate 1 cut at 0.25 reaches 0.5
        // s, and with its exit at 1 s the fraction grows by 0.6 / 2 to 0.55, or 1.1 s. The budget
        // may be exceeded by this.
        const float reached =
            (fraction * played.duration * request.endPlayRate / values.duration0 + startFraction) * values.duration0;
        const float exit = float(m.exitFrame) / kMotionFramesPerSecond;
        if (exit > reached)
            fraction = minOf(1.0f, fraction + (exit - reached + 0.1f) / values.duration0);
    }
    if (fraction < 1.0f && (anyStateCut || !playsWhole(request.state))) {
        played.duration *= fraction;
        // The rate moves linearly over the motion, so a cut stops it part of the way: from 1 to
        // 0.5, cut at 0.5, it ends at 0.75.
        played.endPlayRate = request.startPlayRate + (request.endPlayRate - request.startPlayRate) * fraction;
        played.displacement = played.displacement * fraction;
        played.projection *= fraction;
    }
    return played;
}

// The new record from the context's present state, and the context moved to
// its end.
CLocomotionAnimation advanceContext(CMotionStateContext& context, const MotionValues& values, float playerScale,
                                    const CLocomotionMotionRequest& request, const PlayedMotion& played,
                                    float startFraction, float blend, vec2 effectiveStart, vec2 endFacing)
{
    CLocomotionAnimation a;
    // The record must be read from the context before the context moves on below; endVelocity in
    // particular is the velocity from before this motion.
    a.startTime = context.time;
    a.endTime = afterSeconds(context.time, played.duration);
    a.startPos = context.position;
    a.startFacing = context.facing;
    a.effectiveStartFacing = effectiveStart;
    a.endPos = context.position + played.displacement;
    a.endFacing = endFacing;
    a.endVelocity = context.velocity;
    a.startFraction = startFraction;
    a.startPlayRate = request.startPlayRate;
    a.endPlayRate = played.endPlayRate;
    a.blendTime = blend;
    a.animNameHash = request.candidate->entry->clipHash;
    a.motionIndex = request.candidate->entry->motionIndex;
    a.state = uint8_t(request.state);
    a.looped = values.motion->isLooped();
    // Kept so that an append to an empty sequence still has a previous animation to blend from.
    context.animation = a;
    // Only progress along the requested direction is charged, so sideways movement costs nothing
    // and movement against it gives distance back.
    context.distanceBudget -= played.projection;
    context.time = a.endTime;
    context.position = a.endPos;
    context.facing = endFacing;
    // A requested end speed overrides the motion's own. Otherwise the velocity at the clip's end,
    // turned and scaled by the final play rate, carries over to the next append.
    context.velocity = request.endSpeed
                           ? request.direction * *request.endSpeed
                           : turnLocal(values.motion->getOutVelocity() * playerScale, effectiveStart) *
                                 played.endPlayRate;
    return a;
}

} // namespace

// Appends one motion and returns its record, a pointer into this sequence, or null when no record
// was added. Where it overlaps the previous animation, the context is first moved back by the
// blend, and the motion is then planned from that earlier point.
const CLocomotionAnimation* CLocomotionSequenceAccurate::appendMotion(CMotionStateContext& k,
                                                                      const CMotionSet* motions, float playerScale,
                                                                      const CLocomotionMotionRequest& request)
{
    MotionValues values;
    if (m_count == kCapacity || k.distanceBudget == 0.0f || !motionValues(playerScale, request, &values))
        return nullptr;
    // For an empty sequence this refers to the context's own animation, which advanceContext
    // overwrites, so it must not be read after that call.
    CLocomotionAnimation& previous = m_count > 0 ? m_animations[m_count - 1] : k.animation;
    int32_t mode = request.mode;
    // A motion following itself needs no phase mapping: it simply carries on from the phase it has
    // reached.
    if (mode == CLocomotionMotionRequest::kFollowPhase && previous.motionIndex == request.candidate->entry->motionIndex)
        mode = CLocomotionMotionRequest::kContinue;
    const float duration = request.duration ? *request.duration : values.duration0 / values.averageRate;
    // Written as a negation so that a NaN is refused along with zero and negative lengths.
    if (!(duration > 0.0f))
        return nullptr;
    vec2 effectiveStart, endFacing;
    turnMotion(k, values, playerScale, request, &effectiveStart, &endFacing);

    // The same looping clip again, briefly: the last animation plays on.
    if (previous.animNameHash == request.candidate->entry->clipHash && duration <= 0.1f &&
        values.motion->isLooped()) {
        // The last record and the context's copy of it are lengthened together with the context's
        // time, position and budget, so that they keep agreeing.
        previous.endTime = afterSeconds(previous.endTime, duration);
        const vec2 step = turnLocal(values.velocity * request.startPlayRate * duration, effectiveStart);
        previous.endPos = previous.endPos + step;
        k.animation = previous;
        k.distanceBudget -= dot2(request.direction, step);
        k.time = afterSeconds(k.time, duration);
        k.position = previous.endPos;
        // Null here means no new record, not that nothing changed: the context has moved on.
        return nullptr;
    }

    // The overlap below moves the context back; an append that ends up
    // appending nothing leaves it as it was.
    const CMotionStateContext before = k;
    // A negative blend time asks for a blend of that magnitude without an overlap: the new motion
    // then starts at the context's time instead of before it.
    const bool cut = m_count > 0 && !(request.blendTime && *request.blendTime < 0.0f);
    float blend = request.blendTime ? (*request.blendTime < 0.0f ? -*request.blendTime : *request.blendTime)
                  : previous.state == kMotionState_StartFace ? 0.3f
                                                             : 0.2f;
    const float previousLength = secondsOf(Time::subtract(previous.endTime, previous.startTime));
    // A previous animation of no length, such as a default record, offers nothing to blend from.
    if (blend > 0.0f && previousLength > 0.0f) {
        // The blend takes at most 80 percent of the new motion, and of the previous one too when
        // the phase continues, so that part of it plays unblended.
        blend = minOf(blend, 0.8f * duration);
        if (mode == CLocomotionMotionRequest::kContinue)
            blend = minOf(blend, 0.8f * previousLength);
        // The overlap must not reach back before the exit frame of the last non-looping motion. If
        // the context is at 2.0 s and that exit was at 1.9 s, at most 0.1 s is left; if the exit
        // is not yet passed, 0.05 s is the limit.
        blend = m_lastExitTime < k.time ? minOf(blend, secondsOf(Time::subtract(k.time, m_lastExitTime)))
                                        : minOf(blend, 0.05f);
    } else {
        blend = 0.0f;
    }
    // An overlap never reaches back before the animation it blends over
    // began, so no record starts before the ones it follows.
    if (cut) {
        const float since = secondsOf(Time::subtract(k.time, previous.startTime));
        blend = minOf(blend, since > 0.0f ? since : 0.0f);
    }

    // Overlap: the new animation starts blend seconds before the context's time.
    const CLocomotionAnimation* phaseSource = &previous;
    float phase;
    CLocomotionPosition at;
    if (cut) {
        // The overlapped time is planned a second time, so it goes back to the time budget.
        k.time = Time::subtract(k.time, Time::fromSeconds(blend));
        k.timeBudget += blend;
    }
    if (cut && getPositionAtTime(k.time, motions, playerScale, &at)) {
        // The stretch between the old end and the overlap's start is given back as a straight-line
        // distance, whatever the requested direction.
        k.distanceBudget += vec2Length(k.position - at.position);
        k.position = at.position;
        phase = at.fraction;
        phaseSource = at.animation;
    } else {
        // Without an overlap the position stays, and only the phase of the previous animation is
        // needed.
        phase = previous.getFractionAtTime(k.time, motions);
    }

    // Drift while blending: half the blend on the old path, half on the new.
    const float half = blend / 2.0f;
    // With a blend of 0.2 s, an old path at 4 units per second and a new one at 6, the drift is
    // 0.1 x 4 + 0.1 x 6 = 1 unit. When the old path cannot be asked, the context's velocity stands
    // in for it.
    const vec2 halfStep = turnLocal(values.velocity * request.startPlayRate * half, effectiveStart);
    CLocomotionPosition halfway;
    const vec2 offset = getPositionAtTime(afterSeconds(k.time, half), motions, playerScale, &halfway)
                            ? (halfway.position - k.position) + halfStep
                            : k.velocity * half + halfStep;

    // Stays zero for a mode that none of the branches below names.
    float startFraction = 0.0f;
    if (mode == CLocomotionMotionRequest::kFollowPhase) {
        const CAnimationMotion* source = motions ? motions->getMotion(phaseSource->motionIndex) : nullptr;
        // The mapping works in seconds of the source clip: phase 0.25 of a 2 s motion is 0.5 s.
        // The fallback is likewise turned from a fraction into seconds of the new clip.
        const float into = source ? source->getDuration() * phase : 0.0f;
        const float fallback = request.startFraction ? *request.startFraction * values.duration0 : 0.0f;
        startFraction = motions ? motions->transitionStartFraction(phaseSource->motionIndex, into,
                                                                   request.candidate->entry->motionIndex, fallback)
                                : 0.0f;
    } else if (mode == CLocomotionMotionRequest::kContinue) {
        startFraction = phase;
    } else if (mode == CLocomotionMotionRequest::kGivenFraction) {
        startFraction = request.startFraction ? *request.startFraction : 0.0f;
    }

    PlayedMotion played;
    // A requested duration is taken as it is; otherwise only the rest of the clip counts, so 2 s
    // at rate 1 from 0.25 lasts 1.5 s.
    played.duration = request.duration ? *request.duration
                                       : (values.duration0 / values.averageRate) * (1.0f - startFraction);
    // The blend's share is already in the offset, so only the remaining time moves at the average
    // rate.
    played.displacement =
        offset + turnLocal(values.velocity * (played.duration - blend) * values.averageRate, effectiveStart);
    played.projection = dot2(request.direction, played.displacement);
    played.endPlayRate = request.endPlayRate;
    played = cutToBudgets(k, values, startFraction, request, played, false);
    // A motion shorter than its overlap (a late start fraction, a cut
    // budget) would end before the time it started from: time never runs
    // backwards, so nothing is appended (one exactly as long as its overlap,
    // up to the rounding of 1 - fraction, ends where it started from).
    if (played.duration <= 0.001f || played.duration + 1e-5f < blend) {
        // Undoes the overlap's changes to time, position and budgets. The exit time and the record
        // count are touched only after this point and need no undoing.
        k = before;
        return nullptr;
    }
    if (!values.motion->isLooped()) {
        const float exit = float(values.motion->exitFrame) / kMotionFramesPerSecond / values.averageRate;
        // The context's time is still this motion's start here, so this must come before
        // advanceContext. The latest exit is kept to limit the next append's blend.
        m_lastExitTime = Time::max(m_lastExitTime, afterSeconds(k.time, exit));
    }
    // The slot is taken only once nothing can refuse the append; the capacity was tested at the
    // top.
    CLocomotionAnimation& record = m_animations[m_count++];
    record = advanceContext(k, values, playerScale, request, played, startFraction, blend, effectiveStart, endFacing);
    return &record;
}

// The same plan without a stored list, overlap or phase matching: the motion set and the request's
// mode and blend time are not used.
const CLocomotionAnimation* CLocomotionSequenceCheap::appendMotion(CMotionStateContext& k, const CMotionSet*,
                                                                   float playerScale,
                                                                   const CLocomotionMotionRequest& request)
{
    MotionValues values;
    if (!motionValues(playerScale, request, &values))
        return nullptr;
    const float duration = request.duration ? *request.duration : values.duration0 / values.averageRate;
    if (!(duration > 0.0f))
        return nullptr;
    vec2 effectiveStart, endFacing;
    turnMotion(k, values, playerScale, request, &effectiveStart, &endFacing);
    const float startFraction = request.startFraction ? *request.startFraction : 0.0f;
    PlayedMotion played;
    played.duration = request.duration ? *request.duration
                                       : (values.duration0 / values.averageRate) * (1.0f - startFraction);
    played.displacement = turnLocal(values.velocity * played.duration * values.averageRate, effectiveStart);
    played.projection = dot2(request.direction, played.displacement);
    played.endPlayRate = request.endPlayRate;
    played = cutToBudgets(k, values, startFraction, request, played, true);
    // The context has not been changed yet, so nothing needs restoring.
    if (played.duration <= 0.001f)
        return nullptr;
    advanceContext(k, values, playerScale, request, played, startFraction, 0.0f, effectiveStart, endFacing);
    // Points at the context's own animation, which the next successful append overwrites; a caller
    // that needs it longer must copy it.
    return &k.animation;
}

bool CLocomotionSequenceAccurate::getPositionAtTime(Time t, const CMotionSet* motions, float playerScale,
                                                    CLocomotionPosition* out) const
{
    // Newest first, because overlapping records share a stretch of time and the later one is to
    // win there.
    for (int32_t i = m_count - 1; i >= 0; --i) {
        const CLocomotionAnimation& a = m_animations[i];
        if (!(a.startTime <= t && t <= a.endTime))
            continue;
        // A record of no length (only scripts make one) stands at its start.
        const float length = secondsOf(Time::subtract(a.endTime, a.startTime));
        // Position runs evenly between the end points, without regard to a changing play rate: 0.5
        // s into a 2 s record is a quarter of the way.
        const float u = length > 0.0f ? secondsOf(Time::subtract(t, a.startTime)) / length : 0.0f;
        out->position = a.startPos * (1.0f - u) + a.endPos * u;
        out->animation = &a;
        out->fraction = a.getFractionAtTime(t, motions);
        return true;
    }
    if (m_count == 0)
        return false;
    const CLocomotionAnimation& last = m_animations[m_count - 1];
    const CAnimationMotion* motion = motions ? motions->getMotion(last.motionIndex) : nullptr;
    // No record covers the time by now. Only a time from the last record's end onwards can be
    // extrapolated, and that takes a known motion; a time before the path or in a gap gives false.
    if (t < last.endTime || last.motionIndex < 0 || !motion)
        return false;
    // Past the end the player is taken to keep the motion's final velocity: at 4 units per second
    // and rate 1, 0.5 s later is 2 units beyond endPos.
    const float after = secondsOf(Time::subtract(t, last.endTime));
    out->position =
        last.endPos + turnLocal(motion->getOutVelocity() * playerScale, last.startFacing) * after * last.endPlayRate;
    out->animation = &last;
    out->fraction = last.getFractionAtTime(t, motions);
    return true;
}

CLocomotionAnimation* CLocomotionSequenceAccurate::addAnimationRecord()
{
    if (m_count == kCapacity)
        return nullptr;
    CLocomotionAnimation& record = m_animations[m_count++];
    // The slot may hold an earlier record, so it is set back to the defaults before the caller
    // fills it in.
    record = CLocomotionAnimation();
    return &record;
}

// ---------------------------------------------------------------- Lua classes "CMotionStateContext", "CLocomotionSequence", "CLocomotionSequenceAccurate", "CLocomotionSequenceCheap"

paLuaClassInfo g_CMotionStateContextClassInfo;
paLuaClassInfo g_CLocomotionSequenceClassInfo;
paLuaClassInfo g_CLocomotionSequenceAccurateClassInfo;
paLuaClassInfo g_CLocomotionSequenceCheapClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLocomotionSequence, g_CLocomotionSequenceRegistration);

namespace {

using Accurate = CLocomotionSequenceAccurate;

paLuaOwned<Accurate> cloneSequence(const Accurate& sequence) { return {sequence}; }
// Steps through Lua's positions from 1, with -1 for the end: in a sequence of two, 0 leads to 1,
// then 2, then -1.
int32_t nextAnimation(Accurate& sequence, int32_t position)
{
    const int32_t next = position < 1 ? 1 : position + 1;
    return next <= sequence.getCount() ? next : -1;
}
// The stored record itself: a script's changes reach the sequence.
paLuaView<CLocomotionAnimation> animationAt(Accurate& sequence, int32_t position)
{
    // Positions count from 1 and the array from 0, so only a position that nextAnimation gave may
    // come in.
    return {&sequence.getAnimation(position - 1)};
}
// Nothing is drawn in this build, so its arguments (units, a number) are not read.
void debugRenderSequence(const Accurate&) {}

} // namespace

void luaRegisterCLocomotionSequence(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CLocomotionRegistration);
    // Scripts only make one to hand to natives.
    luaBeginValueClass<CMotionStateContext>(scope, "CMotionStateContext").defaultConstructed();
    // The base comes before the two classes that name it as theirs.
    luaBeginClass<CLocomotionSequence>(scope, "CLocomotionSequence");
    luaBeginClass<Accurate, CLocomotionSequence>(scope, "CLocomotionSequenceAccurate")
        .ownedConstructor<>()
        .registerVtable()
        .method("clone", &cloneSequence)
        .iterator("iterLocomotionAnimations", nextAnimation, animationAt)
        .method("debugRender", &debugRenderSequence);
    luaBeginClass<CLocomotionSequenceCheap, CLocomotionSequence>(scope, "CLocomotionSequenceCheap")
        .ownedConstructor<>()
        .registerVtable();
    scope.openSubTable("CLocomotion");
}
