/*
 * Keeps one character's render state as numbered components that share a main-memory block, a
 * vertex data block and a pool of render streams, divided by the budgets given to create().
 * Callers fill a component's slices through getComponentStorage(), whose vertex pointer exists
 * only while the vertex data is locked, then call buildComponent(). That leads through buildNow()
 * and buildSubmesh() to makeInstance(), and the resulting nodes are kept in a Record. dropBuild()
 * reverses this and returns the streams to the pool. Component 1 borrows component 0's materials,
 * so the two builds are linked. The end of the file exposes the model to Lua.
 */
#include "game/charrender/model/CCharacterModel.h"

#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/CTexturePack.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/characters/paCharacterShaderSet.h"
#include "engine/sceneasset/paSkinnedRenderInstance.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
#include "engine/sceneasset/stages/paStageHelpers.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/charrender/model/paModelComponentFile.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Number of models that hold a vertex lock. It rises once per successful lockVertexData() and
// falls once in the matching unlockVertexData(), so a repeated call to either leaves it unchanged.
int32_t s_lockedModels = 0;

// Upper limit for a single budget, 64 MB. It keeps the multiplication by 1024 in construct() well
// inside an int32_t: 65536 * 1024 is 67108864.
constexpr int32_t kMaxBudgetKB = 65536;

// Components whose nodes a headless model leaves out unless they match.
bool isHeadComponent(int32_t k)
{
    return k == 0 || k == 2 || k == 3 || k == 8 || k == 13 || k == 14 || k == 15;
}

// Accepts null, which lets the cleanup paths pass whatever a half-finished build has produced.
// User data is released first, while the object still exists.
template <class T>
void destroyObject(T* object)
{
    if (object) {
        object->releaseUserData();
        delete object;
    }
}

// A data source deletes the streams it holds: the model's render streams
// are taken back from it first, so they outlive it for the next build.
void destroyDataSource(PRenderDataSource* source)
{
    if (!source)
        return;
    for (uint32_t i = 0; i < source->getStreamCount(); ++i)
        if (PRenderStream* stream = source->getStream(i)) {
            // Both ends of the link are cut: the source no longer lists the stream, and the stream
            // no longer names the source as its owner.
            source->forgetStream(stream);
            stream->setOwner(nullptr);
        }
    destroyObject(source);
}

} // namespace

// The state of one component build.
struct CCharacterModel::SubmeshBuild {
    // Index of the component being built. It selects the slot, the skinning state and the parent
    // node, and it tags the streams taken from the pool.
    int32_t k;
    paModelComponentFile file;
    paModelComponentFile componentZero; // component 1's materials come from it
    // Borrowed from the slot, which owns the buffer. buildNow() may free it once the submeshes are
    // built, so nothing made during the build may keep this pointer.
    const uint16_t* indices;
    paCharacterShaderSet* shaderSet;
    CTexturePack* texturePack;
    CTexture2* texture;
    ICharacterModelListener* listener;
    int32_t shadowFlags;
    paTextureManager* textures;
    // Filled in while the submeshes are built, then copied into m_records. Until that copy,
    // dropBuild() cannot find these nodes.
    Record record;
    PDatabase* database;
};

// The way to get a usable model: construct() does the work that can fail, and on failure the
// destructor cleans up what was made so far. The caller receives either a complete model or null.
CCharacterModel* CCharacterModel::create(const paComponentBudget* budgets, int32_t count)
{
    auto* model = new CCharacterModel();
    if (!model->construct(budgets, count)) {
        delete model;
        return nullptr;
    }
    return model;
}

