#pragma once
// Resets the channels of one joint (by its index in the skeleton's
// node-name table) to identity over its input's pose.
#include "engine/animation/graph/CAnimationNode.h"

class CAnimationRootNode final : public CAnimationNode {
public:
    int32_t getParameterBlockSize(const CAnimationProvider*) const override { return 4; }
    void* buildParameterBlock(const CAnimationProvider* provider, paAnimationScratch* scratch,
                              int32_t* size) const override;
    void collect(paAnimationNodeList& list, int32_t flags) override;
    int32_t getInputCount() const override { return 1; }
    CAnimationNode* getInput(int32_t i) const override { return i == 0 ? input : nullptr; }
    void writeState(paByteStream& stream) const override;
    void readState(paByteStream& stream, CAnimationStateBlend& blend, const CAnimationProvider* provider) override;
    void markStateAbsent() override;
    void propagateDepth(int32_t depth) override;
    int32_t getOperationKind() const override { return kOperationRootReset; }

    int32_t jointNameIndex = -1;
    CAnimationNode* input = nullptr;
};
