/*
 * Gives the node classes their shared plumbing: the visit list, parameter block layout, and the
 * reading, writing and blending of replicated state. allocParameterBlock fixes how many references
 * fit, and addDataReference then fills them in call order through a count kept in the header. The
 * typed reads share one bounds check that clears the stream's ok flag, after which later reads
 * through them fail as well.
 */
#include "engine/animation/graph/CAnimationNode.h"

#include "engine/animation/graph/paAnimationScratch.h"
#include "engine/core/base/paFatal.h"

#include <cmath>
#include <cstring>

void paAnimationNodeList::append(CAnimationNode* node, bool active)
{
    if (count >= kCapacity)
        paFatal("animation graph: more than %d node visits", kCapacity);
    entries[count].node = node;
    entries[count].active = active ? 1 : 0;
    ++count;
}

paParameterBlockHeader* allocParameterBlock(paAnimationScratch* scratch, int32_t totalSize, int32_t references)
{
    auto* block = static_cast<paParameterBlockHeader*>(scratch->alloc(totalSize));
    if (!block)
        return nullptr;
    // Zeroing starts referenceCount at 0, which addDataReference relies on, and leaves parameters
    // a caller does not set at zero.
    std::memset(static_cast<void*>(block), 0, size_t(totalSize));
    block->parameterOffset = uint32_t(parameterOffsetFor(references));
    block->referenceCapacity = uint32_t(references);
    return block;
}

void addDataReference(paParameterBlockHeader* block, const void* address, uint32_t size)
{
    if (block->referenceCount >= block->referenceCapacity)
        paFatal("animation graph: a parameter block laid out for %u references", block->referenceCapacity);
    paDataReference& r = dataReferences(block)[block->referenceCount++];
    r.address = uint64_t(reinterpret_cast<uintptr_t>(address));
    r.size = size;
}

void identityPoseSlot(float* slot, int32_t kind)
{
    const float v = kind == 4 ? 1.0f : 0.0f; // scale
    slot[0] = slot[1] = slot[2] = v;
    slot[3] = kind == 2 ? 0.0f : 1.0f; // translation
}

float blendReplicatedValue(const CAnimationStateBlend& blend, float current, float incoming)
{
    // Factor 1 is tested first, so it takes even a large step or a discontinuity. Otherwise, at
    // factor 0.5, 0.2 towards 0.6 gives 0.4, while 0.2 towards 0.8 is a step over 0.5 and stays
    // 0.2.
    if (blend.factor == 1.0f)
        return incoming;
    // fabs is exact, so no determinism concern.
    if (blend.factor != 0.0f && !blend.discontinuity && std::fabs(incoming - current) <= 0.5f)
        return current + (incoming - current) * blend.factor;
    return current;
}

namespace {

bool readStateBytes(paByteStream& stream, void* out, size_t n)
{
    if (!stream.ok || stream.position + n > stream.size) {
        stream.ok = false;
        return false;
    }
    std::memcpy(out, stream.data + stream.position, n);
    stream.position += n;
    return true;
}

} // namespace

bool readStateU8(paByteStream& stream, uint8_t* out) { return readStateBytes(stream, out, 1); }
bool readStateI16(paByteStream& stream, int16_t* out) { return readStateBytes(stream, out, 2); }
bool readStateU32(paByteStream& stream, uint32_t* out) { return readStateBytes(stream, out, 4); }
void writeStateU8(paByteStream& stream, uint8_t value) { stream.serialiseBytes(&value, 1); }
void writeStateI16(paByteStream& stream, int16_t value) { stream.serialiseBytes(&value, 2); }
void writeStateU32(paByteStream& stream, uint32_t value) { stream.serialiseBytes(&value, 4); }

uint8_t weightByte(float weight)
{
    // Truncation sends 0.5 as 127, and a positive weight below 1/255 as 0.
    const float w = weight > 0.0f ? (weight < 1.0f ? weight : 1.0f) : 0.0f; // NaN reads 0
    return uint8_t(w * 255.0f);
}
