/*
 * Draws batches of vertices that are written straight into three dynamic streams: positions,
 * colours and texture coordinates. begin locks the streams, gives write pointers just past what
 * the frame has used and picks the indices; end unlocks them, points the streams at the batch's
 * first vertex and draws. Batches of one frame lie one after another, and the first begin of a new
 * frame starts again at the front. Each instance owns a database with its scene objects and sits
 * on a shared list, through which the scene objects of every instance can be released and rebuilt
 * together.
 */
#include "engine/render/immediate/paImmediateRenderInstance.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/render/immediate/paShaderDrawScope.h"
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/types/PDataType.h"

namespace {

// Built on first call, so an instance constructed during another file's static initialisation
// still finds the list ready.
paLockedList<paImmediateRenderInstance>& immediateList()
{
    static paLockedList<paImmediateRenderInstance> list;
    return list;
}

// One stream of the batch: a dynamic block of one stream, its render
// stream, and the data source's entry.
PDataBlock* makeImmediateStream(PDatabase* database, PRenderDataSource* source, uint32_t index, const char* blockId,
                                const char* streamId, const char* dataType, const char* renderType, uint32_t vertices)
{
    // A failure here cleans nothing up: build sees the null and calls release, which destroys the
    // database with whatever was already made in it.
    PDataBlock* block = database->createDataBlock(blockId);
    PRenderStream* stream = database->createRenderStream(streamId);
    if (!block || !stream)
        return nullptr;
    if (block->initSingleStream(vertices, PDataType::get(PDataType::findByName(dataType)),
                                PRenderType::find(renderType)) != kPOk ||
        stream->setDataBlock(block, 0) != kPOk || source->setStream(index, stream) != kPOk)
        return nullptr;
    block->setDynamic(true);
    return block;
}

} // namespace

paImmediateRenderInstance::paImmediateRenderInstance(PRenderInterface* renderInterface, const char* name,
                                                     uint32_t capacity)
    : m_renderInterface(renderInterface), m_name(paString::fromCString(name ? name : "")), m_capacity(capacity)
{
    // The instance joins the list before building, so one whose build fails is still there for
    // rebuildAllImmediateSceneObjects to try again.
    immediateList().add(this);
    build();
}

paImmediateRenderInstance::~paImmediateRenderInstance()
{
    release();
    immediateList().remove(this);
}

bool paImmediateRenderInstance::build()
{
    // False here means "already built": the existing scene objects stay as they are.
    if (m_database)
        return false;
    PResult result = kPOk;
    const uint32_t handle = PDatabase::create(m_name.c_str(), &result);
    if (result != kPOk || handle == 0)
        return false;
    PDatabase* database = PDatabase::find(handle);
    if (!database) {
        PDatabase::destroy(handle);
        return false;
    }
    database->signalLoaded();
    // Both members are set before any scene object is made, because release does nothing without
    // m_database and the failure paths below rely on it to undo a partial build.
    m_database = database;
    m_databaseHandle = handle;

    // Vertices that do not fill a quad get no quad indices: a capacity of 10 gives 2 quads and 12
    // indices.
    const uint32_t quads = m_capacity / 4;
    m_dataSource = database->createRenderDataSource("DSrc");
    m_quadIndices = database->createRenderIndexSource("DSrcIndices");
    m_linearIndices = database->createRenderIndexSource("DSrcLinearIndices");
    if (!m_dataSource || !m_quadIndices || !m_linearIndices || m_dataSource->setStreamCount(3, false) != kPOk) {
        release();
        return false;
    }
    m_positionBlock = makeImmediateStream(database, m_dataSource, 0, "DSrcPositions", "DSrcPositionStream", "float3",
                                          "ScreenVertex", m_capacity + 1);
    m_colourBlock = makeImmediateStream(database, m_dataSource, 1, "DSrcColours", "DSrcColourStream", "float4",
                                        "Color", m_capacity + 1);
    m_texCoordBlock = makeImmediateStream(database, m_dataSource, 2, "DSrcTexCoords", "DSrcTexCoordStream", "float2",
                                          "ST", m_capacity + 1);
    const PDataType* indexType = PDataType::get(PDataType::findByName("ushort"));
    if (!m_positionBlock || !m_colourBlock || !m_texCoordBlock ||
        m_quadIndices->setup(indexType, quads * 6, PPrimitive::kTriangles) != kPOk ||
        m_linearIndices->setup(indexType, m_capacity, PPrimitive::kTriangles) != kPOk) {
        release();
        return false;
    }
    // Quad k is the triangles (4k, 4k+2, 4k+3) and (4k, 4k+1, 4k+2).
    if (auto* indices = static_cast<uint16_t*>(m_quadIndices->getLocalBuffer())) {
        for (uint32_t k = 0; k < quads; ++k) {
            const auto first = uint16_t(k * 4);
            // Both triangles share the diagonal from the first to the third corner: quad 1 gives
            // 4, 6, 7, 4, 5, 6.
            const uint16_t quad[6] = {first, uint16_t(first + 2), uint16_t(first + 3),
                                      first, uint16_t(first + 1), uint16_t(first + 2)};
            for (uint32_t i = 0; i < 6; ++i)
                indices[k * 6 + i] = quad[i];
        }
    }
    if (auto* indices = static_cast<uint16_t*>(m_linearIndices->getLocalBuffer()))
        for (uint32_t i = 0; i < m_capacity; ++i)
            indices[i] = uint16_t(i);
    // These counts are starting values of one primitive; begin sets the count for each batch.
    m_quadIndices->setActiveCount(quads >= 1 ? 6 : 0);
    m_linearIndices->setActiveCount(m_capacity >= 3 ? 3 : 0);
    m_dataSource->setIndexSource(m_quadIndices);

    m_renderInstance = database->createRenderStreamInstance("ScreenTextureRenderInstance");
    if (!m_renderInstance || m_renderInstance->addStream(m_dataSource) != kPOk ||
        m_renderInstance->setIndexHolder(m_dataSource) != kPOk) {
        release();
        return false;
    }
    rewind();
    m_committedPositionOffset = m_committedColourCount = m_committedTexCoordOffset = 0;
    // Stamped with the current frame, so a begin in this same frame does not rewind again.
    m_frameStamp = PRenderInterface::frameCounter();
    return true;
}

