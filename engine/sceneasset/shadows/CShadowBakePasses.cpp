// What one bake of CShadowBaker draws: the scene set-up, the records of
// each mode, the depth, light and accumulate passes of each record, the
// dilation and the composite into the baked light map.
#include "engine/core/base/paLog.h"
#include "engine/core/math/paMatrix.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PLightNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "engine/sceneasset/shadows/CShadowBaker.h"
#include "engine/sceneasset/shadows/CShadowStage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kCompareLessEqual = 2;
constexpr int32_t kOrientation = 1;
constexpr uint32_t kBakeFlags = 0x30; // pass flags 16 (depth) and 32 (light)
// writeTexture reads the entries as three wraps, two filters, two back-end values, the anisotropy
// and, in entry 9, the border colour. The two samplers differ only in their filters.
constexpr int32_t kDepthSampler[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr int32_t kClmSampler[10] = {0, 0, 0, 1, 1, 0, 0, 0, 0, 0};

// The targets a pass found bound, put back when it ends, so between passes
// the render interface holds nothing of the bake.
class SavedTargets {
public:
    // A failed query counts as nothing bound, so the destructor does not rebind a half-filled
    // entry.
    explicit SavedTargets(PRenderInterface* ri) : m_ri(ri)
    {
        if (ri->getRenderTarget(0, &m_colour) != kPOk)
            m_colour = PBoundTarget{nullptr, 0, 0};
        if (ri->getDepthTarget(&m_depth) != kPOk)
            m_depth = PBoundTarget{nullptr, 0, 0};
        ri->resetRenderTargets();
    }
    // The depth target is set even when it was null, which leaves depth unbound. Instances may
    // nest, since the inner one ends first and gives back what the outer pass had bound.
    ~SavedTargets()
    {
        m_ri->resetRenderTargets();
        if (m_colour.texture)
            m_ri->setRenderTarget(0, m_colour.texture, m_colour.face, m_colour.level);
        m_ri->setDepthTarget(m_depth.texture, m_depth.face, m_depth.level);
    }
    SavedTargets(const SavedTargets&) = delete;
    SavedTargets& operator=(const SavedTargets&) = delete;

private:
    PRenderInterface* m_ri;
    PBoundTarget m_colour{nullptr, 0, 0};
    PBoundTarget m_depth{nullptr, 0, 0};
};

// Unbinding depth explicitly lets the light pass read the depth map as a texture without having it
// attached as well.
void bindColourOnly(PRenderInterface* ri, CTexture2* target)
{
    ri->setRenderTarget(0, target, 0, 0);
    ri->setDepthTarget(nullptr, 0, 0);
}

void blendOff(PRenderInterface* ri) { ri->setBlendFunc(false, kPBlendSrcAlpha, kPBlendOneMinusSrcAlpha); }

// The channel each mode owns in the baked light map.
void writeModeChannel(PRenderInterface* ri, BakeMode mode)
{
    // Masking the other channels lets the modes share one map: a sun bake rewrites red and leaves
    // the blue of the light nodes and the alpha of the ambient occlusion as they were.
    switch (mode) {
    case BakeMode::Sun: ri->setColorMask(true, false, false, false); break;
    case BakeMode::LightNodes: ri->setColorMask(false, false, true, false); break;
    case BakeMode::AmbientOcclusion: ri->setColorMask(false, false, false, true); break;
    default: break;
    }
}

} // namespace

CTexture2* CShadowBaker::bakedLightMap() const
{
    CShadowStage* stage = m_stage.get();
    return stage ? stage->bakedLightMap() : nullptr;
}

paPostProcessing* CShadowBaker::library() const
{
    CPostProcessing* handle = m_postProcessing.get();
    return handle ? handle->library() : nullptr;
}

paBakeQuality CShadowBaker::quality() const
{
    paBakeQuality q;
    q.lowQuality = lowQualityBake;
    q.midQuality = midQualityBake;
    q.fast = fastBakePlease;
    q.noSuperSampling = noSuperSampling;
    return q;
}

