/*
 * Brings the scene library up in a fixed sequence and takes it down again. Initialise threads one
 * result through its steps, so the first failure skips the rest and hands over to teardown. A
 * shared state record notes which steps succeeded, and teardown reads it to undo just those, which
 * lets the same routine serve both a failed start and a normal shutdown. The type tables are built
 * twice, because extensions started in between can add element types.
 */
#include "engine/scene/library/PSceneLibrary.h"

#include "engine/core/base/paFatal.h"
#include "engine/scene/containers/PBlockPool.h"
#include "engine/scene/containers/PStringStore.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/drawables/PSegmentSet.h"
#include "engine/scene/host/PSceneHost.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PBinaryObject.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PUserAttributeList.h"
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PLayer.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PDefaultShaderGroups.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/skinning/PBundleNode.h"
#include "engine/scene/skinning/PJointNode.h"
#include "engine/scene/skinning/PSkeleton.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PLightNode.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"

#include <new>

namespace {

// One flag for each start-up step whose stop function must run only if the step succeeded. The
// user data pool needs no flag, since its pointer is null when there is none. The initialised flag
// is set last, after every step has passed.
struct SceneLibraryState {
    bool initialised = false;
    bool parameterPool = false;
    bool defaultShaders = false;
    bool linkPools = false;
    bool semantics = false;
    bool streamHandlers = false;
};

SceneLibraryState s_sceneLibrary;

// Gives each element type the byte size of the class that implements it. This has to come before
// computeTypeTables, which assigns the pool indices. The sizes follow sizeof, so a class can gain
// members without a change here.
void setSceneInstanceSizes()
{
    PTypes::XXX.setInstanceSize(int32_t(sizeof(PObject)));
    PTypes::BINARYOBJECT.setInstanceSize(int32_t(sizeof(PBinaryObject)));
    PTypes::PSSGDATABASE.setInstanceSize(int32_t(sizeof(PDatabase)));
    PTypes::USERATTRIBUTELIST.setInstanceSize(int32_t(sizeof(PUserAttributeList)));
    PTypes::NODE.setInstanceSize(int32_t(sizeof(PNode)));
    PTypes::DATABLOCK.setInstanceSize(int32_t(sizeof(PDataBlock)));
    PTypes::RENDERSTREAM.setInstanceSize(int32_t(sizeof(PRenderStream)));
    PTypes::SHADERGROUP.setInstanceSize(int32_t(sizeof(PShaderGroup)));
    PTypes::SHADERINSTANCE.setInstanceSize(int32_t(sizeof(PShaderInstance)));
    PTypes::SHADERPARAMETEROBJECT.setInstanceSize(int32_t(sizeof(PShaderParameterObject)));
    PTypes::SHADERPROGRAM.setInstanceSize(int32_t(sizeof(PShaderProgram)));
    PTypes::SKELETON.setInstanceSize(int32_t(sizeof(PSkeleton)));
    PTypes::JOINTNODE.setInstanceSize(int32_t(sizeof(PJointNode)));
    PTypes::BUNDLENODE.setInstanceSize(int32_t(sizeof(PBundleNode)));
    PTypes::SKINNODE.setInstanceSize(int32_t(sizeof(PSkinNode)));
    PTypes::ROOTNODE.setInstanceSize(int32_t(sizeof(PRootNode)));
    PTypes::CAMERANODE.setInstanceSize(int32_t(sizeof(PCameraNode)));
    PTypes::LIGHTNODE.setInstanceSize(int32_t(sizeof(PLightNode)));
    PTypes::LIGHTINFLUENCENODE.setInstanceSize(int32_t(sizeof(PLightInfluenceNode)));
    PTypes::VISIBLERENDERNODE.setInstanceSize(int32_t(sizeof(PVisibleRenderNode)));
    PTypes::RENDERNODE.setInstanceSize(int32_t(sizeof(PRenderNode)));
    PTypes::SKYBOXNODE.setInstanceSize(int32_t(sizeof(PSkyBoxNode)));
    PTypes::SEGMENTSET.setInstanceSize(int32_t(sizeof(PSegmentSet)));
    PTypes::RENDERSTREAMINSTANCE.setInstanceSize(int32_t(sizeof(PRenderStreamInstance)));
    PTypes::RENDERSTREAMMULTIINSTANCE.setInstanceSize(int32_t(sizeof(PRenderStreamMultiInstance)));
    PTypes::RENDERDATASOURCE.setInstanceSize(int32_t(sizeof(PRenderDataSource)));
    PTypes::RENDERINDEXSOURCE.setInstanceSize(int32_t(sizeof(PRenderIndexSource)));
    PTypes::DYNAMICINDEXSOURCE.setInstanceSize(int32_t(sizeof(PDynamicIndexSource)));
}

// The element types' signatures, pool indices and attribute index, made
// before the default shader groups start and again after the extensions
// added their types. The type tree is the program's own, so a signature
// that passes 64 bits is a fatal stop.
PResult computeTypeTables()
{
    PTypeRegistry& types = PTypeRegistry::global();
    const PResult signatures = types.computeSignatures();
    if (signatures == kPOutOfRange)
        paFatal("scene library: an element type's signature passes 64 bits");
    // The calls are chained, so pool indices are assigned only after the signatures succeed, and
    // the attribute index is built only after both. Whichever of them fails, the caller sees out
    // of memory.
    if (signatures != kPOk || !types.assignPoolIndices(&PTypes::XXX) || !types.buildAttributeIndex())
        return kPOutOfMemory;
    return kPOk;
}

// Builds the pool that holds PUserDataListElement entries and makes it the scene's current one.
// The pool is published only after its first growth succeeds, so a failure here leaves no
// half-made pool for teardown to find.
PResult createUserDataPool()
{
    void* storage = sceneAlloc(sizeof(PLockedBlockPool));
    if (!storage)
        return kPOutOfMemory;
    auto* pool = new (storage)
        PLockedBlockPool(int32_t(sizeof(PUserDataListElement)), PSceneLibrary::kUserDataPerBlock, "PUserDataListElement");
    if (!pool->grow(PSceneLibrary::kUserDataAtStart)) {
        pool->~PLockedBlockPool();
        sceneFree(pool);
        return kPOutOfMemory;
    }
    setSceneUserDataPool(pool);
    return kPOk;
}

void releaseUserDataPool()
{
    // Does nothing when no pool was published, as after a start-up that failed before this step.
    // The shared pointer is cleared first, so it never refers to a destroyed pool.
    if (PLockedBlockPool* pool = sceneUserDataPool()) {
        setSceneUserDataPool(nullptr);
        pool->~PLockedBlockPool();
        sceneFree(pool);
    }
}

} // namespace

