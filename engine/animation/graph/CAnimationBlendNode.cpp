/*
 * Mixes two child nodes by a pair of weights held in a block that the node allocates once and
 * frees at its end. The setters write that block, the parameter block refers to it, and collecting
 * and state writing use the same weights to decide which children count. The children are not
 * owned and may be null.
 */
#include "engine/animation/graph/CAnimationBlendNode.h"

#include "engine/core/malloc/paMemory.h"

#include <cstring>

CAnimationBlendNode::CAnimationBlendNode()
    : m_weights(static_cast<float*>(paAllocAligned(kWeightBlockBytes, kWeightBlockBytes)))
{
    // Both weights start at 0, so neither child is active until setWeight raises one.
    std::memset(m_weights, 0, kWeightBlockBytes);
}

CAnimationBlendNode::~CAnimationBlendNode() { paFree(m_weights); }

void CAnimationBlendNode::setInput(int32_t i, CAnimationNode* node)
{
    if (i == 0 || i == 1)
        m_inputs[i] = node;
}

void CAnimationBlendNode::setWeight(int32_t i, float weight)
{
    if (i == 0 || i == 1)
        m_weights[i] = weight;
}

void* CAnimationBlendNode::buildParameterBlock(const CAnimationProvider*, paAnimationScratch* scratch,
                                               int32_t* size) const
{
    paParameterBlockHeader* block = allocParameterBlock(scratch, 32, 1);
    if (!block) {
        *size = -1;
        return nullptr;
    }
    // Only a reference goes into the block, so the node must outlive whatever reads it.
    addDataReference(block, m_weights, kWeightBlockBytes);
    *size = 32;
    return block;
}

// A child of weight 0 is still visited but marked inactive, and an inactive node makes its whole
// subtree inactive.
void CAnimationBlendNode::collect(paAnimationNodeList& list, int32_t flags)
{
    list.append(this, isCollectActive(flags));
    for (int32_t i = 0; i < 2; ++i)
        if (m_inputs[i])
            m_inputs[i]->collect(list, withCollectActive(flags, isCollectActive(flags) && m_weights[i] > 0.0f));
}

void CAnimationBlendNode::writeState(paByteStream& stream) const
{
    for (int32_t i = 0; i < 2; ++i) {
        // The branch tests the byte, not the float, because the byte is what the reader sees; a
        // weight that comes out as 0 must skip the child on both sides.
        const uint8_t w = weightByte(m_weights[i]);
        writeStateU8(stream, w);
        if (w != 0 && m_inputs[i])
            m_inputs[i]->writeState(stream);
    }
}

void CAnimationBlendNode::readState(paByteStream& stream, CAnimationStateBlend& blend,
                                    const CAnimationProvider* provider)
{
    float factor = blend.factor;
    uint8_t discontinuity = blend.discontinuity;
    for (int32_t i = 0; i < 2; ++i) {
        // Each child starts from the incoming blend, so the first cannot affect the second. The
        // caller gets the smallest factor and any discontinuity: factors 1.0 and 0.4 give 0.4.
        CAnimationStateBlend copy = blend;
        uint8_t w;
        if (!readStateU8(stream, &w)) {
            discontinuity = 1;
            break;
        }
        if (m_inputs[i]) {
            if (w == 0)
                m_inputs[i]->markStateAbsent();
            else
                m_inputs[i]->readState(stream, copy, provider);
        }
        // Done after the child has read its state, so the weight follows the factor the child left
        // in copy. A byte of 51 stands for 0.2.
        m_weights[i] = blendReplicatedValue(copy, m_weights[i], float(w) / 255.0f);
        factor = copy.factor < factor ? copy.factor : factor;
        discontinuity |= copy.discontinuity;
    }
    blend.factor = factor;
    blend.discontinuity = discontinuity;
}

void CAnimationBlendNode::markStateAbsent()
{
    for (CAnimationNode* input : m_inputs)
        if (input)
            input->markStateAbsent();
}

void CAnimationBlendNode::propagateDepth(int32_t depth)
{
    for (CAnimationNode* input : m_inputs)
        if (input)
            input->propagateDepth(depth + 1);
}
