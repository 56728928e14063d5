/*
 * Cross-fades blend commands in two slots and feeds the result to a two-input blend node.
 * Submissions go into one sorted queue; update takes due entries from its head, starts or stops
 * commands, and advances both slots to the next due time until the step is used up. A start takes
 * one slot and makes the other fade out, and a slot is released when its clip ends or its weight
 * has faded to 0. Queue entries and slots hold references to their commands, so a command can sit
 * in both at once.
 */
#include "engine/animation/channels/CBlendAnimationChannel.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/commands/CBlendCommand.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/core/base/paLog.h"

#include <initializer_list>

namespace {

// NaN fails the first comparison and becomes 0.
float clampWeight(float w) { return w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f; }
float smaller(float a, float b) { return a < b ? a : b; }

// Fades a command out over length seconds, as a stop and a blend-in do.
void fadeOut(CBlendCommand* c, float length)
{
    if (length == 0.0f) {
        c->weight = 0.0f;
        c->weightRate = 0.0f;
    } else if (c->weight == 0.0f) {
        c->weightRate = 0.0f;
    } else {
        // The steeper rate wins, so a second fade can't slow a running one: at -5 per second, a
        // request for 0.5 seconds (-2 per second) changes nothing.
        c->weightRate = smaller(c->weightRate, -1.0f / length);
    }
}

// A segment of microseconds in seconds, in two parts so that long segments
// keep their precision.
float segmentSeconds(int64_t length)
{
    // 3,000,000 microseconds split into 2 * 1.048576 + 902848 * 0.000001 = 3 seconds.
    return float(length >> 20) * 1.048576f + float(length & ((int64_t(1) << 20) - 1)) * 0.000001f;
}

} // namespace

CBlendAnimationChannel::CBlendAnimationChannel(CAnimationProvider* provider, CJointClassSet* classes)
    : m_provider(provider), m_classes(classes)
{
    m_blend.setInput(0, &m_samples[0]);
    m_blend.setInput(1, &m_samples[1]);
}

CBlendAnimationChannel::~CBlendAnimationChannel()
{
    for (int32_t i = 0; i < 2; ++i)
        if (m_slots[i])
            m_slots[i]->drop();
    for (int32_t i = 0; i < m_queueCount; ++i)
        if (m_queue[i].command)
            m_queue[i].command->drop();
}

bool CBlendAnimationChannel::insert(const Entry& entry, bool (*before)(const Entry&, const Entry&))
{
    // A refusal returns before hold, so the caller's reference count is unchanged.
    if (m_queueCount >= kQueueCapacity) {
        paLogLine("blend channel \"%s\": the queue is full; a submission is dropped", m_name.c_str());
        return false;
    }
    int32_t at = m_queueCount;
    // The predicate is true when the incoming entry must go ahead of the queued one. The walk
    // starts at the back and stops at the first false, which leaves equal keys in arrival order.
    while (at > 0 && before(m_queue[at - 1], entry))
        --at;
    for (int32_t i = m_queueCount; i > at; --i)
        m_queue[i] = m_queue[i - 1];
    m_queue[at] = entry;
    ++m_queueCount;
    if (entry.command)
        entry.command->hold();
    return true;
}

void CBlendAnimationChannel::execute(CBlendCommand* command)
{
    if (!command)
        return;
    command->state = kBlendCommand_Submitted;
    // After every entry whose key is at or below its own.
    insert({command->params.startTime, command, 0},
           [](const Entry& queued, const Entry& incoming) { return incoming.key < queued.key; });
}

void CBlendAnimationChannel::queue(CBlendCommand* command)
{
    if (!command)
        return;
    command->state = kBlendCommand_Submitted;
    insert({Time{kKeyAfterPrimary}, command, 0},
           [](const Entry& queued, const Entry&) { return queued.key.microseconds > kKeyAfterPrimary; });
}

void CBlendAnimationChannel::stop(int32_t blendFrames)
{
    // Behind every negative key, ahead of the timed entries.
    insert({Time{kKeyAtOnce}, nullptr, blendFrames},
           [](const Entry& queued, const Entry&) { return queued.key.microseconds >= 0; });
}

Time CBlendAnimationChannel::dueTime(const Entry& entry, Time cur) const
{
    if (entry.key.microseconds != kKeyAfterPrimary)
        return entry.key;
    const CBlendCommand* primary = m_slots[m_primary];
    if (!primary || primary->params.looping || !(primary->params.playrate > 0.0f))
        return cur;
    // The rest of the primary's clip in real time, less the primary's own params.time frames. At
    // 1.5 of 2 seconds, rate 1 and 6 frames of 1/30 s this is 0.5 - 0.2 = 0.3 seconds from cur. A
    // primary that is absent, looping or standing still has no end to wait for, so the entry is
    // due at once.
    const float remaining = (primary->duration - primary->time) / primary->params.playrate -
                            float(primary->params.time) * primary->params.frameTime;
    Time offset;
    if (!Time::fromSecondsChecked(double(remaining), &offset))
        return cur;
    return Time::add(cur, offset);
}