// Derives the pass layout from the supersampling factor. With 4 sub-tiles a side, for example, 16
// tiles take two passes each, so m_subTilePasses is 2 * 4 * 4 = 32 and a record, with its depth
// pass, takes 33. The divisions drop remainders, so the sizes have to be multiples of kMapSize.
void CShadowBaker::setQuality(int32_t factor)
{
    m_superSampledSize = factor * kBakeAccumulationSize;
    m_subTiles = m_superSampledSize / kMapSize;
    m_finalTiles = kBakeAccumulationSize / kMapSize;
    m_subTilePasses = 2 * m_subTiles * m_subTiles;
    m_passesPerRecord = m_subTilePasses + 1;
    m_finalPasses = kBakeFinalPasses;
}

// ---- the scene --------------------------------------------------------------------

void CShadowBaker::prepareScene()
{
    // The set-ups call this method only while the flag is false, so the instances, the field box
    // and the parameter slots gathered here serve later bakes too.
    m_sceneReady = true;
    CGameScene* scene = m_scene.get();
    PTransformCache* cache = scene ? scene->getTransformCache() : nullptr;
    std::vector<PNode*> nodes;
    if (cache && m_nodeClass >= 0) {
        nodes.resize(size_t(cache->slotCount()));
        nodes.resize(size_t(cache->getNodesInFilter(m_nodeClass, nodes.data(), int32_t(nodes.size()))));
        // World matrices and bounds have to be current before the inverse matrices are refreshed
        // and the boxes are read below.
        if (!nodes.empty())
            cache->updateAll();
    }
    for (PNode* node : nodes)
        if (PVisibleRenderNode* visible = asVisibleRenderNode(node))
            visible->refreshInverseWorldMatrix();
    m_bakeInstances.clear();
    m_stats = PRenderJobStatistics{};
    // The box starts inside out so that the first bounds replace both corners: a box from -20 to
    // 30 on x turns 100 and -100 into -20 and 30. With no instance to bake it stays inside out.
    m_fieldMin = vec3(100.0f, 100.0f, 100.0f);
    m_fieldMax = vec3(-100.0f, -100.0f, -100.0f);
    for (PNode* node : nodes) {
        PVisibleRenderNode* visible = asVisibleRenderNode(node);
        if (!visible)
            continue;
        const float* box = cache->bounds(node->getTransformSlot());
        for (PRenderInstance* i = visible->firstRenderInstance(); i; i = i->getNextInNode()) {
            const PShaderGroup* group = i->getShaderGroup();
            // The field box grows only after this test, so objects without a depth or light pass
            // do not widen it.
            if (!group || (group->getPassConfigUnion() & kBakeFlags) == 0)
                continue;
            m_bakeInstances.push_back(i);
            const uint32_t first = i->getFirstJobCount();
            const int32_t second = i->getSecondJobCount();
            // The count is signed and its two signs are summed apart: -12 adds 0 to the positive
            // sum and 12 to the negative one. Subtracting as unsigned also copes with the lowest
            // int32_t, whose negation would overflow.
            const uint32_t positive = second > 0 ? uint32_t(second) : 0;
            const uint32_t negative = second < 0 ? uint32_t(0) - uint32_t(second) : 0;
            m_stats.firstSum += first;
            m_stats.firstMaximum = std::max(m_stats.firstMaximum, first);
            m_stats.positiveSum += positive;
            m_stats.positiveMaximum = std::max(m_stats.positiveMaximum, positive);
            m_stats.negativeSum += negative;
            m_stats.negativeMaximum = std::max(m_stats.negativeMaximum, negative);
            m_fieldMin = vec3(std::min(m_fieldMin.x, box[0]), std::min(m_fieldMin.y, box[1]),
                              std::min(m_fieldMin.z, box[2]));
            m_fieldMax = vec3(std::max(m_fieldMax.x, box[4]), std::max(m_fieldMax.y, box[5]),
                              std::max(m_fieldMax.z, box[6]));
        }
    }
    if (m_bakeCamera) {
        // The field box seen along the world axes.
        paLightBounds field;
        setIdentityMatrix(field.view);
        field.min = m_fieldMin;
        field.max = m_fieldMax;
        float projection[16];
        makeTileProjection(projection, field, 0.0f, 1.0f, 0.0f, 1.0f);
        if (cache)
            cache->updateAll();
        m_bakeCamera->setProjectionMatrix(projection);
        m_bakeCamera->updateViewMatrices();
    }
    m_bakeList.clear();
    for (PRenderInstance* i : m_bakeInstances)
        m_bakeList.push_back(PRenderSortEntry{i, 0, 0});
    float identity[16];
    setIdentityMatrix(identity);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (ParameterList& list : m_lists)
        list.slots.clear();
    for (PRenderInstance* i : m_bakeInstances) {
        PShaderInstance* shader = i->getShaderInstance();
        if (!shader)
            continue;
        for (ParameterList& list : m_lists) {
            // A shader without the parameter gets no slot, so the write methods reach only the
            // instances that have it.
            const int32_t index = shader->findParameter(list.name, 0, nullptr);
            if (index < 0)
                continue;
            // The slot is made now with the list's kind, so a pass writes
            // straight into it.
            PShaderParameterArray& values = shader->getValues();
            // Texture lists have type 5 and are not seeded. For type 0 the format picks the
            // setter: 30 takes a matrix, 0 a float and the rest, such as 3, a vector. A value
            // already present is kept.
            if (list.type == 0 && !values.getValue(index)) {
                if (list.format == 30)
                    values.setMatrix(index, identity, list.type, list.format);
                else if (list.format == 0)
                    values.setFloat(index, 0.0f, list.type, list.format);
                else
                    values.setVector(index, zero, list.type, list.format);
            }
            list.slots.push_back(ParameterList::Slot{shader, index});
        }
    }
}

