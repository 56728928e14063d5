#pragma once
// Priority cross-fade nodes (operation kind 1) over a fixed number of
// inputs: each input has a weight and a priority, and the job lays inputs of
// higher priority over lower ones. The body channel uses a three-input node
// per playing command (its context clips) and a four-input node over the
// commands; a prop uses a two-input one over its two clip slots.
//
// Replicated state per input: a weight byte, a signed priority byte, then
// the input's own state when the weight byte is not 0. A priority of -127
// marks an input whose state was absent; blending towards or away from it
// follows the rules in readState.
#include "engine/animation/graph/CAnimationNode.h"

template <int32_t N>
class paCrossFadeNode : public CAnimationNode {
public:
    static constexpr int32_t kInputCount = N;
    static constexpr int32_t kAbsentPriority = -127;

    void setInput(int32_t i, CAnimationNode* node)
    {
        if (i >= 0 && i < N)
            m_inputs[i] = node;
    }
    CAnimationNode* getInput(int32_t i) const override { return i >= 0 && i < N ? m_inputs[i] : nullptr; }
    void setWeight(int32_t i, float weight)
    {
        if (i >= 0 && i < N)
            m_weights[i] = weight;
    }
    float getWeight(int32_t i) const { return i >= 0 && i < N ? m_weights[i] : 0.0f; }
    void setPriority(int32_t i, int32_t priority)
    {
        if (i >= 0 && i < N)
            m_priorities[i] = priority;
    }
    int32_t getPriority(int32_t i) const { return i >= 0 && i < N ? m_priorities[i] : 0; }

    int32_t getParameterBlockSize(const CAnimationProvider*) const override { return 8 * N; }
    // 48 bytes: the weights, then the priorities.
    void* buildParameterBlock(const CAnimationProvider* provider, paAnimationScratch* scratch,
                              int32_t* size) const override;
    void collect(paAnimationNodeList& list, int32_t flags) override;
    int32_t getInputCount() const override { return N; }
    void writeState(paByteStream& stream) const override;
    void readState(paByteStream& stream, CAnimationStateBlend& blend, const CAnimationProvider* provider) override;
    void markStateAbsent() override;
    void propagateDepth(int32_t depth) override;
    int32_t getOperationKind() const override { return kOperationPriorityCrossFade; }

protected:
    CAnimationNode* m_inputs[N] = {};
    float m_weights[N] = {};
    int32_t m_priorities[N] = {};
};

extern template class paCrossFadeNode<2>;
extern template class paCrossFadeNode<3>;
extern template class paCrossFadeNode<4>;

// Over one playing command's three context-clip samplers.
class CBodyContextBlendNode final : public paCrossFadeNode<3> {};
// Over the body channel's four command blocks.
class CBodySlotBlendNode final : public paCrossFadeNode<4> {};
// Over a prop's two clip slots.
class CAnimatedPropBlendNode final : public paCrossFadeNode<2> {};