// Turns the budgets into slot offsets, then makes the database, the vertex block, the stream pool
// and one node and skinning state per component. It may return false half way with members already
// set; dispose() copes with that, since it starts from m_database and the later members are null
// until made.
bool CCharacterModel::construct(const paComponentBudget* budgets, int32_t count)
{
    if (!budgets || count < 1 || count > kMaxComponents) {
        paLogLine("CCharacterModel: %d components (1 to %d)", count, kMaxComponents);
        return false;
    }
    // Running totals double as the offset of the next slot. With budgets of 512/256 KB and 128/64
    // KB, component 1 starts at byte 524288 of the main block and byte 262144 of the vertex block,
    // and the totals become 655360 and 327680. They are 64 bits wide so that the sum can be
    // checked after the loop.
    int64_t mainTotal = 0;
    int64_t vertexTotal = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (budgets[k].mainKB < 0 || budgets[k].vboKB < 0 || budgets[k].mainKB > kMaxBudgetKB ||
            budgets[k].vboKB > kMaxBudgetKB) {
            paLogLine("CCharacterModel: component %d's budgets %d KB, %d KB lie outside 0 to %d KB", k,
                      budgets[k].mainKB, budgets[k].vboKB, kMaxBudgetKB);
            return false;
        }
        Slot& slot = m_slots[k];
        slot.mainOffset = int32_t(mainTotal);
        slot.mainSize = budgets[k].mainKB * 1024;
        slot.vertexOffset = int32_t(vertexTotal);
        slot.vertexSize = budgets[k].vboKB * 1024;
        mainTotal += slot.mainSize;
        vertexTotal += slot.vertexSize;
    }
    // Each budget may be within its own limit while the sum is not: sixteen of 65536 KB give
    // 1073741824 bytes, one more than INT32_MAX / 2. Below this limit the offsets and totals fit
    // an int32_t.
    if (mainTotal > INT32_MAX / 2 || vertexTotal > INT32_MAX / 2) {
        paLogLine("CCharacterModel: budgets of %lld and %lld bytes are too large", static_cast<long long>(mainTotal),
                  static_cast<long long>(vertexTotal));
        return false;
    }
    m_componentCount = count;
    m_vertexTotal = int32_t(vertexTotal);

    // The model's own address serves as the database name, so two models alive at the same time
    // get different names.
    char name[32];
    snprintf(name, sizeof name, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    PResult result = kPOk;
    m_database = PDatabase::create(name, &result);
    if (result != kPOk)
        m_database = 0;
    PDatabase* db = database();
    if (!db) {
        paLogLine("CCharacterModel: no database %s (%d)", name, int(result));
        return false;
    }
    m_root = createNamedRootNode(db, "root", nullptr);
    m_camera = db->createCameraNode("internalcamera");
    m_dataBlock = db->createDataBlock("dblock");
    if (!m_root || !m_camera || m_root->addChild(m_camera) != kPOk || !m_dataBlock) {
        paLogLine("CCharacterModel: the database's nodes or data block could not be made");
        return false;
    }
    // The vertex data lives on the graphics card alone; the reader thread
    // writes it through the lock.
    m_dataBlock->setFlags(m_dataBlock->getFlags() & ~PRenderInterfaceBound::kLocalData);
    // The block is sized in ushort elements of two bytes, hence the halved total: 327680 bytes
    // become 163840 elements. The real layout of the vertices is described later, stream by
    // stream, in the stream table.
    const PDataType* ushort = PDataType::get(PDataType::findByName("ushort"));
    PRenderType* vertexType = PRenderType::find("Vertex");
    if (m_dataBlock->initSingleStream(uint32_t(vertexTotal / 2), ushort, vertexType) != kPOk) {
        paLogLine("CCharacterModel: no vertex data block of %lld bytes", static_cast<long long>(vertexTotal));
        return false;
    }

    // The pool is shared by the components, with no fixed share for each, so one component may
    // take more than kStreamsPerComponent while others take fewer.
    const int32_t streamCount = count * kStreamsPerComponent;
    m_streamTable = static_cast<PDataBlockStream*>(paAllocZeroed(streamCount, int32_t(sizeof(PDataBlockStream))));
    m_streams = static_cast<PRenderStream**>(paAllocZeroed(streamCount, int32_t(sizeof(PRenderStream*))));
    m_main = static_cast<uint8_t*>(paAllocOrReport(int32_t(mainTotal), 16));
    // A main block of zero bytes is legal, so a null m_main counts as a failure only when memory
    // was asked for. Both stream lists get room for the whole pool up front; an index moves
    // between them, so neither outgrows that capacity.
    if (!m_streamTable || !m_streams || (mainTotal > 0 && !m_main) || !m_freeStreams.setCapacity(streamCount) ||
        !m_usedStreams.setCapacity(streamCount)) {
        paLogLine("CCharacterModel: no memory for %d streams and %lld bytes", streamCount,
                  static_cast<long long>(mainTotal));
        return false;
    }
    if (m_main)
        memset(m_main, 0, size_t(mainTotal));
    const PDataType* float3 = PDataType::get(PDataType::findByName("float3"));
    // Gives the entries a valid starting layout, one float3 every 12 bytes from offset 0.
    // makeDataSource() overwrites an entry when it hands out the stream with the same index.
    for (int32_t i = 0; i < streamCount; ++i)
        m_streamTable[i] = {vertexType, float3, 12, 0};
    // makeDataSource() later edits this array in place without another setStreamTable() call, and
    // dispose() frees it only after the database is destroyed. Keep the array at the same address
    // in between.
    m_dataBlock->setStreamTable(m_streamTable, uint32_t(streamCount));
    for (int32_t i = 0; i < streamCount; ++i) {
        char streamName[16];
        snprintf(streamName, sizeof streamName, "rs%d", int(i));
        m_streams[i] = db->createRenderStream(streamName);
        if (!m_streams[i] || m_streams[i]->setDataBlock(m_dataBlock, i) != kPOk) {
            paLogLine("CCharacterModel: render stream %d could not be made", int(i));
            return false;
        }
    }
    // Taken from the end, so "rs0" goes first.
    for (int32_t i = streamCount - 1; i >= 0; --i)
        *m_freeStreams.pushBack() = i;

    for (int32_t k = 0; k < count; ++k) {
        // Created before the node, so a failure in this loop can leave later components without a
        // skinning state. dropBuild() therefore tests for null during cleanup.
        m_skinning[k] = new CCharacterSkinning();
        m_componentNodes[k] = asNode(db->createUnique(&PTypes::NODE, "n", nullptr));
        if (!m_componentNodes[k] || m_root->addChild(m_componentNodes[k]) != kPOk) {
            paLogLine("CCharacterModel: component %d's node could not be made", k);
            return false;
        }
    }
    return true;
}

// dispose() may already have run, in which case it returns at once. The Lua side is then told to
// forget this pointer, so no script object keeps referring to the freed model.
CCharacterModel::~CCharacterModel()
{
    dispose();
    luaForgetObjectPointer(&g_CCharacterModelClassInfo, this);
}

// m_database is an id, looked up again on each call, with 0 meaning none. Callers get null once
// the database is gone instead of a stale pointer.
PDatabase* CCharacterModel::database() const { return m_database ? PDatabase::find(m_database) : nullptr; }

int32_t CCharacterModel::lockedModelCount() { return s_lockedModels; }

