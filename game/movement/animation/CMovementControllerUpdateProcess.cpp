/*
 * Runs the movement controller for a list of players, one after another, inside one Lua call. For
 * each player the process gathers his pool records into a step structure. The step computes the
 * command's intent, corrects it toward the predicted position, then takes it through state
 * selection, pre-check, update and apply. The command context carries the last selection and its
 * time between steps, and the minimum switch times are measured against these. States are
 * reference counted, so a scoped holder keeps the candidate alive through the step. The resulting
 * state is played only after the step has published its results.
 */
#include "game/movement/animation/CMovementControllerUpdateProcess.h"

#include "engine/animation/channels/CBodyAnimationChannel.h"
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/commands/CBodyCommand.h"
#include "engine/animation/motion/CAnimUnitsContainer.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/animation/player/CPlayerAnimationRecord.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/text/paHash.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/CMovementConfig.h"
#include "game/characters/CMovementController.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/characters/records/CIKTargetInfo.h"
#include "game/movement/animation/CMovementStates.h"
#include "game/movement/idles/CIdleContext.h"
#include "game/physics/flight/CBallPosition.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/movement/CMovementCommand.h"
#include "game/sim/movement/CMovementCommandContext.h"
#include "game/sim/movement/CMovementCommandQueue.h"
#include "game/sim/movement/CMovementCommandQueueConfig.h"
#include "game/sim/movement/CMovementIntent.h"
#include "game/sim/movement/paMovementKinematics.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/objects/CObstacle.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/paProcessSlotBinding.h"

#include <cfloat>
#include <new>

