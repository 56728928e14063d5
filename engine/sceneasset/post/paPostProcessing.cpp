/*
 * Runs the post-processing passes for one shared library whose lifetime is counted by acquire and
 * release. Acquiring starts an asynchronous load of the shader database; when it arrives,
 * createPasses builds the shader instances, the full-screen geometry and the tiles, and until then
 * draws find null objects and do nothing. An effect method sets its pass's parameters, binds a
 * target, binds the source and depth textures, and ends in drawWith. The bound colour and depth
 * are tracked in members beside the device state, and a full-size and half-size depth pair comes
 * from the render target pool.
 */
#include "engine/sceneasset/post/paPostProcessing.h"

#include "engine/asset/CAssetBase.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/math/paMatrix.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/drawables/PSegmentSet.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PUniqueName.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/post/paPostGeometry.h"
#include "platform/gfx/resources.h"

#include <cmath>
#include <cstdint>
#include <cstring>

paPostProcessing* paPostProcessing::s_shared = nullptr;
// Acquires not yet matched by a release; the shared library is deleted when this falls back to
// zero.
int32_t paPostProcessing::s_handles = 0;

namespace {

constexpr uint32_t kAllPasses = 0xFFFFFFFFu;
// Which library a pending load callback was made for: a library destroyed
// before its shaders load must not be reached by the callback.
uint32_t s_generation = 0;

// The number itself travels in the pointer, so there is nothing to free and the token must not be
// dereferenced. If library 1 is destroyed and library 2 made, a late callback with token 1 no
// longer matches and is dropped.
void* generationToken() { return reinterpret_cast<void*>(uintptr_t(s_generation)); }
// Both tests are needed. After the last release the generation is still the old number, so a late
// token would match it; the null instance is what stops the callback then.
bool isCurrent(void* token) { return paPostProcessing::shared() && token == generationToken(); }

} // namespace

// ---- the shared instance ------------------------------------------------------------

paPostProcessing* paPostProcessing::acquire(const Services& services, CIAsset* wait, int32_t width, int32_t height)
{
    // Counted before the early return, so every caller owes one release. When the library already
    // exists, the services, wait asset and size passed by later callers are ignored.
    ++s_handles;
    if (s_shared)
        return s_shared;
    ++s_generation;
    // The instance and its generation must be in place before a callback is registered, because a
    // callback that runs at once checks both through isCurrent.
    s_shared = new paPostProcessing(services, width, height);
    if (wait && services.assetNotifier) {
        CIAsset* list[1] = {wait};
        services.assetNotifier->addJoinCallback(list, 1, &paPostProcessing::onWaitLoaded, generationToken());
    } else {
        // With no asset to wait for, or no notifier to report it, the shader database is requested
        // straight away.
        s_shared->requestShaderDatabase();
    }
    return s_shared;
}

void paPostProcessing::release(paPostProcessing* library)
{
    // A null pointer, or one that is not the current library, is ignored, so it cannot upset the
    // count. Three acquires need three releases; the first two return below.
    if (!library || library != s_shared || s_handles <= 0)
        return;
    if (--s_handles > 0)
        return;
    // Cleared before the delete, so shared() no longer hands out the library while its destructor
    // runs.
    s_shared = nullptr;
    delete library;
}

void paPostProcessing::onWaitLoaded(void* token)
{
    if (!isCurrent(token))
        return;
    s_shared->requestShaderDatabase();
}

void paPostProcessing::requestShaderDatabase()
{
    // Without an asset manager, or if the load is refused, the library lives on without passes:
    // m_ready stays false and the pass shaders stay null.
    if (!m_services.assetManager)
        return;
    m_shaderDatabase = loadShaderDatabase(m_services.assetManager, "kupostprocessing");
    if (!m_shaderDatabase)
        return;
    // The passes need the loaded groups; the notifier runs this at once when
    // the database is already there.
    if (m_services.assetNotifier) {
        m_services.assetNotifier->addCallback(
            paAssetCallback{nullptr, m_shaderDatabase, &paPostProcessing::onDatabaseLoaded, nullptr, generationToken()});
    } else {
        // Without a notifier nothing reports the load, so the passes are built now from whatever
        // groups the database already has; loadPass logs those it cannot find.
        createPasses();
    }
}

void paPostProcessing::onDatabaseLoaded(CIAsset*, void* token)
{
    if (!isCurrent(token))
        return;
    s_shared->createPasses();
}

paPostProcessing::paPostProcessing(const Services& services, int32_t width, int32_t height)
    : m_services(services), m_width(width), m_height(height)
{
    PResult result = kPOk;
    m_database = PDatabase::create("postProcessing_tmp", &result);
    if (result != kPOk) {
        paLogLine("post-processing: the database \"postProcessing_tmp\" could not be made (%d)", int(result));
        // Zero stands for no database. temporaryDatabase then returns null and createPasses gives
        // up before loading anything.
        m_database = 0;
    }
    // Only described here; createPasses registers it. Because the provider is this object, the
    // global must be unregistered before the library goes away.
    m_occlusionGlobal.name = "occlusionData";
    m_occlusionGlobal.provider = this;
    m_occlusionGlobal.stage = 1;
}

