/*
 * Turns a clip handle and a time into a parameter block that points at four key rows, the channel
 * table and the constants, and replicates handle, rate and time. The clip is looked up from the
 * handle on each call, so the sizes follow whatever the provider holds then. Without a clip the
 * block still exists, with both channel counts at 0. readState blends time along the clip, going
 * the short way round for looping ones.
 */
#include "engine/animation/graph/CAnimationSampleNode.h"

#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/animation/sets/CAnimationProvider.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Four key rows and the channel table make five references, and the constants add one. This must
// match what buildParameterBlock adds, because addDataReference stops fatally past the capacity.
int32_t sampleReferenceCount(int32_t keyed, int32_t constants)
{
    if (keyed > 0)
        return constants > 0 ? 6 : 5;
    return constants > 0 ? 1 : 0;
}

// The constants reference: the constant values (16 bytes each) with the
// constant channel table after them (4 bytes each), rounded down to 16. The
// job reads the values in place; the size counts towards the budget.
uint32_t constantsReferenceBytes(int32_t constants)
{
    // Three constants take 48 bytes of values and 12 of table; 60 + 15 masked to a multiple of 16
    // gives 64.
    return uint32_t((20 * constants + 15) & ~15);
}

int32_t sampleBlockSize(int32_t keyed, int32_t constants)
{
    // With 5 keyed and 2 constant channels, the 16-byte Parameters and 14 bytes of slots round up
    // to 32, and six references put the parameters at 112, so the block is 144 bytes.
    return ((2 * (keyed + constants) + 31) & ~15) + parameterOffsetFor(sampleReferenceCount(keyed, constants));
}

// A duration of 0 or less (or not finite) never wraps: the time is clamped.
float wrapOrClamp(float t, float duration, bool wraps)
{
    // Written as a negated test so that a NaN duration also ends here.
    if (!(duration > 0.0f) || !std::isfinite(duration))
        return 0.0f;
    if (wraps) {
        // trunc and the IEEE operations give the same bits everywhere.
        float m = t - duration * std::trunc(t / duration);
        // trunc rounds towards zero, so a negative time leaves a negative remainder: -0.5 in a
        // clip of 2 seconds becomes 1.5.
        if (m < 0.0f)
            m += duration;
        // Adding the duration to a tiny negative remainder can round to the duration itself, which
        // goes back to 0. A NaN, such as an infinite time produces, also fails this comparison and
        // becomes 0.
        if (!(m < duration))
            m = m >= duration ? m - duration : 0.0f;
        return m < 0.0f ? 0.0f : m;
    }
    return t < 0.0f ? 0.0f : (t > duration ? duration : t);
}

} // namespace

const CAnimation* CAnimationSampleNode::clipOf(const CAnimationProvider* provider) const
{
    return handle < 0 || !provider ? nullptr : provider->getAnimationByHandle(handle);
}

int32_t CAnimationSampleNode::getParameterBlockSize(const CAnimationProvider* provider) const
{
    const CAnimation* clip = clipOf(provider);
    if (!clip)
        return 32;
    return sampleBlockSize(clip->getKeyedChannelCount(), clip->getConstantChannelCount());
}

int32_t CAnimationSampleNode::getDataSize(const CAnimationProvider* provider) const
{
    const CAnimation* clip = clipOf(provider);
    if (!clip)
        return 0;
    const int32_t k = clip->getKeyedChannelCount();
    const int32_t q = clip->getConstantChannelCount();
    // Counts the same bytes as the references buildParameterBlock adds: the 16-byte table entries,
    // four key rows and the constants.
    return (k > 0 ? 16 * k + 4 * clip->getKeyStride() : 0) + int32_t(constantsReferenceBytes(q));
}

void* CAnimationSampleNode::buildParameterBlock(const CAnimationProvider* provider, paAnimationScratch* scratch,
                                                int32_t* size) const
{
    const CAnimation* clip = clipOf(provider);
    const paChannelMap* map = clip ? provider->getChannelMap(handle) : nullptr;
    // The pose slots come from the channel map, so a clip without one is handled as no clip.
    if (!map)
        clip = nullptr;
    const int32_t k = clip ? clip->getKeyedChannelCount() : 0;
    const int32_t q = clip ? clip->getConstantChannelCount() : 0;
    const int32_t total = clip ? sampleBlockSize(k, q) : 32;
    paParameterBlockHeader* block = allocParameterBlock(scratch, total, sampleReferenceCount(k, q));
    if (!block) {
        *size = -1;
        return nullptr;
    }
    *size = total;
    auto* p = reinterpret_cast<Parameters*>(blockParameters(block));
    p->time = time;
    if (!clip)
        return block;
    p->keyedCount = k;
    p->constantCount = q;
    // The slots follow Parameters directly, keyed ones first and constant ones from index k.
    int16_t* slots = reinterpret_cast<int16_t*>(p + 1);
    std::memcpy(slots, map->keyedPoseSlots, size_t(k) * 2);
    std::memcpy(slots + k, map->constantPoseSlots, size_t(q) * 2);
    if (k > 0) {
        const paKeySample s = keySampleAt(clip->getKeyCount(), clip->getSampleRate(), time);
        p->fraction = s.u;
        const int32_t stride = clip->getKeyStride();
        const uint8_t* rows = clip->getKeyRows();
        // Reference order is part of the layout: rows, table, then constants. The constants are
        // therefore reference 5 in a clip with keys and reference 0 in one without.
        for (int32_t key : {s.k0, s.k1, s.k2, s.k3})
            addDataReference(block, rows + int64_t(key) * stride, uint32_t(stride));
        addDataReference(block, clip->getKeyedChannelTable(), uint32_t(16 * k));
    }
    if (q > 0)
        addDataReference(block, clip->getConstantValues(), constantsReferenceBytes(q));
    return block;
}