namespace {

// A new state for the request only when the held one is later than the
// request's target time by more than this, or its target lies further off.
constexpr int64_t kTargetTimeSlack = 33333; // microseconds
constexpr float kTargetPositionSlack = 0.14f;

// Kept in the command context as a plain integer. From none or idling, moving and strafing start
// without a wait; the strafe-or-move minimum applies only between those two.
enum SelectionState : int32_t { kSelectionNone, kSelectionIdling, kSelectionMoving, kSelectionStrafing };

// Subtracts the microsecond counts before going to floating point. A float near one hour
// (3,600,000,000) resolves only 256 microseconds, so converting each time first would lose short
// intervals. From 1,200,000 to 1,500,000 gives 0.3; the result is negative when then is later than
// now.
float secondsSince(Time then, Time now) { return float(double(now.microseconds - then.microseconds) * 1e-6); }

// Decides whether a strafing or moving request replaces the held state. The order of the tests
// matters: the interrupt test comes before the comparisons, so a state that must play out survives
// even a request of another kind or unit.
bool newStateNeeded(const CMovementState* current, const paString& name, int32_t unit, const CMovementIntent& intent,
                    float speed)
{
    if (!current)
        return true;
    // Interruptibility is asked for the wished speed, not the player's current one. A finished
    // animation can be replaced whatever the answer.
    if (!current->canInterrupt(speed) && !current->animationFinished())
        return false;
    if (!(current->name() == name) || current->unit.animUnitIndex != unit)
        return true;
    if (current->hasTargetTime != intent.hasTargetTime)
        return true;
    // One-sided on purpose of the sign: a held target time of 2,050,000 against a requested
    // 2,000,000 is 50,000 too late and needs a new state, while the reverse gives -50,000 and
    // keeps the held one.
    if (current->hasTargetTime && current->targetTime.microseconds - intent.targetTime.microseconds > kTargetTimeSlack)
        return true;
    if (current->hasTargetPosition != intent.hasTargetPosition)
        return true;
    // Unlike the time, the distance counts in any direction: a target that moved 0.10 keeps the
    // state, one that moved 0.20 replaces it. The flags are equal by now, so without a target
    // position this is false.
    return current->hasTargetPosition &&
           distance2(current->targetPosition, intent.targetPosition) > kTargetPositionSlack;
}

// Stopping and turning on the spot count as idle too, so a player on his way into idling keeps
// that state and does not enter idle again each step.
bool isIdleKind(const CMovementState& state)
{
    using namespace paMovementStates;
    const paString& name = state.name();
    return name == kindName(kIdling) || name == kindName(kStopping) || name == kindName(kIdleTurnFace);
}

// The candidate state of the step (the current one, or a new one).
CMovementState* selectState(CMovementState* current, const CMovementStateStep& s, CMovementCommandContext& context)
{
    const CMovementIntent& intent = *s.intent;
    const CMovementConfig& config = *s.config;
    const vec2 velocity = s.velocity->velocity;
    const float speed = vec2Length(intent.velocity);
    const float currentSpeed = vec2Length(velocity);
    // The wished direction, or the direction he is actually moving in when no speed is wished, or
    // zero when he stands. The tests on speed also keep the divisions away from zero.
    const vec2 direction = speed > 0.0f          ? intent.velocity / speed
                           : currentSpeed > 0.0f ? velocity / currentSpeed
                                                 : vec2{0.0f, 0.0f};
    // An intent that has decided about idling is taken at its word. Otherwise both speeds must be
    // low: a player asked to stand but still moving at stop_velocity or faster does not idle yet.
    const bool wantsIdle =
        intent.idleDecided ? intent.idleNow : speed < FLT_EPSILON && currentSpeed < config.stop_velocity;
    const float sinceSwitch = secondsSince(context.timeLastSelectionStateSwitch, s.now);
    const CMovementAnimationUnits& units = chooseAnimUnits(config, intent.isDeadBall);
    // A player already idling may go on at once; others must wait out the minimum. With a minimum
    // of 0.25, a switch 0.1 seconds ago sends him on to the strafe-or-move choice below, even if
    // his wished speed is zero.
    if (wantsIdle &&
        (context.selectionState == kSelectionIdling || sinceSwitch >= config.minimumMovingToIdlingSwitchTime)) {
        context.setSelectionState(kSelectionIdling, s.now);
        // An idle policy of the intent names the group itself and takes precedence over the
        // configured idle unit. The group is part of the state's identity: the same kind of idle
        // in another group is entered anew.
        const paString group = paString::fromCString(intent.hasIdlePolicy ? intent.idlePolicy.c_str() : units.Idle);
        if (current && isIdleKind(*current) && current->idleGroupName == group)
            return current;
        return paMovementStates::enterIdle(s, group);
    }
    // Strafing is chosen either because the intent permits it and the facing and velocity test
    // asks for it, or because the intent cannot move, in which case the test does not matter.
    const bool strafe =
        (intent.canStrafe && shouldStrafe(config, intent.facing, direction, speed, s.position->facing, velocity)) ||
        !intent.canMove;
    int32_t wanted = strafe ? kSelectionStrafing : kSelectionMoving;
    const int32_t held = context.selectionState;
    // A change between moving and strafing that comes too early is turned back into the held
    // choice. With a minimum of 0.5, a player who began moving 0.2 seconds ago is still treated as
    // moving, and the unit below is picked for moving as well.
    if ((held == kSelectionMoving || held == kSelectionStrafing) && wanted != held &&
        sinceSwitch < config.minimumMovingToStrafingSwitchTime)
        wanted = held;
    // Close to the target the adjust units replace the normal ones, but a strafe or move policy in
    // the intent overrides both. Crossing this distance can change the unit, and so by itself call
    // for a new state.
    const bool near = intent.distanceToTarget < config.adjustDistance;
    if (wanted == kSelectionStrafing) {
        const int32_t unit = intent.hasStrafePolicy ? intent.strafePolicy
                                                    : (near ? units.AdjustStrafe : units.Strafe).animUnitIndex;
        if (!newStateNeeded(current, paMovementStates::kindName(paMovementStates::kStrafing), unit, intent, speed))
            return current;
        // Recorded only when a new state is made. When the current state is kept, the context
        // still holds the earlier selection and its time, so a refused change is simply tried
        // again on the next step.
        context.setSelectionState(kSelectionStrafing, s.now);
        return paMovementStates::makeStrafing(s, unit);
    }
    const int32_t unit = intent.hasMovePolicy ? intent.movePolicy : (near ? units.AdjustMove : units.Move).animUnitIndex;
    if (!newStateNeeded(current, paMovementStates::kindName(paMovementStates::kMoving), unit, intent, speed))
        return current;
    context.setSelectionState(kSelectionMoving, s.now);
    return paMovementStates::makeMoving(s, unit);
}

// A temporary reference on the step's candidate, so that a state made and
// passed over in the same step (a stop handing straight to idling) is freed.
struct Candidate {
    CMovementState* state = nullptr;
    void become(CMovementState* next)
    {
        // The new reference is taken before the old one is dropped. When next is the state already
        // held, perhaps by this reference alone, the opposite order could free it before it is
        // stored again.
        if (next)
            next->addRef();
        if (state)
            state->release();
        state = next;
    }
    // Drops only the candidate's own reference when the step ends; any reference taken elsewhere
    // keeps the state alive.
    ~Candidate()
    {
        if (state)
            state->release();
    }
};

// The locomotion animation of the player's primary command: as the command
// plays, or standing still now when it is not playing; empty without a
// command or a clip of that name.
CLocomotionAnimation animationOf(const CMovementControllerStep& c, const CMovementState* state)
{
    CLocomotionAnimation a;
    const CPlayerAnimation& animation = *c.animation;
    const CBodyCommand* primary = animation.getInstance() ? animation.getInstance()->getBody().getCurrentCommand()
                                                          : nullptr;
    CAnimationProvider* provider = animation.getProvider();
    // A negative handle means the provider does not know the clip. The default animation is
    // returned then, without the start-face mark set further down.
    if (!primary || !provider || provider->getAnimationHandle(primary->params.anim.c_str()) < 0)
        return a;
    // Dereferenced without a test: the caller must have made sure that the player's position and
    // velocity records exist.
    const CPositionInfo& position = *findPoolRecord<CPositionInfo>(c.positionInfoPool, c.id);
    const CVelocityInfo& velocity = *findPoolRecord<CVelocityInfo>(c.velocityInfoPool, c.id);
    const CAnimUnits* units = animation.getAnimUnits() ? animation.getAnimUnits()->getUnits() : nullptr;
    const CMotionSet* motions = animation.getMotionSets() ? animation.getMotionSets()->getMotionSet() : nullptr;
    if (a.initFromBodyCommand(*primary, units, motions)) {
        // The end facing is replaced by the player's present one; the other values stay as the
        // command filled them in.
        a.endFacing = position.facing;
    } else {
        // Start and end coincide in time, place and facing, which describes a player who covers no
        // ground. His current velocity is still given as the end velocity.
        a.startTime = a.endTime = c.now;
        a.startPos = a.endPos = position.position;
        a.startFacing = a.effectiveStartFacing = a.endFacing = position.facing;
        a.endVelocity = velocity.velocity;
        a.startFraction = 0.0f;
        a.startPlayRate = a.endPlayRate = 1.0f;
        a.blendTime = 0.2f;
        a.looped = false;
    }
    if (state && paMovementStates::isStartFace(*state))
        a.state = uint8_t(kMotionState_StartFace);
    return a;
}

// The out speed and travel distance of the state's command, its clips'
// motions blended by weight.
void motionSpeeds(const CMovementControllerStep& c, const CMovementState* state, CMovementStateContext& out)
{
    // Cleared first, so that a state without a command publishes zeros and not the values of an
    // earlier step.
    out.currentOutSpeed = 0.0f;
    out.currentTravelDistance = 0.0f;
    const CBodyCommand* command = state ? state->bodyCommand : nullptr;
    if (!command)
        return;
    const CPlayerAnimation& animation = *c.animation;
    CAnimationProvider* provider = animation.getProvider();
    const CMotionSet* motions = animation.getMotionSets() ? animation.getMotionSets()->getMotionSet() : nullptr;
    const CBodyCommandPlayState& play = command->channels.play;
    // Both arrays start at zero, so a context without a clip, a name or a known motion enters the
    // blend as a zero vector.
    vec2 outVelocities[CBodyCommandPlayState::kContextCount] = {};
    vec2 movements[CBodyCommandPlayState::kContextCount] = {};
    for (int32_t i = 0; i < CBodyCommandPlayState::kContextCount; ++i) {
        const int32_t handle = play.contextHandles[i];
        const char* name = provider && handle >= 0 ? provider->getAnimationName(handle) : nullptr;
        // Motions are found by the lower-case hash of the clip name, so the case of the name does
        // not matter.
        const int32_t index = name && motions ? motions->findMotionIndex(fnv1aHashLower(name)) : -1;
        if (const CAnimationMotion* motion = index >= 0 ? motions->getMotion(index) : nullptr) {
            outVelocities[i] = motion->getOutVelocity();
            movements[i] = motion->getEndMovement();
        }
    }
    // The vectors are blended first and measured afterwards, so directions count: velocities (3,
    // 0) and (-3, 0) at equal weight give a speed of 0, not 3.
    out.currentOutSpeed = vec2Length(blendMotionVectors(play, outVelocities, vec2{0.0f, 0.0f}));
    out.currentTravelDistance = vec2Length(blendMotionVectors(play, movements, vec2{0.0f, 0.0f}));
}

} // namespace