paPostProcessing::~paPostProcessing()
{
    releaseDepthPair();
    if (m_occlusionRegistered)
        unregisterShaderGlobal(&m_occlusionGlobal);
    if (m_shaderDatabase)
        m_shaderDatabase->release();
    if (m_database)
        PDatabase::destroy(m_database);
}

PDatabase* paPostProcessing::temporaryDatabase() const { return m_database ? PDatabase::find(m_database) : nullptr; }

// ---- loading ---------------------------------------------------------------------

void paPostProcessing::createPasses()
{
    PDatabase* database = temporaryDatabase();
    // m_ready makes a second call harmless, which would otherwise add another set of instances and
    // geometry to the same database.
    if (!database || m_ready)
        return;
    // The passes come first because the later steps take their shaders from them: the occlusion
    // parameter, the default shader of the full-screen instances and that of the tiles.
    for (int32_t id = 0; id < kPostPassCount; ++id)
        loadPass(id);
    // Remembered only on success, so the destructor does not unregister a global that was refused.
    if (registerShaderGlobal(&m_occlusionGlobal) == kPOk)
        m_occlusionRegistered = true;
    if (PShaderInstance* tests = m_passes[kPassOcclusionTests].shader) {
        const int32_t index = tests->findParameter("occlusionData", 0, nullptr);
        // Ties the parameter to the global instead of a stored value, so its data comes from this
        // object's occlusion records through the bind functions at the end.
        if (index >= 0)
            tests->getValues().setCustom(index, &m_occlusionGlobal);
    }
    createFullScreenObjects();
    // Uses the current size, so a resize that came before the shaders loaded is picked up here.
    m_tilesX = postTilesX(m_width);
    m_tilesY = postTilesY(m_height);
    buildTiles();
    // Set last: from now on resize rebuilds the tiles, which it must not do before they have first
    // been built.
    m_ready = true;
}

void paPostProcessing::loadPass(int32_t id)
{
    PDatabase* database = temporaryDatabase();
    PDatabase* shaders = m_shaderDatabase ? m_shaderDatabase->getDatabase() : nullptr;
    const char* name = kPostPassNames[id];
    PShaderGroup* group = shaders ? asShaderGroup(shaders->findObject(name)) : nullptr;
    // Some shaders serve several passes: kupostprocessing_simpletexture appears twice in the
    // table, and the two tone-map sets share names as well. Each instance therefore needs a name
    // of its own in the database, while the group is still found under the plain one.
    const PUniqueName unique(database, name);
    PResult result = kPOk;
    PShaderInstance* instance =
        asShaderInstance(database->createAndAdd(PShaderInstance::staticType(), unique.getText(), &result));
    if (instance && group) {
        // Must precede the load call below, which looks the parameters up through the group.
        instance->setShaderGroup(group, plainCloneContext());
        if (PRenderInterface* renderInterface = m_services.renderInterface)
            if (PShader* shader = renderInterface->getPlatformShader(group))
                shader->prepareForInterface(renderInterface);
    } else if (!group) {
        paLogLine("post-processing: the shader database has no shader group \"%s\"", name);
    }
    // Reached even without a group. Such a pass has a shader but is not drawable, which is how
    // shaderOrFallback knows to choose another.
    m_passes[id].load(instance);
}

void paPostProcessing::createFullScreenObjects()
{
    PDatabase* database = temporaryDatabase();
    PResult status = kPOk;
    PRootNode* root = asRootNode(database->createAndAdd(&PTypes::ROOTNODE, "m_root", &status));
    // Without a root there is no camera and no full-screen instance; drawWith then returns early
    // on the null instance.
    if (!root)
        return;
    database->addRootNode(root);
    m_camera = createSimpleFullScreenCamera(root);
    // The helper names every set alike: the flipped one is renamed first.
    m_fullScreenSets[1] = createFullScreenSegmentSet(database, 0.5f, 0.5f, &status, true);
    if (m_fullScreenSets[1])
        m_fullScreenSets[1]->setId("fullscreenSegmentSetN");
    m_fullScreenSets[0] = createFullScreenSegmentSet(database, 0.5f, 0.5f, &status, false);
    static const char* const kNames[2] = {"m_renderStreamInstance[0]", "m_renderStreamInstance[1]"};
    // The index is the orientation used throughout: 0 for the plain set, 1 for the flipped one. A
    // slot whose segment or instance cannot be made stays null.
    for (int32_t o = 0; o < 2; ++o) {
        PRenderDataSource* source = m_fullScreenSets[o] ? m_fullScreenSets[o]->getSegment(0) : nullptr;
        if (!source)
            continue;
        PRenderStreamInstance* instance = database->createRenderStreamInstance(kNames[o]);
        if (!instance)
            continue;
        // One source supplies both the vertex stream and the indices.
        instance->addStream(source);
        instance->setIndexHolder(source);
        // This is the shader the instance rests on; drawWith swaps in another for a draw and then
        // puts this one back.
        if (m_passes[kPassSimpleTexture].drawable())
            instance->setShaderInstance(m_passes[kPassSimpleTexture].shader, true);
        m_fullScreen[o] = instance;
    }
}

