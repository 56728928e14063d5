#pragma once
// Blends two inputs by their weights: input 1 at w1 / (w0 + w1). The job
// reads the weights in place from a 128-byte block the node owns. An input
// whose weight is 0 is left out of the program.
#include "engine/animation/graph/CAnimationNode.h"

class CAnimationBlendNode final : public CAnimationNode {
public:
    static constexpr int32_t kWeightBlockBytes = 128;

    CAnimationBlendNode();
    ~CAnimationBlendNode() override;
    CAnimationBlendNode(const CAnimationBlendNode&) = delete;
    CAnimationBlendNode& operator=(const CAnimationBlendNode&) = delete;

    void setInput(int32_t i, CAnimationNode* node);
    CAnimationNode* getInput(int32_t i) const override { return i == 0 || i == 1 ? m_inputs[i] : nullptr; }
    void setWeight(int32_t i, float weight);
    float getWeight(int32_t i) const { return i == 0 || i == 1 ? m_weights[i] : 0.0f; }

    int32_t getParameterBlockSize(const CAnimationProvider*) const override { return 32; }
    void* buildParameterBlock(const CAnimationProvider* provider, paAnimationScratch* scratch,
                              int32_t* size) const override;
    void collect(paAnimationNodeList& list, int32_t flags) override;
    int32_t getInputCount() const override { return 2; }
    // Per input: a weight byte, then the input's state when it is not 0.
    void writeState(paByteStream& stream) const override;
    void readState(paByteStream& stream, CAnimationStateBlend& blend, const CAnimationProvider* provider) override;
    void markStateAbsent() override;
    void propagateDepth(int32_t depth) override;
    int32_t getOperationKind() const override { return kOperationTwoInputBlend; }

private:
    CAnimationNode* m_inputs[2] = {};
    float* m_weights; // the 128-byte block: w0, w1
};