// The value stays in the shader instances until the next write, so a pass has to write its
// parameters before it draws, and later passes still see them.
void CShadowBaker::writeVector(int32_t list, const vec4& value)
{
    const float v[4] = {value.x, value.y, value.z, value.w};
    const ParameterList& l = m_lists[list];
    for (const ParameterList::Slot& s : l.slots)
        s.instance->getValues().setVector(s.index, v, l.type, l.format);
}

void CShadowBaker::writeMatrix(int32_t list, const float matrix[16])
{
    const ParameterList& l = m_lists[list];
    for (const ParameterList::Slot& s : l.slots)
        s.instance->getValues().setMatrix(s.index, matrix, l.type, l.format);
}

void CShadowBaker::writeFloat(int32_t list, float value)
{
    const ParameterList& l = m_lists[list];
    for (const ParameterList::Slot& s : l.slots)
        s.instance->getValues().setFloat(s.index, value, l.type, l.format);
}

void CShadowBaker::writeTexture(int32_t list, CTexture2* texture, const int32_t sampler[10])
{
    // A null texture leaves the slots as they were instead of clearing them.
    if (!texture)
        return;
    PSamplerState state;
    state.wrapS = sampler[0];
    state.wrapT = sampler[1];
    state.wrapR = sampler[2];
    state.minFilter = sampler[3];
    state.magFilter = sampler[4];
    state.backEnd[0] = sampler[5];
    state.backEnd[1] = sampler[6];
    state.maxAnisotropy = sampler[7];
    state.lodBias = 0.0f;
    state.borderColor = uint32_t(sampler[9]);
    state.srgb = 0;
    for (const ParameterList::Slot& s : m_lists[list].slots)
        s.instance->getValues().setTextureValue(s.index, texture, &state, 0);
}

// ---- records ------------------------------------------------------------------------