void paPostProcessing::buildTiles()
{
    PDatabase* database = temporaryDatabase();
    if (!database)
        return;
    PResult status = kPOk;
    // The pointers are overwritten without freeing what they held, so a rebuild has to call
    // releaseTiles first, as resize does.
    m_quadsSet = createQuads(database, kPostQuadCount, &status);
    m_quads = createPostInstance(database, m_quadsSet);
    for (int32_t o = 0; o < 2; ++o) {
        // One grid per orientation, since the tiled passes choose between them in the same way as
        // the full-screen ones.
        m_tileSets[o] = createScreenTiles(database, m_tilesX, m_tilesY, o, &status);
        m_tiles[o] = createPostInstance(database, m_tileSets[o]);
        if (m_tiles[o] && m_passes[kPassNonSsaoTiles].drawable())
            m_tiles[o]->setShaderInstance(m_passes[kPassNonSsaoTiles].shader, true);
    }
}

void paPostProcessing::releaseTiles()
{
    // Instances before the sets whose sources they link.
    for (PRenderStreamInstance*& instance : m_tiles) {
        // The loop variables are references to the members, so the assignments null the members
        // and instanceFor cannot return a deleted instance.
        delete instance;
        instance = nullptr;
    }
    // The quads do not depend on the screen size, but buildTiles makes them anew with the tiles,
    // so the old ones have to go too.
    delete m_quads;
    m_quads = nullptr;
    for (PSegmentSet*& set : m_tileSets) {
        delete set;
        set = nullptr;
    }
    delete m_quadsSet;
    m_quadsSet = nullptr;
}

// ---- targets ---------------------------------------------------------------------

void paPostProcessing::acquireDepthPair()
{
    // The pool is used unchecked, so callers test it first. The half size rounds down: 1365 by 767
    // gives 682 by 383.
    m_depthTarget = m_services.pool->acquire(m_width, m_height, kTexDepth24, false);
    m_halfDepthTarget = m_services.pool->acquire(m_width / 2, m_height / 2, kTexDepth24, false);
}

void paPostProcessing::releaseDepthPair()
{
    if (m_depthTarget)
        m_services.pool->release(m_depthTarget);
    if (m_halfDepthTarget)
        m_services.pool->release(m_halfDepthTarget);
    // Must run before the members are nulled below, as it compares against them. Otherwise
    // releaseSceneDepth could hand out a texture that already went back to the pool. Only the
    // tracking changes here; the device binding is not touched.
    if (m_boundDepth == m_depthTarget || m_boundDepth == m_halfDepthTarget)
        m_boundDepth = nullptr;
    if (m_sceneDepth == m_depthTarget || m_sceneDepth == m_halfDepthTarget)
        m_sceneDepth = nullptr;
    m_depthTarget = nullptr;
    m_halfDepthTarget = nullptr;
}

void paPostProcessing::initializeTargets()
{
    // A pair that is already held is kept, so repeated calls do not draw more targets from the
    // pool.
    if (!m_depthTarget && m_services.pool)
        acquireDepthPair();
}

// The variant for callers that can cope with a refusal: it reports false where the pool cannot
// supply both textures, and leaves the members unset.
bool paPostProcessing::tryInitializeTargets()
{
    if (m_depthTarget)
        return true;
    if (!m_services.pool)
        return false;
    CRendertargetPool::Refusal why;
    CTexture2* full = m_services.pool->tryAcquire(m_width, m_height, kTexDepth24, false, &why);
    // The half size is asked for only once the full size is granted. If it is refused, the full
    // one is given back below, so the pair is taken whole or not at all and testing m_depthTarget
    // is enough to know it is there.
    CTexture2* half = full ? m_services.pool->tryAcquire(m_width / 2, m_height / 2, kTexDepth24, false, &why) : nullptr;
    if (!half) {
        if (full)
            m_services.pool->release(full);
        return false;
    }
    m_depthTarget = full;
    m_halfDepthTarget = half;
    return true;
}

void paPostProcessing::resize(int32_t width, int32_t height)
{
    // An unchanged size returns here and keeps the depth pair and tiles as they are.
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    // Each resize would otherwise strand a depth pair, and a few size
    // changes would exhaust the pool.
    const bool hadTargets = m_depthTarget != nullptr;
    releaseDepthPair();
    // A pair is taken even if none was held before, provided there is a pool.
    if (hadTargets || m_services.pool)
        acquireDepthPair();
    m_tilesX = postTilesX(width);
    m_tilesY = postTilesY(height);
    // Before the passes exist there are no tiles to replace; createPasses will build them from the
    // counts just stored. The full-screen sets are not tied to the size and stay.
    if (m_ready) {
        releaseTiles();
        buildTiles();
    }
}

bool paPostProcessing::depthReadable() const
{
    const plat::gfx::Texture* device = m_depthTarget ? m_depthTarget->getDeviceTexture() : nullptr;
    // INTZ is the Direct3D 9 depth format that can also be sampled as a texture. With another
    // format, or no target, the callers that ask here leave the depthTexture parameter alone.
    return device && device->format() == plat::gfx::Format::FourccIntz;
}

