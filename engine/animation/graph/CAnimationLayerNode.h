#pragma once
// Layers up to three inputs with per-joint weights: input 0 is the base,
// inputs 1 and 2 blend over it by their weight times their joint class's
// weight of each node. The job reads the weight table in place: word 0 the
// node count, word 1 the row length (groups of four floats), words 2 and 3
// the weights of inputs 1 and 2, then from byte 16 one row per weighted
// input.
//
// Classes are kept by their name hash, never by address, so a dispose of
// the joint class set leaves nothing dangling; their weights are copied into
// the table when set. The set itself is held by its Lua value when the owner
// gives one.
#include "engine/animation/graph/CAnimationNode.h"
#include "engine/luabind/paLuaTable.h"

struct CJointClass;
class CJointClassSet;

class CAnimationLayerNode final : public CAnimationNode {
public:
    static constexpr int32_t kMaxInputs = 3;

    CAnimationLayerNode() = default;
    ~CAnimationLayerNode() override;
    CAnimationLayerNode(const CAnimationLayerNode&) = delete;
    CAnimationLayerNode& operator=(const CAnimationLayerNode&) = delete;

    // Sizes the table for the provider's master skeleton; maxInputs 1 to 3.
    // False without a loaded master set or without memory.
    bool init(const CAnimationProvider* provider, CJointClassSet* classes, int32_t maxInputs);
    // Keeps the set's Lua value (at index) referenced while the node lives.
    void holdJointClassSet(lua_State* L, int index);

    void setInput(int32_t i, CAnimationNode* node);
    CAnimationNode* getInput(int32_t i) const override;
    void setWeight(int32_t i, float weight);
    float getWeight(int32_t i) const;
    float* getWeightAddress(int32_t i) const;
    // Copies the class's weights into row i - 1 (as many groups as both hold,
    // zeros for the rest); a null class zeros the row.
    void setJointClass(int32_t i, const CJointClass* joint);
    // The class of that name hash in the set; 0 or an unknown hash is none.
    void setJointClassByHash(int32_t i, uint32_t hash);
    const CJointClass* getJointClass(int32_t i) const;
    uint32_t getJointClassHash(int32_t i) const { return i == 1 || i == 2 ? m_classHashes[i - 1] : 0; }

    int32_t getParameterBlockSize(const CAnimationProvider*) const override { return 32; }
    int32_t getDataSize(const CAnimationProvider*) const override { return referenceBytes(); }
    void* buildParameterBlock(const CAnimationProvider* provider, paAnimationScratch* scratch,
                              int32_t* size) const override;
    void collect(paAnimationNodeList& list, int32_t flags) override;
    int32_t getInputCount() const override { return m_inputCount; }
    void writeState(paByteStream& stream) const override;
    // A count above the maximum inputs is clamped, with a discontinuity.
    void readState(paByteStream& stream, CAnimationStateBlend& blend, const CAnimationProvider* provider) override;
    void markStateAbsent() override;
    void propagateDepth(int32_t depth) override;
    int32_t getOperationKind() const override { return kOperationLayeredBlend; }

    const float* getWeightTable() const { return m_table; }
    int32_t getRowLength() const { return m_rowLength; }

private:
    int32_t referenceBytes() const;
    float* row(int32_t i) const { return m_table + 4 + (i - 1) * m_rowLength * 4; }

    int32_t m_nodeCount = 0;
    int32_t m_rowLength = 0;
    int32_t m_inputCount = 0;
    int32_t m_maxInputs = 0;
    CAnimationNode* m_inputs[kMaxInputs] = {};
    CJointClassSet* m_classes = nullptr; // lifetime: the owner's, or held by m_classesRef
    paLuaRef m_classesRef;
    uint32_t m_classHashes[kMaxInputs - 1] = {};
    float* m_table = nullptr;
};