void CShadowBaker::setupSun(const vec3& direction, int32_t nx, int32_t ny)
{
    if (!m_sceneReady)
        prepareScene();
    // The result is held apart from m_recordCount because a negative one must leave count, mode
    // and lights unchanged and so still matching each other.
    const int32_t written = sunBakeRecords(m_records.data(), recordCapacity(), direction, m_fieldMin, m_fieldMax, nx,
                                           ny, quality());
    if (written < 0)
        return; // too few records: the previous bake's are drawn again
    m_recordCount = written;
    m_mode = BakeMode::Sun;
    // Null lights make subTilePass take the directional parameters in place of a light node's.
    std::fill(m_recordLights.begin(), m_recordLights.end(), nullptr);
}

void CShadowBaker::setupAmbientOcclusion(int32_t gridX, int32_t gridY, int32_t directions)
{
    if (!m_sceneReady)
        prepareScene();
    m_recordCount = aoBakeRecords(m_records.data(), recordCapacity(), m_fieldMin, m_fieldMax, gridX, gridY, directions,
                                  quality(), &m_aoDivisor);
    m_mode = BakeMode::AmbientOcclusion;
    std::fill(m_recordLights.begin(), m_recordLights.end(), nullptr);
}

void CShadowBaker::setupLightNodes()
{
    if (!m_sceneReady)
        prepareScene();
    m_recordCount = 0;
    CGameScene* scene = m_scene.get();
    PNode* root = scene ? scene->getLayerRoot(0) : nullptr;
    if (PTransformCache* cache = scene ? scene->getTransformCache() : nullptr)
        cache->updateAll();
    // Stops when the subtree ends or the records are full: with room for 8 records and 10 lights,
    // the last 2 met are left out.
    for (PNode* node = root; node && m_recordCount < recordCapacity(); node = nextInSubtree(root, node)) {
        PLightNode* light = asLightNode(node);
        if (!light)
            continue;
        const PNode* parent = node->getParent();
        const char* parentId = parent ? parent->getId() : nullptr;
        if (parentId && std::strstr(parentId, "dynamic_day"))
            continue; // the sun's own lights
        paBakeRecord& r = m_records[size_t(m_recordCount)];
        // The matrix is fixed here, while subTilePass reads the node again at each light pass.
        // Both find each other by index, so the two arrays have to be filled in step.
        lightNodeBakeRecord(r.matrix, node->getWorldMatrix(), light->getOuterConeAngle());
        r.direction = vec3(0.0f, 0.0f, 0.0f);
        m_recordLights[size_t(m_recordCount)] = light;
        ++m_recordCount;
    }
    m_mode = BakeMode::LightNodes;
}

void CShadowBaker::setupSeedOnly()
{
    m_mode = BakeMode::SeedOnly;
    m_recordCount = 0;
}

// ---- a bake ----------------------------------------------------------------------------

void CShadowBaker::releaseTargets()
{
    CRendertargetPool* pool = m_pool.get();
    // Pointers are cleared even when the pool is gone, so a repeated call releases nothing twice
    // and callers need not know how far a bake got.
    for (CTexture2** target : {&m_scratch, &m_depthMap, &m_accumulation}) {
        if (*target && pool)
            pool->release(*target);
        *target = nullptr;
    }
}

