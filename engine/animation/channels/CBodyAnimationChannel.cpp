/*
 * Plays body commands one after another with cross-fades and turns their clips' root motion into a
 * position, direction and velocity. Commands handed in wait in a pending list; evaluate moves them
 * to a queue sorted by start time and from there into a ring of slots, oldest first. It cuts the
 * frame into steps at clip ends, blend ends and target times, so that commands advance in plain
 * stretches between them. Then writeOutput mirrors the slots into blocks of sampler nodes for the
 * blend graph. References are counted and pass along with a command.
 */
#include "engine/animation/channels/CBodyAnimationChannel.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/commands/paFootFalls.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/core/base/paLog.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kMicrosPerSecond = 1000000.0;
constexpr double kMaxMicros = double(int64_t(1) << 62);

// Seconds to microseconds, truncated and saturated; NaN is 0.
int64_t bodySecondsToMicros(double seconds)
{
    const double us = seconds * kMicrosPerSecond;
    if (!(us == us))
        return 0;
    // Saturation comes before the cast because converting a double outside the int64_t range is
    // undefined. 1.5 gives 1500000 and infinity gives 2^62.
    if (us >= kMaxMicros)
        return int64_t(1) << 62;
    if (us <= -kMaxMicros)
        return -(int64_t(1) << 62);
    return int64_t(us);
}

Time bodyAddSeconds(Time t, double seconds) { return Time::add(t, Time{bodySecondsToMicros(seconds)}); }

double bodySecondsBetween(Time later, Time earlier)
{
    return double(Time::subtract(later, earlier).microseconds) / kMicrosPerSecond;
}

// Infinity or NaN minus itself is NaN, which doesn't equal 0, so both are rejected.
bool bodyFinite(float v) { return v - v == 0.0f; }
bool finite2(const vec2& v) { return bodyFinite(v.x) && bodyFinite(v.y); }

// x wrapped into [0, duration) when the clip has several cycles, else
// clamped to [0, duration].
float wrapOrClamp(float x, float duration, bool wrap)
{
    // The duration must be above 0, since fmod by 0 is NaN. With duration 2, wrapping turns -0.5
    // into 1.5 and 5 into 1, while clamping gives 0 and 2.
    if (wrap) {
        x = std::fmod(x, duration);
        if (x < 0.0f)
            x += duration;
        return x;
    }
    return x < 0.0f ? 0.0f : x > duration ? duration : x;
}

vec2 capLength(const vec2& v, float cap)
{
    const float sq = lengthSqr2(v);
    // A NaN length fails this comparison and v comes back as it was, so evaluate tests the result
    // for finite values itself.
    if (!(sq > cap * cap))
        return v;
    return v * (cap / std::sqrt(sq));
}

vec2 headingRotate(const vec2& v, const vec2& h) { return rotateByHeading(v, h); }
// Negating x mirrors the heading, which turns v back through the same angle. startCommand uses it
// to take the clip's own turn out of a facing.
vec2 headingUnrotate(const vec2& v, const vec2& h) { return rotateByHeading(v, {-h.x, h.y}); }

vec2 slerpDirection(const vec2& a, const vec2& b, float t)
{
    vec2 out;
    slerpVec2(&out, t, a, b);
    return out;
}

// In the pose fields that startMotion fills, (0, 0) stands for not set.
bool isSet(const vec2& v) { return !(v.x == 0.0f && v.y == 0.0f); }

} // namespace

CBodyAnimationChannel::CBodyAnimationChannel(CAnimationProvider* provider, const char* rootJointName)
    : m_provider(provider), m_rootJoint(paString::fromCString(rootJointName ? rootJointName : ""))
{
    for (int32_t b = 0; b < kSlotCount; ++b) {
        Block& block = m_blocks[b];
        block.command = nullptr;
        block.unitId = 0;
        for (int32_t i = 0; i < kSamplerCount; ++i) {
            block.samplers[i].handle = -1;
            block.samplers[i].time = 0.0f;
            // The nodes read the samplers through these addresses, so writeOutput can change a
            // handle or time without wiring the input again.
            block.node.setInput(i, &block.samplers[i]);
            block.node.setWeight(i, 0.0f);
            block.node.setPriority(i, 2 - i);
        }
        m_output.setInput(b, &block.node);
        m_output.setWeight(b, 0.0f);
        m_output.setPriority(b, 3 - b);
    }
}

CBodyAnimationChannel::~CBodyAnimationChannel()
{
    setCommandListener(nullptr);
    // The blocks hold references of their own that reset leaves in place, so they are dropped
    // separately below.
    reset({0, 0}, {0, 1});
    for (Block& block : m_blocks)
        if (block.command) {
            block.command->drop();
            block.command = nullptr;
        }
}

void CBodyAnimationChannel::setCommandListener(CBodyCommandListener* listener)
{
    // Setting the same listener again must not destroy it. Another listener, or null, ends the old
    // one.
    if (m_listener && m_listener != listener)
        m_listener->destroy();
    m_listener = listener;
}

bool CBodyAnimationChannel::handIn(CBodyCommand* command, bool playNow)
{
    if (!command)
        return false;
    if (m_pendingCount >= kListCapacity) {
        // Nothing is written past the list: the command ends unplayed.
        paLogLine("body channel: %d commands pending; command \"%s\" is refused", kListCapacity, command->getAnim());
        command->state = kBodyCommand_Finished;
        return false;
    }
    command->state = kBodyCommand_Queued;
    // This reference travels with the command from the pending list to the queue and on to
    // evaluate, which hands it to its caller or drops it. A refused command gets none, so the
    // caller's count is unchanged.
    command->hold();
    m_pending[m_pendingCount++] = {command, uint8_t(playNow ? 1 : 0)};
    return true;
}

bool CBodyAnimationChannel::playCommand(CBodyCommand* command) { return handIn(command, true); }
bool CBodyAnimationChannel::queueCommand(CBodyCommand* command) { return handIn(command, false); }

void CBodyAnimationChannel::insertQueued(CBodyCommand* command, Time start)
{
    // Equal start times keep their arrival order, and whatever was scheduled later is finished and
    // dropped. With entries at 1 s and 3 s, a command for 2 s leaves 1 s and 2 s. The queue
    // therefore stays sorted, and a new command replaces the plan from its own start onwards.
    int32_t i = 0;
    while (i < m_queueCount && !(start < m_queue[i].start))
        ++i;
    for (int32_t j = i; j < m_queueCount; ++j) {
        m_queue[j].command->state = kBodyCommand_Finished;
        m_queue[j].command->drop();
        m_queue[j] = {};
    }
    m_queueCount = i;
    if (m_queueCount >= kListCapacity) {
        // Nothing is written past the list: the command ends unplayed.
        paLogLine("body channel: the queue is full; command \"%s\" is dropped", command->getAnim());
        command->state = kBodyCommand_Finished;
        command->drop();
        return;
    }
    // The pending list's reference moves into the queue, so no hold is taken here.
    m_queue[m_queueCount++] = {command, start};
}

