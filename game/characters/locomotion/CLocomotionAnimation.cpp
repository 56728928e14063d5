/*
 * Tells how far a planned motion has played at a given time, and builds such a record from a body
 * command that is already running. The fraction comes from the record's start time, its play rates
 * and the length of its motion, so the conversion must settle times, rates and motion index
 * together. The Lua part exposes the record and the movement state context as value classes.
 */
#include "game/characters/locomotion/CLocomotionAnimation.h"

#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/locomotion/CLocomotionSequence.h"

float CLocomotionAnimation::getFractionAtTime(Time t, const CMotionSet* motions) const
{
    const CAnimationMotion* motion = motions ? motions->getMotion(motionIndex) : nullptr;
    // These cases have no progress to compute, and the frame count is a divisor below.
    if (startTime == endTime || motionIndex < 0 || !motion || motion->frames == 0)
        return startFraction;
    const float seconds = float(Time::toSeconds(Time::subtract(t, startTime)));
    // The mean of both rates serves for the whole record, which is exact at its end and
    // approximate between when the rates differ. A 60-frame motion lasts 2 s; at rate 1, 0.5 s
    // after a start at 0.9 gives 0.25 + 0.9 = 1.15, wrapped to 0.15.
    const float x = seconds * (startPlayRate + endPlayRate) / 2.0f / (float(motion->frames) / 30.0f) + startFraction;
    return wrap1(x, 0.0f, 1.0f);
}

bool CLocomotionAnimation::initFromBodyCommand(const CBodyCommand& command, const CAnimUnits* units,
                                               const CMotionSet* motions)
{
    // Saved before the reset, since a command that is not playing must leave these three as they
    // were. On the playing path they are overwritten further down.
    const vec2 keptStart = startPos, keptEnd = endPos, keptVelocity = endVelocity;
    *this = CLocomotionAnimation();
    startPos = keptStart;
    endPos = keptEnd;
    endVelocity = keptVelocity;
    // A command that is blending out still moves the body, so it counts as playing.
    if (command.state != kBodyCommand_Playing && command.state != kBodyCommand_BlendingOut)
        return false;
    const CBodyCommandPlayState& play = command.channels.play;
    startTime = play.startTime;
    // The command ends when the rest of its clip has played at its rate; a
    // command that does not advance has no length.
    const float rest = play.playRate > 0.0f ? play.duration * (1.0f - play.startFraction) / play.playRate : 0.0f;
    // A clip of 2 s started at 0.25 and played at rate 0.5 ends 2 x 0.75 / 0.5 = 3 s after its
    // start. With a rate of zero both times are equal, and getFractionAtTime then answers
    // startFraction.
    endTime = Time::add(startTime, Time::fromSeconds(rest));
    // The record starts and ends at the command's pose position: it carries no displacement of its
    // own, only the velocity set below.
    startPos = endPos = command.channels.posePosition;
    startFacing = effectiveStartFacing = command.channels.poseDirection;
    endFacing = play.facing;
    startFraction = play.startFraction;
    endVelocity = play.velocity;
    startPlayRate = endPlayRate = command.params.playrate;
    animNameHash = fnv1aHashLower(command.params.anim.c_str());
    state = uint8_t(command.params.locomotionState);
    looped = command.params.looping != 0;
    // The motion set is asked first; failing that, the first entry of the animation unit with the
    // same hash supplies the index.
    int32_t index = motions ? motions->findMotionIndex(animNameHash) : -1;
    if (index < 0 && units) {
        const CAnimUnit* unit = units->findUnitByHash(animNameHash, -1);
        if (unit && unit->getEntryCount() > 0)
            index = unit->getEntry(0).motionIndex;
    }
    // Every negative result becomes -1, the mark for no motion. The record is still filled and
    // true returned, but its fraction then stays at startFraction.
    motionIndex = int16_t(index < -1 ? -1 : index);
    return true;
}

// ---------------------------------------------------------------- Lua classes "CLocomotionAnimation", "CMovementStateContext"

paLuaClassInfo g_CLocomotionAnimationClassInfo;
paLuaClassInfo g_CMovementStateContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLocomotionAnimation, g_CLocomotionRegistration);

namespace {

using Anim = CLocomotionAnimation;

// The record stores the state in one byte to keep its fixed layout, so scripts reach it as an enum
// through this pair.
CMotionStateEnum animationState(const Anim& a) { return CMotionStateEnum(a.state); }
void setAnimationState(Anim& a, CMotionStateEnum state) { a.state = uint8_t(state); }
bool animationLooped(const Anim& a) { return a.looped; }
void setAnimationLooped(Anim& a, bool looped) { a.looped = looped; }
// Overwrites the script's existing record in place, where clone gives a separate one.
void setAnimation(Anim& a, const Anim& other) { a = other; }
Anim cloneAnimation(const Anim& a) { return a; }
// units and motions may be null; the command is dereferenced and must be there.
bool animationFromCommand(Anim& a, CBodyCommand* command, const CAnimUnits* units, const CMotionSet* motions)
{
    return a.initFromBodyCommand(*command, units, motions);
}

} // namespace

void luaRegisterCLocomotionAnimation(paLuaTableScope& scope)
{
    luaBeginValueClass<Anim>(scope, "CLocomotionAnimation")
        .defaultConstructed()
        .field("startTime", &Anim::startTime)
        .field("endTime", &Anim::endTime)
        .field("startPos", &Anim::startPos)
        .field("startFacing", &Anim::startFacing)
        .field("effectiveStartFacing", &Anim::effectiveStartFacing)
        .field("endPos", &Anim::endPos)
        .field("endFacing", &Anim::endFacing)
        .field("endVelocity", &Anim::endVelocity)
        .field("startFraction", &Anim::startFraction)
        .field("startPlayRate", &Anim::startPlayRate)
        .field("endPlayRate", &Anim::endPlayRate)
        .field("blendTime", &Anim::blendTime)
        .field("animNameHash", &Anim::animNameHash)
        .property("state", &animationState, &setAnimationState)
        .property("looped", &animationLooped, &setAnimationLooped)
        .method("set", &setAnimation)
        .method("initFromBodyCommand", &animationFromCommand)
        .method("clone", &cloneAnimation);
    // Scripts see only these fields of the context; the animation at its head and the speed and
    // distance values are not bound.
    luaBeginValueClass<CMovementStateContext>(scope, "CMovementStateContext")
        .defaultConstructed()
        .field("stateNameHash", &CMovementStateContext::stateNameHash)
        .field("stateAnimTimeFraction", &CMovementStateContext::stateAnimTimeFraction)
        .field("stateAnimTimeRemaining", &CMovementStateContext::stateAnimTimeRemaining)
        .fetchSize();
    // The sequence registration runs this one's list in turn, so the pair relies on
    // luaRunClassRegistration not running a registration twice.
    luaRunClassRegistration(scope, g_CLocomotionSequenceRegistration);
}