void adoptMovementCommand(CMovementCommandContext& context, const CMovementCommand& command, CGuid guid)
{
    const bool fresh = command.wantsToClobberMovementContext();
    const uint32_t name = paPermanentNames::idOf(command.instanceName().c_str());
    // Inheriting needs consent from both sides: this command must ask for it, and the previous one
    // must have left the context inheritable. Then the guid is replaced here and the accumulated
    // contents stay.
    if (!fresh && command.inheritsPriorContext() && context.inheritable) {
        context.guid = guid;
    } else {
        // A command that clobbers the context never counts as having the same name, so it loses
        // the selection too. For the others, keeping the selection stops a reissued command from
        // restarting the minimum switch times. The values are copied out before clear wipes the
        // context.
        const bool sameName = !fresh && name == context.lastMovementCommandName;
        const Time switched = context.timeLastSelectionStateSwitch;
        const int32_t selection = context.selectionState;
        context.clear();
        context.guid = guid;
        if (sameName) {
            context.timeLastSelectionStateSwitch = switched;
            context.selectionState = selection;
        }
    }
    // Written last on both paths: the tests above need the previous command's name and flag, and
    // clear would undo an earlier write.
    context.lastMovementCommandName = name;
    context.inheritable = command.isContextInheritable();
}

void updateMovementController(CMovementController& controller, const CMovementControllerStep& c)
{
    CMovementCommandContext& context = *c.commandContext;
    // The guid differs only on the first step of a command, so adoption happens once for each. It
    // must come before computeIntent, which is handed this same context.
    if (context.guid != c.guid)
        adoptMovementCommand(context, *c.command, c.guid);

    CMovementIntent intent;
    CMovementCommandStep request;
    request.playerId = c.id;
    request.positionInfoPool = c.positionInfoPool;
    request.velocityInfoPool = c.velocityInfoPool;
    request.moveTargetInfoPool = c.moveTargetInfoPool;
    request.obstaclePool = c.obstaclePool;
    request.attachmentInfo = c.attachment;
    request.movementAttributes = c.attributes;
    request.movementConfig = c.config;
    request.ballPosition = c.ballPosition;
    request.state = c.state;
    request.lua = c.lua;
    request.argumentTable = c.argumentTable;
    request.now = c.now;
    request.context = &context;
    c.command->computeIntent(request, &intent);

    const CPositionInfo& position = *findPoolRecord<CPositionInfo>(c.positionInfoPool, c.id);
    const CVelocityInfo& velocity = *findPoolRecord<CVelocityInfo>(c.velocityInfoPool, c.id);
    const CMovementConfig& config = *c.config;
    // Pulled toward where the prediction has him: never idle meanwhile.
    const vec2 gap = c.predictedPosition - position.position;
    const float gapLength = vec2Length(gap);
    // The pull starts at the threshold itself. Below the slowdown distance the convergence time
    // shrinks with the gap. With slowdown 1, minimum time 0.2 and full time 0.6, a gap of 0.5
    // gives k = 0.5 and t = 0.4, adding a speed of 1.25. A slowdown of zero or less uses the full
    // time.
    if (gapLength >= config.alterVelocityDistanceThreshold) {
        const float k = config.alterVelocityDistanceSlowdown > 0.0f && gapLength < config.alterVelocityDistanceSlowdown
                            ? gapLength / config.alterVelocityDistanceSlowdown
                            : 1.0f;
        const float t = config.alterVelocityMinimumConvergenceTime +
                        (config.alterVelocityConvergenceTime - config.alterVelocityMinimumConvergenceTime) * k;
        // Added to the command's own velocity, not put in its place, and the sum is also what is
        // published as the desired velocity. The test avoids a division by zero when both times
        // are configured as zero.
        if (t > 0.0f)
            intent.velocity = intent.velocity + gap / t;
        // Overrides a command that had itself decided to idle, and takes the speed test out of
        // play in the selection.
        intent.idleDecided = true;
        intent.idleNow = false;
    }

    // Holds pointers to the local intent and the pool records, so the intent must be corrected
    // before this point and the structure must not outlive the step.
    CMovementStateStep s;
    s.intent = &intent;
    s.position = &position;
    s.velocity = &velocity;
    s.animation = c.animation;
    s.attributes = c.attributes;
    s.config = c.config;
    s.dt = c.dt;
    s.now = c.now;

    // Remembered to tell a state carried over from the last step from one made in this one.
    CMovementState* before = controller.state();
    Candidate g;
    g.become(selectState(before, s, context));
    // A state may hand over to another here, before anything is updated or applied. The candidate
    // holds its reference during the call, so the old state lives until its successor is stored.
    if (g.state)
        g.become(g.state->preCheck(s));
    // Only a carried-over, unfinished state is updated; a new one gets its first update on the
    // next step. The update may again return a different state.
    if (g.state && g.state == before && !g.state->animationFinished())
        g.become(g.state->update(s));
    // Runs on the final candidate, so the idle records are written by the state that the
    // controller is about to receive.
    if (g.state)
        g.state->apply(s, *c.idleSelection, *c.idleChannels);
    controller.setState(g.state);

    CMovementStateContext& out = *c.stateContext;
    out.animation = animationOf(c, g.state);
    if (g.state) {
        out.stateNameHash = fnv1aHashLower(g.state->name().c_str());
        out.stateAnimTimeFraction = g.state->timeFraction();
        out.stateAnimTimeRemaining = g.state->timeRemaining();
    } else {
        // Without a state the remaining time is the largest float, so a check for an animation
        // about to end does not pass.
        out.stateNameHash = kFnvOffsetBasis;
        out.stateAnimTimeFraction = 0.0f;
        out.stateAnimTimeRemaining = FLT_MAX;
    }
    motionSpeeds(c, g.state, out);
    *c.desiredFacing = intent.facing;
    *c.desiredVelocity = intent.velocity;
}