// Takes the targets, seeds the light map, clears the accumulation and returns the number of passes
// for the task to run. It reads m_mode and m_recordCount, so a set-up has to come first. A seed
// step or a refused target gives 0, which leaves nothing to draw.
int32_t CShadowBaker::beginBake()
{
    // Any one of the three flags gives factor 1. lowQualityBake reaches the record set-up through
    // quality() but does not change the factor.
    setQuality(fastBakePlease || midQualityBake || noSuperSampling ? 1 : 2);
    PRenderInterface* ri = m_renderInterface;
    const SavedTargets saved(ri);
    // Targets may still be held here: a pass count of 0 makes the task call this method again on
    // each run while it waits for the wipe.
    releaseTargets();
    CRendertargetPool* pool = m_pool.get();
    CRendertargetPool::Refusal why{};
    // Each target is asked for only if the one before it was granted, so a null m_accumulation
    // stands for a refusal of any of the three.
    m_depthMap = pool->tryAcquire(kMapSize, kMapSize, kTexDepth24, false, &why);
    m_scratch = m_depthMap ? pool->tryAcquire(kMapSize, kMapSize, kTexA8R8G8B8, false, &why) : nullptr;
    m_accumulation =
        m_scratch ? pool->tryAcquire(kBakeAccumulationSize, kBakeAccumulationSize, kTexA8R8G8B8, false, &why) : nullptr;
    if (!m_accumulation) {
        // The scripts' pool has no room for a bake: it ends at once.
        paLogLine("CShadowBaker: no bake targets in the pool (%s)", CRendertargetPool::refusalText(why));
        releaseTargets();
        return 0;
    }
    writeTexture(kDepthTexture, m_depthMap, kDepthSampler);
    writeTexture(kClmMap, bakedLightMap(), kClmSampler);
    copySeedLightMap();
    if (m_mode == BakeMode::SeedOnly)
        return 0;
    bindColourOnly(ri, m_accumulation);
    // Ambient occlusion adds up from this floor; the other modes start from black.
    const float clear = m_mode == BakeMode::AmbientOcclusion ? minAOValue : 0.0f;
    ri->setClearColor(clear, clear, clear, 0.0f);
    ri->clear(PRenderInterface::kClearColour);
    return m_passesPerRecord * m_recordCount + m_finalPasses;
}

// Copies all four channels, so those the current mode does not write start from the seed rather
// than from the last bake. If the seed, the map or the library is missing, the baked map stays as
// it is and the seed is not marked.
void CShadowBaker::copySeedLightMap()
{
    CShadowStage* stage = m_stage.get();
    CTexture2* seed = stage ? stage->seedLightMap() : nullptr;
    CTexture2* baked = bakedLightMap();
    paPostProcessing* post = library();
    if (!seed || !baked || !post)
        return;
    PRenderInterface* ri = m_renderInterface;
    const SavedTargets saved(ri);
    ri->setAlphaTest(false, kPCompareAlways, 0.0f);
    blendOff(ri);
    ri->setColorMask(true, true, true, true);
    bindColourOnly(ri, baked);
    ri->setDepthTest(false, kPCompareLess);
    post->copySimpler(seed, kOrientation);
    ri->resetRenderTargets();
    ri->setDepthTest(true, kPCompareLess);
    stage->markSeedUsed();
}

void CShadowBaker::drawBakeList(uint32_t pass)
{
    // Without a registered scene there is no camera, and the pass draws nothing.
    if (m_bakeCamera && !m_bakeList.empty())
        PRenderTraversal::drawSorted(m_renderInterface, m_bakeCamera, pass, m_frameStamp, m_bakeList.data(),
                                     int32_t(m_bakeList.size()), m_stats);
}

void CShadowBaker::renderBakePass(int32_t index, int32_t count)
{
    PRenderInterface* ri = m_renderInterface;
    blendOff(ri);
    ri->setAlphaTest(false, kPCompareAlways, 0.0f);
    m_frameStamp = PRenderTraversal::nextTraversalId();
    dbgPass = index;
    dbgPasses = count;
    if (index < m_passesPerRecord * m_recordCount) {
        // With 33 passes per record, index 70 gives record 2 and step 4, so subTilePass gets s =
        // 3. Step 0 has to come first because the record's light passes read the depth map it
        // fills.
        const int32_t r = index / m_passesPerRecord, k = index % m_passesPerRecord;
        if (k == 0) {
            // Shows the accumulation as it stands before the next record, still without the
            // dilation, which follows the last record.
            if (displayInProgress)
                if (CTexture2* baked = bakedLightMap()) {
                    const SavedTargets saved(ri);
                    compositeInto(baked, m_mode);
                }
            depthPass(r);
        } else {
            subTilePass(r, k - 1);
        }
    } else {
        dilationPass();
    }
    // Acts once per request and whitens only red, the channel of the sun.
    if (clearToWhite) {
        clearToWhite = false;
        if (CTexture2* baked = bakedLightMap()) {
            const SavedTargets saved(ri);
            bindColourOnly(ri, baked);
            ri->setColorMask(true, false, false, false);
            ri->setClearColor(1.0f, 1.0f, 1.0f, 1.0f);
            ri->clear(PRenderInterface::kClearColour);
            ri->setColorMask(true, true, true, true);
        }
    }
}