void paPostProcessing::createDownsampleChain(CRendertargetPool* pool, const CTexture2* texture, int32_t levels,
                                             int32_t countPerLevel)
{
    if (!pool || !texture)
        return;
    int32_t w = texture->getWidth(), h = texture->getHeight();
    for (int32_t level = 0; level < levels; ++level) {
        // Halved before the entry is added, so the source size itself is not in the chain. A 1280
        // by 720 texture with three levels asks for 640 by 360, 320 by 180 and 160 by 90. Nothing
        // stops at one texel, so the number of levels must keep both sides above zero.
        w >>= 1;
        h >>= 1;
        pool->addTargets(paRenderTargetEntry{w, h, 0, texture->getFormat(), countPerLevel});
    }
}

void paPostProcessing::unhookTextures()
{
    // The passes hold their sources too, so they are walked with the
    // shader database's instances.
    auto unhook = [](PDatabase* database) {
        if (!database)
            return;
        PDatabase::ObjectIterator it;
        for (PObject* object = it.begin(database, PShaderInstance::staticType()); object; object = it.next()) {
            PShaderInstance* instance = asShaderInstance(object);
            PShaderGroup* group = instance ? instance->getShaderGroup() : nullptr;
            if (!group)
                continue;
            // Bounded by both counts, because the instance's value list may be shorter than the
            // group's parameter list.
            for (int32_t p = 0; p < group->getParameterCount() && p < instance->getValues().getCount(); ++p) {
                const PShaderParameterValue* value = instance->getValues().getValue(p);
                // Numeric values survive; just the textures are dropped. The next runPass sets its
                // pass's colour texture again.
                if (value && PShaderParameterTypes::isTexture(value->type))
                    instance->getValues().clearValue(p);
            }
        }
    };
    unhook(m_shaderDatabase ? m_shaderDatabase->getDatabase() : nullptr);
    unhook(temporaryDatabase());
}

// ---- bookkeeping -------------------------------------------------------------------

void paPostProcessing::unbindAll()
{
    // Resets the device side alone. m_boundColour and m_boundDepth keep their values, so a caller
    // that goes on to bind something else updates them itself.
    if (PRenderInterface* ri = m_services.renderInterface)
        ri->resetRenderTargets();
}

// Turns depth testing and writing off in the render interface for full-screen drawing. Blending is
// left as it was, so a caller that needs a certain blend sets it separately.
void paPostProcessing::setColourOnlyStates()
{
    PRenderInterface* ri = m_services.renderInterface;
    ri->setDepthTest(false, kPCompareLess);
    ri->setDepthMask(false);
    ri->setColorMask(true, true, true, true);
}

CTexture2* paPostProcessing::beginScene(PCameraNode* camera, const float viewProjection[16], bool dynamicResolution,
                                        int32_t colourFormat)
{
    updateRenderTargetScalar(m_width, m_height, dynamicResolution);
    float inverse[16];
    invertMatrix(inverse, viewProjection);
    const float nearPlane = camera ? camera->getNearPlane() : 0.0f, farPlane = camera ? camera->getFarPlane() : 0.0f;
    // With near 1 and far 1000 this is (1, 1000, 1000, 999). From these a Direct3D depth d
    // converts to view distance as product / (far - d * difference): d = 0 gives 1000 / 1000 = 1
    // and d = 1 gives 1000 / 1 = 1000. Without a camera all four are zero.
    const float clip[4] = {nearPlane, farPlane, nearPlane * farPlane, farPlane - nearPlane};
    for (int32_t id = 0; id < kPostPassCount; ++id) {
        // These two passes keep the matrices and clip values they already have.
        if (id == kPassSsaoApplyLinBlur || id == kPassPlayerThumbnailFixAlpha)
            continue;
        paPostPass& pass = m_passes[id];
        // has() also guards the shader pointer, since a pass without an instance has no valid
        // index.
        if (pass.has(kParamViewProjInv))
            pass.shader->setMatrixParameter(pass.index[kParamViewProjInv], inverse);
        if (pass.has(kParamViewProj))
            pass.shader->setMatrixParameter(pass.index[kParamViewProj], viewProjection);
        pass.setVec4(kParamZClipParams, clip);
    }
    CTexture2* colour = m_services.pool->acquire(m_width, m_height, colourFormat, false);
    // Sets the colour for a later clear; the bind below is told not to clear.
    m_services.renderInterface->setClearColor(0, 0, 0, 0);
    return bindColourAndDepth(colour, m_depthTarget, false);
}

CTexture2* paPostProcessing::bindColour(CTexture2* target, const float* clearColour)
{
    PRenderInterface* ri = m_services.renderInterface;
    // Detaches the former targets first, so that an old depth target does not stay attached and
    // the old colour target can be read as the next source.
    if (m_boundColour || m_boundDepth)
        unbindAll();
    m_boundColour = target;
    // m_sceneDepth is kept on purpose of lookup: releaseSceneDepth falls back to it after a
    // colour-only bind.
    m_boundDepth = nullptr;
    if (target)
        ri->setRenderTarget(0, target, 0, 0);
    setColourOnlyStates();
    if (clearColour) {
        ri->setClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
        ri->clear(PRenderInterface::kClearColour);
    }
    return target;
}