// ---------------------------------------------------------------- CMovementControllerUpdateProcess

namespace {

// ORDER: CMovementControllerUpdateProcess::Slot.
const paProcessSlot kMovementControllerUpdateProcessSlots[] = {
    {"predictedPosPool", &g_vec2ClassInfo, nullptr},
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
    {"velocityInfoPool", &g_CVelocityInfoClassInfo, nullptr},
    {"moveTargetInfoPool", &g_CMoveTargetInfoClassInfo, nullptr},
    {"obstaclePool", &g_CObstacleClassInfo, nullptr},
    {"movementControllerContextPool", &g_CMovementControllerContextClassInfo, nullptr},
    {"movementConfig", nullptr, &g_CMovementConfigClassInfo},
    {"ballPosition", nullptr, &g_CBallPositionClassInfo},
    {"movementAttributesPool", &g_CMovementAttributesClassInfo, nullptr},
    {"attachmentInfoPool", &g_CAttachmentInfoClassInfo, nullptr},
    {"movementCommandContextPool", &g_CMovementCommandContextClassInfo, nullptr},
    {"movementStateContextPool", &g_CMovementStateContextClassInfo, nullptr},
    {"desiredFacingPool", &g_vec2ClassInfo, nullptr},
    {"desiredVelocityPool", &g_vec2ClassInfo, nullptr},
    {"playerAnimationPool", &g_CPlayerAnimationRecordClassInfo, nullptr},
    {"movementControllerPool", &g_CMovementControllerClassInfo, nullptr},
    {"idleSelectionContextPool", &g_CIdleSelectionContextClassInfo, nullptr},
    {"idleAnimateChannelsPool", &g_CIdleAnimateChannelsClassInfo, nullptr},
};
// Checks the count only. Two entries in the wrong order would still compile and tie a slot to the
// wrong name and class.
static_assert(sizeof(kMovementControllerUpdateProcessSlots) / sizeof(paProcessSlot) ==
                  CMovementControllerUpdateProcess::kSlotCount,
              "one slot per property");

} // namespace

