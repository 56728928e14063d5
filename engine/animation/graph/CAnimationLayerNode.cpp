/*
 * Lays up to two inputs over a base input, using one aligned table that holds the layer weights
 * and a row of joint weights for each layer. init must succeed first: until then setInput,
 * setWeight and setJointClass do nothing. After that the setters write into the table and the
 * parameter block refers to it without copying. Replicated state carries class name hashes, which
 * the reading side looks up in its own set to refill the rows.
 */
#include "engine/animation/graph/CAnimationLayerNode.h"

#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/animation/sets/CJointClassSet.h"
#include "engine/core/malloc/paMemory.h"

#include <cstring>

namespace {

// The 16-byte header plus one row per layer, rounded up to 128 bytes; 143 is 16 + 127. Rows of 13
// groups with 3 inputs need 16 + 416 = 432 bytes and get 512.
int32_t tableBytes(int32_t rowLength, int32_t maxInputs) { return (rowLength * (maxInputs - 1) * 16 + 143) & ~127; }

} // namespace

CAnimationLayerNode::~CAnimationLayerNode()
{
    if (m_table)
        paFree(m_table);
    if (m_classesRef.isValid())
        m_classesRef.release();
}

bool CAnimationLayerNode::init(const CAnimationProvider* provider, CJointClassSet* classes, int32_t maxInputs)
{
    const CAnimationSet* master = provider ? provider->getMasterSet() : nullptr;
    // An existing table is refused too, so init succeeds only once per node.
    if (!master || maxInputs < 1 || maxInputs > kMaxInputs || m_table)
        return false;
    m_nodeCount = master->getNodeCount();
    // Rounds up to whole groups of four floats: 50 nodes take 13 groups.
    m_rowLength = (m_nodeCount + 3) / 4;
    const int32_t bytes = tableBytes(m_rowLength, maxInputs);
    m_table = static_cast<float*>(paAllocAligned(bytes, 128));
    if (!m_table)
        return false;
    // With weights and rows at zero, a layer has no effect until it has both a weight and a joint
    // class.
    std::memset(m_table, 0, size_t(bytes));
    reinterpret_cast<int32_t*>(m_table)[0] = m_nodeCount;
    reinterpret_cast<int32_t*>(m_table)[1] = m_rowLength;
    m_classes = classes;
    m_maxInputs = maxInputs;
    m_inputCount = maxInputs;
    return true;
}

void CAnimationLayerNode::holdJointClassSet(lua_State* L, int index)
{
    // A second call drops the earlier reference first. The set used for lookups stays the one
    // given to init.
    if (m_classesRef.isValid())
        m_classesRef.release();
    m_classesRef.assignFromStack(L, index);
}

void CAnimationLayerNode::setInput(int32_t i, CAnimationNode* node)
{
    if (i < 0 || i >= m_maxInputs)
        return;
    m_inputs[i] = node;
    // The count only grows here, but readState may have lowered it: after a state with 1 input,
    // setting input 2 brings it back to 3.
    if (i + 1 > m_inputCount)
        m_inputCount = i + 1;
}

CAnimationNode* CAnimationLayerNode::getInput(int32_t i) const
{
    // Bounded by the count in use, so an input beyond a lowered count reads as null although its
    // pointer is kept.
    return i >= 0 && i < m_inputCount ? m_inputs[i] : nullptr;
}

void CAnimationLayerNode::setWeight(int32_t i, float weight)
{
    if (float* w = getWeightAddress(i))
        *w = weight;
}

float CAnimationLayerNode::getWeight(int32_t i) const
{
    const float* w = getWeightAddress(i);
    return w ? *w : 0.0f;
}

float* CAnimationLayerNode::getWeightAddress(int32_t i) const
{
    // Input 1 maps to word 2 and input 2 to word 3. Input 0 has no weight; its word would be the
    // row length, so it is refused.
    return m_table && i >= 1 && i < m_maxInputs ? m_table + 1 + i : nullptr;
}

void CAnimationLayerNode::setJointClass(int32_t i, const CJointClass* joint)
{
    if (!m_table || i < 1 || i >= m_maxInputs)
        return;
    m_classHashes[i - 1] = joint ? uint32_t(joint->name.hash()) : 0;
    float* r = row(i);
    int32_t groups = 0;
    if (joint && joint->weights) {
        // The class may have been built for another number of nodes. With 13 groups here and 10 in
        // the class, 160 bytes are copied and the last 48 are zeroed, so no weights of an earlier
        // class remain.
        groups = joint->groupCount < m_rowLength ? joint->groupCount : m_rowLength;
        std::memcpy(r, joint->weights, size_t(groups) * 16);
    }
    std::memset(r + groups * 4, 0, size_t(m_rowLength - groups) * 16);
}

void CAnimationLayerNode::setJointClassByHash(int32_t i, uint32_t hash)
{
    // An unknown hash ends as a null class, which also stores 0, so the hash asked for is not
    // remembered.
    setJointClass(i, hash != 0 && m_classes ? m_classes->findByHash(hash) : nullptr);
}