void CBodyAnimationChannel::reset(const vec2& position, const vec2& direction)
{
    // Playing, queued and pending commands end as finished, without a fade. The blocks keep
    // showing their commands until the next writeOutput finds them in no slot.
    while (m_slotCount > 0)
        dropOldest();
    m_head = 0;
    for (int32_t i = 0; i < m_queueCount; ++i) {
        m_queue[i].command->state = kBodyCommand_Finished;
        m_queue[i].command->drop();
        m_queue[i] = {};
    }
    m_queueCount = 0;
    for (int32_t i = 0; i < m_pendingCount; ++i) {
        m_pending[i].command->state = kBodyCommand_Finished;
        m_pending[i].command->drop();
        m_pending[i] = {};
    }
    m_pendingCount = 0;
    m_position = m_blendSourcePosition = position;
    m_direction = m_blendSourceDirection = direction;
    m_velocity = {0, 0};
}

void CBodyAnimationChannel::moveBy(const vec2& delta)
{
    // Slots, blend source and output must move by the same delta. If one were left behind, a
    // running blend would mix old and new places and the body would slide.
    for (int32_t i = 0; i < m_slotCount; ++i)
        if (CBodyCommand* c = slotAt(i).command)
            c->channels.posePosition = c->channels.posePosition + delta;
    m_blendSourcePosition = m_blendSourcePosition + delta;
    m_position = m_position + delta;
}

void CBodyAnimationChannel::setPosition(const vec2& point)
{
    // Outgoing and incoming commands land on one point together with the blend source, so a
    // running blend has no old offset left to fade.
    for (int32_t i = 0; i < m_slotCount; ++i)
        if (CBodyCommand* c = slotAt(i).command)
            c->channels.posePosition = point;
    m_blendSourcePosition = point;
    m_position = point;
}

void CBodyAnimationChannel::setDirection(const vec2& direction)
{
    // The facings in the play states stay as they are; evaluate derives them from poseDirection
    // when a command next advances.
    for (int32_t i = 0; i < m_slotCount; ++i)
        if (CBodyCommand* c = slotAt(i).command)
            c->channels.poseDirection = direction;
    m_blendSourceDirection = direction;
    m_direction = direction;
}

CBodyCommand* CBodyAnimationChannel::getSlotCommand(int32_t i) const
{
    // Index 0 is the oldest slot and m_slotCount - 1 the newest. The range test lets
    // getCurrentCommand and getPreviousCommand pass -1 or -2 when there are too few slots and get
    // null.
    return i >= 0 && i < m_slotCount ? slotAt(i).command : nullptr;
}

int32_t CBodyAnimationChannel::getSlotDepth(int32_t i) const { return i >= 0 && i < m_slotCount ? slotAt(i).depth : 0; }

const CBodyBlendIn* CBodyAnimationChannel::getSlotBlend(int32_t i) const
{
    return i >= 0 && i < m_slotCount ? slotAt(i).blending : nullptr;
}

CBodyCommand* CBodyAnimationChannel::getCurrentCommand() const { return getSlotCommand(m_slotCount - 1); }
CBodyCommand* CBodyAnimationChannel::getPreviousCommand() const { return getSlotCommand(m_slotCount - 2); }

const CBodyBlendIn* CBodyAnimationChannel::getCurrentBlend() const
{
    return m_slotCount >= 2 ? slotAt(m_slotCount - 1).blending : nullptr;
}

float CBodyAnimationChannel::getBlendWeight(const CBodyBlendIn* blend, Time t)
{
    if (!blend)
        return 1.0f;
    const double span = double(Time::subtract(blend->end, blend->start).microseconds);
    // An empty or reversed span counts as a finished blend, which also avoids dividing by 0.
    if (!(span > 0.0))
        return 1.0f;
    const float f = float(double(Time::subtract(t, blend->start).microseconds) / span);
    // A smoothstep, flat at both ends: a quarter of the way through, 0.0625 * 2.5 gives 0.156, and
    // halfway gives 0.5.
    const float w = f * f * (3.0f - 2.0f * f);
    return w < 0.0f ? 0.0f : w > 1.0f ? 1.0f : w;
}

void CBodyAnimationChannel::dropOldest()
{
    if (m_slotCount == 0)
        return;
    Slot& oldest = m_slots[m_head];
    if (oldest.command) {
        oldest.command->state = kBodyCommand_Finished;
        oldest.command->drop();
    }
    oldest = {};
    // The head moves on round the ring, so the remaining slots keep their places in memory and
    // their blending pointers stay valid.
    m_head = (m_head + 1) % kSlotCount;
    --m_slotCount;
    // With nothing older left to blend from, the new oldest slot counts as fully blended in.
    if (m_slotCount > 0)
        m_slots[m_head].blending = nullptr;
}

bool CBodyAnimationChannel::isFrozen(const CBodyCommand* command) const
{
    // A clip without length, or one whose whole length passes in under a
    // microsecond, holds its position: otherwise it would end (or restart)
    // at the same instant for ever.
    const CBodyCommandPlayState& p = command->channels.play;
    if (!(p.duration > 0.0f) || !bodyFinite(p.playRate))
        return true;
    const float rate = p.playRate < 0.0f ? -p.playRate : p.playRate;
    // A rate of 0 isn't frozen by this test; endTime catches it separately, and the advance then
    // moves by 0.
    return rate > 0.0f && !(double(p.duration) / double(rate) >= 1e-6);
}

Time CBodyAnimationChannel::endTime(const CBodyCommand* command) const
{
    const CBodyCommandPlayState& p = command->channels.play;
    // Here kAfterCurrent stands for no end. Otherwise the rest of the clip is divided by the rate:
    // duration 2 at fraction 0.25 and rate 1.5 leaves 1.5 / 1.5 = 1 second after lastUpdate.
    if (!(p.playRate > 0.0f) || isFrozen(command))
        return Time{kAfterCurrent};
    return bodyAddSeconds(p.lastUpdate, (double(p.duration) - double(p.duration * p.fraction)) / double(p.playRate));
}

vec2 CBodyAnimationChannel::motion(const CBodyCommand* command, float from, float to) const
{
    // The cast lets the const prediction methods use the controller, whose getMotion is handed the
    // command's state without const. A non-finite answer counts as no motion, so it can't spread
    // into the positions.
    CBodyCommand* c = const_cast<CBodyCommand*>(command);
    const vec2 m = c->getController()->getMotion(*m_provider, m_rootJoint.c_str(), from, to, c->params, c->channels,
                                                 c->channels.play);
    return finite2(m) ? m : vec2{0, 0};
}

