/*
 * Turns the world matrices of a set of joints into skinning matrices and bounds for a render node,
 * using a skeleton's inverse bind matrices and the node's own inverse world matrix. The joint
 * count is set first, because it makes the slots that joints are then linked into; joint j pairs
 * with matrix j of the skeleton. During a traversal getTraversalContext starts the update, which
 * refreshes the joints if needed and then computes. The joint and skeleton fields are links,
 * cancelled before their storage goes.
 */
#include "engine/scene/skinning/PSkinNode.h"

#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/skinning/PJointNode.h"
#include "engine/scene/skinning/PSkeleton.h"
#include "engine/scene/skinning/PSkinning.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

namespace {

constexpr int32_t kSkinAlignment = 64;
// Room per joint in the skinning block; the matrices use 48 of it, packed.
constexpr int64_t kSkinBytesPerJoint = 64;

// The attribute ids of SKINNODE (jointCount, skeleton, updateBounds) and of
// SKINJOINT (joint).
uint32_t skinAttribute(int32_t index) { return PTypes::SKINNODE.attributeId(index); }
uint32_t skinJointAttribute() { return PTypes::SKINJOINT.attributeId(0); }

} // namespace

const PElementType* PSkinNode::staticType() { return &PTypes::SKINNODE; }
const PElementType* PSkinNode::getType() const { return &PTypes::SKINNODE; }

PObject* PSkinNode::create(PBlockPool* pool, PDatabase* database, const char* id)
{
    return make<PSkinNode>(pool, database, id);
}

PSkinNode::~PSkinNode()
{
    // Pending link requests may refer to the slots of the joint array, so they are withdrawn
    // before it is freed.
    PSkinNode::releaseUserData();
    sceneFree(m_skinMatrices);
    sceneFree(m_scales);
    sceneFree(m_jointArray);
}

// Walks the current slots by m_jointCount, so it has to run before either the count or the array
// changes.
void PSkinNode::cancelJointLinks()
{
    PJointNode** fields = jointFields();
    for (uint32_t i = 0; i < m_jointCount; ++i) {
        PTypedLink<PJointNode> link(&fields[i]);
        cancelLinks(this, link);
    }
}

void PSkinNode::releaseUserData()
{
    PRenderNode::releaseUserData();
    PTypedLink<PSkeleton> skeleton(&m_skeleton);
    cancelLinks(this, skeleton);
    cancelJointLinks();
}