// Locks do not nest: a second call returns true without locking again, and a single
// unlockVertexData() ends the lock. On failure, such as when there is no render interface, the
// model stays unlocked and the count is unchanged.
bool CCharacterModel::lockVertexData()
{
    if (m_locked)
        return true;
    PRenderInterface* renderInterface = PRenderInterface::first();
    void* bytes = renderInterface && m_dataBlock ? renderInterface->lockDataBlock(m_dataBlock) : nullptr;
    if (!bytes)
        return false;
    m_locked = static_cast<uint8_t*>(bytes);
    // Remembered because the unlock has to go to the interface that gave the lock, which need not
    // be the first in the list by then.
    m_lockedBy = renderInterface;
    ++s_lockedModels;
    return true;
}

// The stored interface is compared with the live list before it is used, since calling through a
// destroyed one would crash. When it is not found, the unlock call is skipped, but the model still
// becomes unlocked and the count still falls.
void CCharacterModel::unlockVertexData()
{
    if (!m_locked)
        return;
    // The interface that locked it may have gone (device shutdown).
    for (PRenderInterface* at = PRenderInterface::first(); at; at = at->next())
        if (at == m_lockedBy) {
            at->unlockDataBlock(m_dataBlock, 1);
            break;
        }
    m_locked = nullptr;
    m_lockedBy = nullptr;
    --s_lockedModels;
}

// Gives the loader the component's two slices and their sizes in bytes. The vertex pointer is null
// unless the block is locked and must not be used after unlockVertexData(); its size is reported
// either way. An index out of range yields nulls and zeros.
CCharacterModel::Storage CCharacterModel::getComponentStorage(int32_t component) const
{
    if (component < 0 || component >= m_componentCount)
        return {nullptr, 0, nullptr, 0};
    const Slot& slot = m_slots[component];
    return {m_main ? m_main + slot.mainOffset : nullptr, slot.mainSize,
            m_locked ? m_locked + slot.vertexOffset : nullptr, slot.vertexSize};
}

// Clears the count together with the pointer, so that a slot without a buffer never reports
// indices. A slot that has no buffer may be passed too.
void CCharacterModel::freeIndexBuffer(int32_t k)
{
    paFree(m_slots[k].indexBuffer);
    m_slots[k].indexBuffer = nullptr;
    m_slots[k].indexCount = 0;
}

// Stores the request in the slot, then builds it. The model takes over indexBuffer in every case,
// even when it rejects the call, so the caller must not free it. The component's file bytes must
// already be in its main slice, because the build reads them from there.
bool CCharacterModel::buildComponent(int32_t k, paCharacterShaderSet* shaderSet, CTexturePack* texturePack,
                                     CTexture2* texture, ICharacterModelListener* listener, int32_t shadowFlags,
                                     paTextureManager* textures, uint16_t* indexBuffer, int32_t indexCount,
                                     int32_t componentBytes, int32_t vertexBytes)
{
    if (k < 0 || k >= m_componentCount || !m_database) {
        paFree(indexBuffer);
        return false;
    }
    // The slot is filled in before any build is tried, because a waiting component 1 is built
    // later from these values alone, during the call for component 0.
    Slot& slot = m_slots[k];
    slot.loaded = true;
    slot.texturePack = texturePack;
    // The same buffer may be handed in again for a rebuild. Freeing it here without the comparison
    // would leave the slot pointing at released memory.
    if (slot.indexBuffer != indexBuffer)
        freeIndexBuffer(k);
    slot.indexBuffer = indexBuffer;
    slot.indexCount = indexBuffer ? indexCount : 0;
    slot.shadowFlags = shadowFlags;
    slot.listener = listener;
    slot.componentBytes = componentBytes;
    slot.vertexBytes = vertexBytes;
    if (slot.texture && slot.texture != texture)
        slot.texture->unload();
    slot.texture = texture;

    // Component 1 takes its materials from component 0 and waits for it.
    if (k == 1 && !m_slots[0].loaded)
        return true;
    const bool built = buildNow(k, shaderSet, texturePack, texture, listener, shadowFlags, textures);
    // This covers both a component 1 that was waiting and one already built with the previous
    // component 0's materials. The null texture is a placeholder, since buildNow() takes component
    // 0's pack and texture for component 1. The result of this second build does not change the
    // return value, which speaks for component k alone.
    if (k == 0 && built && m_componentCount > 1 && m_slots[1].loaded) {
        // Component 1 is built again from the indices its slot keeps, for
        // the listener of its own request.
        buildNow(1, shaderSet, m_slots[0].texturePack, nullptr, m_slots[1].listener, m_slots[1].shadowFlags,
                 textures);
    }
    return built;
}

