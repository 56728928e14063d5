/*
 * Builds a one-mesh scene inside a database of its own: a root, a render node and a stream
 * instance drawing indexed vertices. create comes first, then makeMesh, then bindShader, which
 * needs the instance makeMesh stored. The mesh starts with zeroed vertex data where a local copy
 * exists, and no index values are written here. destroy drops the pointers together with the
 * database.
 */
#include "engine/sceneasset/stages/paMeshScene.h"

#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <cstring>

namespace {

// Sizes the fixed layout array in makeMesh, which refuses a larger count before filling it.
constexpr uint32_t kMaxStreams = 8;

} // namespace

bool paMeshScene::create(const char* name)
{
    PResult result = kPOk;
    database = PDatabase::create(name ? name : "", &result);
    if (result != kPOk)
        database = 0; // a database of that name made elsewhere is not ours
    return database != 0;
}

// Returns false at the first step that fails. The member pointers are set only at the end, so a
// failed call leaves them as they were, though objects made up to then are not removed here.
bool paMeshScene::makeMesh(const Stream* streams, uint32_t streamCount, uint32_t vertexCount, uint32_t indexCount,
                           int32_t primitive)
{
    PDatabase* db = PDatabase::find(database);
    if (!db || streamCount == 0 || streamCount > kMaxStreams)
        return false;
    PStreamTypeIdLayout layout[kMaxStreams];
    for (uint32_t i = 0; i < streamCount; ++i)
        layout[i] = {PDataType::findByName(streams[i].dataType), PRenderType::find(streams[i].renderType)};
    PDataBlock* data = db->createDataBlock("vbo");
    PRenderDataSource* dataSource = db->createRenderDataSource("vboSource");
    PRenderIndexSource* indices = db->createRenderIndexSource("ibo");
    if (!data || !dataSource || !indices || data->initStreamsByTypeId(vertexCount, streamCount, layout) != kPOk ||
        dataSource->setStreamCount(streamCount, false) != kPOk)
        return false;
    // Position i ties everything together: streams[1] is described by layout[1], reads stream 1 of
    // the block and takes slot 1 of the data source.
    for (uint32_t i = 0; i < streamCount; ++i) {
        PRenderStream* stream = db->createRenderStream(streams[i].id);
        if (!stream || stream->setDataBlock(data, int32_t(i)) != kPOk || dataSource->setStream(i, stream) != kPOk)
            return false;
    }
    if (void* local = data->getLocalData())
        std::memset(local, 0, size_t(data->getSize()));
    // Indices are 16-bit, so they can reach vertices 0 to 65535 only.
    if (indices->setup(PDataType::get(PDataType::findByName("ushort")), indexCount, primitive) != kPOk ||
        !indices->getLocalBuffer() || dataSource->setIndexSource(indices) != kPOk)
        return false;
    PRootNode* made = createNamedRootNode(db, "root", nullptr);
    auto* node = asVisibleRenderNode(db->createAndAdd(&PTypes::RENDERNODE, "rn", nullptr));
    PRenderStreamInstance* drawn = db->createRenderStreamInstance("ri");
    // The data source is also the index holder, because it was given the index source above.
    if (!made || !node || !drawn || made->addChild(node) != kPOk || drawn->addStream(dataSource) != kPOk ||
        drawn->setIndexHolder(dataSource) != kPOk || node->addRenderInstance(drawn) != kPOk)
        return false;
    root = made;
    renderNode = node;
    instance = drawn;
    source = dataSource;
    vbo = data;
    ibo = indices;
    return true;
}

void paMeshScene::bindShader(PShaderInstance* shader)
{
    if (!instance || !shader)
        return;
    instance->setShaderInstance(shader, false);
    const PShaderGroup* group = shader->getShaderGroup();
    // A group that defines no streams has nothing to bind to; prepare still runs.
    if (group && group->getStreamDefinitionCount() > 0)
        instance->bindStreamsToShader(false);
    instance->prepare();
}

void paMeshScene::destroy()
{
    // These point at objects of the database, so they are cleared along with it. A second call
    // finds a zero id and destroys nothing.
    root = nullptr;
    renderNode = nullptr;
    instance = nullptr;
    source = nullptr;
    vbo = nullptr;
    ibo = nullptr;
    if (database)
        PDatabase::destroy(database);
    database = 0;
}
