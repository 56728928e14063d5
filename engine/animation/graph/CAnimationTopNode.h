#pragma once
// The graph's top: hands its input's pose to the scene. It has no
// operation of its own; consumeResult writes the final pose into the local
// matrices of the skeleton's scene nodes.
#include "engine/animation/graph/CAnimationNode.h"

class CAnimationSet;
class PNode;

// Where a pose goes: the skeleton (master set) and its scene nodes (null
// for a skeleton node without one), all of one database, whose handle is
// checked first: nothing is written when that database is gone.
struct paPoseTarget {
    const CAnimationSet* master;
    PNode* const* sceneNodes;
    int32_t nodeCount;
    uint32_t databaseHandle;
};

class CAnimationTopNode final : public CAnimationNode {
public:
    void collect(paAnimationNodeList& list, int32_t flags) override;
    int32_t getInputCount() const override { return 1; }
    CAnimationNode* getInput(int32_t i) const override { return i == 0 ? input : nullptr; }
    void writeState(paByteStream& stream) const override;
    void readState(paByteStream& stream, CAnimationStateBlend& blend, const CAnimationProvider* provider) override;
    void markStateAbsent() override;
    void propagateDepth(int32_t depth) override;
    int32_t getOperationKind() const override { return kOperationNone; }

    // pose: channel count x 4 floats in the master's channel order. Each
    // resolved node's local matrix takes the channels it has (rotation and
    // scale into the 3 x 3 part, translation into row 3; the fourth column
    // and absent channels are kept) and its slot is marked changed.
    void consumeResult(const paPoseTarget& target, const float* pose) const;

    CAnimationNode* input = nullptr;
};
