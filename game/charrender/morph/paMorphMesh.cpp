/*
 * Finds the position, normal and tangent streams of a mesh node and gives access to their x, y, z
 * as floats or half floats. findMorphStreams() decides whether a node can be morphed;
 * morphElements() then turns a stream into a pointer, stride and format for read() and write().
 * Those two check nothing, so the vertex must lie below the count found and the data must not be
 * null. After writing, markChanged() has to be called on the stream's block.
 */
#include "game/charrender/morph/paMorphMesh.h"

#include "engine/core/math/scalar/paHalf.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PVisibleRenderNode.h"

#include <cstring>

namespace {

constexpr uint32_t kHalfScalar = 24;
constexpr uint32_t kFloatScalar = 0;

PRenderStream* streamOfType(PRenderDataSource* source, const char* typeName)
{
    const PRenderType* type = PRenderType::find(typeName);
    if (!type)
        return nullptr;
    return source->getStream(source->findStreamByRenderType(type, 0));
}

// The sign is tested before the cast, since a negative sub-stream would otherwise turn into a huge
// unsigned index.
const PDataType* dataTypeOf(const PRenderStream* stream)
{
    const PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
    if (!block || stream->getSubStream() < 0 || uint32_t(stream->getSubStream()) >= block->getStreamCount())
        return nullptr;
    return block->getStream(uint32_t(stream->getSubStream())).dataType;
}

// Three components of float or half, or neither.
bool isXyz(const PDataType* type)
{
    return type && type->componentCount >= 3 &&
           ((type->scalarTypeId == kFloatScalar && type->componentSize == 4) ||
            (type->scalarTypeId == kHalfScalar && type->componentSize == 2));
}

} // namespace

// Copies through memcpy, as the stride need not keep elements aligned for their type.
vec3 paMorphElements::read(uint32_t vertex) const
{
    const uint8_t* p = data + size_t(vertex) * stride;
    if (half) {
        uint16_t h[3];
        memcpy(h, p, sizeof(h));
        return vec3(halfToFloat(h[0]), halfToFloat(h[1]), halfToFloat(h[2]));
    }
    float f[3];
    memcpy(f, p, sizeof(f));
    return vec3(f[0], f[1], f[2]);
}

// Touches the first 6 or 12 bytes of the element, so whatever follows z within the stride is
// preserved. Half floats round at each write, so several targets in a row add up their rounding.
void paMorphElements::write(uint32_t vertex, const vec3& v) const
{
    uint8_t* p = data + size_t(vertex) * stride;
    if (half) {
        const uint16_t h[3] = {floatToHalf(v.x), floatToHalf(v.y), floatToHalf(v.z)};
        memcpy(p, h, sizeof(h));
        return;
    }
    const float f[3] = {v.x, v.y, v.z};
    memcpy(p, f, sizeof(f));
}

PRenderDataSource* morphMeshSource(PNode* node, uint32_t* sourceCount)
{
    PVisibleRenderNode* render = node ? asVisibleRenderNode(node) : nullptr;
    PRenderStreamInstance* instance =
        render && render->firstRenderInstance() ? asRenderStreamInstance(render->firstRenderInstance()) : nullptr;
    // Written for a node that is no mesh too, as 0, so the caller need not preset it.
    if (sourceCount)
        *sourceCount = instance ? instance->getSourceCount() : 0;
    return instance ? instance->getSource(0) : nullptr;
}

// Use *out only after true, because a refused mesh can leave it partly filled. Positions and
// normals are required, while unusable tangents are just dropped: with 500 positions, 480 normals
// refuse the mesh, but 480 tangents only set tangent to null.
bool findMorphStreams(PNode* node, paMorphStreams* out)
{
    *out = paMorphStreams{};
    PRenderDataSource* source = morphMeshSource(node);
    if (!source)
        return false;
    out->position = streamOfType(source, "SkinnableVertex");
    out->normal = streamOfType(source, "SkinnableNormal");
    out->tangent = streamOfType(source, "SkinnableTangent");
    if (!out->position || !out->normal || !isXyz(dataTypeOf(out->position)) || !isXyz(dataTypeOf(out->normal)))
        return false;
    if (out->tangent && !isXyz(dataTypeOf(out->tangent)))
        out->tangent = nullptr;
    out->count = out->position->getElementCount();
    if (out->normal->getElementCount() < out->count)
        return false;
    if (out->tangent && out->tangent->getElementCount() < out->count)
        out->tangent = nullptr;
    return true;
}

bool hasCpuData(const PRenderStream* stream)
{
    return stream && stream->getDataPointer() != nullptr;
}

// The format comes from `like`, the stride and memory from the stream itself. Data is set last,
// after every check has passed, so callers need to test nothing else.
paMorphElements morphElements(const PRenderStream* stream, const PRenderStream* like)
{
    paMorphElements e;
    const PDataType* type = dataTypeOf(like ? like : stream);
    if (!stream || !isXyz(type))
        return e;
    e.half = type->scalarTypeId == kHalfScalar;
    e.stride = stream->getStride();
    const PDataType* own = dataTypeOf(stream);
    // Three halves take 6 bytes and three floats 12. With float positions, a normal stream of
    // 6-byte elements fails here and its data stays null.
    const uint32_t need = e.half ? 6u : 12u;
    if (!own || own->elementSize < need || e.stride < need)
        return e;
    e.data = static_cast<uint8_t*>(stream->getDataPointer());
    return e;
}

void setSealFlag(PRenderStream* stream, bool set)
{
    PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
    if (!block)
        return;
    const uint32_t flag = PRenderInterfaceBound::kDiscardLocalAfterBind;
    block->setFlags(set ? block->getFlags() | flag : block->getFlags() & ~flag);
}

void markChanged(PRenderStream* stream)
{
    if (PDataBlock* block = stream ? stream->getDataBlock() : nullptr)
        block->markDirty(true, false);
}

// Expects streams that findMorphStreams() accepted. Tangents are not rebuilt. False can come after
// the positions were already given their new block, so the caller must not take the mesh as
// unchanged.
bool rebuildCpuBlocks(const paMorphStreams& streams)
{
    PRenderStream* both[2] = {streams.position, streams.normal};
    for (PRenderStream* stream : both) {
        // Type, render type and count are read while the old block is still bound; the data type
        // in particular is looked up through that block.
        const PDataType* type = dataTypeOf(stream);
        PRenderType* renderType = stream->getRenderType();
        const uint32_t count = stream->getElementCount();
        PDatabase* database = stream->getDatabase();
        PResult result = kPOk;
        auto* block = static_cast<PDataBlock*>(database->createUnique(&PTypes::DATABLOCK, "dblock", &result));
        if (!block)
            return false;
        // A stream without elements may have no local data; for any other, missing memory counts
        // as failure. The block is not bound yet at this point, so it can simply be deleted.
        if (block->initSingleStream(count, type, renderType) != kPOk || (count > 0 && !block->getLocalData())) {
            delete block;
            return false;
        }
        stream->setDataBlock(block, 0);
    }
    return true;
}

const char* morphNodeName(const PNode* node)
{
    // The nickname is the name from the file; ids are made unique when a
    // model is placed again.
    const char* name = node->getNickname() ? node->getNickname() : node->getId();
    // Gives an empty string in place of null, so callers can compare and print the name directly.
    return name ? name : "";
}