void CBodyAnimationChannel::synchroniseRates(CBodyCommand* a, CBodyCommand* b, float w)
{
    // The length of one cycle: a 4-second clip with loopCount 4 has cycles of 1 second. A clip
    // without length counts as 1 second, which keeps the divisions below defined.
    const auto cycle = [](const CBodyCommand* c) {
        float d = c->channels.play.duration;
        if (!(d > 0.0f))
            d = 1.0f;
        return c->params.loopCount > 1 ? d / float(c->params.loopCount) : d;
    };
    const float cA = cycle(a);
    const float cB = cycle(b);
    const float rA = a->channels.play.playRate;
    const float rB = b->channels.play.playRate;
    // Both rates are moved so that the two commands run the same number of cycles per second,
    // sliding from a's pace at w = 0 to b's at w = 1. With cycles of 1 and 2 seconds, rates of 1
    // and w = 0.5 they become 0.75 and 1.5, which is 0.75 cycles per second for both.
    a->channels.play.playRate = rA + (cA * rB / cB - rA) * w;
    b->channels.play.playRate = cB * rA / cA + (rB - cB * rA / cA) * w;
}

vec2 CBodyAnimationChannel::getHeading(const CBodyCommand* command, float fraction) const
{
    if (!command->params.animDriveRotation)
        return {0, 1};
    const CBodyCommandPlayState& p = command->channels.play;
    quat q = quat::identity();
    const int32_t count = p.contextCount < 0 ? 0 : p.contextCount > 3 ? 3 : p.contextCount;
    // Runs from the last context to the first, so context 0 is blended in last and hides the
    // others at weight 1. A missing clip or rotation channel contributes the identity.
    for (int32_t i = count - 1; i >= 0; --i) {
        quat r = quat::identity();
        if (const CAnimation* clip = m_provider->getAnimationByHandle(p.contextHandles[i])) {
            const int32_t id = clip->findRotationChannelId(m_rootJoint.c_str());
            if (id >= 0)
                r = clip->evaluateRotation(id, fraction * clip->getDuration());
        }
        q = slerpQ(p.contextWeights[i], q, r);
    }
    const vec3 z = q.transform(vec3{0, 0, 1});
    // The turned z axis, flattened to x and z, is the heading. An axis pointing straight up or
    // down has no such part and falls back to (0, 1), which is no turn.
    const vec2 h = safenormalize2(vec2{z.x, z.z}, vec2{0, 1});
    return finite2(h) ? h : vec2{0, 1};
}

void CBodyAnimationChannel::startMotion(CBodyCommand* command, CBodyCommand* previous, Time)
{
    CBodyCommandParams& params = command->params;
    CBodyCommandChannels& ch = command->channels;
    // The first source that applies wins, and the empty branch keeps a direction already in the
    // channels. For unit vectors, a dot product of 0.707 accepts the previous target facing when
    // it is within about 45 degrees of the current direction; otherwise the previous command's
    // facing is carried on.
    if (params.hasPoseDirection())
        ch.poseDirection = params.poseDirection;
    else if (isSet(ch.poseDirection)) {
    } else if (params.hasTargetFacing() || params.hasTargetPoseDirection() || !previous)
        ch.poseDirection = m_direction;
    else if (previous->params.hasTargetFacing() && dot2(previous->params.targetFacing, m_direction) >= 0.707f)
        ch.poseDirection = previous->params.targetFacing;
    else
        ch.poseDirection = previous->channels.play.facing;
    if (params.hasPoseOffset())
        ch.posePosition = params.poseOffset;
    else if (!isSet(ch.posePosition))
        ch.posePosition = m_position;
    // The present output becomes the outgoing side of the blend, so the body doesn't jump when the
    // new command's pose lies elsewhere.
    m_blendSourcePosition = m_position;
    m_blendSourceDirection = m_direction;
    ch.play.velocity = m_velocity;
    ch.play.rootVelocity = {0, 0};
}