void paImmediateRenderInstance::release()
{
    if (!m_database)
        return;
    // An open batch is unlocked but not drawn. This has to come before the database goes, since
    // the blocks go with it.
    if (m_open)
        unlockStreams();
    // The database takes every scene object in it along, the index source
    // the data source does not hold included.
    PDatabase::destroy(m_databaseHandle);
    m_database = nullptr;
    m_databaseHandle = 0;
    m_renderInstance = nullptr;
    // begin tests this pointer, so a released instance refuses batches until it is built again.
    m_dataSource = nullptr;
    m_positionBlock = m_colourBlock = m_texCoordBlock = nullptr;
    m_quadIndices = m_linearIndices = nullptr;
    m_position = m_colourOut = m_texCoord = nullptr;
    m_open = false;
    m_remaining = 0;
}

void paImmediateRenderInstance::rewind()
{
    // Position and texture coordinate offsets count floats, the colour count counts vertices;
    // begin and end scale them accordingly.
    m_positionOffset = m_colourCount = m_texCoordOffset = 0;
    m_committedPositionOffset = m_committedColourCount = m_committedTexCoordOffset = 0;
    m_batchCount = 0;
    m_remaining = 0;
}

bool paImmediateRenderInstance::begin(paShaderDrawScope* scope, int32_t kind, uint32_t n)
{
    // Locking the streams again before unlocking them would lock them twice.
    if (m_open)
        end();
    const uint32_t frame = PRenderInterface::frameCounter();
    // This comes after the end above, which still needs the old offsets to place and draw a batch
    // left open.
    if (frame != m_frameStamp) {
        rewind();
        m_frameStamp = frame;
    }
    if (kind != kQuads && kind != kTriangles && kind != kTriangleStrip && kind != kLines)
        paFatal("immediate render instance \"%s\": primitive kind %d is not offered", m_name.c_str(), kind);
    // Cleared before the checks below, so that a refused batch leaves no vertices to write and no
    // scope behind.
    m_batchCount = 0;
    m_remaining = 0;
    m_scope = nullptr;
    if (n > kMaxBatchVertices) {
        paLogLine("immediate render instance \"%s\": a batch of %u vertices passes the %u its indices reach",
                  m_name.c_str(), n, kMaxBatchVertices);
        return false;
    }
    // The colour count stands for the vertices used this frame. With a capacity of 100 and 90
    // used, a batch of 10 still fits and one of 20 is dropped whole. The sum is taken in 64 bits
    // so that it cannot wrap.
    if (uint64_t(m_colourCount) + n > m_capacity) {
        // One line per frame is logged; further batches dropped in the same frame are silent.
        if (m_droppedFrame != frame)
            paLogLine("immediate render instance \"%s\": %u vertices in one frame pass its capacity of %u; the batch "
                      "is dropped",
                      m_name.c_str(), m_colourCount + n, m_capacity);
        m_droppedFrame = frame;
        return false;
    }
    if (!m_dataSource)
        return false;
    float* position = static_cast<float*>(m_renderInterface->lockDataBlock(m_positionBlock));
    float* colour = static_cast<float*>(m_renderInterface->lockDataBlock(m_colourBlock));
    float* texCoord = static_cast<float*>(m_renderInterface->lockDataBlock(m_texCoordBlock));
    if (!position || !colour || !texCoord) {
        unlockStreams();
        return false;
    }
    m_open = true;
    m_remaining = n;
    m_scope = scope;
    m_position = position + m_positionOffset;
    // A colour is four floats, so the vertex count is scaled here, while the other two offsets are
    // in floats already.
    m_colourOut = colour + size_t(m_colourCount) * 4;
    m_texCoord = texCoord + m_texCoordOffset;
    PRenderIndexSource* chosen = nullptr;
    if (kind == kQuads) {
        chosen = m_quadIndices;
        // Six indices for each whole quad: 10 vertices give 12 indices, and the last 2 vertices
        // are not drawn.
        if (n / 4 * 6 <= chosen->getCapacity())
            chosen->setActiveCount(n / 4 * 6);
    } else {
        chosen = m_linearIndices;
        if (n <= chosen->getCapacity())
            chosen->setActiveCount(n);
        // The indices simply count up from 0, so one source serves triangles, strips and lines,
        // with the primitive set anew for each batch.
        chosen->setPrimitive(kind == kTriangles       ? PPrimitive::kTriangles
                             : kind == kTriangleStrip ? PPrimitive::kTriangleStrip
                                                      : PPrimitive::kLines);
    }
    if (m_dataSource->getIndexSource() != chosen)
        m_dataSource->setIndexSource(chosen);
    return true;
}

