/*
 * Turns the render nodes of a loaded seating model into crowd sections. A walk from the root
 * builds one section for each render node, with its name, world box and, where possible, its own
 * copy of the shader instance. The node's vertex streams are then gathered into a paSeatGeometry,
 * which buildSeats turns into seats. The same random generator is handed from node to node, so the
 * walk order is also the order in which sections draw from it. A node refused seats still yields a
 * section, with zero counts and a logged reason.
 */
#include "engine/sceneasset/crowd/paCrowdSeating.h"

#include "engine/core/base/paLog.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/crowd/paCrowdSeats.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <algorithm>
#include <cstring>

namespace {

const char* nodeName(const PNode* node)
{
    // An empty nickname counts as none. The result is never null, so it can be assigned straight
    // to the section's std::string name.
    if (node->getNickname() && node->getNickname()[0])
        return node->getNickname();
    return node->getId() ? node->getId() : "";
}

// The node's local box through its world matrix: the box around the eight
// transformed corners.
void worldBounds(PNode* node, vec3* lo, vec3* hi)
{
    PTransformCache* cache = node->getTransformCache();
    // The slot must be updated before its bounds and the world matrix are read, or the box could
    // come from an earlier transform.
    cache->update(node->getTransformSlot());
    const float* box = cache->bounds(node->getTransformSlot());
    const float* m = node->getWorldMatrix();
    float mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
    for (int corner = 0; corner < 8; ++corner) {
        // The box holds one corner at 0 to 2 and the opposite one at 4 to 6. Each bit of corner
        // picks a side per axis: corner 5 (binary 101) reads box[4], box[1] and box[6].
        const float p[3] = {box[(corner & 1) ? 4 : 0], box[(corner & 2) ? 5 : 1], box[(corner & 4) ? 6 : 2]};
        for (int c = 0; c < 3; ++c) {
            const float v = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
            // The first corner seeds both limits. Starting from the zeros instead would pull the
            // origin in: a box spanning 10 to 12 would come out as 0 to 12.
            mn[c] = corner == 0 ? v : std::min(mn[c], v);
            mx[c] = corner == 0 ? v : std::max(mx[c], v);
        }
    }
    *lo = vec3(mn[0], mn[1], mn[2]);
    *hi = vec3(mx[0], mx[1], mx[2]);
}

// The three pointers are either all set or all null, and none is owned. Testing stream is
// therefore enough before using block or layout.
struct FoundStream {
    PRenderStream* stream = nullptr;
    PDataBlock* block = nullptr;
    const PDataBlockStream* layout = nullptr;
};

// The instance's first stream of the render type, over any of its sources.
FoundStream findStream(PRenderStreamInstance* instance, const char* renderTypeName)
{
    FoundStream found;
    PRenderType* type = PRenderType::find(renderTypeName);
    if (!type)
        return found;
    for (uint32_t s = 0; s < instance->getSourceCount(); ++s) {
        PRenderDataSource* source = instance->getSource(s);
        if (!source)
            continue;
        const uint32_t at = source->findStreamByRenderType(type, 0);
        // An index at or past the stream count means this source has no such stream.
        PRenderStream* stream = at < source->getStreamCount() ? source->getStream(at) : nullptr;
        PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
        // A stream without a block, or whose sub-stream lies outside the block, is passed over and
        // the next source is tried.
        if (!block || stream->getSubStream() < 0 || uint32_t(stream->getSubStream()) >= block->getStreamCount())
            continue;
        found.stream = stream;
        found.block = block;
        found.layout = &block->getStream(uint32_t(stream->getSubStream()));
        return found;
    }
    return found;
}

// A missing data type gives an empty name, which the type lookups below map to kOther.
const char* dataTypeName(const FoundStream& f) { return f.layout && f.layout->dataType ? f.layout->dataType->name : ""; }

// The stream's bytes in the block's own memory; null when the block keeps none.
uint8_t* streamBytes(const FoundStream& f)
{
    // Needs a found stream, since block and layout are dereferenced unchecked.
    auto* local = static_cast<uint8_t*>(f.block->getLocalData());
    return local ? local + f.layout->offset : nullptr;
}

paSeatPositionType positionType(const char* name)
{
    if (std::strcmp(name, "float3") == 0)
        return paSeatPositionType::kFloat3;
    if (std::strcmp(name, "half4") == 0)
        return paSeatPositionType::kHalf4;
    return paSeatPositionType::kOther;
}

paSeatNormalType normalType(const char* name)
{
    if (std::strcmp(name, "float3") == 0)
        return paSeatNormalType::kFloat3;
    if (std::strcmp(name, "short4") == 0)
        return paSeatNormalType::kShort4;
    if (std::strcmp(name, "uchar4") == 0)
        return paSeatNormalType::kUchar4;
    if (std::strcmp(name, "11_11_10") == 0)
        return paSeatNormalType::kPacked11_11_10;
    return paSeatNormalType::kOther;
}

// A half2 "ST" block of the old stream's element count in the stream's
// database, the stream rebound to it. Null when it cannot be made.
PDataBlock* rebindTexcoords(const FoundStream& st)
{
    PDatabase* database = st.stream->getDatabase();
    PResult result = kPOk;
    auto* block = static_cast<PDataBlock*>(database->createUnique(&PTypes::DATABLOCK, "d", &result));
    if (!block)
        return nullptr;
    const uint32_t elements = st.block->getElementCount();
    // A block of zero elements may lack memory; any other must have it, because the texture
    // coordinates are written there directly.
    if (block->initSingleStream(elements, PDataType::get(PDataType::findByName("half2")), PRenderType::find("ST")) !=
            kPOk ||
        (elements > 0 && !block->getLocalData())) {
        delete block;
        return nullptr;
    }
    block->setDynamic(true);
    // The stream is switched only once the new block is complete, so a failure above leaves it on
    // its old one.
    st.stream->setDataBlock(block, 0);
    return block;
}

// Why the node gets no seats; null when it may have them.
const char* parseSeats(CCrowdSection& section, PVisibleRenderNode* node, paRand15& jitter)
{
    const char* positionName = node->isKindOf(&PTypes::SKINNODE) ? "SkinnableVertex" : "Vertex";
    PRenderStreamInstance* seats = nullptr;
    FoundStream positions;
    // The first instance with both an index source and positions supplies the seats; later ones
    // are not looked at.
    for (PRenderInstance* at = node->firstRenderInstance(); at; at = at->getNextInNode()) {
        PRenderStreamInstance* candidate = asRenderStreamInstance(at);
        if (!candidate || !candidate->getIndexHolder() || !candidate->getIndexHolder()->getIndexSource())
            continue;
        positions = findStream(candidate, positionName);
        if (positions.stream) {
            seats = candidate;
            break;
        }
    }
    if (!seats)
        return nullptr; // no index source or positions: a section without seats
    PRenderDataSource* holder = seats->getIndexHolder();
    PRenderIndexSource* indices = holder->getIndexSource();
    paSeatGeometry g;
    // A holder primitive of 10 defers to the index source's own primitive; any other value wins
    // over it.
    g.primitive = holder->getPrimitive() != 10 ? holder->getPrimitive() : indices->getPrimitive();

    const FoundStream st = findStream(seats, "ST");
    g.hasTexcoords = st.stream != nullptr;
    // Having no "ST" stream is acceptable, but one that cannot be rebound refuses the node.
    PDataBlock* texcoords = st.stream ? rebindTexcoords(st) : nullptr;
    if (st.stream && !texcoords)
        return "its \"ST\" stream could not be rebound";

    g.positionType = positionType(dataTypeName(positions));
    g.positionStride = int32_t(positions.layout->stride);
    g.positions = streamBytes(positions);
    g.vertexCount = int32_t(positions.block->getElementCount());
    const FoundStream normals = findStream(seats, "Normal");
    // Normals are optional, but once present they need memory. They also cap the vertex count: 400
    // positions with 380 normals give 380.
    if (normals.stream) {
        g.normals = streamBytes(normals);
        g.normalType = normalType(dataTypeName(normals));
        g.normalStride = int32_t(normals.layout->stride);
        if (!g.normals)
            return "its normals keep no memory";
        // Normals are read at the positions' vertices.
        g.vertexCount = std::min(g.vertexCount, int32_t(normals.block->getElementCount()));
    }
    if (!g.positions)
        return "its positions keep no memory";
    g.indices = static_cast<const uint8_t*>(indices->getLocalBuffer());
    g.indexCount = int32_t(indices->getCount());
    g.indexSize = indices->getFormat() ? int32_t(indices->getFormat()->elementSize) : 0;
    const char* reason = nullptr;
    // A false result must come with a reason, because the caller reads a null return as success.
    if (!buildSeats(section, g, jitter, &reason))
        return reason;
    positions.block->markDirty(true, false);
    // Runs after buildSeats, on the section it has just filled in.
    if (texcoords)
        initSeatTexcoords(section, {static_cast<uint16_t*>(texcoords->getLocalData()),
                                    int32_t(texcoords->getElementCount()), texcoords});
    return nullptr;
}

} // namespace