void CBodyAnimationChannel::startCommand(CBodyCommand* command, Time now, Time scheduled)
{
    // 1. A slot for it; the newest command before it blends out.
    if (m_slotCount == kSlotCount)
        dropOldest();
    // Fetched before the new slot is counted, because getCurrentCommand reads the newest slot.
    // With a full ring the oldest has just gone, and previous is the newest, so it is still held.
    CBodyCommand* previous = getCurrentCommand();
    const int32_t previousDepth = m_slotCount > 0 ? slotAt(m_slotCount - 1).depth : -1;
    if (previous)
        previous->state = kBodyCommand_BlendingOut;
    ++m_slotCount;
    Slot& slot = slotAt(m_slotCount - 1);
    slot = {};

    // 2. Where it starts.
    startMotion(command, previous, now);

    // 3. Its play state.
    CBodyCommandParams& params = command->params;
    CBodyCommandPlayState& play = command->channels.play;
    play.fraction = play.previousFraction = 0.0f;
    play.lastUpdate = now;
    play.playRate = params.playrate;
    play.loopsPlayed = 0;
    // Without looping there is one pass. A loopCount of 0 stores 0, which also finishes at the
    // first clip end, as the number played is then 1.
    play.loopsToPlay = params.loopCount == 0 ? 0 : params.looping ? CBodyCommandPlayState::kEndless : 1;
    play.startTime = scheduled;
    command->state = kBodyCommand_Playing;
    // Must run before the lines below read the duration and the context clips from the play state.
    command->getController()->updateAnimations(*m_provider, params, params, command->channels, play);
    play.startDuration = play.duration;
    play.driftCorrection = 1;

    // 4. The transition from the previous command.
    paTransitionBlend transition{0.0f, kTransition_None};
    // Without a previous command the transition stays at 0 seconds, so the command shows at full
    // weight at once.
    if (previous)
        transition = resolveTransition(m_transitions, getCommandTransitionName(m_provider, previous),
                                       getCommandTransitionName(m_provider, command), params.time, params.frameTime);

    // 5-6. The start fraction.
    const float duration = play.duration;
    const bool wraps = params.loopCount > 1;
    const double late = bodySecondsBetween(now, scheduled);
    // Clip seconds to skip for a late start and for the offset. 0.05 seconds late at rate 1 with 3
    // frames of 1/30 s gives 0.15; with duration 2 and timeFraction 0.25 the start is (0.5 + 0.15)
    // / 2 = 0.325.
    const float sp = float(late * double(play.playRate)) + params.offset * params.frameTime;
    bool matchFeet = false;
    if (previous && !params.disableFootFallMatching) {
        // The command's own flag settles it; failing that, one of up to three context clips asking
        // for it in its metadata is enough.
        matchFeet = params.footFallMatching != 0;
        for (int32_t i = 0; i < play.contextCount && i < 3 && !matchFeet; ++i)
            if (const CAnimation* clip = m_provider->getAnimationByHandle(play.contextHandles[i]))
                matchFeet = clip->getMetadata()->matchesFootFalls();
    }
    play.footFallsMatched = matchFeet ? 1 : 0;
    float f;
    if (matchFeet) {
        const CBodyCommandPlayState& pp = previous->channels.play;
        const CAnimation* source = m_provider->getAnimationByHandle(pp.contextHandles[0]);
        const CAnimation* destination = m_provider->getAnimationByHandle(play.contextHandles[0]);
        const float sourceTime = source ? pp.fraction * source->getDuration() : 0.0f;
        const float defaultTime = destination ? params.timeFraction * destination->getDuration() : 0.0f;
        f = matchClipFootFall(m_provider, pp.contextHandles[0], sourceTime, defaultTime, play.contextHandles[0]);
        f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    } else if (transition.type == kTransition_Synch) {
        f = 0.0f;
        if (previous) {
            const float pf = previous->channels.play.fraction;
            const int32_t n = previous->params.loopCount;
            if (n < 2)
                f = pf;
            else {
                // Takes the place within one cycle, not within the whole clip. At fraction 0.6 of
                // a 4-cycle clip x is 2.4, so f is 0.4; if the new clip has 2 cycles, it starts at
                // 0.4 / 2 = 0.2, the same phase of its first cycle.
                const float x = pf * float(n);
                f = x - std::floor(x);
            }
        }
        if (params.loopCount > 1)
            f /= float(params.loopCount);
    } else if (sp != 0.0f && duration > 0.0f) {
        f = wrapOrClamp(duration * params.timeFraction + sp, duration, wraps) / duration;
    } else {
        f = params.timeFraction;
    }
    // A non-finite parameter ends here as a start at 0 instead of spreading into the times and
    // positions below.
    if (!bodyFinite(f))
        f = 0.0f;

    // 7. Strict motion places the pose where the clip's root is at f.
    if (params.strictMotionFromPosePosition)
        command->channels.posePosition = command->channels.posePosition + motion(command, 0.0f, f);
    play.fraction = play.previousFraction = f;

    // 8. Where the clip was at its scheduled start: drift correction counts from it.
    if (duration > 0.0f) {
        // Undoes the lateness, so that startFraction plus the time since startTime leads back to
        // f. With duration 2, f = 0.325 and 0.05 seconds late, y is 0.6 and startFraction 0.3.
        const float y = duration * f - float(late * double(play.playRate));
        play.startFraction = wrapOrClamp(y, duration, wraps) / duration;
        if (!bodyFinite(play.startFraction))
            play.startFraction = f;
    } else {
        play.startFraction = f;
    }

    // 9. Heading, base directions and facing.
    play.heading = getHeading(command, f);
    // The pose direction that, turned by the clip's present heading, gives the current output
    // direction. Facing targets and the blend of directions both start from it.
    play.startBaseDirection = headingUnrotate(m_direction, play.heading);
    if (params.hasTargetFacing()) {
        // Estimates where the clip will stand at the target time and takes the heading there out
        // of the wanted facing. The clip's own turn up to that moment is thus counted in and not
        // added on top.
        float x = f * duration + float(bodySecondsBetween(params.targetTime, now) * double(play.playRate));
        if (duration > 0.0f)
            x = params.looping ? std::fmod(x, duration) : (x < duration ? x : duration);
        const float tf = duration > 0.0f && bodyFinite(x) ? x / duration : 0.0f;
        play.targetBaseDirection = headingUnrotate(params.targetFacing, getHeading(command, tf));
    } else if (params.hasTargetPoseDirection()) {
        play.targetBaseDirection = params.targetPoseDirection;
    }
    play.facing = headingRotate(command->channels.poseDirection, play.heading);

    // 10. The blend-in.
    if (transition.seconds != 0.0f && transition.type != kTransition_None) {
        const float seconds = transition.seconds < 0.0f ? -transition.seconds : transition.seconds;
        // The slot points at its own blendIn, so a blending slot must not be copied elsewhere.
        slot.blendIn = {now, bodyAddSeconds(now, seconds), now, transition.type};
        slot.blending = &slot.blendIn;
    }

    // 11-12.
    command->hold();
    slot.command = command;
    // writeOutput uses the depth as output priority, so a newer command ranks one above the
    // command it follows.
    slot.depth = previousDepth + 1;
    // Called last, so the listener finds the slot and the play state complete.
    if (m_listener)
        m_listener->onCommandStarted(command);
}

void CBodyAnimationChannel::applyTargets(CBodyCommand* command, bool newest, Time stepEnd, float dt)
{
    CBodyCommandParams& params = command->params;
    CBodyCommandChannels& ch = command->channels;
    if (!params.hasTargetTime())
        return;
    if (stepEnd <= params.targetTime) {
        const float remaining = float(bodySecondsBetween(params.targetTime, stepEnd));
        const float total = float(bodySecondsBetween(params.targetTime, ch.play.startTime));
        // a is the share of the time to the target that has passed: started at 10 s with a target
        // at 12 s, a step ending at 11.5 s gives 1 - 0.5 / 2 = 0.75.
        float a = 1.0f;
        if (remaining > 0.0f && total > 0.0f) {
            a = 1.0f - remaining / total;
            a = a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
        }
        if (newest && params.hasTargetPos()) {
            const vec2 p = predictMotion(command, 0.0f, remaining, nullptr);
            float distance = 0.0f;
            const vec2 toward = dirlen2(params.targetPos, ch.posePosition, &distance);
            // No position correction is made in the first fifth of the time, within 0.01 of the
            // target, or in the last 0.01 seconds, where the division below would grow large.
            if (a > 0.2f && distance > 0.01f && remaining > 0.01f) {
                // Spreads the distance that the predicted motion leaves open over the remaining
                // time. With distance 3, a predicted length of 2, dt = 0.02 and 0.5 seconds left
                // the step is 0.04, under the cap of 0.02 * 15 = 0.3. A clip that would overshoot
                // isn't pulled back, as the step stops at 0.
                float step = (distance - length2(p)) * dt / remaining;
                const float cap = dt * 15.0f;
                step = step < 0.0f ? 0.0f : step > cap ? cap : step;
                if (bodyFinite(step))
                    ch.posePosition = ch.posePosition + toward * step;
            }
        }
        if (params.hasTargetFacing() || params.hasTargetPoseDirection()) {
            // At the target time remaining is 0, so a and k are both 1 and the pose direction
            // lands on targetBaseDirection.
            float k = remaining > 0.0f && total > 0.0f ? dt / remaining / total : 1.0f;
            k = k < 0.0f ? 0.0f : k > 1.0f ? 1.0f : k;
            if (!bodyFinite(k))
                k = 1.0f;
            const vec2 desired = slerpDirection(ch.play.startBaseDirection, ch.play.targetBaseDirection, a);
            const vec2 d = slerpDirection(ch.poseDirection, desired, k);
            if (finite2(d))
                ch.poseDirection = d;
        }
    } else if (newest && params.hasTargetPos()) {
        if (params.moveThroughTargetPos) {
            const float past = float(bodySecondsBetween(stepEnd, params.targetTime));
            // The span is negative, so predictMotion returns the travel since the target time with
            // its sign reversed, and subtracting it puts the pose beyond the target. The body thus
            // passes through the point at the target time; without the flag it is held there.
            ch.posePosition = params.targetPos - predictMotion(command, ch.play.fraction, -past, nullptr);
        } else {
            ch.posePosition = params.targetPos;
        }
    }
}