bool PSceneLibrary::isInitialised()
{
    return s_sceneLibrary.initialised;
}

// Runs the extensions in list order and stops at the first that fails. An extension without a
// start function counts as started.
PResult PSceneLibrary::startExtensions()
{
    for (PLibraryExtension* e = PLibraryExtension::first(); e; e = e->m_next) {
        if (const PResult result = e->m_startUp ? e->m_startUp() : kPOk)
            return result;
        // Set only after success, so teardown does not call the shut-down function of the
        // extension that failed or of those never reached.
        e->m_started = true;
    }
    return kPOk;
}

PResult PSceneLibrary::initialise(const PSceneLibrarySettings& settings)
{
    // The settings of a repeated call are ignored; the library keeps the parameter count it was
    // started with.
    if (s_sceneLibrary.initialised)
        return kPOk;
    PResult result = kPOk;
    setSceneInstanceSizes();
    if (result == kPOk)
        result = PRenderType::registerBuiltIns();
    if (result == kPOk)
        PStringStore::library().setChunkBytes(kStringChunkBytes);
    // This form recurs below: the step runs only if all before it passed, its outcome is stored in
    // result, and the flag is set only on success. If the link pools fail, for example, linkPools
    // stays false and no later step runs.
    if (result == kPOk && (result = startLinkPools()) == kPOk)
        s_sceneLibrary.linkPools = true;
    if (result == kPOk && (result = PUserAttributeList::startSemantics()) == kPOk)
        s_sceneLibrary.semantics = true;
    if (result == kPOk && (result = startShaderParameterPool(settings.shaderParameterValueCount)) == kPOk)
        s_sceneLibrary.parameterPool = true;
    if (result == kPOk)
        result = createUserDataPool();
    if (result == kPOk)
        result = computeTypeTables();
    if (result == kPOk && (result = startDefaultShaderGroups()) == kPOk)
        s_sceneLibrary.defaultShaders = true;
    if (result == kPOk)
        result = startExtensions();
    if (result == kPOk)
        result = computeTypeTables();
    if (result == kPOk && (result = startStreamHandlers()) == kPOk)
        s_sceneLibrary.streamHandlers = true;
    // Teardown is called directly, because shutdown returns at once while initialised is still
    // false.
    if (result != kPOk) {
        teardown();
        return result;
    }
    s_sceneLibrary.initialised = true;
    return kPOk;
}

void PSceneLibrary::shutdown()
{
    // Makes a second shutdown harmless, as well as one that follows a failed initialise, which has
    // already cleaned up.
    if (!s_sceneLibrary.initialised)
        return;
    teardown();
    s_sceneLibrary.initialised = false;
}

// Undoes whatever start-up did, in reverse order.
void PSceneLibrary::teardown()
{
    for (PLibraryExtension* e = PLibraryExtension::first(); e; e = e->m_next) {
        // Both tests matter: the extension must have started, and its shut-down function is
        // optional.
        if (e->m_started && e->m_shutDown)
            e->m_shutDown();
        // Cleared for every extension, so a later initialise begins from a fresh record.
        e->m_started = false;
    }
    if (s_sceneLibrary.streamHandlers)
        stopStreamHandlers();
    s_sceneLibrary.streamHandlers = false;
    // The internal database may not exist if start-up failed early, hence the lookup. It goes
    // before the default shader groups are stopped.
    if (PDatabase* internal = PDatabase::find(PDatabase::internalHandle()))
        PDatabase::destroy(internal->getHandle());
    if (s_sceneLibrary.defaultShaders)
        stopDefaultShaderGroups();
    s_sceneLibrary.defaultShaders = false;
    if (s_sceneLibrary.semantics)
        PUserAttributeList::stopSemantics();
    s_sceneLibrary.semantics = false;
    PTypeRegistry::global().releaseAttributeIndex();
    // The remaining databases are destroyed while the user data, parameter and link pools still
    // exist. Releasing a pool earlier would take away storage that objects in those databases may
    // still use.
    PDatabase::destroyAll();
    releaseUserDataPool();
    PLayer::releaseOwned();
    if (s_sceneLibrary.parameterPool)
        stopShaderParameterPool();
    s_sceneLibrary.parameterPool = false;
    if (s_sceneLibrary.linkPools)
        stopLinkPools();
    s_sceneLibrary.linkPools = false;
    PTypeRegistry::global().releasePoolOrder();
    // Comes after the databases are gone, so that chunks whose strings they alone held can be
    // empty by now.
    PStringStore::library().releaseEmptyChunks();
    PRenderType::unregisterBuiltIns();
}
