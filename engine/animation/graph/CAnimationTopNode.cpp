/*
 * Ends the graph by copying a finished pose into the local matrices of the scene nodes.
 * Collecting, state and depth calls go on to the input, and the node adds no state bytes of its
 * own. consumeResult maps the channels of each skeleton node to pose slots through the master set.
 */
#include "engine/animation/graph/CAnimationTopNode.h"

#include "engine/animation/sets/CAnimationSet.h"
#include "engine/core/math/paMatrix.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"

#include <cstring>

void CAnimationTopNode::collect(paAnimationNodeList& list, int32_t flags)
{
    list.append(this, isCollectActive(flags));
    if (input)
        input->collect(list, flags);
}

void CAnimationTopNode::writeState(paByteStream& stream) const
{
    if (input)
        input->writeState(stream);
}

void CAnimationTopNode::readState(paByteStream& stream, CAnimationStateBlend& blend,
                                  const CAnimationProvider* provider)
{
    if (input)
        input->readState(stream, blend, provider);
}

void CAnimationTopNode::markStateAbsent()
{
    if (input)
        input->markStateAbsent();
}

void CAnimationTopNode::propagateDepth(int32_t depth)
{
    // Depth is passed on unchanged, as this node has no operation; the root and cross-fade nodes
    // add 1.
    if (input)
        input->propagateDepth(depth);
}

void CAnimationTopNode::consumeResult(const paPoseTarget& target, const float* pose) const
{
    if (!target.master || !PDatabase::find(target.databaseHandle))
        return;
    for (int32_t i = 0; i < target.nodeCount; ++i) {
        PNode* node = target.sceneNodes[i];
        if (!node)
            continue;
        // Bit 0 is rotation, bit 1 translation and bit 2 scale. getNodePoseSlot is asked by
        // position among the present channels: flags 5 asks for 0 and 1, and the translation slot
        // stays -1.
        const int32_t flags = target.master->getNodeChannelFlags(i) & 7;
        int32_t slots[3] = {-1, -1, -1};
        int32_t present = 0;
        for (int32_t bit = 0; bit < 3; ++bit)
            if (flags & (1 << bit))
                slots[bit] = target.master->getNodePoseSlot(i, present++);
        float m[16];
        std::memcpy(m, node->getLocalMatrix(), sizeof m);
        // Rotation and scale share the 3 x 3 part, so either one rewrites all nine values: scale
        // alone is laid on an identity rotation, and rotation alone is written unscaled.
        if (slots[0] >= 0 || slots[2] >= 0) {
            float r[16];
            if (slots[0] >= 0) {
                const float* q = pose + slots[0] * 4;
                matrix33FromQuat(r, quat(q[0], q[1], q[2], q[3]));
            } else {
                std::memset(r, 0, sizeof r);
                r[0] = r[5] = r[10] = 1.0f;
            }
            const float* s = slots[2] >= 0 ? pose + slots[2] * 4 : nullptr;
            // Each scale factor multiplies a whole row, so with row vectors the scale applies
            // before the rotation.
            for (int32_t row = 0; row < 3; ++row)
                for (int32_t col = 0; col < 3; ++col)
                    m[row * 4 + col] = s ? r[row * 4 + col] * s[row] : r[row * 4 + col];
        }
        if (slots[1] >= 0) {
            const float* t = pose + slots[1] * 4;
            m[12] = t[0];
            m[13] = t[1];
            m[14] = t[2];
        }
        node->setLocalMatrix(m);
    }
}