// Checks the stored file, replaces the component's previous build, binds the joints and then makes
// nodes and submeshes. A failure here does not bring the previous build back: the component ends
// up unloaded, with its index buffer freed.
bool CCharacterModel::buildNow(int32_t k, paCharacterShaderSet* shaderSet, CTexturePack* texturePack,
                               CTexture2* texture, ICharacterModelListener* listener, int32_t shadowFlags,
                               paTextureManager* textures)
{
    Slot& slot = m_slots[k];
    SubmeshBuild build{};
    build.k = k;
    build.indices = slot.indexBuffer;
    build.shaderSet = shaderSet;
    build.texturePack = texturePack;
    build.texture = texture;
    build.listener = listener;
    build.shadowFlags = shadowFlags;
    build.textures = textures;
    build.database = database();
    char error[200];
    bool ok = shaderSet != nullptr;
    if (!ok)
        snprintf(error, sizeof error, "no shader set");
    // The sizes come from the caller and are compared with the budgets before the file is opened.
    // A component with a budget of 512 KB passes with 524288 bytes and fails with 524289, which
    // would run into the next component's slice.
    if (ok && (slot.componentBytes > slot.mainSize || slot.vertexBytes > slot.vertexSize)) {
        snprintf(error, sizeof error, "files of %d and %d bytes exceed the budgets of %d and %d bytes",
                 slot.componentBytes, slot.vertexBytes, slot.mainSize, slot.vertexSize);
        ok = false;
    }
    ok = ok && build.file.open(m_main + slot.mainOffset, slot.componentBytes, slot.indexBuffer, slot.indexCount,
                               slot.vertexBytes, error, int32_t(sizeof error));
    if (ok && k == 1) {
        const Slot& zero = m_slots[0];
        // Checked when component 0 was built.
        build.componentZero.open(m_main + zero.mainOffset, zero.componentBytes, nullptr, -1, 0, nullptr, 0);
        build.texturePack = zero.texturePack;
        build.texture = zero.texture;
    }
    // A build replaces whatever the component had.
    dropBuild(k);
    CCharacterSkinning& skinning = *m_skinning[k];
    // A component without bound joints needs no skeleton and skips this block. With bindings, a
    // missing skeleton or a failed binding stops the build before any node is made.
    if (ok && build.file.bindingCount() > 0) {
        paSkinBindingEntry entries[paModelComponentFile::kMaxJoints];
        for (int32_t j = 0; j < build.file.bindingCount(); ++j)
            entries[j] = build.file.binding(j);
        if (!skeleton) {
            snprintf(error, sizeof error, "no skeleton for its %d bound joints", build.file.bindingCount());
            ok = false;
        } else if (!skinning.bindJoints(*skeleton, entries, build.file.bindingCount())) {
            snprintf(error, sizeof error, "its joints do not bind to the skeleton");
            ok = false;
        }
    }
    if (!ok) {
        paLogLine("CCharacterModel: component %d not built: %s", k, error);
        unloadComponent(k);
        return false;
    }

    PDatabase* db = build.database;
    // A wide provisional box, 2000 units along each axis, used for both nodes until updateBounds()
    // replaces it with the skeleton's bounds.
    const float low[3] = {-1000.0f, -1000.0f, -1000.0f};
    const float high[3] = {1000.0f, 1000.0f, 1000.0f};
    build.record = {asVisibleRenderNode(db->createUnique(&PTypes::RENDERNODE, "node", nullptr)),
                    asVisibleRenderNode(db->createUnique(&PTypes::RENDERNODE, "node", nullptr)), shaderSet, listener,
                    k};
    for (PVisibleRenderNode* node : {build.record.mainNode, build.record.shadowNode})
        if (node) {
            node->setBounds(low, high);
            m_componentNodes[k]->addChild(node);
        }
    // The record is not in m_records yet, so dropBuild() would miss it and it has to be destroyed
    // directly. destroyRecord() accepts a record in which one or both nodes are null.
    if (!build.record.mainNode || !build.record.shadowNode) {
        paLogLine("CCharacterModel: component %d's nodes could not be made", k);
        destroyRecord(build.record);
        unloadComponent(k);
        return false;
    }
    // The results are not collected: a submesh that could not be made is left out, and the
    // component still counts as built.
    for (int32_t s = 0; s < build.file.submeshCount(); ++s)
        buildSubmesh(build, s);
    *m_records.pushBack() = build.record;
    // Component 1 keeps its indices for a rebuild after component 0.
    if (k != 1)
        freeIndexBuffer(k);
    return true;
}

// Copies count 16-bit indices into a new triangle-list source, so the caller's buffer may be freed
// afterwards. A count of zero is allowed and needs no local buffer. Null means failure, with
// nothing left behind.
PRenderIndexSource* CCharacterModel::makeIndexSource(const char* name, const uint16_t* indices, int32_t count)
{
    PDatabase* db = database();
    auto* source = static_cast<PRenderIndexSource*>(db->createUnique(&PTypes::RENDERINDEXSOURCE, name, nullptr));
    if (!source)
        return nullptr;
    if (source->setup(PDataType::get(PDataType::findByName("ushort")), uint32_t(count), PPrimitive::kTriangles) !=
            kPOk ||
        (count > 0 && !source->getLocalBuffer())) {
        destroyObject(source);
        return nullptr;
    }
    if (count > 0)
        memcpy(source->getLocalBuffer(), indices, size_t(count) * 2);
    return source;
}