CTexture2* paPostProcessing::bindColourAndDepth(CTexture2* colour, CTexture2* depth, bool clear)
{
    PRenderInterface* ri = m_services.renderInterface;
    if (m_boundColour || m_boundDepth)
        unbindAll();
    if (colour)
        ri->setRenderTarget(0, colour, 0, 0);
    if (depth)
        ri->setDepthTarget(depth, 0, 0);
    m_boundColour = colour;
    // Remembered twice: m_boundDepth is dropped by the next colour-only bind, while m_sceneDepth
    // outlasts it.
    m_boundDepth = m_sceneDepth = depth;
    // These are states for drawing a scene: alpha blending, depth test and depth writes on. A
    // full-screen pass that binds through here has to switch them off again, as drawZFog does.
    ri->setBlendFunc(true, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha);
    ri->setAlphaTest(false, kPCompareAlways, 0.0f);
    ri->setColorMask(true, true, true, true);
    ri->setDepthTest(true, kPCompareLess);
    ri->setDepthMask(true);
    if (clear)
        ri->clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth | PRenderInterface::kClearStencil);
    return colour;
}

CTexture2* paPostProcessing::releaseSceneDepth()
{
    // The tracked binding is preferred; after bindColour it is null and the last scene depth is
    // returned instead. Having neither is fatal.
    CTexture2* depth = m_boundDepth ? m_boundDepth : m_sceneDepth;
    if (!depth)
        paFatal("post-processing: releaseSceneDepth with no depth target bound");
    PRenderInterface* ri = m_services.renderInterface;
    // A null depth target would bind the default one.
    ri->releaseDepthTarget();
    m_boundDepth = nullptr;
    ri->setDepthTest(false, kPCompareLess);
    ri->setDepthMask(false);
    return depth;
}

// Unbinds the colour target and hands it back without returning it to the pool. There is no
// remembered fallback as there is for depth, so a second call without a new bind is fatal.
CTexture2* paPostProcessing::releaseSceneColour()
{
    if (!m_boundColour)
        paFatal("post-processing: releaseSceneColour with no colour target bound");
    CTexture2* colour = m_boundColour;
    m_services.renderInterface->setRenderTarget(0, nullptr, 0, 0);
    m_boundColour = nullptr;
    return colour;
}

// Null means keep: a null colour leaves the bound one in place, and a null depth leaves the depth
// as it is. Render states are not touched.
void paPostProcessing::setSceneTargets(CTexture2* colour, CTexture2* depth)
{
    PRenderInterface* ri = m_services.renderInterface;
    if (!m_boundColour || colour) {
        m_boundColour = colour;
        ri->setRenderTarget(0, colour, 0, 0);
    }
    if (depth) {
        m_boundDepth = m_sceneDepth = depth;
        ri->setDepthTarget(depth, 0, 0);
    }
}

void paPostProcessing::setSceneTargetsAndDepth(CTexture2* colour, CTexture2* depth)
{
    // A null colour keeps the tracked one, but depth is replaced in any case, null included. Both
    // are then set on the device again, even if unchanged.
    if (!m_boundColour || colour)
        m_boundColour = colour;
    m_boundDepth = m_sceneDepth = depth;
    PRenderInterface* ri = m_services.renderInterface;
    ri->setRenderTarget(0, m_boundColour, 0, 0);
    ri->setDepthTarget(depth, 0, 0);
}

void paPostProcessing::disableStencil()
{
    const PRenderInterface::StencilSide off{kPCompareAlways, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0};
    m_services.renderInterface->setStencil(false, off);
}

// ---- drawing -----------------------------------------------------------------------

void paPostProcessing::drawWith(PRenderStreamInstance* instance, PShaderInstance* shader)
{
    // Covers draws made before the passes and geometry exist, and passes whose instance could not
    // be made.
    if (!instance || !shader)
        return;
    PShaderInstance* former = instance->getShaderInstance();
    instance->setShaderInstance(shader, true);
    PRenderInterface::drawWithShaderInstance(instance, m_services.renderInterface, m_camera, kAllPasses, nullptr);
    // Puts the resting shader back, because the geometry is shared between passes. If there was
    // none before, the shader just used stays on the instance.
    if (former)
        instance->setShaderInstance(former, true);
}

PRenderStreamInstance* paPostProcessing::instanceFor(int32_t orientation, bool tiled) const
{
    // Only the lowest bit of the orientation counts, so 2 selects slot 0 and 3 selects slot 1.
    return tiled ? m_tiles[orientation & 1] : m_fullScreen[orientation & 1];
}

// The fallback may itself be null while nothing is loaded; callers rely on the null tests in the
// setPass functions and drawWith.
PShaderInstance* paPostProcessing::shaderOrFallback(int32_t passId) const
{
    return m_passes[passId].drawable() ? m_passes[passId].shader : m_passes[kPassSimpleTexture2].shader;
}

void paPostProcessing::bindSourceAndDepth(paPostPass& pass, CTexture2* source)
{
    // A null source clears the parameter, so the pass does not go on reading the texture of an
    // earlier draw.
    pass.setTexture(kParamColourTexture, source);
    if (depthReadable())
        pass.setTexture(kParamDepthTexture, m_depthTarget);
}

