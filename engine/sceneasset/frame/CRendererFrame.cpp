// The frame of CRenderer: the update around the views, the per-view set-up
// and the two pass lists, with the helpers they call.
#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/gpu/CIRenderTask.h"
#include "engine/render/immediate/paShaderDrawScope.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/targets/CScreenshotService.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/frame/CRenderer.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/post/CToneMapSettings.h"
#include "engine/sceneasset/stages/paStageHelpers.h"

#include <cmath>
#include <cstring>

// Carries one view's data between the pass functions. renderView builds it on its stack, and its
// pointers are borrowed for that view only.
struct CRenderer::View {
    CRenderInterface* renderInterface;
    PRenderInterface* backEnd;
    const CCamera* camera;
    PCameraNode* node;
    // The cull's result, passed on to the shadow, punch-through and flare stages; -1 until the
    // cull has run.
    int32_t culled = -1;
    // tilePass comes from the caller and keeps a tile from adapting the luminance. tileActive
    // comes from the screenshot service and says that the tile scale and rectangle below replace
    // their whole-picture defaults.
    bool tilePass = false;
    bool tileActive = false;
    float tileScale[2] = {1.0f, 1.0f};
    float tileRectangle[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

namespace {

// Row vector (x, y, z, 1) times the matrix, divided by its w.
vec3 projectPoint(const float m[16], const vec3& p)
{
    // Elements 12 to 15 hold the translation row. The result has meaning only where w is not zero.
    float out[4];
    for (int j = 0; j < 4; ++j)
        out[j] = p.x * m[j] + p.y * m[4 + j] + p.z * m[8 + j] + m[12 + j];
    return vec3(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

// Zero counts as a sign of its own, so comparing 0 with a positive value reports a difference.
int signOf(float v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); }

} // namespace

// ---- the frame --------------------------------------------------------------------

void CRenderer::render(CRenderInterface* renderInterface, const CCamera& camera)
{
    // A frame that cannot run stops here with its reason, because the code below uses the
    // settings, the culling stage and the scene camera without testing them.
    if (const char* refusal = renderRefusal())
        paFatal("%s", refusal);
    setOutputGammaGlobals(m_graphicsSettings->gamma);
    m_viewCount = 0;
    // The short path draws the opaque list alone: no frame update, no transparent draws, no image
    // chain and no camera history. lastViewCount stays 0 after it.
    if (secondUniverse) {
        PCameraNode* node = m_culling->getSceneCamera();
        aimFlareAtSun();
        applyCamera(node, camera);
        m_culling->cull(node, 0, nullptr);
        CCullingStage::drawCullingBTree(&m_opaque, renderInterface->getBackEnd(), node, 1);
        return;
    }
    updateFrame(renderInterface, camera);
}

// Light 0 gets the sun's position as a direction and light 1 its exact opposite, so a sun at (10,
// 20, 5) gives (-10, -20, -5) for the second. Needs both the time of day and the flare stage.
void CRenderer::aimFlareAtSun()
{
    ITimeOfDayFrame* time = timeOfDay.get();
    IPizazzStageFrame* flare = pizazzStage.get();
    if (!time || !flare)
        return;
    const vec3 sun = time->sunPosition();
    flare->setLightDirection(0, vec4(sun.x, sun.y, sun.z, 0.0f));
    flare->setLightDirection(1, vec4(-sun.x, -sun.y, -sun.z, 0.0f));
    flare->updateFlares();
}

// While a bake is running, a rebake request aborts it but is not cleared. It therefore stays
// pending and is passed on once the baker reports that it is done; only then is it cleared.
void CRenderer::controlBaker()
{
    IShadowBakerFrame* baker = shadowBaker.get();
    if (!baker)
        return;
    ITimeOfDayFrame* time = timeOfDay.get();
    const bool rebake = time && time->rebakeRequested();
    if (!baker->isDone()) {
        if (rebake)
            baker->abortBake();
        // Without a transition the baker's wipe state stays as it was.
        if (IScreenTransitionFrame* transition = screenTransition.get())
            baker->setWipeCovered(transition->isFrozen());
        return;
    }
    // The direction is straight down at night and the sun's position by day. Without a time of day
    // it is the position of lamp 0, and without a lighting too it stays zero.
    vec3 direction(0.0f, 0.0f, 0.0f);
    if (time)
        direction = time->isNight() ? vec3(0.0f, -1.0f, 0.0f) : time->sunPosition();
    else if (ILightingFrame* light = lighting.get())
        direction = light->lamp0Pos().tovec3();
    // Called on every frame in which the baker is done, requested or not; the second argument
    // tells the two apart.
    baker->rebake(direction, rebake);
    if (time && rebake)
        time->clearRebakeRequest();
}

void CRenderer::updateFrame(CRenderInterface* renderInterface, const CCamera& camera)
{
    // Everything from here to the screenshot test runs once per frame, however many views follow.
    aimFlareAtSun();
    if (IBigscreenFrame* screen = bigScreen.get())
        screen->update(renderInterface);
    if (IUniformDecoratorFrame* decorator = globalUniformDecorator())
        decorator->frameStep();
    // Kicked before the views and waited for after the last one, so the task can run while the
    // frame is being drawn. The pointer is kept to recognise the same task at the end.
    CIRenderTask* task = backgroundTask.get();
    if (task)
        task->kick();
    if (IBatWearFrame* wear = batVisualDegradation.get())
        wear->draw(renderInterface);
    controlBaker();
    if (IShadowStageFrame* shadow = shadows.get())
        shadow->updateCasterBounds();
    CScreenshotService* shots = m_screenshots.get();
    // A tiled screenshot renders a plain view first, then one view per tile, and the usual plain
    // view last: four tiles make six views. The first view also brings the luminance up to date,
    // which the tiles then use unchanged.
    if (shots && shots->hasTiledRenderRequest()) {
        renderView(renderInterface, camera, false);
        const CRenderInterface::Viewport& viewport = renderInterface->getViewport();
        shots->beginTiledRender(viewport.width, viewport.height);
        while (shots->nextTile())
            renderView(renderInterface, camera, true);
        shots->endTiledRender();
    }
    renderView(renderInterface, camera, false);
    // The task kicked is the task waited for, unless it went meanwhile.
    if (task && backgroundTask.get() == task)
        task->wait();
}

void CRenderer::applyCamera(PCameraNode* node, const CCamera& camera)
{
    // The order matters: the camera's values go into the node, the projection is computed from
    // them, the screenshot service adjusts a copy for its tile or jitter, and the view matrices
    // are updated last so that they include the adjusted projection.
    camera.applyToCameraNode(node);
    if (CScreenshotService* shots = m_screenshots.get()) {
        node->updateProjection();
        float projection[16];
        std::memcpy(projection, node->getProjectionMatrix(), sizeof projection);
        shots->adjustProjection(projection);
        node->setProjectionMatrix(projection);
    }
    // The node's cached transform is refreshed before the view matrices are derived from it.
    if (PTransformCache* cache = node->getTransformCache())
        cache->update(node->getTransformSlot());
    node->updateViewMatrices();
    setShaderGlobalVec4("CameraPos", camera.pos.x, camera.pos.y, camera.pos.z, 1.0f);
}

void CRenderer::renderView(CRenderInterface* renderInterface, const CCamera& camera, bool tilePass)
{
    View view;
    view.renderInterface = renderInterface;
    view.backEnd = renderInterface->getBackEnd();
    view.camera = &camera;
    view.node = m_culling->getSceneCamera();
    view.tilePass = tilePass;
    // Must come before the cull and the stages below, which read the same scene camera node.
    applyCamera(view.node, camera);
    CScreenshotService* shots = m_screenshots.get();
    if (shots && shots->isTiledRenderActive()) {
        view.tileActive = true;
        std::memcpy(view.tileScale, shots->tileScale(), sizeof view.tileScale);
        std::memcpy(view.tileRectangle, shots->tileRect(), sizeof view.tileRectangle);
    }
    // Starts the crowd's visibility work early; its draw follows later, in renderOpaqueScene.
    if (ICrowdFrame* seats = crowd.get())
        seats->kickVisibility();
    if (IDegradationTileFrame* wear = degradationTile.get())
        wear->render(renderInterface, camera, shots);
    if (IParallaxedTileFrame* grass = parallaxedTile.get())
        grass->render(renderInterface, camera);

    // Emptied before each cull, so that no instance set of an earlier view or tile is drawn again.
    m_instanceSets.clear();
    m_separate.clear();
    IShadowStageFrame* shadow = shadows.get();
    // The cull fills the opaque and transparent lists registered with the stage, and puts the
    // models to be handled separately into m_separate. Without a shadow stage the mask is 0.
    view.culled = m_culling->cull(view.node, shadow ? shadow->getShadowStageMask() : 0, &m_separate);
    for (CModel* model : m_separate)
        if (int32_t(m_instanceSets.size()) < kInstanceSetCapacity) // room for 8; a ninth is not added
            m_instanceSets.push_back(model);
    ++m_viewCount;

    // The debugger needs the view's interface and library before either list makes its first
    // capture.
    if (IRendererDebuggerFrame* debugger = rendererDebugger.get())
        debugger->beginView(renderInterface, passLibrary());
    const CGraphicsSettings* settings = m_graphicsSettings.get();
    // Both settings have to be off for the reduced list. With bloom alone on, the full list runs
    // and leaves depth of field out.
    if (settings && settings->dof == 0 && settings->bloom == 0)
        renderReduced(view);
    else
        renderFull(view);
}

void CRenderer::recordCameraHistory(PCameraNode* node)
{
    // The two slots are written in turn. After the flip, m_historyIndex names the older camera and
    // the other slot the one just stored: starting at 0, slot 0 is written and the index becomes
    // 1. computeMotionSkew depends on this.
    CameraHistorySlot& slot = m_history[m_historyIndex];
    std::memcpy(slot.viewProjection, node->getViewProjectionMatrix(), sizeof slot.viewProjection);
    const float* world = node->getWorldMatrix();
    // The world matrix holds the position in elements 12 to 14 and the forward axis in 8 to 10.
    slot.position = vec3(world[12], world[13], world[14]);
    slot.forward = vec3(world[8], world[9], world[10]);
    m_historyIndex = m_historyIndex == 0 ? 1 : 0;
}

// ---- the full list ------------------------------------------------------------------

void CRenderer::drawTransparent(const View& view, bool maskAlpha)
{
    // The full list masks alpha, so the translucent draws leave the target's alpha as the earlier
    // passes wrote it. The reduced list lets alpha be written.
    if (maskAlpha)
        view.backEnd->setColorMask(true, true, true, false);
    CCullingStage::drawCullingBTree(&m_transparent, view.backEnd, view.node, 9);
    CCullingStage::drawCullingBTree(&m_transparent, view.backEnd, view.node, 64);
    if (maskAlpha)
        view.backEnd->setColorMask(true, true, true, true);
}

void CRenderer::renderShadowMapStage(const View& view)
{
    IShadowMapStageFrame* stage = shadowMapStage.get();
    if (!stage)
        return;
    // Without a lighting the stage is skipped in each view but logged once. It draws again as soon
    // as a lighting is set.
    ILightingFrame* light = lighting.get();
    if (!light) {
        if (!m_loggedShadowMapWithoutLighting)
            paLogLine("CRenderer: a shadow map stage needs a lighting for its light direction; it is skipped");
        m_loggedShadowMapWithoutLighting = true;
        return;
    }
    stage->render(view.renderInterface, *view.camera, view.node, light->lamp0Pos());
}

// The opening both lists share: field markings, shadow maps and shadows,
// the crowd and cloth, then the scene target with the opaque scene, far
// opaque, cracks and the soft punch-through in it. Answers the scene colour
// (null without a pass library).
CTexture2* CRenderer::renderOpaqueScene(const View& view, IFramePassLibrary* library, bool hotSpot,
                                        bool captureOpaque)
{
    CRenderInterface* ri = view.renderInterface;
    PCameraNode* node = view.node;
    IRendererDebuggerFrame* debugger = rendererDebugger.get();
    if (IFieldMarkingsFrame* markings = fieldMarkings.get())
        markings->render(ri, node, debugger, library);
    renderShadowMapStage(view);
    if (IShadowStageFrame* shadow = shadows.get()) {
        ILightingFrame* light = lighting.get();
        // Without a lighting all the weight goes to the first of the three masks.
        const vec3 masks = light ? light->lightmapTimeMasks() : vec3(1.0f, 0.0f, 0.0f);
        shadow->render(ri, node, view.culled, library, vec4(masks.x, masks.y, masks.z, 0.0f), hotSpot);
    }
    if (ICrowdFrame* seats = crowd.get())
        seats->renderPass(ri);
    if (IClothStageFrame* cloth = clothStage.get())
        cloth->simulate(ri, node, library);
    // beginScene binds the scene target, so the steps above, which draw into targets of their own,
    // come before it and the clear comes straight after. Without a library, the clear and the
    // draws go to whatever target is bound.
    CTexture2* sceneColour = nullptr;
    if (library)
        sceneColour = library->beginScene(m_pool.get(), node, node->getViewProjectionMatrix(),
                                          renderTargetScalable != 0, kTexFloat16);
    clearTargets(ri);
    CCullingStage::drawCullingBTree(&m_opaque, view.backEnd, node, 1);
    if (IFarOpaqueStageFrame* far = farOpaqueStage.get())
        far->draw(ri, node);
    if (captureOpaque && debugger && library)
        debugger->captureStep("opaque");
    if (IPitchCracksFrame* cracks = pitchCracks.get())
        cracks->render(ri, node);
    // This can replace the scene colour, so callers have to go on with the returned texture.
    softPunchThrough(view, library, &sceneColour);
    return sceneColour;
}

void CRenderer::renderFull(const View& view)
{
    CRenderInterface* ri = view.renderInterface;
    PCameraNode* node = view.node;
    IFramePassLibrary* library = passLibrary();
    IRendererDebuggerFrame* debugger = rendererDebugger.get();
    CRendertargetPool* pool = m_pool.get();
    const CGraphicsSettings* settings = m_graphicsSettings.get();

    // 1. Switches and camera history.
    IHotSpotFilterFrame* hotSpotStage = hotSpotFilter.get();
    // An enabled hot spot filter takes over the view: fog, flare, depth of field and bloom stay
    // null, and ambient occlusion, rain and the floor markers are left out further down.
    const bool hotSpot = hotSpotStage && hotSpotStage->isEnabled();
    FullSwitches on;
    on.hotSpot = hotSpot;
    on.fog = hotSpot ? nullptr : postZFogStage.get();
    on.flare = hotSpot ? nullptr : pizazzStage.get();
    on.dof = !hotSpot && settings->dof != 0 ? dofStage.get() : nullptr;
    on.bloom = !hotSpot && settings->bloom != 0 ? bloomStage.get() : nullptr;
    // Stored before the image chain runs, because the motion skew computed there compares this
    // camera with the one before it.
    recordCameraHistory(node);

    IToneMapStageFrame* toneMap = toneMapStage.get();
    const CToneMapSettings toneMapSettings = toneMap ? toneMap->currentSettings() : CToneMapSettings{};
    CTexture2* sceneColour = renderOpaqueScene(view, library, hotSpot, true);
    // Translucent surfaces drawn here are part of the picture that classification and ambient
    // occlusion work on. With the switch off they are drawn after both instead.
    if (renderTransparenciesBeforeShadows)
        drawTransparent(view, true);
    renderPictureInPicture(ri, *view.camera);

    // 17. Classification and luminance.
    IAmbientOcclusionFrame* occlusion = ambientOcclusionStage.get();
    CTexture2* classification = nullptr;
    if (library) {
        paClassifyInputs inputs;
        // No kept luminance means there is nothing to adapt from yet.
        inputs.firstFrame = m_previousLuminance == nullptr;
        if (on.dof) {
            inputs.dofNear = on.dof->nearDistance();
            inputs.dofFar = on.dof->farDistance();
        }
        // Read from the stage itself and not from on.bloom, so the values are passed even when
        // bloom does not run.
        if (IBloomStageFrame* bloom = bloomStage.get()) {
            inputs.bloomProduct = bloom->product();
            inputs.bloomThreshold = bloom->threshold();
        }
        inputs.aoOff = !occlusion || !occlusion->isActive();
        inputs.minLum = toneMapSettings.minLum;
        inputs.maxLum = toneMapSettings.maxLum;
        CTexture2* luminance = nullptr;
        classification = library->classifyPost(pool, sceneColour, &luminance, inputs);
        if (debugger)
            debugger->capture("Classify", classification);
        // A tile shows only part of the picture, and adapting to it would give neighbouring tiles
        // different brightness. Its luminance goes straight back to the pool and the kept one is
        // used.
        if (view.tilePass) {
            if (luminance)
                pool->release(luminance);
        } else {
            adaptLuminance(view, library, luminance, toneMapSettings);
        }
    }

    // 18. Ambient occlusion, or the scene targets again.
    if (occlusion && occlusion->isActive() && !hotSpot)
        sceneColour = occlusion->render(ri, pool, node, debugger, library, classification, sceneColour);
    else if (library)
        library->setSceneTargets(sceneColour, library->fullDepthTarget());
    if (!renderTransparenciesBeforeShadows)
        drawTransparent(view, true);
    // Comes after both places where the translucent list may be drawn, so the sets are blended
    // over it.
    for (CModel* set : m_instanceSets)
        redrawTranslucentInstances(set, ri, node);
    // The shadow target and the field markings are let go only now that the scene draws which may
    // use them are over.
    if (IShadowStageFrame* shadow = shadows.get())
        shadow->releaseFrameTarget();
    if (IFieldMarkingsFrame* markings = fieldMarkings.get())
        markings->endFrame();

    // Stays null without a library, and the transition below is then handed null.
    CTexture2* current = nullptr;
    if (library)
        current = imageChain(view, library, classification, toneMapSettings, on);
    // Held until now because the antialiasing and depth of field steps of the image chain read it.
    if (classification)
        pool->release(classification);
    // Captured before the floor markers are drawn, so they are not part of the picture the
    // transition gets.
    if (IScreenTransitionFrame* transition = screenTransition.get())
        transition->capture(ri, library, current);
    if (!hotSpot)
        renderNodeTree(ri, floorMarkersRoot(), node, -1);
    // Released only after the transition has had its chance to capture it.
    if (current)
        pool->release(current);
    // Served after the floor markers, so these are already drawn when a screenshot is taken.
    if (CScreenshotService* shots = m_screenshots.get())
        shots->serviceRequests(ri, 0);
    if (IShadowMapStageFrame* stage = shadowMapStage.get())
        stage->drawDebugQuad();
}

void CRenderer::clearTargets(CRenderInterface* renderInterface)
{
    // With no flags the targets keep their contents, and the clear values are not touched either.
    if (clearFlags == 0)
        return;
    renderInterface->setClearValues(clearColour.x, clearColour.y, clearColour.z, clearColour.w);
    renderInterface->clear(clearFlags);
}

void CRenderer::softPunchThrough(const View& view, IFramePassLibrary* library, CTexture2** sceneColour)
{
    ISoftPunchThroughFrame* stage = softPunchThroughStage.get();
    if (!stage)
        return;
    // The soft way returns the scene colour to go on with, so the caller's pointer is overwritten.
    // The blended way draws into the bound target and leaves the pointer alone.
    if (flags & kSoftPunchThroughEnabled)
        *sceneColour = stage->renderSoft(view.renderInterface, m_pool.get(), view.node, view.culled, library,
                                         *sceneColour);
    else
        stage->renderBlended(view.renderInterface, view.node, view.culled);
}

void CRenderer::adaptLuminance(const View& view, IFramePassLibrary* library, CTexture2* luminance,
                               const CToneMapSettings& settings)
{
    // Takes over the luminance texture: the first one is kept as the history, later ones are
    // blended into it and released.
    CRendertargetPool* pool = m_pool.get();
    if (!m_previousLuminance) {
        m_previousLuminance = luminance;
        // The source pool is remembered, so that the texture can go back to it even if another
        // pool has been set since.
        m_luminancePool.reset(luminance ? pool : nullptr);
    } else if (luminance) {
        // A negative delay skips the blend, which freezes the adaptation at its current level.
        if (settings.delay >= 0.0f) {
            const vec3& position = view.camera->pos;
            const vec3& direction = view.camera->dir;
            // A move of more than 5 units (25 squared) or, with unit directions, a turn of more
            // than about 41 degrees (cosine 0.75) counts as a jump.
            const vec3 moved(position.x - m_lastCameraPosition.x, position.y - m_lastCameraPosition.y,
                             position.z - m_lastCameraPosition.z);
            // A delay of 20 blends in a twentieth of the new value per view; any delay from 0 to 1
            // takes the new value whole.
            float rate = settings.delay > 1.0f ? 1.0f / settings.delay : 1.0f;
            // A jump or a turn adapts at once.
            if (dot3(moved, moved) > 25.0f || dot3(m_lastCameraDirection, direction) < 0.75f)
                rate = 1.0f;
            library->blendTexture(m_previousLuminance, luminance, rate, 0);
        }
        pool->release(luminance);
    }
    // Updated even when nothing was blended, so the next comparison is with the latest view that
    // was not a tile.
    m_lastCameraDirection = view.camera->dir;
    m_lastCameraPosition = view.camera->pos;
}

// Projects one point, dofNear ahead of the previous camera, through both cameras and takes the
// difference. Screen positions (0.10, 0.20) before and (0.04, 0.25) now give a skew of 0.06 in x
// and 0.05 in y, as y is subtracted the other way round.
void CRenderer::computeMotionSkew(float dofNear)
{
    const CameraHistorySlot& previous = m_history[m_historyIndex];
    const CameraHistorySlot& current = m_history[m_historyIndex ^ 1];
    const float d = dot3(previous.forward, current.forward);
    const vec3 step(current.position.x - previous.position.x, current.position.y - previous.position.y,
                    current.position.z - previous.position.z);
    const float s = std::sqrt(dot3(step, step));
    const vec3 focus(previous.position.x + previous.forward.x * dofNear,
                     previous.position.y + previous.forward.y * dofNear,
                     previous.position.z + previous.forward.z * dofNear);
    const vec3 a = projectPoint(previous.viewProjection, focus);
    const vec3 b = projectPoint(current.viewProjection, focus);
    m_motionSkew = vec4(a.x - b.x, b.y - a.y, a.z - b.z, 0.0f);
    // A cut is a turn beyond 60 degrees (cosine 0.5), a move of more than 10 units, or a focus
    // point whose projected depth changes sign.
    m_cameraCut = d < 0.5f || s > 10.0f || signOf(a.z) != signOf(b.z);
    // The reset is requested on a cut and also when the camera nearly stands still: a step of
    // 0.005 with a cosine of 0.99 requests it, a step of 2 with the same cosine does not.
    if (m_cameraCut || (d > 0.9f && s < 0.01f))
        requestRenderTargetScalarReset();
}

// Passes one picture from stage to stage; most steps return the texture to go on with, so current
// must be reassigned each time. The caller has tested the library and releases the returned
// texture.
CTexture2* CRenderer::imageChain(const View& view, IFramePassLibrary* library, CTexture2* classification,
                                 const CToneMapSettings& settings, const FullSwitches& on)
{
    CRenderInterface* ri = view.renderInterface;
    CRendertargetPool* pool = m_pool.get();
    const CGraphicsSettings* graphics = m_graphicsSettings.get();
    IRendererDebuggerFrame* debugger = rendererDebugger.get();

    // The library gives up the scene colour here, and it is released below, once bloom has read it
    // at full range.
    CTexture2* hdr = library->releaseSceneColour();
    CTexture2* current = pool->acquire(hdr->getWidth(), hdr->getHeight(), kTexA8R8G8B8, false);
    if (IToneMapStageFrame* toneMap = toneMapStage.get()) {
        IAmbientOcclusionFrame* occlusion = ambientOcclusionStage.get();
        // Grain needs the renderer's switch, the tone map stage's switch and an ambient occlusion
        // stage, whose noise texture it uses. Otherwise the tone map gets null.
        CTexture2* grain = allowFilmgrain && toneMap->isFilmGrainEnabled() && occlusion ? occlusion->noiseTexture()
                                                                                       : nullptr;
        library->toneMap(current, hdr, m_previousLuminance, grain, settings, view.tileActive, view.tileRectangle);
    } else {
        // The simple tone mapping of the reduced list, which takes neither luminance nor settings.
        library->toneMapPlayerThumbnail(current, hdr);
    }
    CTexture2* depth = library->releaseSceneDepth();
    // Flare, fog and depth of field need the scene depth as a readable texture and are all skipped
    // without it.
    const bool depthReadable = library->isDepthReadable(depth);
    if (on.flare && depthReadable)
        on.flare->runOcclusionTests(ri, view.node, library, depth);
    if (on.bloom)
        current = on.bloom->render(pool, library, current, hdr, view.tileScale, debugger);
    pool->release(hdr);
    if (on.hotSpot)
        current = hotSpotFilter.get()->render(library, pool, current, depth);

    // Cleared for each view because depth of field reads it even when the step below is skipped.
    m_fxaaApplied = false;
    CScreenshotService* shots = m_screenshots.get();
    const bool jittered = shots && shots->isJitteredRenderActive();
    if (antiAlias && graphics->antialiasing != 0 && !jittered) {
        CTexture2* target = pool->acquire(current->getWidth(), current->getHeight(), kTexA8R8G8B8, false);
        CTexture2* result = library->fxaa(target, current, classification);
        // The library may answer with the input instead of the target. Comparing the two tells
        // whether the filter ran and which texture to give back.
        m_fxaaApplied = result == target;
        pool->release(result == target ? current : target);
        current = result;
    }
    if (depthReadable) {
        // Fog goes in before depth of field, so the fogged picture is what gets blurred.
        if (on.fog)
            current = on.fog->render(pool, library, current);
        if (on.dof) {
            computeMotionSkew(on.dof->nearDistance());
            // Unlike the other stages, this one returns a spare texture to release; current itself
            // stays the picture.
            if (CTexture2* spare = on.dof->render(pool, library, current, classification, m_motionSkew, m_cameraCut,
                                                  m_fxaaApplied, view.tileScale))
                pool->release(spare);
        }
    }

    IRainStageFrame* rain = on.hotSpot ? nullptr : rainStage.get();
    const bool rainOn = rain && rain->isActive();
    const bool flareDrawn = on.flare && depthReadable;
    CTexture2* overlay = nullptr;
    // Rain and flare share one overlay, which is blended over the picture in a single step later.
    if (rainOn || flareDrawn) {
        overlay = pool->acquireScaled(*current, 1, nullptr, false);
        if (rainOn) {
            rain->render(ri, current, overlay, library, pool, view.node);
        } else {
            // Rain fills the overlay itself. With the flare alone it is cleared to zero first, and
            // zero pixels leave the picture unchanged in the premultiplied blend.
            library->bindColour(overlay);
            ri->setClearValues(0.0f, 0.0f, 0.0f, 0.0f);
            ri->clear(CRenderInterface::kClearTarget);
        }
        if (flareDrawn)
            on.flare->render(ri, view.node, view.culled, library, depth);
    }
    // Applied before the overlay is blended in, so rain and flare are not distorted.
    if (fishEyeEnabled && fishEyeStrength != 0.0f)
        current = library->fisheye(pool, current, fishEyeInner, fishEyeOuter, fishEyeStrength);

    IFieldHudLinesFrame* lines = fieldHudLines.get();
    IText3DFrame* text = text3D.get();
    ITrailsFrame* trailSet = trails.get();
    const bool trailsShown = trailSet && trailSet->hasTrails();
    // Without an overlay the targets are bound only if something will be drawn: visible lines or
    // queued text while pitchLines is on, or trails. With pitchLines off, trails alone still cause
    // the bind.
    if (overlay) {
        library->setSceneTargets(current, depth);
        library->blendTexturePremultiplied(current, overlay, 0);
        pool->release(overlay);
    } else if ((((lines && lines->isVisible()) || (text && text->hasQueuedText())) && pitchLines) || trailsShown) {
        library->setSceneTargetsAndDepth(current, depth);
    }
    // Drawn into the picture before the final copy, hence false; the reduced list passes true
    // because it draws after the copy.
    if (lines && pitchLines)
        lines->draw(ri, view.node, false);
    if (text && pitchLines)
        text->draw(ri, view.node, false);
    if (trailsShown)
        trailSet->render(ri, view.node);
    library->copyColourAndDepth(current);
    return current;
}

// ---- the reduced list ---------------------------------------------------------------

void CRenderer::renderReduced(const View& view)
{
    CRenderInterface* ri = view.renderInterface;
    PCameraNode* node = view.node;
    IFramePassLibrary* library = passLibrary();
    CRendertargetPool* pool = m_pool.get();

    // Recorded here too, so the full list has an earlier camera to compare with when a setting
    // switches it on.
    recordCameraHistory(node);
    CTexture2* sceneColour = renderOpaqueScene(view, library, false, false);
    drawTransparent(view, false);
    CTexture2* current = nullptr;
    if (library) {
        // The scene colour comes from the library's beginScene, so it is read only when there is a
        // library. It is released as soon as the 8-bit picture has been made from it.
        current = pool->acquire(sceneColour->getWidth(), sceneColour->getHeight(), kTexA8R8G8B8, false);
        library->toneMapPlayerThumbnail(current, sceneColour);
        pool->release(sceneColour);
    }
    if (IScreenTransitionFrame* transition = screenTransition.get())
        transition->capture(ri, library, current);
    if (library)
        library->copyColourAndDepth(current);
    renderNodeTree(ri, floorMarkersRoot(), node, -1);
    // They now draw into the frame buffer, after the final copy.
    if (IFieldHudLinesFrame* lines = fieldHudLines.get(); lines && pitchLines)
        lines->draw(ri, node, true);
    if (IText3DFrame* text = text3D.get(); text && pitchLines)
        text->draw(ri, node, true);
    if (ITrailsFrame* trailSet = trails.get())
        trailSet->render(ri, node);
    // Held through the capture and the final copy, which both read it.
    if (current)
        pool->release(current);
}

// ---- helpers ---------------------------------------------------------------------------

void CRenderer::renderPictureInPicture(CRenderInterface* renderInterface, const CCamera&)
{
    // Needs the camera, at least one of the two models, and a texture that already has its device
    // texture; otherwise no state is touched.
    IPipModelFrame* striker = strikerModel.get();
    IPipModelFrame* nonStriker = nonStrikerModel.get();
    CTexture2* texture = pipTexture.get();
    if (!hasPipCamera || (!striker && !nonStriker) || !texture || !texture->getDeviceTexture())
        return;
    PRenderInterface* backEnd = renderInterface->getBackEnd();
    CCamera& camera = m_pipCamera;
    // The stored camera gets its own clip range for the inset, and both planes are put back after
    // the models are drawn. The aspect keeps its new value.
    const float farPlane = camera.farPlane, nearPlane = camera.nearPlane;
    camera.farPlane = 3000.0f;
    camera.nearPlane = 200.0f;
    if (pipH != 0)
        camera.aspect = float(pipW) / float(pipH);

    int32_t width = 0, height = 0;
    pipOutputSize(renderInterface, &width, &height);
    // The rectangle is given for a 1280x720 screen: on 1920x1080, x 640 becomes 960 and y 360
    // becomes 540. The product is formed in 64 bits so that it cannot overflow.
    const int32_t x = int32_t(int64_t(pipX) * width / 1280), w = int32_t(int64_t(pipW) * width / 1280);
    const int32_t y = int32_t(int64_t(pipY) * height / 720), h = int32_t(int64_t(pipH) * height / 720);
    renderInterface->setViewport(x, y, w, h);
    backEnd->setScissor(x, y, w, h);

    paScreenTexture quad(backEnd);
    quad.texture = texture;
    quad.setRect(pipTextureX, pipTextureY, pipTextureX + pipTextureW, pipTextureY + pipTextureH);
    quad.s[0] = pipU0;
    quad.t[0] = pipV0;
    quad.s[1] = pipU1;
    quad.t[1] = pipV1;
    quad.colour[0] = quad.colour[1] = quad.colour[2] = 0.5f;
    quad.colour[3] = 1.0f;
    quad.blend = true;
    quad.setDepth(-1.0f);
    // The background is drawn first and without a depth test, so the models come out on top of it.
    quad.setDepthTest(false);
    backEnd->setColorMask(true, true, true, false);
    quad.draw();
    if (striker)
        striker->draw(renderInterface, camera);
    if (nonStriker)
        nonStriker->draw(renderInterface, camera);

    camera.farPlane = farPlane;
    camera.nearPlane = nearPlane;
    // Viewport and scissor must cover the whole output again, or the passes that follow would be
    // cut to the inset.
    renderInterface->setViewport(0, 0, width, height);
    backEnd->setScissor(0, 0, width, height);
    backEnd->setClearDepth(1.0f);
    // The colour writes stay red, green and blue only.
}

void CRenderer::pipOutputSize(CRenderInterface* renderInterface, int32_t* width, int32_t* height)
{
    renderInterface->getScreenResolution(width, height);
    if (*width > 0 && *height > 0)
        return;
    // Without a window: the size of the target drawn into.
    int32_t third = 0;
    // The call needs a third output, which is not used. Without a back end the sizes stay as the
    // first query left them.
    if (PRenderInterface* backEnd = renderInterface->getBackEnd())
        backEnd->getTargetSize(width, height, &third);
}

void CRenderer::renderNodeTree(CRenderInterface* renderInterface, PNode* root, PCameraNode* camera, int32_t pass)
{
    if (!root)
        return;
    // Refreshed before the traversal, which draws with this node's matrices. A pass of -1 turns
    // into a mask with all bits set.
    camera->updateViewMatrices();
    renderSceneFromCamera(renderInterface->getBackEnd(), root, camera, uint32_t(pass), nullptr);
}

namespace {

// Passed through the traversal's untyped user pointer; it lives on the caller's stack until the
// traversal returns.
struct RedrawContext {
    PRenderInterface* backEnd;
    PCameraNode* camera;
};

// A one-pass opaque instance (kind 1, no blending, red, green and blue
// written) drawn again over the translucent scene at a fifth of its colour.
void redrawInstance(PRenderInstance* instance, void* user)
{
    const auto* context = static_cast<const RedrawContext*>(user);
    PShaderGroup* group = instance->getShaderGroup();
    // Only pass 0 is changed and restored below, so groups with more passes are left out.
    if (!group || group->getPassCount() != 1 || !instance->getShaderInstance())
        return;
    PShaderGroupPass& pass = group->getPass(0);
    if (pass.passConfigMask != 1 || pass.blendEnable || !pass.colorMask[0] || !pass.colorMask[1] || !pass.colorMask[2])
        return;
    // The pass belongs to the instance's shader group, and changes to it would last beyond this
    // draw. Everything altered is therefore saved first.
    const uint32_t flags = pass.flags;
    const int32_t blend[5] = {pass.blendEnable, pass.blendSourceColor, pass.blendDestColor, pass.blendSourceAlpha,
                              pass.blendDestAlpha};
    int32_t mask[4];
    float colour[4];
    std::memcpy(mask, pass.colorMask, sizeof mask);
    std::memcpy(colour, pass.blendColor, sizeof colour);
    pass.setColorMask(1, 1, 1, 0);
    pass.setBlend(1, 10, 11);
    pass.setBlendColor(0.2f, 0.2f, 0.2f, 0.2f);
    {
        // The inner block ends the draw scope before the pass gets its old state back.
        paShaderDrawScope scope(context->backEnd, context->camera, instance->getShaderInstance(), -1);
        if (scope.isReady())
            instance->draw(context->backEnd);
    }
    pass.blendEnable = blend[0];
    pass.blendSourceColor = blend[1];
    pass.blendDestColor = blend[2];
    pass.blendSourceAlpha = blend[3];
    pass.blendDestAlpha = blend[4];
    std::memcpy(pass.blendColor, colour, sizeof colour);
    // A setter counts a change, so the restored state is applied again.
    pass.setColorMask(uint8_t(mask[0]), uint8_t(mask[1]), uint8_t(mask[2]), uint8_t(mask[3]));
    // Put back last, because the setter just called may change the flags as well.
    pass.flags = flags;
}

} // namespace

void CRenderer::redrawTranslucentInstances(CModel* instanceSet, CRenderInterface* renderInterface,
                                           PCameraNode* camera)
{
    // An empty slot or a model without a root has nothing to draw.
    PNode* root = instanceSet ? instanceSet->getRoot() : nullptr;
    if (!root)
        return;
    RedrawContext context{renderInterface->getBackEnd(), camera};
    forEachRenderInstance(root, &redrawInstance, &context);
}