void CBlendAnimationChannel::releaseSlot(int32_t slot)
{
    if (CBlendCommand* c = m_slots[slot]) {
        c->state = kBlendCommand_Finished;
        m_slots[slot] = nullptr;
        c->drop();
    }
}

void CBlendAnimationChannel::start(CBlendCommand* command)
{
    // A free slot is taken first, then the lighter one; at equal weights slot 0 gives way.
    int32_t slot = !m_slots[0] ? 0 : (!m_slots[1] ? 1 : (m_slots[1]->weight < m_slots[0]->weight ? 1 : 0));
    m_primary = slot;
    const CJointClass* joint = m_classes ? m_classes->findByName(command->params.jointClass.c_str()) : nullptr;
    m_slotClassHashes[slot] = joint ? uint32_t(joint->name.hash()) : 0;
    // The slot's occupant is cut off without a fade (the same command
    // submitted again keeps its reference through the hold below).
    command->hold();
    releaseSlot(slot);

    command->state = kBlendCommand_Playing;
    command->handle = m_provider ? m_provider->getAnimationHandle(command->params.anim.c_str()) : -1;
    const CAnimation* clip = m_provider ? m_provider->getAnimationByHandle(command->handle) : nullptr;
    if (!clip)
        command->handle = -1;
    // An unknown clip has no length: it finishes at its first advance.
    command->duration = clip ? clip->getDuration() : 0.0f;
    command->time = command->previousTime = float(command->params.offset) * command->params.frameTime;
    command->weight = 0.0f;
    // After construction or a reset, commands started in the first update cut in at full weight,
    // as there is nothing to blend from.
    const float blendIn = m_reset ? 0.0f : float(command->params.time) * command->params.frameTime;
    if (blendIn == 0.0f) {
        command->weight = 1.0f;
        command->weightRate = 0.0f;
    } else {
        const float rate = 1.0f / blendIn;
        // A rate already steeper than this blend-in is kept.
        command->weightRate = command->weightRate > rate ? command->weightRate : rate;
    }
    if (CBlendCommand* other = m_slots[1 - slot])
        fadeOut(other, blendIn);
    m_slots[slot] = command;
}

void CBlendAnimationChannel::stopSlots(int32_t blendFrames)
{
    // A frame count of -1 is resolved per command, so the two slots may fade over different
    // lengths.
    for (int32_t slot : {m_primary, 1 - m_primary})
        if (CBlendCommand* c = m_slots[slot]) {
            const float frames = blendFrames != -1 ? float(blendFrames) : float(c->params.blendoutTime);
            fadeOut(c, frames * c->params.frameTime);
        }
}

void CBlendAnimationChannel::advanceSlot(int32_t slot, float d, float* cancellation)
{
    CBlendCommand* c = m_slots[slot];
    if (c) {
        c->previousTime = c->time;
        const float playrate = c->params.playrate;
        // A negative rate means the fade-out has begun, so this block starts it once. The step is
        // split at o: with a 2-second clip, 0.2 seconds of blend-out, time 1.7 and d = 0.2 at rate
        // 1, the first 0.1 reaches 1.8 at the old rate and the other 0.1 runs at -5 per second,
        // leaving a weight of 1 at 0.5.
        if (!c->params.looping && c->weightRate >= 0.0f) {
            const float fadeStart = c->duration - float(c->params.blendoutTime) * c->params.frameTime;
            const float o = fadeStart > c->time ? fadeStart : c->time;
            if (c->time + playrate * d >= o) {
                const float u = c->time == o ? 0.0f : (o - c->time) / playrate;
                c->weight = clampWeight(c->weight + c->weightRate * u);
                c->time = o;
                d -= u;
                fadeOut(c, c->duration - o);
            }
        }
        c->weight = clampWeight(c->weight + c->weightRate * d);
        c->time += playrate * d;
        if (c->time >= c->duration) {
            if (c->params.looping)
                c->time -= c->duration;
            else
                c->time = c->duration;
        }
        // Written as a negated comparison so that a NaN time also frees the slot. A weight of 0
        // releases it only when the rate isn't positive, or a command just starting its blend-in
        // would be dropped.
        if (!(c->time < c->duration) || (c->weight == 0.0f && c->weightRate <= 0.0f)) {
            releaseSlot(slot);
            c = nullptr;
        }
    }
    CAnimationSampleNode& sample = m_samples[slot];
    if (c) {
        sample.handle = c->handle;
        sample.time = c->time;
        sample.rate = c->params.playrate;
        m_blend.setWeight(slot, c->weight);
        if (cancellation)
            if (const CAnimation* clip = m_provider->getAnimationByHandle(c->handle))
                *cancellation += clip->getMetadata()->getBlendLayerCancellationFactor();
    } else {
        sample.handle = -1;
        sample.time = 0.0f;
        sample.rate = 1.0f;
        m_blend.setWeight(slot, 0.0f);
    }
}