// Makes a data source with one stream per vertex attribute, as far as the pool allows. On success
// the new source owns the index source; on null the index source still belongs to the caller.
PRenderDataSource* CCharacterModel::makeDataSource(SubmeshBuild& build, const char* name, PRenderIndexSource* indices,
                                                   const paComponentFormat& format)
{
    PDatabase* db = build.database;
    auto* source = static_cast<PRenderDataSource*>(db->createUnique(&PTypes::RENDERDATASOURCE, name, nullptr));
    if (!source)
        return nullptr;
    if (source->setStreamCount(uint32_t(format.count), false) != kPOk || source->setIndexSource(indices) != kPOk) {
        // Detached before the data source is destroyed, because the source would otherwise delete
        // the index source along with itself and the caller would free it a second time.
        source->setIndexSource(nullptr); // the caller keeps it
        destroyObject(source);
        return nullptr;
    }
    const Slot& slot = m_slots[build.k];
    for (int32_t a = 0; a < format.count; ++a) {
        // An attribute without a free stream stays unbound.
        if (m_freeStreams.getCount() == 0)
            break;
        // Takes the stream from the end of the free list and records it under this component. It
        // stays recorded until dropBuild(), even if the data source is destroyed earlier because
        // no instance used it.
        const int32_t stream = m_freeStreams[m_freeStreams.getCount() - 1];
        m_freeStreams.removeAt(m_freeStreams.getCount() - 1);
        *m_usedStreams.pushBack() = {build.k, stream};
        const paComponentAttribute& attribute = format.attributes[a];
        // Points the stream at this attribute inside the shared block. If the slot begins at byte
        // 262144 and the attribute lies 12 bytes into the vertex, the stream starts at 262156 and
        // advances by the format's stride.
        m_streamTable[stream] = {PRenderType::find(paModelComponentFile::kRenderTypeNames[attribute.kind]),
                                 PDataType::get(uint32_t(attribute.dataTypeId)), uint32_t(format.stride),
                                 uint32_t(slot.vertexOffset + attribute.offset)};
        source->setStream(uint32_t(a), m_streams[stream]);
    }
    return source;
}

// Joins one shader and one data source into an instance and hangs it under the main or the shadow
// node. The return value tells buildSubmesh() whether the source is now in use; on false the
// source still has to be destroyed there.
bool CCharacterModel::makeInstance(SubmeshBuild& build, PShaderInstance* shader, PRenderDataSource* source,
                                   const paComponentSubmesh& submesh, bool skinnedFormat)
{
    if (!shader || !source)
        return false; // the shader set logged it
    PDatabase* db = build.database;
    const PShaderGroup* group = shader->getShaderGroup();
    // The shader group's id decides the node: one containing "shadow" in upper or lower case goes
    // under the shadow node. A missing group or id is treated as an empty name and goes under the
    // main node.
    const char* groupName = group && group->getId() ? group->getId() : "";
    const bool shadowGroup = containsNoCase(groupName, "shadow");
    PVisibleRenderNode* node = shadowGroup ? build.record.shadowNode : build.record.mainNode;
    // The instance type has to agree with the vertex format, because the skinned branch below
    // treats the object as a skinned instance.
    PRenderStreamInstance* instance = static_cast<PRenderStreamInstance*>(db->createUnique(
        skinnedFormat ? &PTypes::GPUSKINNEDRENDERSTREAMINSTANCE : &PTypes::RENDERSTREAMINSTANCE, "ri", nullptr));
    if (!instance)
        return false;
    instance->addStream(source);
    instance->setIndexHolder(source);
    instance->setShaderInstance(shader, false);
    if (group && group->getStreamDefinitionCount() > 0)
        instance->bindStreamsToShader(false);
    if (skinnedFormat) {
        // A remap the state refuses leaves the instance without a palette (logged).
        m_skinning[build.k]->createSkinTextures(build.textures, asSkinnedRenderInstance(instance), submesh.remap,
                                                submesh.remapCount);
        // Set only when the shader has this parameter, since not every skinned shader need declare
        // it.
        if (shader->findParameter("d_highlightJoint", 0, nullptr) >= 0)
            shader->setFloatParameter("d_highlightJoint", -1000.0f, 0);
    }
    // The listener is told before prepare() and before the instance joins its node, so whatever it
    // changes on the instance or shader is in place for both steps.
    if (build.listener)
        build.listener->onInstanceCreated(build.k, instance, shader);
    if (shadowGroup)
        if (CShadowStage* stage = build.shaderSet->shadowStage())
            addRenderMaskBits(instance, stage->getShadowStageMask());
    instance->prepare();
    node->addRenderInstance(instance);
    if (PRenderInterface* renderInterface = PRenderInterface::first())
        if (PRenderIndexSource* indices = source->getIndexSource())
            renderInterface->getBoundData(indices, nullptr);
    // Undone by unregisterFromStages() in destroyRecord(), which must run before the instance is
    // deleted, or the stages would be left with a dangling pointer.
    build.shaderSet->registerWithStages(instance, shader);
    return true;
}