// The matrix written here stays in the shader instances, so the record's light passes work with
// the same one until the next depth pass replaces it and the depth map together.
void CShadowBaker::depthPass(int32_t r)
{
    PRenderInterface* ri = m_renderInterface;
    const SavedTargets saved(ri);
    writeMatrix(kLightModelViewProj, m_records[size_t(r)].matrix);
    writeFloat(kShadowBias, kShadowBiasValue);
    ri->setRenderTarget(0, m_scratch, 0, 0);
    ri->setDepthTarget(m_depthMap, 0, 0);
    ri->setClearDepth(1.0f);
    ri->clear(PRenderInterface::kClearDepth | PRenderInterface::kClearStencil);
    ri->setDepthTest(true, kCompareLessEqual);
    ri->setColorMask(false, false, false, false);
    blendOff(ri);
    ri->setCullFace(0);
    ri->setDepthMask(true);
    ri->setAlphaTest(false, kPCompareAlways, 0.0f);
    drawBakeList(kDepthPass);
}

// Does one half of a sub-tile: an even s draws the lit instances into the scratch, and the odd s
// after it blends that picture into the tile's square of the accumulation. The halves may fall in
// different frames, so nothing else may write to the scratch in between.
void CShadowBaker::subTilePass(int32_t r, int32_t s)
{
    PRenderInterface* ri = m_renderInterface;
    const SavedTargets saved(ri);
    const paBakeSubTile tile = bakeSubTile(m_subTiles, s);
    if (s % 2 == 0) {
        writeVector(kLightmapScaleOffset, tile.scaleOffset);
        paBakeLightParameters p;
        if (const PLightNode* light = m_recordLights[size_t(r)]) {
            paBakeLight l;
            std::memcpy(l.world, light->getWorldMatrix(), sizeof l.world);
            l.innerConeDegrees = light->getInnerConeAngle();
            l.outerConeDegrees = light->getOuterConeAngle();
            const float* c = light->getColour();
            l.colour = vec4(c[0], c[1], c[2], c[3]);
            std::memcpy(l.attenuation, light->getAttenuation(), sizeof l.attenuation);
            p = bakeLightNodeParameters(l);
        } else {
            p = bakeDirectionalParameters(m_records[size_t(r)].matrix, m_mode == BakeMode::Sun, sunShadowColor,
                                          aoBakeTint(aoScaleFactor, m_aoDivisor));
        }
        writeVector(kShadowDirection, p.direction);
        writeVector(kShadowAngleFactors, p.angleFactors);
        writeVector(kShadowAttenFactors, p.attenFactors);
        writeVector(kShadowPosition, p.position);
        writeVector(kShadowTint, p.tint);
        writeVector(kShadowColor, p.colour);
        bindColourOnly(ri, m_scratch);
        // The scratch still holds earlier work, which would show through wherever nothing is
        // drawn.
        ri->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        ri->clear(PRenderInterface::kClearColour);
        ri->setDepthTest(false, kPCompareLess);
        ri->setColorMask(true, true, true, true);
        blendOff(ri);
        ri->setCullFace(0);
        drawBakeList(kLightPass);
        return;
    }
    paPostProcessing* post = library();
    bindColourOnly(ri, m_accumulation);
    ri->setScissor(tile.x, tile.y, tile.size, tile.size);
    ri->setViewport(tile.x, tile.y, tile.size, tile.size);
    ri->setBlendFunc(true, kPBlendOne, kPBlendOne);
    // Sun records keep the brightest value where they meet, while other modes sum theirs: 0.3 and
    // 0.8 stay 0.8 under max but reach 1.1, clamped to 1, under add.
    const int32_t equation = m_mode == BakeMode::Sun ? kPBlendMax : kPBlendAdd;
    ri->setBlendEquation(equation, equation);
    ri->setColorMask(true, true, true, false);
    ri->setCullFace(0);
    ri->setDepthTest(false, kPCompareLess);
    if (post)
        post->copyBlurry(m_scratch, kOrientation);
    ri->setColorMask(true, true, true, true);
    blendOff(ri);
    // blendOff does not touch the equation, so without this line max would carry over to the next
    // draw that blends.
    ri->setBlendEquation(kPBlendAdd, kPBlendAdd);
    ri->setViewport(0, 0, kBakeAccumulationSize, kBakeAccumulationSize);
}