CTexture2* paPostProcessing::runPass(int32_t passId, CTexture2* destination, CTexture2* source, int32_t orientation,
                                     const float* clearColour, CTexture2* depth, bool tiled,
                                     PRenderStreamInstance* instance)
{
    // The common path of most effects; parameters particular to the effect must be set before the
    // call. The depth target below has to follow this bind, whose reset would detach it, and it is
    // not recorded in m_boundDepth.
    bindColour(destination, clearColour);
    if (depth)
        m_services.renderInterface->setDepthTarget(depth, 0, 0);
    // A caller's own geometry takes precedence, and orientation and tiled then have no effect.
    if (!instance)
        instance = instanceFor(orientation, tiled);
    paPostPass& pass = m_passes[passId];
    bindSourceAndDepth(pass, source);
    drawWith(instance, pass.shader);
    return destination;
}

void paPostProcessing::drawShaderInstance(PShaderInstance* shader, int32_t orientation, bool withDepth)
{
    // Draws into whatever is bound already. A null shader becomes the plain copy instead of
    // drawing nothing.
    if (!shader)
        shader = m_passes[kPassSimpleTexture2].shader;
    if (withDepth && depthReadable())
        setPassTexture(shader, "depthTexture", m_depthTarget);
    drawWith(m_fullScreen[orientation & 1], shader);
}

void paPostProcessing::setTexelOffset(PShaderInstance* shader, const CTexture2* texture)
{
    // Goes by name because the shader may be the fallback and not the pass's own. Without a
    // texture the offset last set stays.
    if (texture)
        setPassVec4(shader, "tc0ScaleOffset", 1, 1, 0.5f / float(texture->getWidth()),
                    0.5f / float(texture->getHeight()));
}

CTexture2* paPostProcessing::drawZFog(int32_t passId, CTexture2* destination, const float fogDirection[4],
                                      const float colour[4], const float colour2[4], float nearDistance,
                                      float farDistance, float floor, float intensity, float ceiling, float extra,
                                      int32_t orientation, CTexture2* depth, bool tiled)
{
    PRenderInterface* ri = m_services.renderInterface;
    if (depth) {
        bindColourAndDepth(destination, depth, false);
        // bindColourAndDepth has just enabled blending and depth for scene drawing. Here the depth
        // target is only attached, and the fog replaces the colour unblended. The branch without
        // depth leaves the blend state alone.
        ri->setDepthTest(false, kPCompareLess);
        ri->setDepthMask(false);
        ri->setBlendFunc(false, kPBlendOne, kPBlendZero);
    } else {
        bindColour(destination);
    }
    paPostPass& pass = m_passes[passId];
    PShaderInstance* shader = pass.shader;
    if (depthReadable())
        pass.setTexture(kParamDepthTexture, m_depthTarget);
    setPassVec4(shader, "castColour", colour[0], colour[1], colour[2], colour[3]);
    setPassVec4(shader, "castColour2", colour2[0], colour2[1], colour2[2], colour2[3]);
    setPassVec4(shader, "fogDirection", fogDirection[0], fogDirection[1], fogDirection[2], fogDirection[3]);
    // Near 10 and far 110 give (10, 110, 100, 0.01), the last being the reciprocal of the span.
    // The two distances must differ, or the division has a zero divisor.
    setPassVec4(shader, "fogRange", nearDistance, farDistance, farDistance - nearDistance,
                1.0f / (farDistance - nearDistance));
    // The packing order is intensity, floor, extra, ceiling, which is not the order of the
    // arguments.
    setPassVec4(shader, "fogIntensityParam", intensity, floor, extra, ceiling);
    if (PShaderGroup* group = pass.drawable() ? shader->getShaderGroup() : nullptr) {
        for (int32_t p = 0; p < group->getPassCount(); ++p) {
            // The group's passes carry depth states of their own, so these are turned off as well.
            // The change is made to the group, not to this instance, and stays after the draw.
            group->getPass(p).setDepthMask(0);
            group->getPass(p).setDepthTest(0, kPCompareLess);
        }
    }
    drawWith(instanceFor(orientation, tiled), shader);
    return destination;
}

CTexture2* paPostProcessing::bloomThreshold(CTexture2* destination, CTexture2* source, const float product[4],
                                            float threshold, float intensity, int32_t orientation)
{
    paPostPass& pass = m_passes[kPassThresholdOverlay];
    if (destination)
        pass.setTexelOffset(destination->getWidth(), destination->getHeight());
    const float length =
        std::sqrt(product[0] * product[0] + product[1] * product[1] + product[2] * product[2] + product[3] * product[3]);
    // Scales the weights to unit length: (3, 4, 0, 0) has length 5 and becomes (0.6, 0.8, 0, 0).
    // An all-zero product stays zero instead of dividing by zero.
    const float scale = length > 0.0f ? 1.0f / length : 0.0f;
    pass.setThresholdProduct(product[0] * scale, product[1] * scale, product[2] * scale, product[3] * scale);
    pass.setThresholdCutoff(threshold);
    pass.setCompositeAmount(intensity);
    return runPass(kPassThresholdOverlay, destination, source, orientation);
}