// Makes one or two index and data sources for the submesh, then tries the material, shadow and
// prop shaders on them. vbo0 is shared by the ordinary instances, while vbo1 exists for the
// stencil shadow alone. At the end, a source that no instance took is destroyed.
bool CCharacterModel::buildSubmesh(SubmeshBuild& build, int32_t s)
{
    const paComponentSubmesh submesh = build.file.submesh(s);
    paComponentFormat format;
    build.file.format(submesh.format, &format);
    const uint16_t* first = build.indices + submesh.firstIndex;
    PRenderIndexSource* ibo0 = makeIndexSource("ibo0", first, submesh.indexCount);
    // Both index sources start at the same index, but ibo1 runs on over the extra indices. With
    // firstIndex 300, indexCount 900 and extraIndexCount 600, ibo0 holds indices 300 to 1199 and
    // ibo1 holds 300 to 1799. A negative extraIndexCount means there is no ibo1; zero makes ibo1
    // equal to ibo0.
    PRenderIndexSource* ibo1 = build.shadowFlags != 0 && submesh.extraIndexCount >= 0
                                   ? makeIndexSource("ibo1", first, submesh.indexCount + submesh.extraIndexCount)
                                   : nullptr;
    PRenderDataSource* vbo0 = ibo0 ? makeDataSource(build, "vbo0", ibo0, format) : nullptr;
    PRenderDataSource* vbo1 = ibo1 ? makeDataSource(build, "vbo1", ibo1, format) : nullptr;
    // A data source owns its index source from here on.
    if (ibo1 && !vbo1)
        destroyObject(ibo1);
    // Without vbo0 nothing can be drawn, so the second source goes as well. ibo0 is freed
    // separately because a failed makeDataSource() leaves it with the caller; either pointer may
    // be null.
    if (!vbo0) {
        paLogLine("CCharacterModel: component %d submesh %d: no index or data source", build.k, s);
        destroyDataSource(vbo1);
        destroyObject(ibo0);
        return false;
    }

    // picked points into this local, so it must stay in scope until the prop shader has been made.
    paComponentMaterial material;
    const paCharacterMaterial* picked = nullptr;
    // Component 1 uses component 0's first material for each of its submeshes and ignores their
    // own material index. Other components use that index, and one out of range leaves picked
    // null.
    if (build.k == 1) {
        if (build.componentZero.materialCount() > 0) {
            build.componentZero.material(0, &material);
            picked = &material.material;
        }
    } else if (submesh.material >= 0 && submesh.material < build.file.materialCount()) {
        build.file.material(submesh.material, &material);
        picked = &material.material;
    }
    paCharacterShaderSet& shaders = *build.shaderSet;
    PDatabase* db = build.database;
    bool opaque = false;
    bool shadowMaterial = false;
    PShaderInstance* main = shaders.createMaterialShader(db, build.texturePack, build.texture, picked, format.skinned,
                                                         build.k, &opaque, &shadowMaterial);
    bool usedMain = makeInstance(build, main, vbo0, submesh, format.skinned);
    bool usedStencil = false;
    // With a second index range, the two flag bits are handled separately: the caster draws vbo0,
    // the stencil shadow draws vbo1, and both require an opaque material. Without that range, only
    // the caster remains, and the material must ask for a shadow. If vbo1 could not be made,
    // makeInstance() refuses the null source and the caster is still made.
    if (ibo1 && opaque) {
        if (build.shadowFlags & kShadowCaster)
            usedMain |= makeInstance(build, shaders.shadowShader(db, format.skinned), vbo0, submesh, format.skinned);
        if (build.shadowFlags & kStencilShadow)
            usedStencil =
                makeInstance(build, shaders.stencilShadowShader(db, format.skinned), vbo1, submesh, format.skinned);
    } else if (!ibo1 && shadowMaterial && (build.shadowFlags & kShadowCaster)) {
        usedMain |= makeInstance(build, shaders.shadowShader(db, format.skinned), vbo0, submesh, format.skinned);
    }
    bool propOpaque = false;
    bool propShadow = false;
    // An optional extra pass over the same geometry; a null shader means that the material has
    // none. It counts as a use of vbo0, so it can keep that source alive when the main instance
    // failed.
    if (PShaderInstance* prop = shaders.createPropMaterialShader(db, build.texturePack, build.texture, picked,
                                                                 format.skinned, build.k, &propOpaque, &propShadow))
        usedMain |= makeInstance(build, prop, vbo0, submesh, format.skinned);
    // Sources no instance took.
    // Sources no instance took (a data source takes its index source with it).
    if (!usedStencil)
        destroyDataSource(vbo1);
    if (!usedMain)
        destroyDataSource(vbo0);
    return true;
}

// Takes apart the instances, shaders, sources and nodes of one build. The listener is called for
// each instance, so it must still be alive unless clearListeners() was called. The entry itself
// stays in m_records; removing it is left to the caller.
void CCharacterModel::destroyRecord(Record& record)
{
    // The instances under both nodes share their sources: every instance
    // goes first, then each shader and source once.
    paGrowArray<PObject*> shaders;
    paGrowArray<PObject*> sources; // each takes its index source with it
    // Several instances share vbo0, so without this check the same source would be deleted more
    // than once.
    const auto addOnce = [](paGrowArray<PObject*>& list, PObject* object) {
        if (!object)
            return;
        for (int32_t i = 0; i < list.getCount(); ++i)
            if (list[i] == object)
                return;
        *list.pushBack() = object;
    };
    for (PVisibleRenderNode* node : {record.mainNode, record.shadowNode}) {
        if (!node)
            continue;
        // Asks for the first instance again on each pass. The loop ends because
        // removeRenderInstance() takes that instance off the node.
        while (PRenderInstance* instance = node->firstRenderInstance()) {
            PShaderInstance* shader = instance->getShaderInstance();
            auto* streams = static_cast<PRenderStreamInstance*>(instance);
            // makeInstance() adds a single source per instance, so looking at source 0 is enough.
            // It has to be read before the instance is deleted.
            if (PRenderDataSource* source = streams->getSourceCount() > 0 ? streams->getSource(0) : nullptr)
                addOnce(sources, source);
            node->removeRenderInstance(instance);
            // Told after the instance has left its node but before it is deleted, so the listener
            // can still use both the instance and the shader.
            if (record.listener)
                record.listener->onInstanceDestroyed(record.component, instance, shader);
            if (record.shaderSet)
                record.shaderSet->unregisterFromStages(instance);
            destroyObject(instance);
            addOnce(shaders, shader);
        }
    }
    for (int32_t i = 0; i < shaders.getCount(); ++i)
        destroyObject(shaders[i]);
    for (int32_t i = 0; i < sources.getCount(); ++i)
        destroyDataSource(static_cast<PRenderDataSource*>(sources[i]));
    destroyObject(record.mainNode);
    destroyObject(record.shadowNode);
    record.mainNode = nullptr;
    record.shadowNode = nullptr;
}