void paImmediateRenderInstance::unlockStreams()
{
    // A block can be null when release runs on a partial build, hence the checks.
    if (m_positionBlock)
        m_renderInterface->unlockDataBlock(m_positionBlock, 1);
    if (m_colourBlock)
        m_renderInterface->unlockDataBlock(m_colourBlock, 1);
    if (m_texCoordBlock)
        m_renderInterface->unlockDataBlock(m_texCoordBlock, 1);
}

void paImmediateRenderInstance::end()
{
    // Makes a second end harmless, and also an end after a begin that was refused.
    if (!m_open)
        return;
    m_open = false;
    m_remaining = 0;
    unlockStreams();
    // The batch's indices start at 0: the streams start at its first vertex.
    m_positionBlock->getStreams()[0].offset = m_committedPositionOffset * 4;
    // Stream offsets are in bytes: 4 for each float, 16 for each colour of four floats. After 4
    // earlier vertices the committed values 12, 4 and 8 become 48, 64 and 32.
    m_colourBlock->getStreams()[0].offset = m_committedColourCount * 16;
    m_texCoordBlock->getStreams()[0].offset = m_committedTexCoordOffset * 4;
    // The next batch starts where this one stopped writing. This happens before the scope check,
    // so a batch that is not drawn still uses up its space.
    m_committedPositionOffset = m_positionOffset;
    m_committedColourCount = m_colourCount;
    m_committedTexCoordOffset = m_texCoordOffset;
    // The member is cleared so that the scope's pointer is not kept beyond its batch.
    paShaderDrawScope* scope = m_scope;
    m_scope = nullptr;
    if (!scope || !scope->isReady())
        return;
    m_renderInstance->setShaderInstance(scope->getShaderInstance(), true);
    PRenderInterface::drawPrimitives(m_renderInstance, scope->getPassState(), scope->getProgram());
}

void releaseAllImmediateSceneObjects()
{
    // The instances stay on the list, without scene objects, until they are rebuilt or destroyed.
    immediateList().forEach([](paImmediateRenderInstance* instance) { instance->release(); });
}

void rebuildAllImmediateSceneObjects()
{
    immediateList().forEach([](paImmediateRenderInstance* instance) {
        if (!instance->isBuilt())
            instance->build();
    });
}

// Counts instances from construction to destruction, whether or not their scene objects are built.
int32_t immediateRenderInstanceCount() { return immediateList().count(); }