PResult PSkinNode::setJointCount(uint32_t count)
{
    // Everything new is had first, so that a failure changes nothing.
    PJointNode** array = nullptr;
    // A count of 0 or 1 makes no array; a single joint is held in m_joint instead.
    if (count > 1 && !(array = static_cast<PJointNode**>(sceneAlloc(int64_t(count) * int64_t(sizeof(PJointNode*))))))
        return kPOutOfMemory;
    float* skin = nullptr;
    float* scales = nullptr;
    if (count > 0) {
        skin = static_cast<float*>(sceneAllocAligned(int64_t(count) * kSkinBytesPerJoint, kSkinAlignment));
        scales = static_cast<float*>(sceneAllocAligned(int64_t(count) * 4 * int64_t(sizeof(float)), kSkinAlignment));
        // Either block may be the one that failed; the node still has its old joints, scales and
        // links.
        if (!skin || !scales) {
            sceneFree(array);
            sceneFree(skin);
            sceneFree(scales);
            return kPOutOfMemory;
        }
    }
    // Every old joint is unset and any request for it withdrawn.
    cancelJointLinks();
    // Going from 3 joints to 5 keeps scales 0 to 2 and sets 3 and 4 to 1. The joints themselves
    // are all unset, even those below the old count, and must be linked again.
    const uint32_t kept = count < m_jointCount ? count : m_jointCount;
    if (kept)
        std::memcpy(scales, m_scales, size_t(kept) * 4 * sizeof(float));
    for (uint32_t i = kept; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            scales[i * 4 + c] = 1.0f;
    if (array)
        std::memset(array, 0, size_t(count) * sizeof(PJointNode*));
    sceneFree(m_jointArray);
    sceneFree(m_skinMatrices);
    sceneFree(m_scales);
    m_jointArray = array;
    m_joint = nullptr;
    m_skinMatrices = skin;
    m_scales = scales;
    m_jointCount = count;
    return kPOk;
}

PResult PSkinNode::setJoint(uint32_t index, PJointNode* joint, PCloneContext& context)
{
    if (index >= m_jointCount)
        return kPOutOfRange;
    // The link works on the slot itself, so a later setJointCount, which replaces the slots, drops
    // it.
    PTypedLink<PJointNode> link(&jointFields()[index]);
    return context.cloneLink(link, this, joint);
}

PResult PSkinNode::setSkeleton(PSkeleton* skeleton, PCloneContext& context)
{
    PTypedLink<PSkeleton> link(&m_skeleton);
    return context.cloneLink(link, this, skeleton);
}

void PSkinNode::updateSkin()
{
    PJointNode** joints = jointFields();
    // Joint 0 stands for all: if it already bears this node's stamp, the joints count as visited
    // in this traversal and no chain is refreshed.
    if (m_jointCount > 0 && joints[0] && joints[0]->getTraversalStamp() != getTraversalStamp())
        for (uint32_t i = 0; i < m_jointCount; ++i)
            if (joints[i])
                joints[i]->refreshWorldChain(getTraversalStamp(), nullptr, 0);
    computeSkinMatrices();
}

void PSkinNode::computeSkinMatrices()
{
    const uint32_t n = m_jointCount;
    // More matrices than joints are accepted here, fewer are not. Each early return leaves the
    // previous matrices and bounds as they were.
    if (n == 0 || !m_skeleton || m_skeleton->getMatrixCount() < n)
        return;
    PJointNode* const* joints = jointFields();
    // All joints are checked before anything is written, which also lets the prefetches below
    // follow the next joint without a test.
    for (uint32_t j = 0; j < n; ++j)
        if (!joints[j])
            return;
    refreshInverseWorldMatrix();
    const float* inverseWorld = getInverseWorldMatrix();
    // The box starts inside out, so that the first joint bounds merged into it replace both ends.
    float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    for (uint32_t j = 0; j < n; ++j) {
        const PJointNode* joint = joints[j];
        const PTransformCache* cache = joint->getTransformCache();
        const int32_t slot = joint->getTransformSlot();
        // The next joint's matrix and bounds are fetched one step ahead, and the joint object two
        // steps ahead, so its cache pointer is at hand when needed. With 4 joints, step 2 fetches
        // the data of joint 3 and step 3 fetches nothing.
        if (j + 1 < n) {
            const PJointNode* next = joints[j + 1];
            __builtin_prefetch(next->getTransformCache()->worldMatrix(next->getTransformSlot()));
            __builtin_prefetch(next->getTransformCache()->bounds(next->getTransformSlot()));
        }
        if (j + 2 < n)
            __builtin_prefetch(joints[j + 2]);
        // Matrices are packed at 12 floats, so joint 2 starts at float 24, while its scale starts
        // at float 8.
        skinJoint(cache->worldMatrix(slot), cache->bounds(slot), m_scales + size_t(j) * 4, m_skeleton->getMatrix(j),
                  inverseWorld, m_skinMatrices + size_t(j) * 12, lo, hi);
    }
    setBounds(lo, hi);
}

void* PSkinNode::getTraversalContext(void* context, void* traversal)
{
    // With the flag off, the skin matrices as well as the bounds stay as they are; updateSkin must
    // then be called elsewhere.
    if (m_updateBounds)
        updateSkin();
    return PRenderNode::getTraversalContext(context, traversal);
}

PResult PSkinNode::setParent(PNode* parent)
{
    // Joints move to the front and skin nodes to the back, so a depth-first walk has stamped
    // sibling joints before it gets here.
    PNode::setParent(parent);
    return moveToBack();
}

PResult PSkinNode::onLinksResolved()
{
    // The counts must be equal: 4 joints with 5 matrices give kPStaleLink. Without a skeleton only
    // a node of no joints passes.
    if (m_skeleton ? m_skeleton->getMatrixCount() != m_jointCount : m_jointCount != 0)
        return kPStaleLink;
    return kPOk;
}

// ------------------------------------------------------------------ files

bool PSkinNode::readsOwnElement(const PElementType* type) const
{
    return type == &PTypes::SKINJOINT || PRenderNode::readsOwnElement(type);
}

PResult PSkinNode::load(PFileFormat& file)
{
    int32_t count = 0;
    if (!file.getAttribute(skinAttribute(0), &count))
        return kPCorrupt;
    // Each joint is an element of its own: it takes bytes in either encoding.
    if (count < 0 || int64_t(count) > file.bytesLeft())
        return kPCorrupt;
    // The slots must exist before the joint links are requested, and nothing may resize them
    // afterwards during the load.
    if (const PResult result = setJointCount(uint32_t(count)))
        return result;
    const char* text = nullptr;
    if (!file.getStringAttribute(skinAttribute(1), &text))
        return kPCorrupt;
    int32_t update = 1;
    // A missing attribute means on, which is why save writes it only when the flag is off.
    m_updateBounds = !file.getAttribute(skinAttribute(2), &update) || update != 0;
    PTypedLink<PSkeleton> skeleton(&m_skeleton);
    if (const PResult result = requestLink(this, text, skeleton))
        return result;
    // The node's attributes are read before this call, which moves the file on to the child
    // elements; the joints follow the base part, as save writes them.
    if (const PResult result = PRenderNode::load(file))
        return result;
    for (uint32_t i = 0; i < m_jointCount; ++i) {
        if (file.currentType() != &PTypes::SKINJOINT || !file.getStringAttribute(skinJointAttribute(), &text))
            return kPCorrupt;
        PTypedLink<PJointNode> link(&jointFields()[i]);
        if (const PResult result = requestLink(this, text, link))
            return result;
        file.nextElement(true);
        file.nextElement(true);
    }
    return kPOk;
}

PResult PSkinNode::save(PFileFormat& file)
{
    const int32_t count = int32_t(m_jointCount);
    PResult result = file.writeAttribute(skinAttribute(0), kPValueInt, &count);
    PTypedLink<PSkeleton> skeleton(&m_skeleton);
    if (result == kPOk)
        result = file.writeLinkAttribute(skinAttribute(1), kPValueLink, skeleton);
    const int32_t noUpdate = 0;
    if (result == kPOk && !m_updateBounds)
        result = file.writeAttribute(skinAttribute(2), kPValueInt, &noUpdate);
    if (result == kPOk)
        result = PRenderNode::save(file);
    // Joints carry no index in the file; their order alone gives each its slot on loading.
    for (uint32_t i = 0; i < m_jointCount && result == kPOk; ++i) {
        PTypedLink<PJointNode> link(&jointFields()[i]);
        result = file.beginElement(&PTypes::SKINJOINT);
        if (result == kPOk)
            result = file.writeLinkAttribute(skinJointAttribute(), kPValueLink, link);
        if (result == kPOk)
            result = file.closeElement();
    }
    return result;
}

PResult PSkinNode::copyInto(PObject* target, PCloneContext* context)
{
    if (const PResult result = PRenderNode::copyInto(target, context))
        return result;
    PSkinNode* copy = asSkinNode(target);
    if (!copy)
        return kPWrongType;
    // This empties the copy's slots and gives them the right number, without which setJoint would
    // refuse the indices.
    if (const PResult result = copy->setJointCount(m_jointCount))
        return result;
    PJointNode* const* joints = jointFields();
    for (uint32_t i = 0; i < m_jointCount; ++i)
        copy->setJoint(i, joints[i], *context);
    // Only a skeleton that fits the joint count is passed on; otherwise the copy has none, and
    // computeSkinMatrices does nothing for it.
    if (m_skeleton && m_skeleton->getMatrixCount() == copy->m_jointCount)
        copy->setSkeleton(m_skeleton, *context);
    else
        copy->setSkeleton(nullptr, plainCloneContext());
    // Scales are not copied: setJointCount may have kept some from the target's earlier joints, so
    // all are reset.
    for (uint32_t i = 0; i < copy->m_jointCount * 4; ++i)
        copy->m_scales[i] = 1.0f;
    copy->m_updateBounds = true;
    return kPOk;
}

PSkinNode* asSkinNode(PObject* object)
{
    return object && object->isKindOf(&PTypes::SKINNODE) ? static_cast<PSkinNode*>(object) : nullptr;
}

float boneCountValue(int32_t type, const PSkinNode* skin)
{
    constexpr int32_t kBoneCountType = 49;
    // A skin of 24 joints gives 24.0 for type 49; another type or a null skin gives 0, the same as
    // a skin without joints.
    return type == kBoneCountType && skin ? float(skin->getJointCount()) : 0.0f;
}