const CJointClass* CAnimationLayerNode::getJointClass(int32_t i) const
{
    const uint32_t hash = getJointClassHash(i);
    return hash != 0 && m_classes ? m_classes->findByHash(hash) : nullptr;
}

int32_t CAnimationLayerNode::referenceBytes() const
{
    const int32_t count = m_inputCount > 0 ? m_inputCount : 1;
    // Sized by the inputs in use, not the maximum, so it stays within the allocation: rows of 13
    // groups give 512 bytes for 3 inputs, 256 for 2 and 128 for 1. A count of 0 is treated as 1 to
    // keep the header.
    return ((count - 1) * m_rowLength * 16 + 143) & ~127;
}

void* CAnimationLayerNode::buildParameterBlock(const CAnimationProvider*, paAnimationScratch* scratch,
                                               int32_t* size) const
{
    paParameterBlockHeader* block = allocParameterBlock(scratch, 32, 1);
    if (!block) {
        *size = -1;
        return nullptr;
    }
    addDataReference(block, m_table, uint32_t(referenceBytes()));
    *size = 32;
    return block;
}

void CAnimationLayerNode::collect(paAnimationNodeList& list, int32_t flags)
{
    list.append(this, isCollectActive(flags));
    // The base has no weight, so it is active whenever this node is.
    if (m_inputCount > 0 && m_inputs[0])
        m_inputs[0]->collect(list, flags);
    for (int32_t i = 1; i < m_inputCount; ++i)
        if (m_inputs[i])
            m_inputs[i]->collect(list, withCollectActive(flags, isCollectActive(flags) && getWeight(i) > 0.0f));
}

void CAnimationLayerNode::writeState(paByteStream& stream) const
{
    writeStateU8(stream, uint8_t(m_inputCount));
    if (m_inputCount > 0 && m_inputs[0])
        m_inputs[0]->writeState(stream);
    for (int32_t i = 1; i < m_inputCount; ++i) {
        const uint8_t w = weightByte(getWeight(i));
        writeStateU8(stream, w);
        if (w != 0) {
            writeStateU32(stream, getJointClassHash(i));
            // A null input writes nothing and leaves no mark, so the reader must have inputs in
            // the same slots or the stream falls out of step.
            if (m_inputs[i])
                m_inputs[i]->writeState(stream);
        }
    }
}

void CAnimationLayerNode::readState(paByteStream& stream, CAnimationStateBlend& blend,
                                    const CAnimationProvider* provider)
{
    uint8_t count;
    // Without the count nothing can be read, so inputs and weights stay as they were and only the
    // discontinuity is reported.
    if (!readStateU8(stream, &count)) {
        blend.discontinuity = 1;
        return;
    }
    float factor = blend.factor;
    uint8_t discontinuity = blend.discontinuity;
    if (count > m_maxInputs) {
        count = uint8_t(m_maxInputs);
        discontinuity = 1;
    }
    // The sender's count takes effect here, which also changes what collect visits and how many
    // bytes referenceBytes gives.
    m_inputCount = count;
    CAnimationStateBlend base = blend;
    if (count > 0 && m_inputs[0]) {
        m_inputs[0]->readState(stream, base, provider);
        factor = base.factor < factor ? base.factor : factor;
        discontinuity |= base.discontinuity;
    }
    for (int32_t i = 1; i < count; ++i) {
        CAnimationStateBlend copy = blend;
        uint8_t w;
        if (!readStateU8(stream, &w)) {
            discontinuity = 1;
            break;
        }
        // No hash follows a weight byte of 0, so the row keeps the class it had.
        if (w != 0) {
            uint32_t hash;
            if (!readStateU32(stream, &hash)) {
                discontinuity = 1;
                break;
            }
            setJointClassByHash(i, hash);
            if (m_inputs[i])
                m_inputs[i]->readState(stream, copy, provider);
        } else if (m_inputs[i]) {
            m_inputs[i]->markStateAbsent();
        }
        if (!copy.discontinuity)
            setWeight(i, blendReplicatedValue(copy, getWeight(i), float(w) / 255.0f));
        factor = copy.factor < factor ? copy.factor : factor;
        discontinuity |= copy.discontinuity;
    }
    // Layers the sender does not use are silenced: a count of 1 zeroes weights 1 and 2. The loop
    // starts at 1 even for a count of 0, since the base has no weight.
    for (int32_t i = count > 1 ? count : 1; i < m_maxInputs; ++i)
        setWeight(i, 0.0f);
    blend.factor = factor;
    blend.discontinuity = discontinuity;
}

void CAnimationLayerNode::markStateAbsent()
{
    // Inputs beyond the count in use are not told.
    for (int32_t i = 0; i < m_inputCount; ++i)
        if (m_inputs[i])
            m_inputs[i]->markStateAbsent();
}

void CAnimationLayerNode::propagateDepth(int32_t depth)
{
    for (int32_t i = 0; i < m_inputCount; ++i)
        if (m_inputs[i])
            m_inputs[i]->propagateDepth(depth + 1);
}
