/*
 * Chooses and steers what a player's body plays while strafing, running, turning, stopping or
 * idling. Each state builds a body command in its constructor and rewrites that command's channels
 * in update. Returning another state from update or preCheck changes state, and returning the
 * state itself stays. Transitional states carry a counted follow-on, queued behind their own
 * animation and returned when it is time to hand over. The entry points at the end compare intent
 * with the player's current facing and velocity to pick the first state.
 */
#include "game/movement/animation/CMovementStates.h"

#include "engine/animation/channels/CBlendAnimationChannel.h"
#include "engine/animation/channels/CBodyAnimationChannel.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CBodyAnimationControllerSet.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/commands/paControllerLayers.h"
#include "engine/animation/commands/paFootFalls.h"
#include "engine/animation/motion/CAnimUnitsContainer.h"
#include "engine/animation/motion/paMotionQuery.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "game/movement/idles/CIdleContext.h"
#include "game/characters/CMovementConfig.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/movement/CMovementIntent.h"
#include "game/sim/movement/paMovementKinematics.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cfloat>

namespace cl = paControllerLayers;
namespace Q = paMovementQuantities;
using namespace paMovementChannels;

// Turns this step's angle into a turn rate, scales it by the full-lean rate and moves the stored
// lean towards it in a straight line. With angle 3, dt 0.02 and rate 300, the target is 3 / 0.02 /
// 300 = 0.5; with blendIn 0.2 the lean moves 0.1 per update and arrives after five.
float CLeanSmoother::update(float dt, float angle)
{
    // A step without time would divide by zero below, so the last lean stands.
    if (dt <= 0.0f)
        return value;
    float target = angle / dt / rate;
    target = target < -1.0f ? -1.0f : target > 1.0f ? 1.0f : target;
    // The target alone picks the blend time: within 0.1 of upright the lean eases with blendOut,
    // otherwise with blendIn.
    const float b = (target < 0.1f && target > -0.1f) ? blendOut : blendIn;
    const float gap = target - value;
    // A blend time of about zero, or a gap of 0.001 or less, snaps to the target instead of
    // stepping.
    if (b > FLT_EPSILON && (gap > 0.001f || gap < -0.001f)) {
        const float step = dt / b;
        // Each step stops at the target, so a long dt cannot overshoot it.
        value = gap > 0.0f ? (value + step > target ? target : value + step)
                           : (value - step < target ? target : value - step);
    } else {
        value = target;
    }
    return value;
}

namespace paMovementStates {
namespace {

// Caps the speed of a strafe start and of the strafing queued behind it.
constexpr float kStrafeStartSpeedCap = 6.0f;
// Below this speed movingFrom picks StartFace, so slow players never reach its turn-range test.
constexpr float kStartFaceSpeed = 0.5f;
// Once this much of StartFace has played, its steering stops and its follow-on is built from the
// intent of that moment.
constexpr float kStartFaceFollowOnFraction = 0.75f;
// IdleTurnFace does not queue its idling until it has passed this fraction.
constexpr float kIdleTurnFollowOnFraction = 0.4f;

// Values of the intent's batInRightHand. With kHandNone, Moving is free to use the kSide channel
// for lean.
enum Hand : int32_t { kHandLeft = 0, kHandRight = 1, kHandNone = 2 };

float lerpf(float a, float b, float t) { return a + (b - a) * t; }
float own(const CMovementStateStep& s, int32_t q) { return s.attributes->values[q]; }
// Gives low at urgency 0 and the player's own attribute at urgency 1. With low 0.8, an attribute
// of 1.2 and urgency 0.5 it gives 1.0.
float byUrgency(const CMovementStateStep& s, float low, int32_t q) { return lerpf(low, own(s, q), s.intent->urgency); }
// A zero vector stays zero rather than dividing by its length, so callers can read zero as no
// direction.
vec2 directionOf(const vec2& v)
{
    const float length = vec2Length(v);
    return length > 0.0f ? v / length : vec2{0.0f, 0.0f};
}
// Scales down but never up, keeping the direction: (6, 8) with a limit of 5 becomes (3, 4), while
// (1, 2) is unchanged.
vec2 shortened(const vec2& v, float most)
{
    const float length = vec2Length(v);
    return length > most && length > 0.0f ? v * (most / length) : v;
}
// Dereferences without a test, so the command must be non-null and must own channel n. The
// constructors check bodyCommand before they get here.
float& value(CBodyCommand* command, int32_t n) { return *cl::channelValue(command->channels, n); }
// The params' rate, and the controller's own copy when it keeps one (the
// command's controller read its params when the command was made).
void setPlayRate(CBodyCommand* command, float rate)
{
    static const paString kPlayRate = paString::makePermanent("playrate");
    command->params.playrate = rate;
    if (float* own = command->getController()->getValue(command->channels, kPlayRate))
        *own = rate;
}
const CMovementAnimationUnits& unitsFor(const CMovementStateStep& s)
{
    return chooseAnimUnits(*s.config, s.intent->isDeadBall);
}
const CAnimUnits* animUnitsOf(const CPlayerAnimation& a)
{
    return a.getAnimUnits() ? a.getAnimUnits()->getUnits() : nullptr;
}
const CMotionSet* motionsOf(const CPlayerAnimation& a)
{
    return a.getMotionSets() ? a.getMotionSets()->getMotionSet() : nullptr;
}
vec2 facingOf(const CMovementStateStep& s) { return s.position->facing; }
vec2 velocityOf(const CMovementStateStep& s) { return s.velocity->velocity; }

// A command for a clip or controller of the player's; null when the name is
// neither (the state then plays nothing).
CBodyCommand* commandForName(CPlayerAnimation& a, const char* name)
{
    if (!a.isInitialised() || !name || !*name)
        return nullptr;
    const bool clip = a.getProvider() && a.getProvider()->getAnimationHandle(name) >= 0;
    CBodyAnimationControllerSet* set = a.getControllers();
    // An unknown name comes back as the set's default controller, so a name counts as a controller
    // when the lookup gives something else.
    const bool controller =
        set && set->getBodyAnimationController(paString::fromCString(name)) != set->getDefaultController();
    return clip || controller ? a.createBodyCommand(name) : nullptr;
}
// An index outside the set, such as the -1 of an unset unit, gives null rather than a read past
// the end.
CBodyCommand* commandForUnit(CPlayerAnimation& a, int32_t unit)
{
    const CAnimUnits* units = animUnitsOf(a);
    if (!units || unit < 0 || unit >= units->getUnitCount())
        return nullptr;
    return commandForName(a, units->getUnit(unit)->getName());
}

// The base of the kinds: the request's target when the state was made.
class State : public CMovementState {
public:
    // The target is copied here, so later changes of the intent do not reach these fields.
    State(const CMovementStateStep& s, int32_t unitIndex, Kind kind) : m_kind(kind)
    {
        creationTime = s.now;
        unit.animUnitIndex = unitIndex;
        targetPosition = s.intent->targetPosition;
        hasTargetPosition = s.intent->hasTargetPosition;
        targetTime = s.intent->targetTime;
        hasTargetTime = s.intent->hasTargetTime;
    }
    // Gives back the reference held on the follow-on.
    ~State() override { setFollowOn(nullptr); }

