#pragma once
// What the eye and hair jobs read of a scene's transform cache: the
// addresses of its local and world matrix arrays and its slot count, taken
// at kick, and each listed player's joint slot, resolved from the joint's
// handle at kick (a job cannot look a handle up while the main thread may
// change the tables behind it).
#include "engine/asset/scene/CNode.h"

#include <cstdint>

class PTransformCache;

struct alignas(8) paTransformCacheBlock {
    static constexpr int32_t kTag = 76; // the record's fourth word, constant

    const float* localMatrices = nullptr;
    const float* worldMatrices = nullptr;
    int32_t slotCount = 0;
    int32_t tag = kTag;

    void fill(const PTransformCache* cache);
    // The 16 floats of a slot, or null for a slot outside the cache.
    const float* local(int32_t slot) const;
    const float* world(int32_t slot) const;
};
static_assert(sizeof(paTransformCacheBlock) == 24, "the transform-cache block is 24 bytes");

// Each id's joint slot (kNoSlot: none), an input of the jobs.
struct paJointSlots {
    static constexpr uint16_t kNoSlot = 0xFFFF;
    uint16_t slots[128];

    void clear();
    // The node's slot when it lives in that cache, else kNoSlot.
    static uint16_t slotOf(const CNode& node, const PTransformCache* cache);
};
static_assert(sizeof(paJointSlots) == 256, "one slot per id");