CTexture2* paPostProcessing::applyBloom(CTexture2* target, CTexture2* blurred, CTexture2* lens, int32_t orientation)
{
    paPostPass& pass = m_passes[kPassApplyBloom];
    if (target)
        pass.setTexelOffset(target->getWidth(), target->getHeight());
    setPassTexture(pass.shader, "blurredTexture", blurred);
    // A null lens leaves the map from an earlier call in place, whereas a null blurred texture
    // clears its parameter.
    if (lens)
        setPassTexture(pass.shader, "lense_map", lens);
    // The null source clears colourTexture; the bloom input is the blurred texture set above.
    return runPass(kPassApplyBloom, target, nullptr, orientation);
}

CTexture2* paPostProcessing::postZFog(CTexture2* target, const float direction[4], const float colour[4],
                                      const float colour2[4], float nearDistance, float farDistance, float floor,
                                      float ceiling, float intensity, int32_t orientation)
{
    setTexelOffset(m_passes[kPassSmoothstepZFog].shader, target);
    // Intensity and ceiling change places here: this method takes ceiling first, drawZFog
    // intensity first. No depth is attached, so the blend state in force decides how the fog lands
    // on the target.
    return drawZFog(kPassSmoothstepZFog, target, direction, colour, colour2, nearDistance, farDistance, floor,
                    intensity, ceiling, 0.0f, orientation, nullptr, false);
}

// ---- general passes ----------------------------------------------------------------

CTexture2* paPostProcessing::copyTexture(CTexture2* destination, CTexture2* source, int32_t orientation, bool fit)
{
    paPostPass& pass = m_passes[kPassSimpleTexture];
    if (destination)
        pass.setTexelOffset(destination->getWidth(), destination->getHeight());
    // Fitting needs both sizes, so without a source or destination this is the plain full-screen
    // copy.
    if (!fit || !destination || !source)
        return runPass(kPassSimpleTexture, destination, source, orientation);
    bindColour(destination);
    PRenderInterface* ri = m_services.renderInterface;
    ri->setColorMask(true, true, true, true);
    ri->setBlendFunc(false, kPBlendOne, kPBlendZero);
    // Ratio of the two aspects, used as the quad's width while its height fills the target. A
    // square source on 1920 by 1080 gives 0.5625, so x runs from 0.21875 to 0.78125 and the sides
    // keep their old content. A source twice as wide as a square target gives 2, from -0.5 to 1.5,
    // and its sides are cut off.
    const float r = (float(source->getWidth()) / float(source->getHeight())) /
                    (float(destination->getWidth()) / float(destination->getHeight()));
    if (!m_fitQuad)
        m_fitQuad = std::make_unique<paScreenTexture>(ri);
    paScreenTexture& quad = *m_fitQuad;
    quad.reset();
    quad.texture = source;
    quad.blend = false;
    quad.setRect(0.5f - r / 2, 0.0f, 0.5f + r / 2, 1.0f);
    // Unit y runs down the target: orientation 1 puts v = 0 at the top.
    quad.t[0] = orientation == 1 ? 0.0f : 1.0f;
    quad.t[1] = orientation == 1 ? 1.0f : 0.0f;
    quad.halfTexel = true;
    quad.draw();
    // The quad is kept for later calls, so it must not go on pointing at a source that may be
    // released meanwhile.
    quad.texture = nullptr;
    return destination;
}

void paPostProcessing::drawBoundCopy(int32_t passId, CTexture2* source, const CTexture2* offsetOf,
                                     int32_t orientation)
{
    // Binds no target and sets no states: the copy lands in whatever is bound, under the blend in
    // force. offsetOf supplies only the size for the half-texel offset.
    PShaderInstance* shader = shaderOrFallback(passId);
    setTexelOffset(shader, offsetOf);
    setPassTexture(shader, "colourTexture", source);
    drawWith(m_fullScreen[orientation & 1], shader);
}

void paPostProcessing::copyToBound(CTexture2* source, int32_t orientation)
{
    drawBoundCopy(kPassSimpleTexture2, source, source, orientation);
}

void paPostProcessing::drawTextureToScene(CTexture2* source, int32_t orientation)
{
    // Differs from copyToBound in taking the offset from the bound colour target's size, which
    // matters when source and target differ in size. With none bound, the former offset stays.
    drawBoundCopy(kPassSimpleTexture2, source, m_boundColour, orientation);
}

void paPostProcessing::copySimpler(CTexture2* source, int32_t orientation)
{
    drawBoundCopy(kPassSimplerTexture, source, source, orientation);
}

CTexture2* paPostProcessing::blendTexture(CTexture2* destination, CTexture2* source, float alpha,
                                          int32_t orientation)
{
    paPostPass& pass = m_passes[kPassBlendTexture];
    // Looked up by name, as alpha is not among the standard parameters.
    setPassFloat(pass.shader, "alpha", alpha);
    if (destination)
        pass.setTexelOffset(destination->getWidth(), destination->getHeight());
    // Leaves the blend state as it finds it, so how the source mixes with the destination is
    // settled outside this method.
    bindColour(destination);
    bindSourceAndDepth(pass, source);
    drawWith(m_fullScreen[orientation & 1], pass.shader);
    return destination;
}