void CBodyAnimationChannel::evaluate(float dt, Time now, vec2* position, vec2* direction, vec2* velocity,
                                     bool* velocityValid, CBodyCommand** started, float* blendLayerCancellation,
                                     float* emotionLayerCancellation)
{
    // With a dt of 0 no step runs: pending commands still join the queue, but none starts, and the
    // output is written for time now.
    if (!bodyFinite(dt) || dt < 0.0f)
        dt = 0.0f;
    CBodyCommand* startedNow = nullptr;

    // 1. Pending commands join the queue in order.
    if (m_slotCount == 1)
        slotAt(0).depth = 0;
    for (int32_t i = 0; i < m_pendingCount; ++i) {
        CBodyCommand* c = m_pending[i].command;
        Time s = c->params.startTime;
        // A command with no start time of its own starts now if it was played, or after the
        // current one if it was queued. insertQueued then drops whatever was to start later than
        // that.
        if (!c->params.hasStartTime())
            s = m_pending[i].playNow ? now : Time{kAfterCurrent};
        insertQueued(c, s);
        m_pending[i] = {};
    }
    m_pendingCount = 0;

    // 2. The steps.
    const Time frameEnd = bodyAddSeconds(now, double(dt));
    Time cursor = now;
    int32_t steps = 0;
    while (cursor < frameEnd) {
        // The last allowed step runs to the end of the frame, so the loop is sure to finish even
        // when very short clips would cut it again and again.
        const bool lastStep = ++steps >= kMaxSteps;
        if (steps == kMaxSteps)
            paLogLine("body channel: %d steps in one frame; the rest goes in one step", kMaxSteps);

        // 3. Due commands start.
        while (m_queueCount > 0) {
            CBodyCommand* c = m_queue[0].command;
            Time t = m_queue[0].start;
            // Worked out anew in each step, because the current command and its remaining time
            // change as the steps go on.
            if (t.microseconds == kAfterCurrent) {
                CBodyCommand* current = getCurrentCommand();
                const float remaining = current ? current->getTimeRemaining() : 0.0f;
                if (!current || current->state == kBodyCommand_Finished || !(remaining < FLT_MAX)) {
                    // An unbounded remaining time starts it here, scheduled here.
                    t = cursor;
                } else {
                    const paTransitionBlend blend =
                        resolveTransition(m_transitions, getCommandTransitionName(m_provider, current),
                                          getCommandTransitionName(m_provider, c), c->params.time, c->params.frameTime);
                    const float seconds = blend.seconds < 0.0f ? -blend.seconds : blend.seconds;
                    // Starts early by the blend's length, so the blend ends as the current clip
                    // does: with 0.5 seconds left and a 0.2-second blend, it starts 0.3 seconds
                    // from the cursor.
                    t = bodyAddSeconds(cursor, double(remaining) - double(seconds));
                }
            }
            if (cursor < t)
                break;
            for (int32_t j = 1; j < m_queueCount; ++j)
                m_queue[j - 1] = m_queue[j];
            m_queue[--m_queueCount] = {};
            // Steps aren't cut at queued start times, so t may lie before the cursor. The command
            // then starts here, and startCommand skips the clip forward by the time it is late.
            startCommand(c, cursor, t);
            if (startedNow)
                startedNow->drop();
            startedNow = c; // the queue's reference; the slot took its own
        }

        // 4. Clips and rates; blends bound the step.
        Time T = frameEnd;
        for (int32_t i = 0; i < m_slotCount; ++i) {
            Slot& slot = slotAt(i);
            CBodyCommand* c = slot.command;
            if (!c || c->state == kBodyCommand_Finished)
                continue;
            // Lengths and rates must be settled here, before endTime uses them to bound the step.
            c->getController()->updateAnimations(*m_provider, c->params, c->params, c->channels, c->channels.play);
            if (slot.blending) {
                // Synchronising needs the neighbour that is fading out. A command with its own
                // pose offset uses weight 1, so the older clip follows its pace from the start.
                if (slot.blending->type == kTransition_Synch && i > 0 && slotAt(i - 1).command) {
                    const float w = c->params.hasPoseOffset() ? 1.0f : getBlendWeight(slot.blending, cursor);
                    synchroniseRates(slotAt(i - 1).command, c, w);
                }
                T = Time::min(T, slot.blending->end);
            }
        }

        // 5. Ends and target times bound it too.
        Time ends[kSlotCount];
        for (int32_t i = 0; i < m_slotCount; ++i) {
            CBodyCommand* c = slotAt(i).command;
            ends[i] = Time{kAfterCurrent};
            if (!c || c->state == kBodyCommand_Finished)
                continue;
            ends[i] = endTime(c);
            T = Time::min(T, ends[i]);
            if (c->params.hasTargetTime() && cursor < c->params.targetTime)
                T = Time::min(T, c->params.targetTime);
        }
        if (lastStep)
            T = frameEnd;
        // An end that already lies behind the cursor must not turn time back; such a step has no
        // length and just lets the command finish or loop.
        cursor = Time::max(T, cursor);
        T = cursor;

        // 6. Blends that ended.
        for (int32_t i = 0; i < m_slotCount; ++i) {
            Slot& slot = slotAt(i);
            if (!slot.blending)
                continue;
            slot.blending->current = cursor;
            // From here on a null pointer means fully blended in, and the output and the clean-up
            // of older slots below rely on that.
            if (!(cursor < slot.blending->end))
                slot.blending = nullptr;
        }

        // 7. Advance.
        vec2 displacement[kSlotCount] = {};
        for (int32_t i = 0; i < m_slotCount; ++i) {
            CBodyCommand* c = slotAt(i).command;
            if (!c)
                continue;
            CBodyCommandPlayState& play = c->channels.play;
            if (c->state == kBodyCommand_Finished) {
                // It stands at its end; prediction counts how long.
                play.lastUpdate = Time::max(play.lastUpdate, T);
                continue;
            }
            if (T < play.lastUpdate)
                continue;
            const bool frozen = isFrozen(c);
            // Elapsed time is real time and d is clip time; at rate 1.5, 0.02 seconds move the
            // clip by 0.03.
            const double elapsed = bodySecondsBetween(T, play.lastUpdate);
            const float d = frozen ? 0.0f : float(elapsed * double(play.playRate));
            const float duration = play.duration;
            const float oldFraction = play.fraction;
            float newFraction = oldFraction;
            if (!frozen) {
                const float p = oldFraction * duration;
                float q = p + d < duration ? p + d : duration;
                // The expected place below assumes the rate and length the command started with.
                // Once either differs, correction stays off and the clip advances by d.
                if (play.driftCorrection &&
                    (play.playRate != c->params.playrate || duration != play.startDuration))
                    play.driftCorrection = 0;
                if (play.driftCorrection) {
                    // Places the clip by the time since its scheduled start, so rounding errors
                    // don't add up over many steps. With startDuration 2, startFraction 0.25, rate
                    // 1 and 3 seconds gone, 3.5 is expected; after one loop at p = 1.4 the clip
                    // has travelled 3.4, so q becomes 1.5. A clip that is ahead waits instead of
                    // running backwards.
                    const double expected = double(play.startDuration) * double(play.startFraction) +
                                            bodySecondsBetween(T, play.startTime) * double(play.playRate);
                    const double travelled = double(play.loopsPlayed) * double(duration) + double(p);
                    q = expected > travelled ? float(double(p) + (expected - travelled)) : p;
                    q = q < duration ? q : duration;
                }
                newFraction = q / duration;
                newFraction = newFraction < 1.0f ? newFraction : 1.0f;
                if (!bodyFinite(newFraction))
                    newFraction = oldFraction;
            }
            CBodyAnimationController* controller = c->getController();
            controller->advance(d, c->params, c->channels, play);
            controller->updateControllerVector(c->params, c->channels, play, &play.controllerVector);
            // Measured from the old to the new fraction before play.fraction is rewritten. When
            // the clip ends in this step, the piece up to the end is still counted before a loop
            // goes back to 0.
            displacement[i] = motion(c, oldFraction, newFraction) * play.motionScale;
            if (!finite2(displacement[i]))
                displacement[i] = {0, 0};
            play.heading = getHeading(c, newFraction);
            play.facing = headingRotate(c->channels.poseDirection, play.heading);
            // Steps are normally cut at this value, so reaching it means the clip stands at its
            // end. A loop restarts at fraction 0 and the next step carries on from there; after
            // the last pass the command stays in its slot, finished, until something newer covers
            // it.
            if (!(T < ends[i])) {
                ++play.loopsPlayed;
                if (int32_t(play.loopsPlayed) < play.loopsToPlay) {
                    play.fraction = 0.0f;
                } else {
                    play.fraction = 1.0f;
                    c->state = kBodyCommand_Finished;
                }
            } else {
                play.fraction = newFraction;
            }
            play.previousFraction = oldFraction;
            play.lastUpdate = T;
            // The step's root velocity first: the controller's velocity copies it.
            play.rootVelocity = d > 0.0f ? capLength(displacement[i] / d, kMaxVelocity) : vec2{0, 0};
            if (!finite2(play.rootVelocity))
                play.rootVelocity = {0, 0};
            controller->updateVelocity(c->params, c->channels, play);
        }

        // 8. Root motion composition, targets and the step's output.
        if (m_slotCount > 0) {
            const int32_t n = m_slotCount - 1;
            CBodyCommand* newest = slotAt(n).command;
            const CBodyBlendIn* blend = slotAt(n).blending;
            const float w = blend ? getBlendWeight(blend, cursor) : 1.0f;
            CBodyCommand* prev = n > 0 ? slotAt(n - 1).command : nullptr;
            if (blend && prev) {
                // During a blend the outgoing command and the blend source keep moving, so the old
                // motion runs on under the fade. The newest pose moves by the mix of both: at w =
                // 0.25, displacements of 0.08 and 0.04 give 0.06 + 0.01 = 0.07. With strict motion
                // it follows its own clip alone.
                prev->channels.posePosition = prev->channels.posePosition + displacement[n - 1];
                m_blendSourcePosition = m_blendSourcePosition + displacement[n - 1];
                newest->channels.posePosition =
                    newest->channels.posePosition +
                    (newest->params.strictMotionFromPosePosition
                         ? displacement[n]
                         : displacement[n - 1] * (1.0f - w) + displacement[n] * w);
            } else {
                newest->channels.posePosition = newest->channels.posePosition + displacement[n];
            }
            // Targets are applied after the root motion, so they correct the place the clips have
            // led to. Position changes show in this step's output, while facing was computed
            // during the advance and follows a new poseDirection at the next one.
            for (int32_t i = 0; i < m_slotCount; ++i)
                if (CBodyCommand* c = slotAt(i).command)
                    applyTargets(c, i == n, T, dt);
            CBodyCommandPlayState& np = newest->channels.play;
            const vec2 lastPosition = m_position, lastDirection = m_direction;
            if (blend && prev) {
                // The source began at the old output, so at w = 0 the position carries on without
                // a jump, and at w = 1 the newest pose alone counts.
                m_position = m_blendSourcePosition * (1.0f - w) + newest->channels.posePosition * w;
                // The fade of direction starts from the base direction at the command's start,
                // turned by the clip's present heading, so the clip's own turning shows from the
                // beginning.
                const vec2 r = headingRotate(np.startBaseDirection, np.heading);
                np.facing = slerpDirection(r, np.facing, w);
                m_direction = np.facing;
                m_velocity = prev->channels.play.velocity * (1.0f - w) + np.velocity * w;
            } else {
                m_position = newest->channels.posePosition;
                m_direction = np.facing;
                m_velocity = np.velocity;
            }
            m_velocity = capLength(m_velocity, kMaxVelocity);
            // A script's non-finite parameter never reaches the root.
            if (!finite2(m_position))
                m_position = lastPosition;
            if (!finite2(m_direction))
                m_direction = lastDirection;
            if (!finite2(m_velocity))
                m_velocity = {0, 0};
        }

        // 9. A slot that finished blending in hides everything older.
        for (int32_t i = m_slotCount - 1; i >= 1; --i)
            if (!slotAt(i).blending) {
                // The search runs from the newest slot down. If C has finished blending in over A
                // and B, both are dropped and C becomes slot 0.
                for (int32_t k = 0; k < i; ++k)
                    dropOldest();
                break;
            }
    }
    // Set before writeOutput, which takes the blend weights at this time.
    m_cursor = cursor;
    m_lastSteps = steps;

    writeOutput(dt, blendLayerCancellation, emotionLayerCancellation);
    if (position)
        *position = m_position;
    if (direction)
        *direction = m_direction;
    // For steps of a millisecond or less the caller's velocity is left untouched and reported as
    // not valid.
    const bool valid = dt > 0.001f;
    if (velocity && valid)
        *velocity = m_velocity;
    if (velocityValid)
        *velocityValid = valid;
    if (started) {
        if (startedNow) {
            // The caller's earlier reference is dropped, so *started must be null or a held
            // reference on entry. If nothing started, it keeps its old value.
            if (*started)
                (*started)->drop();
            *started = startedNow;
            startedNow = nullptr;
        }
    }
    if (startedNow)
        startedNow->drop();
}