// Removes what a build made for the component and returns its streams, but leaves the slot's index
// buffer, textures and loaded flag alone. buildNow() depends on this, because it calls dropBuild()
// while still holding the new indices.
void CCharacterModel::dropBuild(int32_t k)
{
    // The skin textures go before the instances that sample them (a model
    // whose making failed part way may have no skinning state).
    if (m_skinning[k])
        m_skinning[k]->reset();
    // Runs from the end so that removeAt() does not shift entries that are still to be visited.
    // The stream loop below does the same.
    for (int32_t r = m_records.getCount() - 1; r >= 0; --r)
        if (m_records[r].component == k) {
            destroyRecord(m_records[r]);
            m_records.removeAt(r);
        }
    // Comes after the records are destroyed, so a stream is back in the pool only when no data
    // source refers to it any more.
    for (int32_t i = m_usedStreams.getCount() - 1; i >= 0; --i)
        if (m_usedStreams[i].component == k) {
            *m_freeStreams.pushBack() = m_usedStreams[i].stream;
            m_usedStreams.removeAt(i);
        }
}

// Unlike dropBuild(), also marks the slot as not loaded and frees its indices, so component 1
// waits again if component 0 is unloaded. The slot's textures are kept until they are released
// separately. Unloading twice does no harm.
void CCharacterModel::unloadComponent(int32_t k)
{
    if (k < 0 || k >= m_componentCount)
        return;
    dropBuild(k);
    m_slots[k].loaded = false;
    freeIndexBuffer(k);
}

void CCharacterModel::unloadAllComponents()
{
    for (int32_t k = 0; k < m_componentCount; ++k)
        unloadComponent(k);
}

// The pointers are cleared after unload(), so a later call or dispose() does not unload the same
// pack or texture twice.
void CCharacterModel::releaseSlotTextures()
{
    for (int32_t k = 0; k < m_componentCount; ++k) {
        Slot& slot = m_slots[k];
        if (slot.texturePack)
            slot.texturePack->unload();
        if (slot.texture)
            slot.texture->unload();
        slot.texturePack = nullptr;
        slot.texture = nullptr;
    }
}

void CCharacterModel::releaseSlotTexturePack(int32_t k)
{
    if (k < 0 || k >= m_componentCount || !m_slots[k].texturePack)
        return;
    m_slots[k].texturePack->unload();
    m_slots[k].texturePack = nullptr;
}

PNode* CCharacterModel::getComponentNode(int32_t k) const
{
    return k >= 0 && k < m_componentCount ? m_componentNodes[k] : nullptr;
}

CCharacterSkinning* CCharacterModel::getSkinning(int32_t k) const
{
    return k >= 0 && k < m_componentCount ? m_skinning[k] : nullptr;
}

void CCharacterModel::addSpecialJoint(int32_t k, const char* jointName)
{
    if (CCharacterSkinning* skinning = getSkinning(k))
        skinning->addSpecialJoint(jointName);
}

void CCharacterModel::clearSpecialJoints(int32_t k)
{
    if (CCharacterSkinning* skinning = getSkinning(k))
        skinning->clearSpecialJoints();
}

void CCharacterModel::kickSkinning(CJobManager* jobs)
{
    for (int32_t k = 0; k < m_componentCount; ++k)
        m_skinning[k]->kickSkinning(jobs);
}

// While the vertex data is locked the palettes are not uploaded, but the frame number still
// advances and the transform cache is still brought up to date.
void CCharacterModel::updateSkinning()
{
    ++m_frame;
    if (!m_locked)
        for (int32_t k = 0; k < m_componentCount; ++k)
            m_skinning[k]->uploadPalette(m_frame);
    if (PDatabase* db = database())
        if (PTransformCache* cache = db->getTransformCache())
            cache->updateAll();
}

// Gives both nodes of each built component the box of the whole skeleton, not one of its own.
// Without a skeleton the nodes keep the bounds they have.
void CCharacterModel::updateBounds()
{
    if (!skeleton)
        return;
    const vec3& low = skeleton->getBoundsMin();
    const vec3& high = skeleton->getBoundsMax();
    const float minimum[3] = {low.x, low.y, low.z};
    const float maximum[3] = {high.x, high.y, high.z};
    for (int32_t r = 0; r < m_records.getCount(); ++r) {
        m_records[r].mainNode->setBounds(minimum, maximum);
        m_records[r].shadowNode->setBounds(minimum, maximum);
    }
}

// Tests the character and its shadow separately against the camera. Without a camera, a loaded
// character counts as visible; with no camera or no loaded skeleton, shadowVisible keeps its
// previous value.
void CCharacterModel::updateVisibility(PCameraNode* camera)
{
    const bool loaded = skeleton && skeleton->isLoaded();
    visible = loaded;
    if (!camera || !loaded)
        return;
    const vec3& low = skeleton->getBoundsMin();
    const vec3& high = skeleton->getBoundsMax();
    const float minimum[3] = {low.x, low.y, low.z};
    const float maximum[3] = {high.x, high.y, high.z};
    visible = isBoxOutsideClipSpace(minimum, maximum, camera->getViewProjectionMatrix()) == 0;
    // The shadow is tested as a flat slab around y = 0, widened on each side by twice the
    // character's height. Bounds from (-0.5, 0, -0.5) to (0.5, 1.8, 0.5) give h = 1.8 and a slab
    // from -4.1 to 4.1 in x and z. This lets a shadow stay visible when the character itself is
    // out of view. The height is taken as an absolute value, so swapped bounds do not shrink the
    // slab.
    const float h = high.y - low.y < 0.0f ? low.y - high.y : high.y - low.y;
    const float flatLow[3] = {low.x - 2.0f * h, -0.1f, low.z - 2.0f * h};
    const float flatHigh[3] = {high.x + 2.0f * h, 0.1f, high.z + 2.0f * h};
    shadowVisible = isBoxOutsideClipSpace(flatLow, flatHigh, camera->getViewProjectionMatrix()) == 0;
}