    const paString& name() const override { return kindName(m_kind); }
    Kind kind() const { return m_kind; }
    CMovementState* followOn() const { return m_followOn; }
    // The new state is referenced before the old one is released, so setting the same state again
    // cannot free it in between.
    void setFollowOn(CMovementState* next)
    {
        if (next)
            next->addRef();
        if (m_followOn)
            m_followOn->release();
        m_followOn = next;
    }
    // Takes the new command's creator reference.
    void adopt(CBodyCommand* command)
    {
        // The command goes to the state before its creation reference is dropped. A null command
        // is accepted and leaves the state without one, which is why constructors test bodyCommand
        // after calling this.
        setBodyCommand(command);
        if (command)
            command->drop();
    }

protected:
    // Plays the command when it has not started.
    void playOwn(CPlayerAnimation& a, bool queue)
    {
        if (bodyCommand && bodyCommand->state == kBodyCommand_Created)
            a.playOrQueueBodyCommand(bodyCommand, queue);
    }
    // Always passes queue as true, so the follow-on waits behind the current animation instead of
    // cutting it off.
    void queueFollowOn(CPlayerAnimation& a)
    {
        if (m_followOn)
            m_followOn->play(a, true);
    }
    bool started() const { return bodyCommand && bodyCommand->state != kBodyCommand_Created; }
    // Hands over slightly before the end: with a freezeTime of 0.1, a state with 0.08 seconds left
    // returns its follow-on. Without a follow-on the state keeps itself.
    CMovementState* handOverAtFreeze(const CMovementStateStep& s)
    {
        return m_followOn && timeRemaining() <= s.config->freezeTime ? m_followOn : this;
    }
    // The request's target time (and position) onto the command.
    void targetCommand(const CMovementStateStep& s, bool facing)
    {
        if (!bodyCommand || !s.intent->hasTargetTime)
            return;
        bodyCommand->params.targetTime = s.intent->targetTime;
        bodyCommand->params.targetPos = s.intent->targetPosition;
        bodyCommand->params.moveThroughTargetPos = 0;
        if (facing)
            bodyCommand->params.targetFacing = s.intent->facing;
    }

private:
    // Fixed at construction. leanOf relies on it to know which class it may cast to.
    Kind m_kind;
    CMovementState* m_followOn = nullptr; // lifetime: a counted reference (setFollowOn)
};

template <class T, class... A>
T* make(A&&... args)
{
    return CMovementStateTable::make<T>(std::forward<A>(args)...);
}

// ---------------------------------------------------------------- strafing

class Strafing final : public State {
public:
    // Velocity is stored in two channels, a unit drive direction and kSpeed, and update multiplies
    // them back together. The facing is kept apart in poseDirection, since a strafing player need
    // not face the way they move.
    Strafing(const CMovementStateStep& s, int32_t unitIndex, vec2 facing, vec2 velocity)
        : State(s, unitIndex, kStrafing)
    {
        adopt(commandForUnit(*s.animation, unitIndex));
        if (!bodyCommand)
            return;
        // Strafing uses 1 for the right hand and 0 for both the left hand and none, unlike Moving,
        // which uses -1, 0 and 1.
        value(bodyCommand, kSide) = s.intent->batInRightHand == kHandRight ? 1.0f : 0.0f;
        targetCommand(s, false);
        bodyCommand->channels.poseDirection = facing;
        value(bodyCommand, kSpeed) = vec2Length(velocity);
        cl::setAnimDriveDirection(bodyCommand->channels, directionOf(velocity));
    }
    CMovementState* update(const CMovementStateStep& s) override;
    void play(CPlayerAnimation& a, bool queue) override { playOwn(a, queue); }
};

// Starting to strafe against the way the player moves, or turning round
// while strafing; null when neither applies.
CMovementState* strafeStartOrTurn(const CMovementStateStep& s, int32_t unitIndex, vec2 facing, vec2 velocity);

// A one-off turning animation (a strafe start, a turn) that plays out, its
// follow-on queued behind it, and hands over near its end.
class PlayedTurn : public State {
public:
    using State::State;
    CMovementState* preCheck(const CMovementStateStep& s) override { return handOverAtFreeze(s); }
    // Both go out in one call, the turn first, so the follow-on is already waiting when the turn
    // ends.
    void play(CPlayerAnimation& a, bool queue) override
    {
        playOwn(a, queue);
        queueFollowOn(a);
    }
    bool canInterrupt(float) const override { return false; }
    bool isTurning() const override { return true; }
};

// Covers a reversal of the strafe direction while the facing stays about the same. The steady
// Strafing that takes over is built up front from the same capped speed.
class StrafeStart final : public PlayedTurn {
public:
    StrafeStart(const CMovementStateStep& s, int32_t unitIndex, vec2 v) : PlayedTurn(s, unitIndex, kStrafeStart)
    {
        const float e = vec2Length(v) < kStrafeStartSpeedCap ? vec2Length(v) : kStrafeStartSpeedCap;
        setFollowOn(make<Strafing>(s, unitIndex, s.intent->facing, directionOf(v) * e));
        adopt(commandForName(*s.animation, "AnimU_StrafeStart"));
        if (!bodyCommand)
            return;
        const float rate = byUrgency(s, s.config->strafe_start_playrate_lowurgency, Q::kStrafeStartPlayrate);
        setPlayRate(bodyCommand, rate);
        bodyCommand->params.poseDirection = s.intent->facing;
        cl::setAnimDriveDirection(bodyCommand->channels, directionOf(v));
        // The speed is divided by the play rate so that speed times rate comes back to e: 6 at a
        // rate of 1.2 is stored as 5. A zero rate stores 0 instead of dividing.
        value(bodyCommand, kSpeed) = rate != 0.0f ? e / rate : 0.0f;
    }
};

// Turns the player about half way round while the strafe goes on. The command keeps the starting
// facing in params.poseDirection, and update moves channels.poseDirection away from it as the clip
// plays.
class StrafeTurn final : public State {
public:
    StrafeTurn(const CMovementStateStep& s, int32_t unitIndex, vec2 v) : State(s, unitIndex, kStrafeTurn)
    {
        setFollowOn(make<Strafing>(s, unitIndex, s.intent->facing, v));
        m_desired = s.intent->facing;
        const vec2 f = facingOf(s), q = velocityOf(s);
        // A non-zero bias from the intent forces the side, negative for left and positive for
        // right.
        int32_t side = s.intent->turnBias;
        // The turn's side from the cross product's sign: straight round (a
        // zero of either sign) counts as right.
        if (side == 0)
            side = f.x * m_desired.y - f.y * m_desired.x < 0.0f ? -1 : 1;
        const CMovementAnimationUnits& u = unitsFor(s);
        // Moving towards the facing now wanted means the player has been going backwards. Velocity
        // (-3, 0) with a wanted facing of (-1, 0) gives 3, so the turn is back to forward.
        const bool backToForward = dot2(q, m_desired) > 0.0f;
        const CAnimUnitRef turn = backToForward ? (side < 0 ? u.StrafeTurn_BackToForward_L : u.StrafeTurn_BackToForward_R)
                                                : (side < 0 ? u.StrafeTurn_ForwardToBack_L : u.StrafeTurn_ForwardToBack_R);
        m_turnUnit = turn.animUnitIndex;
        adopt(commandForUnit(*s.animation, m_turnUnit));
        if (!bodyCommand)
            return;
        // Update reads the params copy as a fixed start, so only the channels copy may change
        // during the turn.
        bodyCommand->params.poseDirection = f;
        bodyCommand->channels.poseDirection = f;
        cl::setAnimDriveDirection(bodyCommand->channels, directionOf(q));
        value(bodyCommand, kSpeed) = vec2Length(q);
    }
    CMovementState* update(const CMovementStateStep&) override
    {
        if (bodyCommand) {
            const vec2 from = bodyCommand->params.poseDirection;
            const float m = -dot2(from, m_desired);
            const float k = from.x * m_desired.y - from.y * m_desired.x;
            // For unit vectors this works out as the opposite of m_desired, so the pose covers
            // just the difference from an exact half turn. From 0 degrees to a wanted 170, the
            // pose drifts to -10; for an exact 180 it does not move.
            const vec2 to{from.x * m + from.y * k, from.y * m - from.x * k};
            bodyCommand->channels.poseDirection = slerp2(timeFraction(), from, to);
        }
        return this;
    }
    CMovementState* preCheck(const CMovementStateStep& s) override { return handOverAtFreeze(s); }
    // The first call starts the turn and later calls queue the strafing, unlike PlayedTurn, which
    // does both at once.
    void play(CPlayerAnimation& a, bool queue) override
    {
        if (!started())
            playOwn(a, queue);
        else
            queueFollowOn(a);
    }
    bool canInterrupt(float) const override { return false; }
    bool isTurning() const override { return true; }
    int32_t turnUnit() const { return m_turnUnit; }

private:
    vec2 m_desired{};
    int32_t m_turnUnit = -1;
};

// StrafeStart needs the facing kept but the velocity reversed; StrafeTurn needs the facing
// reversed at more than walking-out speed 2. Anything between gives null and is left to the
// gradual rotation in Strafing::update.
CMovementState* strafeStartOrTurn(const CMovementStateStep& s, int32_t unitIndex, vec2 facing, vec2 velocity)
{
    const vec2 v = shortened(s.intent->velocity, own(s, Q::kStrafeSpeed));
    // For unit facings this is the cosine of the angle between them, so 0.8 is about 37 degrees
    // and -0.8 about 143.
    const float ahead = dot2(s.intent->facing, facing);
    // A standing player has a zero direction, the dot product is then 0 and not negative, and no
    // StrafeStart is made.
    if (ahead >= 0.8f && dot2(directionOf(v), directionOf(velocity)) < 0.0f && vec2Length(v) >= 4.0f)
        return make<StrafeStart>(s, unitIndex, v);
    if (ahead <= -0.8f && vec2Length(velocity) > 2.0f)
        return make<StrafeTurn>(s, unitIndex, v);
    return nullptr;
}

CMovementState* Strafing::update(const CMovementStateStep& s)
{
    if (!bodyCommand)
        return this;
    const vec2 v = shortened(s.intent->velocity, own(s, Q::kStrafeSpeed));
    // Rebuilds the velocity from its two channels. This is the speed the animation is driven at,
    // not the player's measured velocity.
    vec2 u = cl::animDriveDirection(bodyCommand->channels) * value(bodyCommand, kSpeed);
    // No special strafe begins while the blend channel has an active primary; the gradual steering
    // below still runs.
    if (!s.animation->getInstance() || !s.animation->getInstance()->getBlend().getActivePrimary())
        if (CMovementState* next = strafeStartOrTurn(s, unit.animUnitIndex, bodyCommand->channels.poseDirection, u))
            return next;
    const float turnRate = byUrgency(s, s.config->strafe_turnrate_lowurgency, Q::kStrafeTurnrate);
    // A zero facing in the intent means no request, so the pose is left as it is.
    if (s.intent->facing.x != 0.0f || s.intent->facing.y != 0.0f)
        bodyCommand->channels.poseDirection = rotateTowards(bodyCommand->channels.poseDirection, s.intent->facing,
                                                            turnRate, s.dt);
    const float urgency = s.intent->urgency;
    // Each axis speeds up or slows down by itself. The acceleration lookup takes speeds, so signs
    // are removed first: going from -2 to 3 asks for the acceleration from 2 to 3, while the
    // approach itself still passes through zero.
    const auto axis = [&](float current, float target) {
        const float a = strafeAccelerationForSpeed(*s.attributes, *s.config, current < 0 ? -current : current,
                                                   target < 0 ? -target : target, urgency);
        return approachValue(current, target, a, s.dt);
    };
    u = {axis(u.x, v.x), axis(u.y, v.y)};
    cl::setAnimDriveDirection(bodyCommand->channels, directionOf(u));
    value(bodyCommand, kSpeed) = vec2Length(u);
    return this;
}

// ---------------------------------------------------------------- moving

class Moving final : public State {
public:
    // The steady run, in which facing and direction of travel are the same: the speed goes into
    // kSpeed and the direction into poseDirection, with no separate drive direction.
    Moving(const CMovementStateStep& s, int32_t unitIndex, vec2 facing, vec2 velocity) : State(s, unitIndex, kMoving)
    {
        m_lean = {s.config->lean_turn_rate, s.config->lean_blendin_time, s.config->lean_blendout_time, 0.0f};
        adopt(commandForUnit(*s.animation, unitIndex));
        if (!bodyCommand)
            return;
        targetCommand(s, true);
        bodyCommand->channels.poseDirection = facing;
        value(bodyCommand, kSpeed) = vec2Length(velocity);
        const int32_t hand = s.intent->batInRightHand;
        // With a hand given, kSide names it for the whole run. With none it starts at 0, an
        // upright lean, and update writes the lean there.
        value(bodyCommand, kSide) = hand == kHandLeft ? -1.0f : hand == kHandRight ? 1.0f : 0.0f;
        if (hand == kHandNone && s.intent->locomotionFlags[0])
            cl::setLocoLayerFlags(bodyCommand->channels, cl::kLocoStarting);
    }
    CMovementState* update(const CMovementStateStep& s) override;
    void play(CPlayerAnimation& a, bool queue) override { playOwn(a, queue); }
    float lean() const { return m_lean.value; }

private:
    CLeanSmoother m_lean;
};

// StartFace below the start speed, Turning beyond the turn range, else (when
// plain) Moving; null when not plain and neither applies.
CMovementState* movingFrom(const CMovementStateStep& s, int32_t unitIndex, vec2 facing, vec2 velocity, bool plain);

// Starts a run from about standstill by turning towards the way to go. The clips exist for certain
// angles, so the nearest one is chosen and the pose is offset by the angle it misses.
class StartFace final : public State {
public:
    StartFace(const CMovementStateStep& s, int32_t moveUnit) : State(s, moveUnit, kStartFace)
    {
        const vec2 dv = s.intent->velocity;
        // With almost no wanted velocity there is no usable direction, so the wanted facing stands
        // in.
        m_direction = vec2Length(dv) <= 0.001f ? s.intent->facing : directionOf(dv);
        const float a = angle_signed2(facingOf(s), m_direction);
        const CMovementAnimationUnits& u = unitsFor(s);
        const int32_t faceUnit = a > 0.0f ? u.StartFace_R.animUnitIndex : u.StartFace_L.animUnitIndex;
        m_faceUnit = faceUnit;
        const CAnimUnits* units = animUnitsOf(*s.animation);
        if (units && faceUnit >= 0 && faceUnit < units->getUnitCount()) {
            CMotionQueryList list;
            collectNearestMotions(units, units->getUnit(faceUnit), motionsOf(*s.animation), 1.0f, a, &list);
            // The angle of the nearest motion found. It stays 0 when the units or a match are
            // missing, and the pose offset is then the full angle.
            if (list.count > 0)
                m_sampleAngle = float(list.entries[0].entry->keyValue);
        }
        m_rate = lerpf(s.config->start_face_playrate_lowurgency, 1.0f, s.intent->urgency);
        adopt(commandForUnit(*s.animation, faceUnit));
        if (!bodyCommand)
            return;
        // Offsets the start so that the clip's own turn ends on m_direction. For a wanted turn of
        // 100 degrees and a clip of 90, the pose starts 10 degrees round.
        bodyCommand->params.poseDirection = rotateByAngle2(facingOf(s), a - m_sampleAngle);
        bodyCommand->channels.poseDirection = bodyCommand->params.poseDirection;
        setPlayRate(bodyCommand, m_rate);
        cl::setAnimDriveDirection(bodyCommand->channels, m_direction);
        value(bodyCommand, kSpeed) = m_rate != 0.0f ? vec2Length(dv) / m_rate : 0.0f;
        // In this state kSide carries the clip's angle, not a hand or a lean.
        value(bodyCommand, kSide) = m_sampleAngle;
    }
    CMovementState* update(const CMovementStateStep& s) override
    {
        const float g = vec2Length(s.intent->velocity);
        const vec2 h = g > 0.0f ? s.intent->velocity / g : s.intent->facing;
        // From here the start is no longer steered. The follow-on is made once, with the speed
        // wanted at that moment, and later updates leave it alone.
        if (timeFraction() >= kStartFaceFollowOnFraction) {
            if (!followOn()) {
                const vec2 drive = bodyCommand ? cl::animDriveDirection(bodyCommand->channels) : m_direction;
                setFollowOn(make<Moving>(s, unit.animUnitIndex, s.intent->facing, drive * g));
            }
            return this;
        }
        // A wanted direction more than 50 degrees from the one the clip was chosen for cannot be
        // steered to, so a new choice is made from the player's present facing and speed.
        if (angle2(m_direction, h) > 50.0f) {
            if (vec2Length(velocityOf(s)) < kStartFaceSpeed)
                return make<StartFace>(s, unit.animUnitIndex);
            return movingFrom(s, unit.animUnitIndex, facingOf(s), velocityOf(s), false);
        }
        if (bodyCommand) {
            // The same offset as in the constructor, now measured back from the new direction, so
            // the clip still ends on h.
            bodyCommand->channels.poseDirection = rotateByAngle2(h, -m_sampleAngle);
            cl::setAnimDriveDirection(bodyCommand->channels, h);
            value(bodyCommand, kSpeed) = m_rate != 0.0f ? g / m_rate : 0.0f;
        }
        return this;
    }
    // Without a command the state has played out: it moves on at once.
    CMovementState* preCheck(const CMovementStateStep& s) override
    {
        if (!bodyCommand && !followOn()) {
            const float g = vec2Length(s.intent->velocity);
            setFollowOn(make<Moving>(s, unit.animUnitIndex, s.intent->facing, m_direction * g));
        }
        return handOverAtFreeze(s);
    }
    // The follow-on does not exist until update or preCheck makes it, so it is queued on a later
    // call than the one that starts the clip.
    void play(CPlayerAnimation& a, bool queue) override
    {
        if (!started())
            playOwn(a, queue);
        else
            queueFollowOn(a);
    }
    bool canInterrupt(float) const override { return false; }
    int32_t faceUnit() const { return m_faceUnit; }
    float sampleAngle() const { return m_sampleAngle; }

private:
    vec2 m_direction{};
    float m_sampleAngle = 0;
    // Kept so that update divides the speed by the same rate the clip was started with.
    float m_rate = 1;
    int32_t m_faceUnit = -1;
};

// Turns a running player whose wanted facing lies beyond the turn range for their speed. It is
// remade when the request changes too much during the turn.
class Turning final : public PlayedTurn {
public:
    // startFraction lets a replacement turn carry on from where the playing one had got to; a
    // fresh turn passes 0.
    Turning(const CMovementStateStep& s, int32_t moveUnit, float startFraction)
        : PlayedTurn(s, moveUnit, kTurning)
    {
        const float inSpeed = vec2Length(velocityOf(s));
        const float outSpeed = vec2Length(s.intent->velocity);
        // Limits the speed of the run that follows, while the kSide value below uses the wanted
        // speed without this limit.
        const float most = own(s, Q::kMaxTurnOutspeed);
        setFollowOn(make<Moving>(s, moveUnit, s.intent->facing,
                                 directionOf(s.intent->velocity) * (outSpeed < most ? outSpeed : most)));
        m_turnFacing = s.intent->facing;
        m_turnUnit = unitsFor(s).Turn.animUnitIndex;
        adopt(commandForUnit(*s.animation, m_turnUnit));
        if (!bodyCommand)
            return;
        const float p = lerpf(s.config->turn_playrate_lowurgency,
                              turnPlayrateForSpeed(*s.attributes, *s.config, inSpeed), s.intent->urgency);
        setPlayRate(bodyCommand, p);
        bodyCommand->params.timeFraction = startFraction;
        // The pose holds the facing at the start and the drive direction holds the facing to
        // reach.
        bodyCommand->channels.poseDirection = facingOf(s);
        cl::setAnimDriveDirection(bodyCommand->channels, s.intent->facing);
        value(bodyCommand, kSpeed) = inSpeed;
        // In a turn kSpeed is the speed going in and kSide the speed coming out, divided by the
        // play rate. The rate itself goes into kTurnPlayRate so that update can make the same
        // division.
        value(bodyCommand, kSide) = p != 0.0f ? outSpeed / p : 0.0f;
        value(bodyCommand, kTurnPlayRate) = p;
    }
    CMovementState* update(const CMovementStateStep& s) override
    {
        const vec2 dv = s.intent->velocity;
        const float e = angle2(s.intent->facing, m_turnFacing);
        // The wanted facing has moved 100 degrees or more since the turn began, so a new turn
        // starts from the beginning, unless the player no longer wants to move.
        if (e >= 100.0f)
            return dv.x != 0.0f || dv.y != 0.0f ? make<Turning>(s, unit.animUnitIndex, 0.0f) : this;
        // Under 45 degrees the turn still fits and just its exit speed is checked. From 45 up to
        // 100 the turn plays on unchanged.
        if (e < 45.0f && s.animation->getInstance()) {
            CBodyCommand* primary = s.animation->getInstance()->getBody().getCurrentCommand();
            const CAnimUnits* units = animUnitsOf(*s.animation);
            const char* turnName = units && m_turnUnit >= 0 && m_turnUnit < units->getUnitCount()
                                       ? units->getUnit(m_turnUnit)->getName()
                                       : nullptr;
            // The channels below mean rate and exit speed only in a turn's command, so the body
            // channel must be playing this turn's own animation.
            if (primary && turnName && primary->params.anim == paString::fromCString(turnName)) {
                const float rate = value(primary, kTurnPlayRate);
                const float m = rate != 0.0f ? vec2Length(dv) / rate : 0.0f;
                const float side = value(primary, kSide);
                const float gap = m - side;
                // Remakes the turn when the exit speed is off by more than 30 percent. With a
                // stored 4, a rate of 1.25 and a wanted speed of 7, the new value is 5.6 and the
                // change 1.6 / 4 = 0.4, so it is remade at the same fraction.
                if (m > 0.0f && side != 0.0f && (gap < 0 ? -gap : gap) / side > 0.3f)
                    return make<Turning>(s, unit.animUnitIndex, primary->getTimeFraction());
            }
        }
        return this;
    }

private:
    vec2 m_turnFacing{};
    int32_t m_turnUnit = -1;
};

CMovementState* movingFrom(const CMovementStateStep& s, int32_t unitIndex, vec2 facing, vec2 velocity, bool plain)
{
    const float speed = vec2Length(velocity);
    const float range = turnRangeForSpeed(*s.attributes, *s.config, speed, s.intent->urgency);
    // Tested before the turn range, so a player who is nearly standing gets StartFace however far
    // they must turn.
    if (speed < kStartFaceSpeed)
        return make<StartFace>(s, unitIndex);
    if (angle2(s.intent->facing, facing) >= range)
        return make<Turning>(s, unitIndex, 0.0f);
    return plain ? make<Moving>(s, unitIndex, facing, velocity) : nullptr;
}

CMovementState* Moving::update(const CMovementStateStep& s)
{
    if (!bodyCommand)
        return this;
    const vec2 pose = bodyCommand->channels.poseDirection;
    const float h = value(bodyCommand, kSpeed);
    // Passing plain as false gives null when the run can simply go on, so this state is not
    // replaced by a new Moving on each update.
    if (CMovementState* next = movingFrom(s, unit.animUnitIndex, pose, pose * h, false))
        return next;
    float t = vec2Length(s.intent->velocity);
    // The acceleration is looked up with the full wanted speed; the cap to maxSpeed comes after
    // and limits just the speed approached.
    const float a = accelerationForSpeed(*s.attributes, *s.config, h, t, s.intent->urgency);
    if (t > s.attributes->maxSpeed)
        t = s.attributes->maxSpeed;
    const float w = approachValue(h, t, a, s.dt);
    vec2 facing = pose;
    if (s.intent->facing.x != 0.0f || s.intent->facing.y != 0.0f)
        facing = rotateTowards(pose, s.intent->facing,
                               turnRateForSpeed(*s.attributes, *s.config, w, s.intent->urgency), s.dt);
    // The lean follows the angle turned in this step, so it eases back to upright when the facing
    // holds still.
    m_lean.update(s.dt, angle_signed2(pose, facing));
    const CMovementConfig& c = *s.config;
    // Needs a real gain in this step and a good way still to go. With dt 0.02 and a minimum
    // acceleration of 2, the speed must rise by more than 0.04. The slow layer mirrors this and
    // also needs the old speed above a threshold.
    const bool startLayer = w - h > c.startLayerMinimumAcceleration * s.dt && t - w > c.startLayerDesiredSpeedThreshold;
    const bool slowLayer = h > c.decelerationThreshold && h - w > c.slowLayerMinimumDeceleration * s.dt &&
                           w - t > c.slowLayerDesiredSpeedThreshold;
    bodyCommand->channels.poseDirection = facing;
    value(bodyCommand, kSpeed) = w;
    const int32_t hand = s.intent->batInRightHand;
    if (hand == kHandLeft || hand == kHandRight) {
        value(bodyCommand, kSide) = hand == kHandLeft ? -1.0f : 1.0f;
    } else {
        value(bodyCommand, kSide) = m_lean.value;
        // Built from zero on each update, so a layer is switched off as soon as its condition or
        // its intent flag no longer holds.
        uint8_t flags = 0;
        if (startLayer && s.intent->locomotionFlags[0])
            flags |= cl::kLocoStarting;
        if (slowLayer && s.intent->locomotionFlags[1])
            flags |= cl::kLocoSlowing;
        cl::setLocoLayerFlags(bodyCommand->channels, flags);
    }
    return this;
}

// ---------------------------------------------------------------- idle states

class Idling final : public State {
public:
    // Idling makes no command of its own; apply passes the group to the idle selection instead.
    // The position is copied only when the intent asks for a pose offset, apart from the target
    // the base keeps.
    Idling(const CMovementStateStep& s, const paString& group) : State(s, -1, kIdling)
    {
        idleGroupName = group;
        if (s.intent->idleWithPoseOffset) {
            m_target = s.intent->targetPosition;
            m_hasTarget = s.intent->hasTargetPosition;
        }
    }
    CMovementState* update(const CMovementStateStep& s) override;
    void apply(const CMovementStateStep&, CIdleSelectionContext& selection, CIdleAnimateChannels& channels) override
    {
        selection.shouldIdle = 1;
        // A group too long for the record reads as none: the selection then
        // finds nothing to play rather than a truncated group.
        if (!selection.idleGroupName.set(idleGroupName.c_str(), size_t(idleGroupName.length())))
            selection.idleGroupName.clear();
        channels.idleTargetPosition = m_target;
        channels.hasIdleTargetPosition = m_hasTarget;
    }
    // Idling has no natural end and is left through update or from outside.
    bool animationFinished() const override { return false; }

private:
    vec2 m_target{};
    bool m_hasTarget = false;
};

// Turns a standing player to the facing to hold, then gives way to the idling state passed in.
class IdleTurnFace final : public State {
public:
    IdleTurnFace(const CMovementStateStep& s, const paString& group, CMovementState* idling, vec2 hold)
        : State(s, -1, kIdleTurnFace)
    {
        idleGroupName = group;
        // Set before the early returns below, so a turn that finds no clip still has idling to go
        // to.
        setFollowOn(idling);
        const float a = angle_signed2(facingOf(s), hold);
        const CMovementAnimationUnits& u = unitsFor(s);
        int32_t turn = a > 0.0f ? u.IdleTurn_R.animUnitIndex : u.IdleTurn_L.animUnitIndex;
        const CAnimUnits* units = animUnitsOf(*s.animation);
        const CMotionSet* motions = motionsOf(*s.animation);
        if (!units || turn < 0 || turn >= units->getUnitCount())
            return;
        // The variant may replace the index, so its range is tested a second time before use.
        resolveAnimUnitVariant(units, &turn, int32_t(s.animation->getPreference()));
        if (turn < 0 || turn >= units->getUnitCount())
            return;
        CMotionQueryList list;
        collectNearestMotions(units, units->getUnit(turn), motions, 1.0f, a, &list);
        if (s.intent->batInRightHand != kHandNone)
            filterMotionsByMotionFlags(&list, motions, s.intent->batInRightHand);
        if (list.count == 0)
            return; // nothing fits the hand: the turn hands over to idling
        const CMotionQueryEntry& chosen = list.entries[findClosestMotionIndex(&list, 0.0f)];
        adopt(commandForName(*s.animation, units->findAnimationName(chosen.entry->clipHash)));
        if (!bodyCommand)
            return;
        const float rate = lerpf(s.config->idle_turn_on_spot_playrate.min, s.config->idle_turn_on_spot_playrate.max,
                                 s.intent->urgency);
        setPlayRate(bodyCommand, rate);
        bodyCommand->params.targetFacing = hold;
        // Frames at 30 per second, shortened by the play rate: 45 frames at a rate of 1.5 take 1
        // second. Without a motion or with a zero rate the target time is simply now.
        const float seconds = chosen.motion && rate != 0.0f ? float(chosen.motion->frames) / 30.0f / rate : 0.0f;
        bodyCommand->params.targetTime = Time::add(s.now, Time::fromSeconds(seconds));
        // Update reads this direction back as the facing the turn was made for.
        cl::setAnimDriveDirection(bodyCommand->channels, hold);
    }
    CMovementState* update(const CMovementStateStep& s) override
    {
        if (!bodyCommand)
            return this;
        const vec2 hold = s.intent->hasTargetFacing ? s.intent->targetFacing : s.intent->facing;
        // Restarts only when the turn is far enough along and the wanted facing has moved too far
        // from its goal. The new turn takes its own reference on the same idling state.
        if (timeFraction() > s.config->idleTurnFaceRestartPercentage &&
            angle2(cl::animDriveDirection(bodyCommand->channels), hold) > s.config->idleTurnRestartAngle)
            return make<IdleTurnFace>(s, idleGroupName, followOn(), hold);
        return this;
    }
    CMovementState* preCheck(const CMovementStateStep& s) override { return handOverAtFreeze(s); }
    void play(CPlayerAnimation& a, bool queue) override
    {
        // Queueing waits for the fraction, so an early restart does not already have idling lined
        // up behind the old turn.
        if (!started())
            playOwn(a, queue);
        else if (timeFraction() > kIdleTurnFollowOnFraction)
            queueFollowOn(a);
    }
};

// Brings a moving player to a halt with a stop that fits the foot about to land, then gives way to
// idling.
class Stopping final : public State {
public:
    Stopping(const CMovementStateStep& s, const paString& group, CMovementState* idling) : State(s, -1, kStopping)
    {
        idleGroupName = group;
        setFollowOn(idling);
        CBodyCommand* primary =
            s.animation->getInstance() ? s.animation->getInstance()->getBody().getCurrentCommand() : nullptr;
        bool right = false;
        vec2 drive{0.0f, 0.0f};
        if (primary) {
            CAnimationProvider* provider = s.animation->getProvider();
            const CAnimation* clip =
                provider ? provider->getAnimationByHandle(primary->channels.play.contextHandles[0]) : nullptr;
            // Turns the fraction played into seconds, so 0.25 of a 1.2 second clip looks for the
            // next step after 0.3. Without a clip the left stop is used.
            right = clip && getNextFootDown(clip, primary->getTimeFraction() * primary->getAnimDuration()) == kFoot_Right;
            drive = directionOf(cl::animDriveDirection(primary->channels));
        }
        // With no command playing, or one without a drive direction, the stop is driven along the
        // facing to hold or else the present one.
        if (drive.x == 0.0f && drive.y == 0.0f)
            drive = s.intent->hasTargetFacing ? s.intent->targetFacing : facingOf(s);
        adopt(commandForName(*s.animation, right ? "AnimU_WalkStop_R" : "AnimU_WalkStop_L"));
        if (!bodyCommand)
            return;
        cl::setAnimDriveDirection(bodyCommand->channels, drive);
        bodyCommand->channels.poseDirection = facingOf(s);
        setPlayRate(bodyCommand, own(s, Q::kStopPlayrate));
        // Position and facing are passed on only along with a target time.
        if (s.intent->hasTargetTime) {
            bodyCommand->params.targetTime = s.intent->targetTime;
            if (s.intent->hasTargetPosition) {
                bodyCommand->params.targetPos = s.intent->targetPosition;
                bodyCommand->params.moveThroughTargetPos = 0;
            }
            if (s.intent->hasTargetFacing)
                bodyCommand->params.targetFacing = s.intent->targetFacing;
        }
    }
    CMovementState* update(const CMovementStateStep& s) override
    {
        if (bodyCommand && (s.intent->facing.x != 0.0f || s.intent->facing.y != 0.0f)) {
            // The turn rate comes from the player's measured speed, so it changes as they slow
            // down.
            const float rate = turnRateForSpeed(*s.attributes, *s.config, vec2Length(velocityOf(s)), s.intent->urgency);
            bodyCommand->channels.poseDirection =
                rotateTowardsClamped(bodyCommand->channels.poseDirection, s.intent->facing, rate, s.dt);
        }
        return this;
    }
    CMovementState* preCheck(const CMovementStateStep&) override
    {
        // Unlike the turns, a stop is not cut at freezeTime: it hands over once its command has
        // gone past Playing, or at once when it has none.
        return followOn() && (!bodyCommand || bodyCommand->state > kBodyCommand_Playing) ? followOn() : this;
    }
    void play(CPlayerAnimation& a, bool queue) override
    {
        playOwn(a, queue);
        queueFollowOn(a);
    }
    // A stop without a command counts as finished, so nothing waits for an animation that will not
    // play.
    bool animationFinished() const override { return bodyCommand ? State::animationFinished() : true; }
};

// A stop or a turn on the spot, each followed by idling; null for neither.
CMovementState* idleTransition(const CMovementStateStep& s, const paString& group, float secondsInState)
{
    const vec2 f = facingOf(s);
    // Speed is tested first, so a player who is still moving stops before any turn on the spot is
    // considered.
    if (vec2Length(velocityOf(s)) > s.config->idle_velocity) {
        Idling* idling = make<Idling>(s, group);
        return idling ? make<Stopping>(s, group, idling) : nullptr;
    }
    const vec2 hold = s.intent->hasTargetFacing ? s.intent->targetFacing : s.intent->facing;
    if (hold.x == 0.0f && hold.y == 0.0f)
        return nullptr;
    const float a = angle2(hold, f);
    const CMovementConfig& c = *s.config;
    // A large angle turns at once, a smaller one after a wait. With limits of 60 and 20 degrees
    // and a delay of 1 second, a 30 degree error turns after that second and a 70 degree one
    // immediately.
    if (s.intent->allowIdleTurn &&
        (a > c.idleTurnImmediateAngle || (a > c.idleTurnDelayedAngle && secondsInState > c.idleTurnDelay))) {
        Idling* idling = make<Idling>(s, group);
        return idling ? make<IdleTurnFace>(s, group, idling, hold) : nullptr;
    }
    return nullptr;
}

CMovementState* Idling::update(const CMovementStateStep& s)
{
    // The time since this Idling was made, which feeds the delayed turn; a new Idling starts the
    // wait again.
    const float seconds = float(Time::toSeconds(Time{s.now.microseconds - creationTime.microseconds}));
    CMovementState* next = idleTransition(s, idleGroupName, seconds);
    return next ? next : this;
}

} // namespace

const paString& kindName(Kind kind)
{
    // The entries must stay in the order of the Kind values, because the kind is the index. The
    // table is static, so the returned references stay valid.
    static const paString kNames[kKindCount] = {
        paString::makePermanent("StrafeStart"), paString::makePermanent("StrafeTurn"),
        paString::makePermanent("Strafing"),    paString::makePermanent("Moving"),
        paString::makePermanent("StartFace"),   paString::makePermanent("Turning"),
        paString::makePermanent("IdleTurnFace"), paString::makePermanent("Idling"),
        paString::makePermanent("Stopping"),
    };
    return kNames[kind];
}

CMovementState* makeStrafing(const CMovementStateStep& s, int32_t unit)
{
    if (CMovementState* special = strafeStartOrTurn(s, unit, facingOf(s), velocityOf(s)))
        return special;
    return make<Strafing>(s, unit, facingOf(s), velocityOf(s));
}

CMovementState* makeMoving(const CMovementStateStep& s, int32_t unit)
{
    // With plain true there is always a choice: Moving is the fallback when neither a start nor a
    // turn applies.
    return movingFrom(s, unit, facingOf(s), velocityOf(s), true);
}

CMovementState* enterIdle(const CMovementStateStep& s, const paString& group)
{
    // Zero seconds means that on entry just the immediate angle can cause a turn.
    if (CMovementState* next = idleTransition(s, group, 0.0f))
        return next;
    return make<Idling>(s, group);
}

// The cast is checked by nothing at run time, so the state must be one of those made here, which
// all derive from State. The same holds for the two functions below.
bool isStartFace(const CMovementState& state) { return static_cast<const State&>(state).kind() == kStartFace; }

float leanOf(const CMovementState& state)
{
    const State& s = static_cast<const State&>(state);
    // The kind is tested before the cast to Moving; other states report an upright lean of 0.
    return s.kind() == kMoving ? static_cast<const Moving&>(s).lean() : 0.0f;
}

// Returns the pointer without adding a reference, so a caller that keeps it beyond the state's
// life must take its own.
CMovementState* followOnOf(const CMovementState& state) { return static_cast<const State&>(state).followOn(); }

} // namespace paMovementStates