void CBodyAnimationChannel::writeOutput(float, float* blendLayerCancellation, float* emotionLayerCancellation)
{
    if (blendLayerCancellation)
        *blendLayerCancellation = 0.0f;
    if (emotionLayerCancellation)
        *emotionLayerCancellation = 0.0f;

    // 1. Slot weights for the metadata factors.
    float slotWeight[kSlotCount] = {};
    float r = 1.0f;
    // From the newest slot down, r is the share that newer slots leave over. With the newest at
    // 0.25 over a slot that no longer blends, the weights are 0.25 and 0.75.
    for (int32_t i = m_slotCount - 1; i >= 0; --i) {
        const CBodyBlendIn* blend = slotAt(i).blending;
        if (blend) {
            const float b = getBlendWeight(blend, m_cursor);
            slotWeight[i] = b * r;
            r *= 1.0f - b;
        } else {
            slotWeight[i] = r;
        }
    }

    // 2. Blocks follow their commands; new commands take free blocks.
    for (Block& block : m_blocks) {
        if (!block.command)
            continue;
        bool shown = false;
        // A block lives on while its command is in some slot, even though the slot index changes
        // when older slots are dropped. That keeps the block and its unitId the same for the
        // graph.
        for (int32_t i = 0; i < m_slotCount && !shown; ++i)
            shown = slotAt(i).command == block.command;
        if (!shown) {
            block.command->drop();
            block.command = nullptr;
            block.unitId = 0;
        }
    }
    int32_t blockOf[kSlotCount] = {-1, -1, -1, -1};
    bool taken[kSlotCount] = {};
    // Existing pairs are matched before free blocks are given out, so a new command can't take the
    // block of one that is still playing.
    for (int32_t i = 0; i < m_slotCount; ++i)
        for (int32_t b = 0; b < kSlotCount; ++b)
            if (m_blocks[b].command && m_blocks[b].command == slotAt(i).command && !taken[b]) {
                blockOf[i] = b;
                taken[b] = true;
                break;
            }
    for (int32_t i = 0; i < m_slotCount; ++i)
        for (int32_t b = 0; b < kSlotCount && blockOf[i] < 0; ++b)
            if (!m_blocks[b].command && !taken[b]) {
                blockOf[i] = b;
                taken[b] = true;
            }

    // 3. Nothing plays: the bind pose at full weight.
    if (m_slotCount == 0) {
        Block& block = m_blocks[0];
        block.unitId = kBindPoseUnit;
        block.samplers[0].handle = m_bindPose;
        block.samplers[0].time = 0.0f;
        block.node.setWeight(0, 1.0f);
        for (int32_t i = 1; i < kSamplerCount; ++i) {
            block.samplers[i].handle = -1;
            block.samplers[i].time = 0.0f;
            block.node.setWeight(i, 0.0f);
        }
        m_output.setWeight(0, 1.0f);
        // Both cancellation sums stay at the 0 set above, as no command's clip is playing.
        return;
    }

    // 4. Each playing command's context clips, stably on their samplers.
    for (int32_t i = m_slotCount - 1; i >= 0; --i) {
        const Slot& slot = slotAt(i);
        Block& block = m_blocks[blockOf[i]];
        CBodyCommand* c = slot.command;
        if (block.command != c) {
            // Held before the old command is dropped, so the block isn't left without a reference
            // in between.
            if (c)
                c->hold();
            if (block.command)
                block.command->drop();
            block.command = c;
            // Skips 0 and the bind pose's number when it wraps.
            m_lastUnitId = m_lastUnitId >= kBindPoseUnit - 1 ? 1 : m_lastUnitId + 1;
            block.unitId = c ? m_lastUnitId : 0;
        }
        if (!c)
            continue;
        const CBodyCommandPlayState& play = c->channels.play;
        const int32_t count = play.contextCount < 0 ? 0 : play.contextCount > 3 ? 3 : play.contextCount;
        int32_t samplerOf[kSamplerCount] = {-1, -1, -1};
        bool used[kSamplerCount] = {};
        // A clip first looks for the sampler that already has its handle, so it keeps its input
        // when the order of the contexts changes. The used flags give two contexts with the same
        // clip a sampler each.
        for (int32_t k = 0; k < count; ++k)
            for (int32_t s = 0; s < kSamplerCount; ++s)
                if (!used[s] && block.samplers[s].handle == play.contextHandles[k] && play.contextHandles[k] >= 0) {
                    samplerOf[k] = s;
                    used[s] = true;
                    break;
                }
        // Clips that are new to the block take the samplers left over; the condition on samplerOf
        // ends the search at the first one.
        for (int32_t k = 0; k < count; ++k)
            for (int32_t s = 0; s < kSamplerCount && samplerOf[k] < 0; ++s)
                if (!used[s]) {
                    samplerOf[k] = s;
                    used[s] = true;
                }
        for (int32_t s = 0; s < kSamplerCount; ++s)
            if (!used[s]) {
                block.samplers[s].handle = -1;
                block.samplers[s].time = 0.0f;
                block.node.setWeight(s, 0.0f);
                block.node.setPriority(s, 128);
            }
        for (int32_t k = 0; k < count; ++k) {
            CAnimationSampleNode& sampler = block.samplers[samplerOf[k]];
            const CAnimation* clip = m_provider->getAnimationByHandle(play.contextHandles[k]);
            sampler.handle = play.contextHandles[k];
            // Contexts share one fraction and not one time, so clips of different length stay in
            // phase: at 0.5, a 2-second clip stands at 1.0 and a 1.2-second clip at 0.6.
            sampler.time = clip ? play.fraction * clip->getDuration() : 0.0f;
            sampler.rate = play.playRate;
            block.node.setWeight(samplerOf[k], play.contextWeights[k]);
            // The first context ranks highest, with 3, 2 and 1 for k = 0, 1 and 2.
            block.node.setPriority(samplerOf[k], 3 - k);
            if (clip && (blendLayerCancellation || emotionLayerCancellation)) {
                const CAnimationMetadata* metadata = clip->getMetadata();
                const float share = play.contextWeights[k] * slotWeight[i];
                if (blendLayerCancellation)
                    *blendLayerCancellation += metadata->getBlendLayerCancellationFactor() * share;
                if (emotionLayerCancellation)
                    *emotionLayerCancellation += metadata->getEmotionLayerCancellationFactor() * share;
            }
        }
        // The output node gets the slot's own blend weight together with its depth. slotWeight,
        // which has the share of newer slots taken out, serves the metadata sums alone.
        m_output.setWeight(blockOf[i], getBlendWeight(slot.blending, m_cursor));
        m_output.setPriority(blockOf[i], slot.depth);
    }

    // 5-6. Blocks that show no slot.
    for (int32_t b = 0; b < kSlotCount; ++b) {
        if (taken[b])
            continue;
        // Handles and weights are cleared as well, so a block whose command has gone leaves no old
        // clip in the graph.
        m_blocks[b].unitId = 0;
        for (int32_t s = 0; s < kSamplerCount; ++s) {
            m_blocks[b].samplers[s].handle = -1;
            m_blocks[b].samplers[s].time = 0.0f;
            m_blocks[b].node.setWeight(s, 0.0f);
        }
        m_output.setWeight(b, 0.0f);
        m_output.setPriority(b, CBodySlotBlendNode::kAbsentPriority);
    }
}