void CShadowBaker::dilationPass()
{
    PRenderInterface* ri = m_renderInterface;
    paPostProcessing* post = library();
    ri->resetRenderTargets();
    ri->setColorMask(true, true, true, false);
    ri->setDepthTest(false, kPCompareLess);
    blendOff(ri);
    ri->setAlphaTest(false, kPCompareAlways, 0.0f);
    // Each square goes through the scratch because a texture cannot be read and drawn to in the
    // same draw. Later squares work from an accumulation whose earlier squares are already
    // dilated.
    for (int32_t q = 0; q < m_finalTiles * m_finalTiles && post; ++q) {
        const paBakeDilationQuarter d = bakeDilationQuarter(q);
        bindColourOnly(ri, m_scratch);
        post->dilateLightmap(m_accumulation, d.offset[0], d.offset[1], d.scale[0], d.scale[1], kOrientation);
        bindColourOnly(ri, m_accumulation);
        ri->setViewport(d.x, d.y, d.size, d.size);
        post->copySimpler(m_scratch, kOrientation);
        ri->setViewport(0, 0, kBakeAccumulationSize, kBakeAccumulationSize);
    }
    ri->setColorMask(true, true, true, true);
}

// Binds its target without restoring the old one, so callers hold a SavedTargets around it. A bake
// that got no targets has no accumulation and leaves the light map alone.
void CShadowBaker::compositeInto(CTexture2* lightMap, BakeMode mode)
{
    paPostProcessing* post = library();
    if (!post || !m_accumulation)
        return;
    PRenderInterface* ri = m_renderInterface;
    bindColourOnly(ri, lightMap);
    writeModeChannel(ri, mode);
    post->finalLightmap(m_accumulation, kOrientation);
    ri->setColorMask(true, true, true, true);
}

// The task calls back once it has done with itself.
void CShadowBaker::finishBake(bool aborted)
{
    const SavedTargets saved(m_renderInterface);
    CTexture2* baked = bakedLightMap();
    // The composite reads the accumulation, so it has to run before the targets go back to the
    // pool. After an abort the baked map keeps what it holds.
    if (!aborted && m_mode != BakeMode::SeedOnly && baked)
        compositeInto(baked, m_mode);
    releaseTargets();
}

// Takes the place of a whole bake when the stage's shadow detail is 0 or less. Alpha, the ambient
// occlusion channel, is masked off and keeps its values.
void CShadowBaker::finishFlat()
{
    PRenderInterface* ri = m_renderInterface;
    const SavedTargets saved(ri);
    if (CTexture2* baked = bakedLightMap()) {
        bindColourOnly(ri, baked);
        ri->setColorMask(true, true, true, false);
        ri->setClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        ri->clear(PRenderInterface::kClearColour);
        ri->setColorMask(true, true, true, true);
    }
}