void paPostProcessing::blendTexturePremultiplied(CTexture2* sizeTexture, CTexture2* source, int32_t orientation)
{
    // Unlike blendTexture this binds nothing; sizeTexture is used for its dimensions alone and is
    // not drawn to.
    PShaderInstance* shader = shaderOrFallback(kPassBlendTexturePma);
    setTexelOffset(shader, sizeTexture);
    setPassTexture(shader, "colourTexture", source);
    if (depthReadable())
        setPassTexture(shader, "depthTexture", m_depthTarget);
    drawWith(m_fullScreen[orientation & 1], shader);
}

void paPostProcessing::alphaMaskFromDepth(int32_t orientation)
{
    PShaderInstance* shader = shaderOrFallback(kPassAlphaMaskFromDepth);
    setTexelOffset(shader, m_depthTarget);
    if (depthReadable())
        setPassTexture(shader, "depthTexture", m_depthTarget);
    drawWith(m_fullScreen[orientation & 1], shader);
}

CTexture2* paPostProcessing::gaussianBlur(CTexture2* destination, CTexture2* source, float dx, float dy,
                                          CTexture2* depth, int32_t orientation)
{
    paPostPass& pass = m_passes[kPassGaussianBlurXY];
    if (destination)
        pass.setTexelOffset(destination->getWidth(), destination->getHeight());
    // The step is given in source texels and turned into texture coordinates: 2 texels of a
    // 640-wide source give 0.003125. The half-texel offset above comes from the destination
    // instead, so the two may differ in size.
    if (source)
        pass.setTcGaussianOffset(dx / float(source->getWidth()), dy / float(source->getHeight()), 0, 0);
    return runPass(kPassGaussianBlurXY, destination, source, orientation, nullptr, depth, false);
}

CTexture2* paPostProcessing::gaussianBlurX(CTexture2* destination, CTexture2* source, float radius, CTexture2* depth,
                                           int32_t orientation)
{
    // A zero y step keeps the samples on one row. A blur in both directions takes a second call to
    // gaussianBlurY with this result as its source.
    return gaussianBlur(destination, source, radius, 0, depth, orientation);
}

CTexture2* paPostProcessing::gaussianBlurY(CTexture2* destination, CTexture2* source, float radius, CTexture2* depth,
                                           int32_t orientation)
{
    return gaussianBlur(destination, source, 0, radius, depth, orientation);
}

void paPostProcessing::copyColourAndDepth(CTexture2* source)
{
    // Returns to the default targets, which the copy is meant for; no other target is bound
    // afterwards.
    unbindAll();
    paPostPass& pass = m_passes[kPassCopyColourAndDepth];
    if (source)
        pass.setTexelOffset(source->getWidth(), source->getHeight());
    // The colour is read point-sampled and clamped through the group
    // default's sampler state; the default targets take it texel for texel.
    pass.setTexture(kParamColourTexture, source);
    pass.setTexture(kParamDepthTexture, m_depthTarget);
    setPassFloat(pass.shader, "zbiasDepth", 0);
    drawWith(m_fullScreen[0], pass.shader);
}

void paPostProcessing::copyDepth(CTexture2* depth, CTexture2* sourceDepth, CTexture2* colour, int32_t orientation)
{
    PRenderInterface* ri = m_services.renderInterface;
    // The colour argument picks the shader: with it, the pass draws to a colour target beside the
    // depth; without it, the colour binding and states stay as they are.
    const int32_t passId = colour ? kPassLinearDepthWithDepth : kPassCopyDepth;
    if (colour) {
        m_boundColour = colour;
        m_boundDepth = depth;
        // Comes before the new target is set, since it would detach that too. The tracked pointers
        // assigned above are not affected by it.
        unbindAll();
        ri->setRenderTarget(0, colour, 0, 0);
        setColourOnlyStates();
    }
    ri->setDepthTarget(depth, 0, 0);
    // Depth 1 is the far plane, so the target starts out empty before the copied depth is drawn.
    ri->setClearDepth(1.0f);
    ri->setClearStencil(0);
    ri->clear(PRenderInterface::kClearDepth | PRenderInterface::kClearStencil);
    paPostPass& pass = m_passes[passId];
    if (depth)
        pass.setTexelOffset(depth->getWidth(), depth->getHeight());
    // Reuses the blur offset parameter to pass half a texel of the source depth, 0.00039 by
    // 0.00069 for 1280 by 720. The destination's own half texel goes in tc0ScaleOffset.
    if (sourceDepth)
        pass.setTcGaussianOffset(0.5f / float(sourceDepth->getWidth()), 0.5f / float(sourceDepth->getHeight()), 0, 0);
    pass.setTexture(kParamDepthTexture, sourceDepth);
    setPassFloat(pass.shader, "zbiasDepth", 0);
    drawWith(m_fullScreen[orientation & 1], pass.shader);
}

// ---- the occlusion records' shader global --------------------------------------------

PResult paPostProcessing::bindSourceValue(const PShaderGlobal&, void*, void* target)
{
    // Uploads the whole record array from its first element. The global and the other argument are
    // not consulted, as the library has a single set of records; bindInstanceValue therefore does
    // the same.
    return uploadProviderVectors(target, m_occlusion[0], kOcclusionRecords);
}

PResult paPostProcessing::bindInstanceValue(const PShaderGlobal&, void*, void* target)
{
    return uploadProviderVectors(target, m_occlusion[0], kOcclusionRecords);
}