void CAnimationSampleNode::collect(paAnimationNodeList& list, int32_t flags)
{
    // A negative handle still gets a list entry, only an inactive one.
    list.append(this, isCollectActive(flags) && handle >= 0);
}

uint8_t CAnimationSampleNode::rateByte(float rate)
{
    // Rate 1 gives 0.5625, sent as 143, which rateFromByte turns back into about 0.973.
    float r = rate / 16.0f + 0.5f;
    r = r > 0.0f ? (r < 1.0f ? r : 1.0f) : 0.0f; // NaN reads 0
    return uint8_t(r * 255.0f);
}

void CAnimationSampleNode::writeState(paByteStream& stream) const
{
    writeStateI16(stream, int16_t(handle));
    writeStateU8(stream, rateByte(rate));
    uint32_t bits;
    std::memcpy(&bits, &time, 4);
    writeStateU32(stream, bits);
}

void CAnimationSampleNode::readState(paByteStream& stream, CAnimationStateBlend& blend,
                                     const CAnimationProvider* provider)
{
    // The clip held before the read is the right one for wrapping: the paths that take a new
    // handle return before duration is used.
    const CAnimation* current = clipOf(provider);
    const float duration = current ? current->getDuration() : 0.0f;
    const bool wraps = current && current->getMetadata()->getLoopCount() != 0;

    int16_t incomingHandle;
    uint8_t rateBits;
    uint32_t timeBits;
    if (!readStateI16(stream, &incomingHandle) || !readStateU8(stream, &rateBits) || !readStateU32(stream, &timeBits)) {
        blend.discontinuity = 1;
        return;
    }
    // A handle the provider does not know reads as none.
    int32_t n = incomingHandle;
    if (n >= 0 && (!provider || !provider->getAnimationByHandle(n)))
        n = -1;
    const float m = rateFromByte(rateBits);
    float t;
    std::memcpy(&t, &timeBits, 4);
    if (!std::isfinite(t)) {
        blend.discontinuity = 1;
        return;
    }

    // The seven bytes are consumed by now, so leaving without a change keeps the stream aligned
    // for the next node.
    if (blend.discontinuity)
        return;
    if (blend.factor == 1.0f) {
        handle = n;
        rate = m;
        time = t;
        return;
    }
    if (blend.factor == 0.0f)
        return;
    // With no clip of its own the node has nothing to blend from, so it takes the incoming clip
    // and time whole, holds the rate at 0 and reports a discontinuity.
    if (handle < 0 && n >= 0) {
        handle = n;
        time = t;
        rate = 0.0f;
        blend.discontinuity = 1;
        return;
    }
    // A different clip cannot be blended by time. The node keeps its own handle and rate, and the
    // step near the end moves its time on alone.
    if (n == handle)
        rate = rate + (m - rate) * blend.factor;
    else
        blend.discontinuity = 1;
    if (!std::isfinite(rate) || !std::isfinite(time)) {
        blend.discontinuity = 1;
        return;
    }
    const float f = blend.factor;
    if (!blend.discontinuity && f > 0.0f && f < 1.0f) {
        float local = rate * blend.deltaTime + time;
        // The incoming time is moved back along its own rate: with f 0.5, deltaTime 0.1, rate 1
        // and t 2.0, remote is 1.9.
        float remote = t - (1.0f - f) * (blend.deltaTime / f) * m;
        if (wraps && duration > 0.0f) {
            local = wrapOrClamp(local, duration, true);
            remote = wrapOrClamp(remote, duration, true);
            // Shifts remote by one loop when the direct way is longer than half the clip. With
            // duration 2, local 1.9 and remote 0.1, remote becomes 2.1, so a factor of 0.5 gives
            // 2.0 instead of 1.0.
            if (remote - local > duration * 0.5f)
                remote -= duration;
            else if (local - remote > duration * 0.5f)
                remote += duration;
        } else {
            local = wrapOrClamp(local, duration, false);
            remote = wrapOrClamp(remote, duration, false);
        }
        time = local + (remote - local) * f;
    }
    if (blend.discontinuity && blend.deltaTime != 0.0f)
        time = time + rate * blend.deltaTime;
    // The shift above can leave time outside the clip, so it is wrapped once more; the 2.0 of that
    // example becomes 0.
    time = wrapOrClamp(time, duration, wraps);
}