CMovementControllerUpdateProcess::CMovementControllerUpdateProcess()
    : m_values("CMovementControllerUpdateProcess", kMovementControllerUpdateProcessSlots)
{
}

void CMovementControllerUpdateProcess::update(lua_State* L, const CIdList& given, const CIdManager& manager,
                                              int argumentTable, CGameEntityManager& state, float dt, Time time)
{
    void* values[kSlotCount];
    m_values.fetchAll(L, values);
    // Meant for the pool slots only. The movement config and the ball position are single objects
    // and are cast separately below.
    const auto pool = [&](int32_t slot) { return static_cast<CIdPool*>(values[slot]); };
    // Looked up once: nothing in the loop runs script code that could move them.
    CIdPool* queues = static_cast<CIdPool*>(state.findNamed(CMovementCommandQueue::kPoolName));
    CMovementCommandQueueConfig::find(state);
    // luaL_error does not return, so the loop is not reached without the queues.
    if (!queues)
        luaL_error(L, "CMovementControllerUpdateProcess: the state has no \"%s\"", CMovementCommandQueue::kPoolName);
    const auto* config = static_cast<const CMovementConfig*>(values[kMovementConfig]);
    const auto* ball = static_cast<const CBallPosition*>(values[kBallPosition]);
    // The loop walks its own copy, so a change to the caller's list in the meantime does not
    // affect it.
    const CIdList ids = given;
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        const auto* flag = findPoolRecord<CMovementControllerContext>(pool(kMovementControllerContextPool), id);
        auto* controller = findPoolRecord<CMovementController>(pool(kMovementControllerPool), id);
        auto* stateContext = findPoolRecord<CMovementStateContext>(pool(kMovementStateContextPool), id);
        if (!flag || !controller || !stateContext)
            continue;
        // A player switched off has his controller reset and is done: his command is not looked up
        // and nothing is played.
        if (!flag->update) {
            controller->reset(*stateContext);
            continue;
        }
        const auto* queue = findPoolRecord<CMovementCommandQueue>(queues, id);
        // A missing queue and a queue with nothing active both give a zero guid. The player is
        // then left as he is, with his controller neither reset nor played.
        const CGuid guid = queue ? queue->getActive(time) : CGuid();
        CMovementCommand* command = guid.isZero() ? nullptr : findMovementCommand(state, guid);
        if (!command)
            continue;
        // Built anew for each player, so no pointer can carry over from the one before.
        CMovementControllerStep c;
        const vec2* predicted = findPoolRecord<vec2>(pool(kPredictedPosPool), id);
        const auto* record = findPoolRecord<CPlayerAnimationRecord>(pool(kPlayerAnimationPool), id);
        c.animation = record ? record->resolve() : nullptr;
        c.attributes = findPoolRecord<CMovementAttributes>(pool(kMovementAttributesPool), id);
        c.attachment = findPoolRecord<CAttachmentInfo>(pool(kAttachmentInfoPool), id);
        c.commandContext = findPoolRecord<CMovementCommandContext>(pool(kMovementCommandContextPool), id);
        c.idleChannels = findPoolRecord<CIdleAnimateChannels>(pool(kIdleAnimateChannelsPool), id);
        c.desiredFacing = findPoolRecord<vec2>(pool(kDesiredFacingPool), id);
        c.desiredVelocity = findPoolRecord<vec2>(pool(kDesiredVelocityPool), id);
        // Position and velocity are tested here because the step reads them unchecked. The move
        // target and obstacle pools are passed on whole, without a test for this player's record.
        if (!predicted || !c.animation || !c.animation->isInitialised() || !c.attributes || !c.attachment ||
            !c.commandContext || !c.idleChannels || !c.desiredFacing || !c.desiredVelocity ||
            !findPoolRecord<CPositionInfo>(pool(kPositionInfoPool), id) ||
            !findPoolRecord<CVelocityInfo>(pool(kVelocityInfoPool), id))
            continue;
        // Left until the other checks have passed, so a player skipped above does not reach this
        // call, the one record lookup here that also takes the id manager.
        c.idleSelection = acquireIdleRecord<CIdleSelectionContext>(pool(kIdleSelectionContextPool), id, &manager);
        if (!c.idleSelection)
            continue;
        c.predictedPosition = *predicted;
        c.id = id;
        c.command = command;
        c.guid = guid;
        c.config = config;
        c.ballPosition = ball->position;
        c.positionInfoPool = pool(kPositionInfoPool);
        c.velocityInfoPool = pool(kVelocityInfoPool);
        c.moveTargetInfoPool = pool(kMoveTargetInfoPool);
        c.obstaclePool = pool(kObstaclePool);
        c.lua = L;
        c.argumentTable = argumentTable;
        c.state = &state;
        c.dt = dt;
        c.now = time;
        c.stateContext = stateContext;
        updateMovementController(*controller, c);
        // Read from the controller again, since the step may have replaced the state or left none.
        if (CMovementState* current = controller->state())
            current->play(*c.animation, false);
    }
}

