#pragma once
// One fuzz input for the animation units and motion-set readers: a 4-byte
// little-endian length n, then n bytes of a units blob and the rest as a
// motion-set blob, each in a buffer of exactly its size. What the checks
// take goes through every query helper: unit lookups with seeds, variants,
// names, the nearest collection at several targets, the four searches, the
// three filters and the rate trim. Shared by the fuzz target and the unit
// test that replays the corpus.
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/animation/motion/paMotionQuery.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace animunitsfuzz {

inline void require(bool condition)
{
    if (!condition)
        abort();
}

inline void queryUnit(const CAnimUnits* units, const CAnimUnit* unit, const CMotionSet* motions)
{
    const float targets[] = {-180.0f, -1.0f, 0.0f, 45.0f, 90.0f, 1.0e9f};
    for (float target : targets) {
        CMotionQueryList list;
        collectNearestMotions(units, unit, motions, 1.5f, target, &list);
        collectNearestMotions(units, unit, motions, -0.5f, -target, &list);
        require(list.count >= 0 && list.count <= CMotionQueryList::kCapacity);
        for (int32_t i = 0; i < list.count; ++i)
            require(list.entries[i].motion == motions->getMotion(list.entries[i].entry->motionIndex));
        require(findNearestRateIndex(&list, target) < (list.count > 0 ? list.count : 1));
        require(findNearestSpeedIndex(&list, target) < (list.count > 0 ? list.count : 1));
        require(findClosestMotionIndex(&list, target) < (list.count > 0 ? list.count : 1));
        require(findNearestOutVelocityIndex(&list, target) < (list.count > 0 ? list.count : 1));
        CMotionQueryList copy = list;
        filterMotionsByTagA(&copy, 1);
        filterMotionsByTagB(&copy, -1);
        filterMotionsByMotionFlags(&copy, motions, int32_t(target) & 3);
        require(copy.count >= 0 && copy.count <= list.count);
        sortAndTrimByRate(&list, -target, target);
        require(list.count >= 0 && list.count <= CMotionQueryList::kCapacity);
    }
}

inline void runInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 24))
        return;
    uint32_t split;
    std::memcpy(&split, data, 4);
    const size_t rest = size - 4;
    const size_t unitBytes = split < rest ? split : rest;
    std::vector<uint8_t> unitBlob(data + 4, data + 4 + unitBytes);
    std::vector<uint8_t> motionBlob(data + 4 + unitBytes, data + size);
    const CAnimUnits* units = CAnimUnits::fromBlob(unitBlob.data(), uint32_t(unitBlob.size()));
    const CMotionSet* motions = CMotionSet::fromBlob(motionBlob.data(), uint32_t(motionBlob.size()));
    if (motions) {
        std::vector<uint8_t> fetched(motionBlob.begin(), motionBlob.begin() + motions->getFetchSize());
        require(CMotionSet::fromFetched(fetched.data(), uint32_t(fetched.size())) != nullptr);
        for (int32_t i = 0; i < motions->getMotionCount() && i < 64; ++i) {
            const CAnimationMotion* m = motions->getMotion(i);
            volatile float sink = m->getEndFacing().x + m->getInSpeed() + m->getDuration();
            (void)sink;
        }
    }
    if (!units)
        return;
    // A job receives the bytes up to the fetch size: they check on their own.
    std::vector<uint8_t> fetched(unitBlob.begin(), unitBlob.begin() + units->getFetchSize());
    require(CAnimUnits::fromFetched(fetched.data(), uint32_t(fetched.size())) != nullptr);
    const int32_t count = units->getUnitCount() < 64 ? units->getUnitCount() : 64;
    for (int32_t u = 0; u < count; ++u) {
        const CAnimUnit* unit = units->getUnit(u);
        volatile size_t nameLength = std::strlen(unit->getName());
        (void)nameLength;
        CAnimUnitRef ref;
        ref.set(units, u, unit->getName());
        require(ref.animUnitIndex >= -1 && ref.animUnitIndex < units->getUnitCount());
        require(ref.getName(units) != nullptr || ref.animUnitIndex < 0);
        for (int32_t e = 0; e < unit->getEntryCount() && e < 64; ++e) {
            const char* clip = units->findAnimationName(unit->getEntry(e).clipHash);
            if (clip && motions)
                (void)motions->findAnimationMotion(clip);
            int32_t index = u;
            resolveAnimUnitVariant(units, &index, e);
            require(index >= 0 && index < units->getUnitCount());
        }
        if (motions)
            queryUnit(units, unit, motions);
    }
}

} // namespace animunitsfuzz