std::unique_ptr<CCrowdSection> buildSectionFromNode(PVisibleRenderNode* node, paRand15& jitter)
{
    auto section = std::make_unique<CCrowdSection>();
    section->name = nodeName(node);
    section->node = node;
    worldBounds(node, &section->boundsMin, &section->boundsMax);
    PRenderInstance* object = node->firstRenderInstance();
    // The section is returned even here, so each render node keeps its place in the section order.
    if (!object) {
        paLogLine("CCrowd: seating node \"%s\" draws nothing; its section has no seats", section->name.c_str());
        return section;
    }
    section->renderObject = object;
    addRenderMaskBits(object, renderStageMask("paCrowd"));
    if (PShaderInstance* shared = object->getShaderInstance()) {
        PResult result = kPOk;
        // The instance may be shared with other objects. With a clone, parameters set through this
        // section reach its object alone; if cloning fails, the object keeps the shared one and
        // the section records none.
        auto* own = static_cast<PShaderInstance*>(shared->clone(nullptr, &result));
        if (own) {
            // The clone's id is made unique in its database from the shared instance's id, or from
            // "crowdSection" when that has none.
            PUniqueName unique(own->getDatabase(), shared->getId() ? shared->getId() : "crowdSection");
            if (unique.getText())
                own->setId(unique.getText());
            object->setShaderInstance(own, true);
            section->shaderInstance = own;
            section->spriteReduction = own->findParameter("spriteReduction", 0, nullptr);
        }
    }
    if (const char* reason = parseSeats(*section, node, jitter)) {
        paLogLine("CCrowd: seating node \"%s\" gets no seats: %s", section->name.c_str(), reason);
        // Resets whatever counts a refused parse may have left; the name, bounds and shader
        // instance stay.
        section->seatCount = 0;
        section->blockCount = 0;
    }
    return section;
}

std::vector<std::unique_ptr<CCrowdSection>> buildSeatingSections(PNode* root, paRand15& jitter)
{
    std::vector<std::unique_ptr<CCrowdSection>> sections;
    if (!root)
        return sections;
    walkSeatingNodes(root, [&](PNode* node) {
        // The kind test is what makes the downcast valid. Other nodes get no section, so a
        // section's index counts render nodes only.
        if (node->isKindOf(&PTypes::RENDERNODE))
            sections.push_back(buildSectionFromNode(static_cast<PVisibleRenderNode*>(node), jitter));
    });
    return sections;
}