// ---------------------------------------------------------------- Lua class "CMovementControllerUpdateProcess"

paLuaClassInfo g_CMovementControllerUpdateProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementControllerUpdateProcess, g_CMovementControllerUpdateProcessRegistration);

namespace {

// update(ids, id manager, argument table, entity manager, object manager, dt, time); the
// object manager is checked but not read: the commands take no game object.
void movementControllerUpdate(CMovementControllerUpdateProcess& process, lua_State* L, const CIdList& ids,
                              const CIdManager& manager, paLuaAny arguments, CGameEntityManager& state,
                              CGameObjectManager*, float dt, Time time)
{
    // The argument table travels as its Lua stack index, so it is meaningful only while this call
    // is running.
    process.update(L, ids, manager, arguments.index, state, dt, time);
}

} // namespace

void luaRegisterCMovementControllerUpdateProcess(paLuaTableScope& scope)
{
    using P = CMovementControllerUpdateProcess; // the class TV_PROCESS_SLOT binds
    // The controller, its context and the idle context come first, so their classes are registered
    // before the process whose pools hold such records.
    luaRunClassRegistration(scope, g_CMovementControllerRegistration);
    luaRunClassRegistration(scope, g_CMovementControllerContextRegistration);
    luaRunClassRegistration(scope, g_CIdleContextRegistration);
    // A new slot needs an entry in the enum, in the slot table and here, with the same name in the
    // last two. The compiler compares only the counts of enum and table, so an omission here goes
    // unnoticed.
    luaBeginClass<P>(scope, "CMovementControllerUpdateProcess")
        .ownedConstructor<>()
        TV_PROCESS_SLOT("predictedPosPool", P::kPredictedPosPool)
        TV_PROCESS_SLOT("positionInfoPool", P::kPositionInfoPool)
        TV_PROCESS_SLOT("velocityInfoPool", P::kVelocityInfoPool)
        TV_PROCESS_SLOT("moveTargetInfoPool", P::kMoveTargetInfoPool)
        TV_PROCESS_SLOT("obstaclePool", P::kObstaclePool)
        TV_PROCESS_SLOT("movementControllerContextPool", P::kMovementControllerContextPool)
        TV_PROCESS_SLOT("movementConfig", P::kMovementConfig)
        TV_PROCESS_SLOT("ballPosition", P::kBallPosition)
        TV_PROCESS_SLOT("movementAttributesPool", P::kMovementAttributesPool)
        TV_PROCESS_SLOT("attachmentInfoPool", P::kAttachmentInfoPool)
        TV_PROCESS_SLOT("movementCommandContextPool", P::kMovementCommandContextPool)
        TV_PROCESS_SLOT("movementStateContextPool", P::kMovementStateContextPool)
        TV_PROCESS_SLOT("desiredFacingPool", P::kDesiredFacingPool)
        TV_PROCESS_SLOT("desiredVelocityPool", P::kDesiredVelocityPool)
        TV_PROCESS_SLOT("playerAnimationPool", P::kPlayerAnimationPool)
        TV_PROCESS_SLOT("movementControllerPool", P::kMovementControllerPool)
        TV_PROCESS_SLOT("idleSelectionContextPool", P::kIdleSelectionContextPool)
        TV_PROCESS_SLOT("idleAnimateChannelsPool", P::kIdleAnimateChannelsPool)
        .method("update", &movementControllerUpdate);
}