vec2 CBodyAnimationChannel::predictMotion(const CBodyCommand* command, float fromFraction, float span,
                                          float* endFraction) const
{
    const CBodyCommandPlayState& play = command->channels.play;
    const float duration = play.duration;
    const float r = play.playRate;
    const bool looping = command->params.looping != 0;
    vec2 displacement{0, 0};
    // Without length or rate nothing moves; a looping clip would otherwise
    // restart with steps of 0 for ever.
    if (!(duration > 0.0f) || !(r > 0.0f) || !bodyFinite(span) || isFrozen(command)) {
        if (endFraction)
            *endFraction = fromFraction;
        return displacement;
    }
    // x is in clip seconds and s in real seconds, so steps are divided by the rate and positions
    // multiplied by it. A negative span walks backwards.
    float x = fromFraction * duration;
    float s = span;
    // A finished clip has been standing at its end, and that time brought no motion. Looking back
    // 0.5 seconds when it has stood for 0.3 leaves s = -0.2 to walk back through the clip.
    if (fromFraction == 1.0f && s < 0.0f && !looping) {
        const Time e = bodyAddSeconds(
            play.startTime, (double(duration) - double(play.startDuration) * double(play.startFraction)) / double(r));
        const double standing = bodySecondsBetween(play.lastUpdate, e);
        s += float(standing > 0.0 ? standing : 0.0);
        s = s < 0.0f ? s : 0.0f;
    }
    // Each pass covers a whole cycle or the rest of the span; the bound
    // keeps an enormous span from walking for ever.
    for (int32_t pass = 0; (s > 0.001f || s < -0.001f) && pass < 2000; ++pass) {
        float step;
        if (s > 0.0f) {
            // At the end a looping clip goes on from 0 and another one stops. With duration 2, x =
            // 1.5, rate 1 and a span of 1, the passes cover 1.5 to 2 and then 0 to 0.5, so
            // endFraction is 0.25.
            if (x >= duration - 0.001f) {
                if (!looping)
                    break;
                x = 0.0f;
            }
            step = (duration - x) / r;
            step = step < s ? step : s;
        } else {
            if (x <= 0.001f) {
                if (!looping)
                    break;
                x = duration;
            }
            step = -x / r;
            step = step > s ? step : s;
        }
        const float x2 = x + step * r;
        // motion gets the smaller fraction first in both directions; the travel is subtracted when
        // walking backwards.
        if (x2 > x)
            displacement = displacement + motion(command, x / duration, x2 / duration);
        else
            displacement = displacement - motion(command, x2 / duration, x / duration);
        s -= step;
        x = x2;
    }
    if (endFraction)
        *endFraction = x / duration;
    displacement = displacement * play.motionScale;
    return finite2(displacement) ? displacement : vec2{0, 0};
}