// Writes at most max nodes to out and returns how many were written. Nodes without instances are
// skipped. The mask filters only the head components of a headless model; other nodes are returned
// whether they match or not.
int32_t CCharacterModel::collectNodes(PNode** out, int32_t max, uint32_t maskLow, uint32_t maskHigh) const
{
    // The 64-bit mask arrives in two halves: low 0x1 and high 0x2 give 0x200000001.
    const uint64_t mask = uint64_t(maskLow) | (uint64_t(maskHigh) << 32);
    int32_t count = 0;
    for (int32_t r = 0; r < m_records.getCount(); ++r) {
        const Record& record = m_records[r];
        for (PVisibleRenderNode* node : {record.mainNode, record.shadowNode}) {
            const PRenderInstance* first = node->firstRenderInstance();
            if (!first || count >= max)
                continue;
            // Only the node's first instance is examined, and it must have all the bits of the
            // mask. A mask of zero therefore matches every node, head components included.
            const bool matches = (first->getEffectiveLayerMask() & mask) == mask;
            if (matches || !(headless && isHeadComponent(record.component)))
                out[count++] = node;
        }
    }
    return count;
}

// Draws nothing while the vertex data is locked, since the block may be half written, and nothing
// after dispose(), when the camera is null. The caller's camera is copied onto the model's own
// camera node, which the traversal then uses.
void CCharacterModel::draw(PRenderInterface* renderInterface, const CCamera& camera)
{
    if (m_locked || !renderInterface || !m_camera)
        return;
    camera.applyToCameraNode(m_camera);
    m_camera->updateViewMatrices();
    renderSceneFromCamera(renderInterface, m_root, m_camera, uint32_t(kDrawNodeMask), nullptr);
}

// Both places matter: the records' listeners would be called when a build is destroyed, and the
// slot's listener when component 1 is rebuilt after component 0.
void CCharacterModel::clearListeners()
{
    for (int32_t r = 0; r < m_records.getCount(); ++r)
        m_records[r].listener = nullptr;
    for (int32_t k = 0; k < m_componentCount; ++k)
        m_slots[k].listener = nullptr;
}

// May be called more than once, from scripts and again from the destructor; a zero m_database
// marks the work as done. The order matters: the lock needs the data block, and the components'
// objects must go while their database still exists. The stream arrays are freed after the
// database, whose data block was given the table.
void CCharacterModel::dispose()
{
    if (!m_database)
        return;
    unlockVertexData();
    releaseSlotTextures();
    for (int32_t k = 0; k < m_componentCount; ++k) {
        unloadComponent(k);
        delete m_skinning[k];
        m_skinning[k] = nullptr;
    }
    paFree(m_main);
    m_main = nullptr;
    PDatabase::destroy(m_database);
    m_database = 0;
    m_root = nullptr;
    m_camera = nullptr;
    m_dataBlock = nullptr;
    paFree(m_streams);
    m_streams = nullptr;
    paFree(m_streamTable);
    m_streamTable = nullptr;
    m_freeStreams.clear();
    m_usedStreams.clear();
}

// ---------------------------------------------------------------- Lua class "CCharacterModel"

paLuaClassInfo g_CCharacterModelClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCharacterModel, g_CCharacterModelRegistration);

namespace {

using M = CCharacterModel;

void modelDispose(M& m) { m.dispose(); }
bool modelIsDisposed(const M& m) { return m.isDisposed(); }
void modelDraw(M& m, CRenderInterface& renderInterface, const CCamera& camera)
{
    // A null back end is passed on as it is, because draw() returns early for it.
    m.draw(renderInterface.getBackEnd(), camera);
}
bool getHeadless(const M& m) { return m.headless; }
void setHeadless(M& m, bool value) { m.headless = value; }
bool getTransparent(const M& m) { return m.transparent; }
void setTransparent(M& m, bool value) { m.transparent = value; }
bool getHidden(const M& m) { return m.hidden; }
void setHidden(M& m, bool value) { m.hidden = value; }
void modelSetSkinningDebugJoint(M&) {}

} // namespace

void luaRegisterCCharacterModel(paLuaTableScope& scope)
{
    // These strings are the names scripts use, so renaming one breaks the scripts that call it.
    // From Lua, dispose releases the model's resources but does not delete the C++ object.
    luaBeginClass<M>(scope, "CCharacterModel")
        .method("dispose", &modelDispose)
        .method("isDisposed", &modelIsDisposed)
        .method("draw", &modelDraw)
        .property("headless", &getHeadless, &setHeadless)
        .property("transparent", &getTransparent, &setTransparent)
        .property("hidden", &getHidden, &setHidden)
        .method("setSkinningDebugJoint", &modelSetSkinningDebugJoint);
}
