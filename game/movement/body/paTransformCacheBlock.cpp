/*
 * Notes where a transform cache keeps its matrices and which slot a joint has in it, so that a job
 * can reach a matrix by slot number alone, without the node or the cache object. The addresses are
 * those of the moment fill ran.
 */
#include "game/movement/body/paTransformCacheBlock.h"

#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"

void paTransformCacheBlock::fill(const PTransformCache* cache)
{
    const bool usable = cache && cache->isValid() && cache->slotCount() > 0;
    localMatrices = usable ? cache->localMatrix(0) : nullptr;
    worldMatrices = usable ? cache->worldMatrix(0) : nullptr;
    slotCount = usable ? cache->slotCount() : 0;
    tag = kTag;
}

const float* paTransformCacheBlock::local(int32_t slot) const
{
    // A matrix is 16 floats, so slot 3 starts at float 48.
    return slot >= 0 && slot < slotCount && localMatrices ? localMatrices + int64_t(slot) * 16 : nullptr;
}

const float* paTransformCacheBlock::world(int32_t slot) const
{
    return slot >= 0 && slot < slotCount && worldMatrices ? worldMatrices + int64_t(slot) * 16 : nullptr;
}

void paJointSlots::clear()
{
    for (uint16_t& slot : slots)
        slot = kNoSlot;
}

uint16_t paJointSlots::slotOf(const CNode& node, const PTransformCache* cache)
{
    const PNode* joint = node.resolve();
    // A joint of another cache is turned away, because its slot number would pick a stranger's
    // matrix here.
    if (!joint || !cache || !joint->hasSlot() || joint->getTransformCache() != cache)
        return kNoSlot;
    const int32_t slot = joint->getTransformSlot();
    return slot < cache->slotCount() && !cache->isReleased(slot) ? uint16_t(slot) : kNoSlot;
}