void CBodyAnimationChannel::predictPosition(vec2* out, float seconds) const
{
    const CBodyCommand* c = getCurrentCommand();
    if (!c) {
        *out = m_position;
        return;
    }
    const CBodyCommandPlayState& play = c->channels.play;
    const float duration = play.duration;
    vec2 displacement{0, 0};
    float a = play.playRate * seconds;
    // Starts from the newest command's fraction and later adds to its posePosition; a running
    // blend and the command's targets aren't taken into account. A negative product of rate and
    // seconds gives no displacement.
    float x = play.fraction * duration;
    // A clip without length predicts no displacement; at most 1,000 cycles.
    if (duration > 0.0f && bodyFinite(a)) {
        for (int32_t cycle = 0; a > 0.0f && cycle < 1000; ++cycle) {
            float e = x + a;
            a = 0.0f;
            if (e > duration) {
                if (play.loopsToPlay != 0)
                    a = e - duration;
                e = duration;
            }
            displacement = displacement + motion(c, x / duration, e / duration) * play.motionScale;
            x = 0.0f;
        }
    }
    *out = c->channels.posePosition + (finite2(displacement) ? displacement : vec2{0, 0});
}

void CBodyAnimationChannel::sampleJoint(const char* jointName, CBodyJointSamples* out) const
{
    for (int32_t b = 0; b < kSlotCount; ++b)
        for (int32_t s = 0; s < kSamplerCount; ++s) {
            // Samplers are numbered block by block, so the output arrays need room for kSlotCount
            // * kSamplerCount entries. A sampler without a clip, or a clip without a channel for
            // the joint, keeps the neutral values set here.
            const int32_t k = b * kSamplerCount + s;
            const CAnimationSampleNode& sampler = m_blocks[b].samplers[s];
            out->rotation[k] = quat::identity();
            out->translation[k] = vec3{0, 0, 0};
            out->scale[k] = vec3{1, 1, 1};
            if (const CAnimation* clip = m_provider->getAnimationByHandle(sampler.handle)) {
                const int32_t r = clip->findRotationChannelId(jointName);
                const int32_t t = clip->findTranslationChannelId(jointName);
                const int32_t sc = clip->findScaleChannelId(jointName);
                if (r >= 0)
                    out->rotation[k] = clip->evaluateRotation(r, sampler.time);
                if (t >= 0)
                    out->translation[k] = clip->evaluateTranslation(t, sampler.time);
                if (sc >= 0)
                    out->scale[k] = clip->evaluateScale(sc, sampler.time);
            }
            out->handle[k] = sampler.handle;
            out->time[k] = sampler.time;
            out->weight[k] = m_blocks[b].node.getWeight(s);
        }
}

void CBodyAnimationChannel::dumpDebug(char* out, int32_t capacity) const
{
    if (!out || capacity <= 0)
        return;
    int32_t used = 0;
    out[0] = '\0';
    const auto put = [&](const char* format, auto... args) {
        if (used >= capacity - 1)
            return;
        // snprintf returns the length it wanted, not the length it wrote, so used is capped at
        // capacity - 1, where the terminating zero stands. With capacity 64, 60 used and 10 more
        // wanted, it becomes 63 and later calls write nothing.
        const int n = std::snprintf(out + used, size_t(capacity - used), format, args...);
        used = n < 0 ? used : used + n < capacity - 1 ? used + n : capacity - 1;
    };
    for (int32_t i = m_slotCount - 1; i >= 0; --i) {
        const CBodyCommand* c = slotAt(i).command;
        if (!c)
            continue;
        put("[%s]\n", c->getAnim());
        const CBodyCommandPlayState& play = c->channels.play;
        const int32_t count = play.contextCount < 0 ? 0 : play.contextCount > 3 ? 3 : play.contextCount;
        for (int32_t k = 0; k < count; ++k)
            put("   [%d]: %f\n", play.contextHandles[k], double(play.contextWeights[k]));
        // Pads to three lines, so the entry for a command has the same height whatever its number
        // of contexts.
        for (int32_t k = count; k < 3; ++k)
            put("%s", "\n");
    }
}

void CBodyAnimationChannel::fillNodesDebug(CBodyNodesDebug* out) const
{
    for (int32_t b = 0; b < kSlotCount; ++b) {
        const Block& block = m_blocks[b];
        CBodyBlockDebug& d = out->blocks[b];
        // Taken from the block and not from the slot, so the name matches the samplers listed with
        // it; a block without a command, such as the one showing the bind pose, has an empty name.
        d.clipName = block.command ? block.command->getAnim() : "";
        for (int32_t s = 0; s < kSamplerCount; ++s) {
            d.handle[s] = block.samplers[s].handle;
            d.time[s] = block.samplers[s].time;
            d.playRate[s] = block.samplers[s].rate;
            d.weight[s] = block.node.getWeight(s);
            d.priority[s] = block.node.getPriority(s);
        }
        d.slotWeight = m_output.getWeight(b);
        d.slotPriority = m_output.getPriority(b);
    }
}
