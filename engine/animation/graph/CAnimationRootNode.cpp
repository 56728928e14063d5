/*
 * Resets one joint over the pose of its input. The parameter block carries only the joint index;
 * collecting, state and depth calls are passed on to the input when there is one. State is written
 * joint first and input second, and must be read in that order.
 */
#include "engine/animation/graph/CAnimationRootNode.h"

void* CAnimationRootNode::buildParameterBlock(const CAnimationProvider*, paAnimationScratch* scratch,
                                              int32_t* size) const
{
    paParameterBlockHeader* block = allocParameterBlock(scratch, 32, 0);
    if (!block) {
        *size = -1;
        return nullptr;
    }
    *reinterpret_cast<int32_t*>(blockParameters(block)) = jointNameIndex;
    *size = 32;
    return block;
}

void CAnimationRootNode::collect(paAnimationNodeList& list, int32_t flags)
{
    list.append(this, isCollectActive(flags));
    if (input)
        input->collect(list, flags);
}

void CAnimationRootNode::writeState(paByteStream& stream) const
{
    writeStateI16(stream, int16_t(jointNameIndex));
    if (input)
        input->writeState(stream);
}

void CAnimationRootNode::readState(paByteStream& stream, CAnimationStateBlend& blend,
                                   const CAnimationProvider* provider)
{
    int16_t joint;
    if (!readStateI16(stream, &joint)) {
        blend.discontinuity = 1;
        return;
    }
    if (input)
        input->readState(stream, blend, provider);
    // The index is taken only after the input has read, so a discontinuity raised there keeps the
    // old one. An index cannot be blended, so a factor above 0 takes it whole.
    if (!blend.discontinuity && blend.factor > 0.0f)
        jointNameIndex = joint;
}

void CAnimationRootNode::markStateAbsent()
{
    if (input)
        input->markStateAbsent();
}

void CAnimationRootNode::propagateDepth(int32_t depth)
{
    if (input)
        input->propagateDepth(depth + 1);
}