void CBlendAnimationChannel::update(float dt, Time now, const CJointClass** jointClass, CBlendCommand** started,
                                    float* cancellation)
{
    Time step;
    if (!Time::fromSecondsChecked(double(dt), &step) || step.microseconds < 0)
        step = Time{0};
    Time cur = now;
    const Time end = Time::add(now, step);
    float sum = 0.0f;
    // The body runs once even for a step of 0, so due entries still start and the sample nodes are
    // refreshed.
    do {
        // Only the head is tested, so a -2 entry waiting for the primary holds back the entries
        // behind it, stops included. The due time is worked out again each time because a start
        // changes the primary.
        while (m_queueCount > 0 && dueTime(m_queue[0], cur) <= cur) {
            const Entry entry = m_queue[0];
            for (int32_t i = 1; i < m_queueCount; ++i)
                m_queue[i - 1] = m_queue[i];
            --m_queueCount;
            if (entry.command)
                start(entry.command);
            else
                stopSlots(entry.blendFrames);
            // The queue's reference passes to the caller, whose earlier one is dropped, so
            // *started must be null or a held reference on entry. Without a receiver the reference
            // is dropped here; the slot has its own.
            if (started) {
                if (*started)
                    (*started)->drop();
                *started = entry.command;
            } else if (entry.command) {
                entry.command->drop();
            }
        }
        Time segmentEnd = end;
        // Entries due at cur are gone by now, so the next due time lies ahead and the segment has
        // a positive length unless the step is 0.
        if (m_queueCount > 0) {
            const Time due = dueTime(m_queue[0], cur);
            if (due < segmentEnd)
                segmentEnd = due;
        }
        const float seconds = segmentSeconds(Time::subtract(segmentEnd, cur).microseconds);
        advanceSlot(0, seconds, &sum);
        advanceSlot(1, seconds, &sum);
        cur = segmentEnd;
    } while (cur < end);

    if (jointClass) {
        // Slot 0 wins a tie. The weight test below also keeps hashes left over from released slots
        // from being reported.
        const int32_t heavier = m_blend.getWeight(1) > m_blend.getWeight(0) ? 1 : 0;
        const uint32_t hash = m_slotClassHashes[heavier];
        *jointClass = m_blend.getWeight(heavier) > 0.0f && hash != 0 && m_classes ? m_classes->findByHash(hash)
                                                                                   : nullptr;
    }
    m_reset = 0;
    if (cancellation)
        *cancellation = sum;
}

CBlendCommand* CBlendAnimationChannel::getActivePrimary() const
{
    CBlendCommand* c = m_slots[m_primary];
    // A rate of 0 is a command at steady weight and counts as active; only a negative rate hides
    // it.
    return c && c->weightRate >= 0.0f ? c : nullptr;
}

void CBlendAnimationChannel::reset()
{
    releaseSlot(0);
    releaseSlot(1);
    // Queued commands lose their reference but keep their state, unlike those in the slots, which
    // releaseSlot marks finished.
    for (int32_t i = 0; i < m_queueCount; ++i)
        if (m_queue[i].command)
            m_queue[i].command->drop();
    m_queueCount = 0;
    m_primary = 0;
    m_reset = 1;
    for (int32_t i = 0; i < 2; ++i) {
        m_samples[i].handle = -1;
        m_samples[i].time = 0.0f;
        m_samples[i].rate = 1.0f;
        m_blend.setWeight(i, 0.0f);
    }
}

void CBlendAnimationChannel::getDebugInfo(SlotDebugInfo out[2]) const
{
    for (int32_t i = 0; i < 2; ++i) {
        out[i].clipName = m_slots[i] ? m_slots[i]->getAnim() : "";
        out[i].slot = i;
        out[i].handle = m_samples[i].handle;
        out[i].time = m_samples[i].time;
        out[i].playRate = m_samples[i].rate;
        out[i].weight = m_slots[i] ? m_slots[i]->weight : 0.0f;
    }
}
