#pragma once
// One fuzz input for the animation set reader: the bytes as a loaded blob
// would hand them over. When the whole-blob check takes them, the set is
// registered with a provider as its master, every clip is found by name and
// by handle, every channel of the first 64 clips is sampled at several
// times, their metadata and events are read, and their foot falls are
// matched against the next clip's. Shared by the fuzz target
// and the unit test that replays the corpus.
#include "engine/animation/clips/CAnimation.h"
#include "engine/animation/clips/CAnimationMetadata.h"
#include "engine/animation/commands/paFootFalls.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/strings/CStringTableU16.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace animsetfuzz {

inline void require(bool condition)
{
    if (!condition)
        abort();
}

inline void readClip(const CAnimation* clip)
{
    const float times[] = {-1.0f, 0.0f, 0.0166f, 0.5f, clip->getDuration(), 1.0e9f, -1.0e9f};
    volatile float sink = 0.0f;
    const int32_t keyed = clip->getKeyedChannelCount() < 64 ? clip->getKeyedChannelCount() : 64;
    const int32_t constants = clip->getConstantChannelCount() < 64 ? clip->getConstantChannelCount() : 64;
    for (float t : times) {
        for (int32_t c = 0; c < keyed; ++c)
            sink = sink + clip->evaluateTranslation(c, t).x + clip->evaluateRotation(c, t).w + clip->evaluateScale(c, t).z;
        for (int32_t c = 0; c < constants; ++c) {
            const int32_t id = c | CAnimation::kConstantBit;
            sink = sink + clip->evaluate(id, id, id, t).t.y;
        }
    }
    const CStringTableU16* names = clip->getChannelNames();
    for (int32_t n = 0; n < names->getCount() && n < 16; ++n)
        sink = sink + float(clip->findRotationChannelId(names->get(n)) + clip->findTranslationChannelId(names->get(n)));
    const CAnimationMetadata* m = clip->getMetadata();
    sink = sink + m->getTransitionTime() + m->getBlendoutTime() + float(m->getStartHoldingHand());
    const char* alias = m->getTransitionAlias();
    const char* joint = m->getJointClassName();
    sink = sink + float(alias ? std::strlen(alias) : 0) + float(joint ? std::strlen(joint) : 0);
    for (int32_t e = 0; e < m->getEventCount() && e < 64; ++e) {
        const char* name = m->getEventName(e);
        require(name != nullptr);
        (void)m->findEventByName(name); // a repeated name finds its first entry, maybe no event
        sink = sink + float(m->getEventFrame(e));
    }
    for (int32_t a = 0; a < m->getGroupAliasCount() && a < 64; ++a)
        require(m->getGroupAlias(a) != nullptr);
    (void)sink;
}

inline void runInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return;
    // Exactly the input's bytes, so a read past them meets the red zone.
    std::vector<uint8_t> bytes(data, data + size);
    CAnimationSet* set = static_cast<CAnimationSet*>(CAnimationSet::create(paString::fromCString("fuzz")));
    if (set->acceptBlob(bytes.data(), uint32_t(bytes.size())))
        set->initialiseFromBlob(bytes.data(), uint32_t(bytes.size()));
    if (set->isLoaded()) {
        CAnimationProvider provider;
        provider.addAnimationSet(set);
        const int32_t clips = set->getAnimationCount() < 64 ? set->getAnimationCount() : 64;
        for (int32_t i = 0; i < clips; ++i) {
            const char* name = set->getAnimationName(i);
            require(name != nullptr);
            const int32_t handle = provider.getAnimationHandle(name);
            require(handle >= 0);
            require(provider.getChannelMap(handle) != nullptr);
            readClip(provider.getAnimationByHandle(handle));
            // Its feet, and a match against the next clip.
            const CAnimation* clip = provider.getAnimationByHandle(handle);
            (void)getNextFootDown(clip, 0.25f);
            const int32_t next = provider.getAnimationHandle(set->getAnimationName((i + 1) % clips));
            const float fraction = matchClipFootFall(&provider, handle, 0.3f, 0.1f, next);
            require(fraction == fraction); // never NaN: durations are finite once checked
            int32_t frame;
            provider.getEventFrame(name, "a", &frame);
            (void)provider.getMostRecentOccurenceContaining(name, 100, "e");
            (void)set->getAnimationIndex(name);
        }
        for (int32_t n = 0; n < set->getNodeCount() && n < 64; ++n)
            (void)set->getNodeIndex(set->getNodeName(n));
        provider.removeAnimationSet(set);
    }
    set->destroy();
}

} // namespace animsetfuzz
