#pragma once
// A skinned mesh (the element SKINNODE): a render node whose vertices its
// joints deform. From the joints' world matrices it computes one 3x4
// skinning matrix per joint (48 bytes each, in blocks aligned to 64) and
// grows its own box around its joints' boxes; it does so whenever a render
// traversal reaches it while its update-bounds flag is set, even while it
// is disabled or hidden. It always becomes the last child of its parent,
// so a depth-first walk of the parent reaches the joints beside it first.
//
// The skinning folder: skeletons (PSkeleton); joints (PJointNode, always
// their parent's first child); bundles (PBundleNode); skin nodes (PSkinNode,
// always the last child: joints in place while there is one, 64-aligned
// scales and 3x4 skinning matrices); the skinning arithmetic (PSkinning.h:
// transformAabb, skinJoint).
#include "engine/scene/views/PVisibleRenderNode.h"

#include <cstdint>

class PCloneContext;
class PJointNode;
class PSkeleton;

class PSkinNode : public PRenderNode {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    ~PSkinNode() override;
    PResult load(PFileFormat& file) override;
    bool readsOwnElement(const PElementType* type) const override;
    PResult save(PFileFormat& file) override;
    // The render node's copy, then the joints through the context; the
    // skeleton only when its count matches. The copy updates its bounds and
    // has unit scales.
    PResult copyInto(PObject* target, PCloneContext* context) override;
    // The render node's, then the skeleton's and every joint's link.
    void releaseUserData() override;
    // 22 when the joint count does not match the skeleton (or there is
    // none and the count is not 0).
    PResult onLinksResolved() override;
    // The node's parent change, then the back of the parent's children.
    PResult setParent(PNode* parent) override;
    // updateSkin first when the flag is set, then the render node's.
    void* getTraversalContext(void* context, void* traversal) override;

    // Resizes the per-joint arrays and unsets every joint, also at the same
    // count; scales below the smaller count stay, new ones are (1, 1, 1, 1).
    // 13 without memory, and then nothing changes.
    PResult setJointCount(uint32_t count);
    // 3 for an index at or past the count; else the context's cloneLink
    // (the plain context points the link at the joint).
    PResult setJoint(uint32_t index, PJointNode* joint, PCloneContext& context);
    PResult setSkeleton(PSkeleton* skeleton, PCloneContext& context);
    // The joints' world matrices refreshed when the first joint's stamp is
    // not this node's, then computeSkinMatrices.
    void updateSkin();
    // The inverse world matrix, skinning matrices and box from the joints as
    // they are; nothing when a joint or the skeleton is missing or the
    // skeleton holds fewer matrices than there are joints.
    void computeSkinMatrices();

    uint32_t getJointCount() const { return m_jointCount; }
    PJointNode* getJoint(uint32_t index) const { return jointFields()[index]; }
    PSkeleton* getSkeleton() const { return m_skeleton; }
    // Four floats for joint index.
    float* getScaleVector(uint32_t index) { return m_scales + size_t(index) * 4; }
    // Twelve floats (rows x, y, z) for joint index.
    const float* getSkinMatrix(uint32_t index) const { return m_skinMatrices + size_t(index) * 12; }
    bool getUpdateBounds() const { return m_updateBounds; }
    void setUpdateBounds(bool update) { m_updateBounds = update; }

    PSkinNode(PDatabase* database, const char* id) : PRenderNode(database, id) {}

private:
    // The joint pointers: in place while there is at most one.
    PJointNode** jointFields() { return m_jointCount <= 1 ? &m_joint : m_jointArray; }
    PJointNode* const* jointFields() const { return m_jointCount <= 1 ? &m_joint : m_jointArray; }
    void cancelJointLinks();

    uint32_t m_jointCount = 0;
    PJointNode* m_joint = nullptr;
    PJointNode** m_jointArray = nullptr;
    float* m_scales = nullptr;
    float* m_skinMatrices = nullptr;
    PSkeleton* m_skeleton = nullptr;
    bool m_updateBounds = true;
};

// The object when it is a kind of SKINNODE, else null.
PSkinNode* asSkinNode(PObject* object);

// The engine value of the bone-count parameter type (49): the skin node's
// joint count; 0 for other types or without a skin node.
float boneCountValue(int32_t type, const PSkinNode* skin);
