/*
 * Draws the front end's scenes: each installed culling stage becomes a view with its own camera
 * node, three draw trees and soft punch-through stage. After initialise and the installs, cull
 * fills a view's trees and records its camera and viewport, and render draws the recorded views
 * into one float target. drawFrame draws the opaque trees first; the translucent and last trees
 * follow directly or inside postChain, which adds luminance, tone mapping, bloom and FXAA. Outside
 * objects are held as watched references, so they may go at any time, and the Lua binding keeps
 * them alive through slots on the userdata.
 */
#include "engine/sceneasset/frontend/CFrontEndRenderer.h"

#include "engine/asset/paAssetManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/gpu/CIRenderTask.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/database/paDatabaseAssets.h"
#include "engine/sceneasset/frame/CBloomStage.h"
#include "engine/sceneasset/frame/CToneMapStage.h"
#include "engine/sceneasset/frame/chain/CDofStage.h"
#include "engine/sceneasset/frame/paFramePassLibrary.h"
#include "engine/sceneasset/marks/CAmbientOcclusionStage.h"
#include "engine/sceneasset/marks/CSoftPunchThroughStage.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/post/CToneMapSettings.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/paStageHelpers.h"
#include "engine/sceneasset/stages/paStageTree.h"

#include <algorithm>

namespace {

// The pass flag of the instances drawn after every view's translucent tree.
constexpr uint32_t kLastPassFlag = 8;
// The passes the trees are drawn with.
constexpr uint32_t kTreePass = 1;
// The library's geometry whose texture coordinates run as the front end's
// targets are read.
constexpr int32_t kFrontEndOrientation = 1;
constexpr const char* kDatabaseName = "FrontEndRenderer";

// The names are entered first, so a process that has not entered them yet
// never gets an empty mask (which every instance would match).
uint64_t absolutelyLastBit()
{
    registerRenderStageMasks();
    return renderStageMask("absolutelyLast");
}

} // namespace

// One installed culling stage with what is needed to draw it. Stage and scene are watched, so
// either may go before the view; the camera and the soft punch-through stage are raw pointers that
// uninstallView has to settle, since destroying a View alone gives back neither.
struct CFrontEndRenderer::View {
    paLuaWatched<CCullingStage> culling;
    paStageTree opaque;
    paStageTree translucent;
    paStageTree last;
    CSoftPunchThroughStage* softPunchThrough = nullptr; // lifetime: held by the view, disposed and dropped with it
    paLuaWatched<CGameScene> scene;
    PCameraNode* camera = nullptr; // lifetime: a node of the front-end database, given back with the view
    Viewport viewport;
    // Stays -1 until cull has run for this view, then holds what the latest traversal returned.
    int32_t traversalId = -1;
    bool keepScissor = false;

    // 0 is opaque, 1 translucent, and any other value gives the last tree; drawViews passes 0, 1
    // or 2.
    const paStageTree& tree(int32_t which) const { return which == 0 ? opaque : (which == 1 ? translucent : last); }
};

// get() hands out the task only while the watch still reports the object, so a task destroyed
// elsewhere reads as null and render passes it over.
struct CFrontEndRenderer::Task {
    paLuaWatchedPointer object;
    CIRenderTask* task = nullptr; // lifetime: read only while `object` watches it

    CIRenderTask* get() const { return object.get() ? task : nullptr; }
};

// One scene the renderer listens to: its models' marks follow it.
struct CFrontEndRenderer::SceneListener final : ::paSceneListener {
    explicit SceneListener(CFrontEndRenderer* owner) : owner(owner) {}
    void modelAdded(int32_t, CModel* model) override { owner->onModelAdded(model); }
    void modelRemoved(CModel* model) override { owner->onModelRemoved(model); }

    CFrontEndRenderer* owner; // lifetime: the owner removes the listener before it goes
    // Null once the scene is gone, which tells releaseResources that there is nothing left to
    // remove the listener from.
    paLuaWatched<CGameScene> scene;
};

CFrontEndRenderer::CFrontEndRenderer() = default;

// Safe to run after an earlier release as well, because releaseResources leaves each member it
// handles empty.
CFrontEndRenderer::~CFrontEndRenderer() { releaseResources(); }

// ---- marking --------------------------------------------------------------------

void CFrontEndRenderer::onModelAdded(CModel* model)
{
    // Puts the absolutelyLast bit on the model's visible render nodes with pass flag 8, the bit
    // each view's last tree is registered with.
    if (model)
        addRenderMaskBitsByPassFlags(model->getRoot(), &PTypes::VISIBLERENDERNODE, kLastPassFlag,
                                     absolutelyLastBit());
}

// Mirror of onModelAdded. Both calls must keep the same node type, flag and bit, or marks would
// stay behind on models that left the scene.
void CFrontEndRenderer::onModelRemoved(CModel* model)
{
    if (model)
        removeRenderMaskBitsByPassFlags(model->getRoot(), &PTypes::VISIBLERENDERNODE, kLastPassFlag,
                                        absolutelyLastBit());
}

// ---- set-up ---------------------------------------------------------------------

bool CFrontEndRenderer::initialise(paAssetManager* manager)
{
    if (!manager || isDisposed())
        return false;
    // The views' cameras live in the database it has: it keeps that one.
    if (isInitialised())
        return true;
    // Reached only when no usable database is held. An old reference is given back, and the spare
    // cameras are forgotten without being touched, since they were nodes of the database that no
    // longer resolves.
    if (CDatabase* held = m_database.get())
        held->release();
    m_database.reset(nullptr);
    m_databaseHandle = 0;
    m_spareCameras.clear();
    CDatabase* database = manager->findAssetOf<CDatabase>(kDatabaseName);
    if (!database)
        database = createEmptyDatabase(manager, kDatabaseName);
    if (!database)
        return false;
    m_database.reset(database);
    m_databaseHandle = database->getHandle();
    // The handle is resolved once more, so true means that takeCamera has a database to work with,
    // not merely that an asset was found or made.
    return frontEndDatabase() != nullptr;
}

PDatabase* CFrontEndRenderer::frontEndDatabase() const
{
    // The asset must be alive and its handle must still resolve. The lookup is repeated on each
    // call instead of storing a PDatabase pointer, which could outlast the database.
    return m_database.get() ? PDatabase::find(m_databaseHandle) : nullptr;
}

bool CFrontEndRenderer::isInitialised() const { return frontEndDatabase() != nullptr; }

// Hands out a spare node, the last returned first, and makes a new one only when none is spare.
// The node is the caller's until giveCameraBack; null means there is no database or the creation
// failed.
PCameraNode* CFrontEndRenderer::takeCamera()
{
    PDatabase* database = frontEndDatabase();
    if (!database)
        return nullptr;
    if (!m_spareCameras.empty()) {
        PCameraNode* camera = m_spareCameras.back();
        m_spareCameras.pop_back();
        return camera;
    }
    // Made and added under a name unique in the database; deleted again
    // when either fails.
    PResult result = kPOk;
    return static_cast<PCameraNode*>(database->createUnique(PCameraNode::staticType(), "cam", &result));
}

// Nodes are kept for reuse, not deleted, so their number grows only to the most in use at once:
// the views plus one for drawFrame. Two views therefore need three nodes, however many frames are
// drawn.
void CFrontEndRenderer::giveCameraBack(PCameraNode* camera)
{
    if (camera)
        m_spareCameras.push_back(camera);
}

void CFrontEndRenderer::installBackgroundTask(CIRenderTask* task)
{
    if (!task)
        return;
    // Entries are not merged: a task installed twice has two entries and takes two uninstalls to
    // leave.
    auto entry = std::make_unique<Task>();
    entry->object.reset(task);
    entry->task = task;
    m_tasks.push_back(std::move(entry));
}

void CFrontEndRenderer::uninstallBackgroundTask(CIRenderTask* task)
{
    const auto at = std::find_if(m_tasks.begin(), m_tasks.end(),
                                 [task](const std::unique_ptr<Task>& entry) { return entry->get() == task; });
    // The null test is needed because an entry whose task has gone also yields null, so a null
    // argument would match it and erase it.
    if (task && at != m_tasks.end())
        m_tasks.erase(at);
}

// Includes entries whose task has gone. The Lua wrapper compares the count before and after an
// uninstall to learn whether an entry was removed.
int32_t CFrontEndRenderer::backgroundTaskCount() const { return int32_t(m_tasks.size()); }

// Takes the camera first, as that step can fail, so a false return leaves nothing registered.
// Installing one stage twice makes two views, of which findView reports the earlier.
bool CFrontEndRenderer::installCullingStage(CCullingStage* culling)
{
    if (!culling || isDisposed())
        return false;
    PCameraNode* camera = takeCamera();
    if (!camera)
        return false;
    auto view = std::make_unique<View>();
    view->culling.reset(culling);
    view->camera = camera;
    // The first two trees ask for no mask bit and are told apart by their pass. The last tree
    // accepts any pass but asks for the absolutelyLast bit that onModelAdded sets.
    view->opaque.registerWith(culling, 0, CullingBTree::kOpaqueOnly);
    view->translucent.registerWith(culling, 0, CullingBTree::kTranslucentOnly);
    view->last.registerWith(culling, absolutelyLastBit(), CullingBTree::kAnyPass);
    view->softPunchThrough = new CSoftPunchThroughStage();
    view->softPunchThrough->hold(); // the view's, given back as the view goes
    view->softPunchThrough->registerWithCullingStage(culling);
    m_views.push_back(std::move(view));
    return true;
}

// A null stage gives -1 without looking at the views; otherwise it would match a view whose
// watched stage has gone.
int32_t CFrontEndRenderer::findView(const CCullingStage* culling) const
{
    for (size_t i = 0; culling && i < m_views.size(); ++i)
        if (m_views[i]->culling.get() == culling)
            return int32_t(i);
    return -1;
}

// Takes the view out of the list, then undoes the set-up, with the trees released in the reverse
// order of their registration. The index must be valid, and later views move down by one, which is
// why releaseResources removes from the back.
void CFrontEndRenderer::uninstallView(size_t index)
{
    std::unique_ptr<View> view = std::move(m_views[index]);
    m_views.erase(m_views.begin() + std::ptrdiff_t(index));
    // A camera of a database that went went with it.
    if (frontEndDatabase())
        giveCameraBack(view->camera);
    CSoftPunchThroughStage* stage = view->softPunchThrough;
    // The scene is watched and may have gone, or may never have been set, so the stage leaves it
    // only when it is still there.
    if (view->scene.get())
        stage->deregisterFromScene();
    stage->deregisterFromCullingStage();
    view->last.release();
    view->translucent.release();
    view->opaque.release();
    stage->dispose();
    stage->drop(); // nothing else holds it: it ends here
}

void CFrontEndRenderer::uninstallCullingStage(CCullingStage* culling)
{
    if (const int32_t index = findView(culling); index >= 0)
        uninstallView(size_t(index));
}

// Does two separate jobs: it makes the renderer listen to the scene, and it ties the scene to the
// view of the given culling stage. If that stage has no view yet, only the first happens, and
// installing the stage later does not tie the two by itself.
void CFrontEndRenderer::installScene(CGameScene* scene, CCullingStage* culling)
{
    if (!scene || isDisposed())
        return;
    const bool listening = std::any_of(m_scenes.begin(), m_scenes.end(), [scene](const auto& listener) {
        return listener->scene.get() == scene;
    });
    // One listener per scene: a second view of it needs no second marking.
    if (!listening) {
        auto listener = std::make_unique<SceneListener>(this);
        listener->scene.reset(scene);
        SceneListener* added = listener.get();
        // The list owns the listener before the scene gets the raw pointer, which must stay valid
        // until uninstallScene or releaseResources removes it.
        m_scenes.push_back(std::move(listener));
        scene->addListener(added);
    }
    if (const int32_t index = findView(culling); index >= 0) {
        View& view = *m_views[size_t(index)];
        // A view showing another scene leaves it first.
        if (view.scene.get() && view.scene.get() != scene)
            view.softPunchThrough->deregisterFromScene();
        view.scene.reset(scene);
        view.softPunchThrough->registerWithScene(scene);
    }
}

void CFrontEndRenderer::uninstallScene(CGameScene* scene)
{
    if (!scene)
        return;
    const auto at = std::find_if(m_scenes.begin(), m_scenes.end(),
                                 [scene](const auto& listener) { return listener->scene.get() == scene; });
    if (at != m_scenes.end()) {
        // The scene has to forget the listener before erase destroys it, or it would be left with
        // a dangling pointer.
        scene->removeListener(at->get());
        m_scenes.erase(at);
    }
    for (const std::unique_ptr<View>& view : m_views) {
        if (view->scene.get() == scene) {
            view->softPunchThrough->deregisterFromScene();
            view->scene.reset(nullptr);
            break;
        }
    }
}

// The order counts: the camera is written to the node, the cached transform is refreshed where
// there is one, and the view matrices come last so that they follow the new placement. drawFrame
// reads the view-projection matrix right afterwards.
void CFrontEndRenderer::applyCamera(PCameraNode* node, const CCamera& camera) const
{
    camera.applyToCameraNode(node);
    if (PTransformCache* cache = node->getTransformCache())
        cache->update(node->getTransformSlot());
    node->updateViewMatrices();
}

// Has to run before render, which draws from the trees filled and the viewport recorded here. The
// rectangle is in layout units, not pixels. With an unknown stage or a lost database nothing
// changes, and the view keeps its earlier camera and viewport.
void CFrontEndRenderer::cull(CCullingStage* culling, const CCamera& camera, int32_t x, int32_t y, int32_t width,
                             int32_t height, bool keepScissor)
{
    const int32_t index = findView(culling);
    if (index < 0 || !frontEndDatabase())
        return;
    View& view = *m_views[size_t(index)];
    applyCamera(view.camera, camera);
    view.traversalId = culling->cull(view.camera, 0, nullptr);
    view.viewport = Viewport{x, y, width, height};
    view.keepScissor = keepScissor;
}

void CFrontEndRenderer::releaseResources()
{
    // Returned to the pool remembered with the texture, since the renderTargetPool property may
    // name another one by now. If that pool has gone, the pointer is merely dropped.
    if (m_adaptedLuminance) {
        if (CRendertargetPool* pool = m_luminancePool.get())
            pool->release(m_adaptedLuminance);
        m_adaptedLuminance = nullptr;
        m_luminancePool.reset(nullptr);
    }
    // The views give their cameras back to a database that is still there.
    while (!m_views.empty())
        uninstallView(m_views.size() - 1);
    // Cleared after the views, because uninstalling them adds their cameras to this list, and
    // before the database that owns the nodes is released.
    m_spareCameras.clear();
    if (CDatabase* database = m_database.get())
        database->release();
    m_database.reset(nullptr);
    m_databaseHandle = 0;
    while (!m_tasks.empty())
        m_tasks.pop_back();
    while (!m_scenes.empty()) {
        if (CGameScene* scene = m_scenes.back()->scene.get())
            scene->removeListener(m_scenes.back().get());
        m_scenes.pop_back();
    }
}

// ---- accessors --------------------------------------------------------------------

CCullingStage* CFrontEndRenderer::viewCulling(int32_t view) const { return m_views[size_t(view)]->culling.get(); }
// Like the other view accessors, it does not check the index: the caller must pass one from 0 up
// to, but not including, the number of views.
CGameScene* CFrontEndRenderer::viewScene(int32_t view) const { return m_views[size_t(view)]->scene.get(); }
PCameraNode* CFrontEndRenderer::viewCamera(int32_t view) const { return m_views[size_t(view)]->camera; }
CFrontEndRenderer::Viewport CFrontEndRenderer::viewViewport(int32_t view) const
{
    return m_views[size_t(view)]->viewport;
}
int32_t CFrontEndRenderer::viewTraversalId(int32_t view) const { return m_views[size_t(view)]->traversalId; }
CullingBTree* CFrontEndRenderer::viewTree(int32_t view, int32_t which) const
{
    return m_views[size_t(view)]->tree(which).tree();
}

// ---- the frame -------------------------------------------------------------------

CFrontEndRenderer::Viewport CFrontEndRenderer::scaleViewport(const Viewport& layout, int32_t width, int32_t height)
{
    // 64-bit products: a layout coordinate times a target's size stays exact.
    auto scale = [](int32_t value, int32_t size, int32_t unit) { return int32_t(int64_t(size) * value / unit); };
    // Horizontal values scale with the target's width and vertical ones with its height; the
    // division drops any fraction. A layout width of kLayoutWidth on a target 1920 wide gives 1920
    // * kLayoutWidth / kLayoutWidth = 1920, so a full-layout viewport covers the target exactly.
    return Viewport{scale(layout.x, width, kLayoutWidth), scale(layout.y, height, kLayoutHeight),
                    scale(layout.width, width, kLayoutWidth), scale(layout.height, height, kLayoutHeight)};
}

// The size is read from colour target 0 as bound at the moment, so the same layout fits an
// off-screen target and the screen alike. Bind the targets first: a viewport set earlier does not
// follow a later change.
void CFrontEndRenderer::setLayoutViewport(CRenderInterface* renderInterface, const Viewport& layout,
                                          bool keepScissor) const
{
    PD3DRenderInterface* backEnd = renderInterface->getBackEnd();
    int32_t width = 0, height = 0;
    PBoundTarget bound{};
    if (backEnd->getRenderTarget(0, &bound) == kPOk && bound.texture) {
        width = bound.texture->getWidth();
        height = bound.texture->getHeight();
    } else {
        // The default targets: the window's output, else what the back end
        // measures.
        renderInterface->getScreenResolution(&width, &height);
        int32_t third = 0;
        if (width <= 0 || height <= 0)
            backEnd->getTargetSize(&width, &height, &third);
    }
    const Viewport v = scaleViewport(layout, width, height);
    renderInterface->setViewport(v.x, v.y, v.width, v.height);
    // Opens the scissor to the whole target, not just to the viewport. A view culled with
    // keepScissor leaves the rectangle that is already set.
    if (!keepScissor)
        backEnd->setScissor(0, 0, width, height);
}

// Draws one kind of tree for all views in the order they were installed. Since drawFrame goes
// through the kinds one after another, every view's opaque tree is drawn before the first
// translucent one.
void CFrontEndRenderer::drawViews(CRenderInterface* renderInterface, int32_t which) const
{
    for (const std::unique_ptr<View>& view : m_views) {
        // A culling stage that went leaves its trees unfilled: the view is skipped.
        if (!view->culling.get())
            continue;
        setLayoutViewport(renderInterface, view->viewport, view->keepScissor);
        if (CullingBTree* tree = view->tree(which).tree())
            CCullingStage::drawCullingBTree(tree, renderInterface->getBackEnd(), view->camera, kTreePass);
    }
}

// Returns the first unmet need as a finished error text, or null when a frame can be drawn. render
// turns a text into false, while the Lua wrapper raises it. Later tests lean on earlier ones: the
// pool comparison uses the library found non-null above.
const char* CFrontEndRenderer::renderRefusal() const
{
    if (m_rendering)
        return "CFrontEndRenderer.render: a frame is already being drawn";
    if (!isInitialised())
        return "CFrontEndRenderer.render: not initialised (call initialise with the engine first)";
    if (!graphicsSettings.get())
        return "CFrontEndRenderer.render: no graphics settings (set the property graphicsSettings first)";
    if (!postProcessing.get() || !postProcessing->library())
        return "CFrontEndRenderer.render: no post-processing library (set the property postProcessing first)";
    if (!renderTargetPool.get())
        return "CFrontEndRenderer.render: no render-target pool (set the property renderTargetPool first)";
    if (!toneMapStage.get())
        return "CFrontEndRenderer.render: no tone-map stage (set the property toneMapStage first)";
    if (!shaderGlobalsMade())
        return "CFrontEndRenderer.render: the shader globals are not made yet";
    // drawFrame and postChain release textures they got from the library into renderTargetPool, so
    // both must use the same pool. A library that has no pool passes this test.
    const CRendertargetPool* libraryPool = postProcessing->library()->pool();
    if (libraryPool && libraryPool != renderTargetPool.get())
        return "CFrontEndRenderer.render: the post-processing library borrows from another render-target pool";
    return nullptr;
}

// True means that the frame was accepted, not that something was drawn: while the library's
// shaders are still loading, drawFrame returns early and m_lastFrameDraws stays 0.
bool CFrontEndRenderer::render(CRenderInterface* renderInterface, const CCamera& camera)
{
    if (!renderInterface || !renderInterface->getBackEnd() || renderRefusal())
        return false;
    CRendertargetPool* pool = renderTargetPool.get();
    postProcessing->library()->resize(pool->getWidth(), pool->getHeight());
    setOutputGammaGlobals(graphicsSettings->gamma);
    if (IUniformDecoratorFrame* decorator = globalUniformDecorator())
        decorator->frameStep();
    // A task may go from the list while the frame runs; the ones kicked are
    // the ones waited for, unless they went meanwhile.
    std::vector<CIRenderTask*> started;
    for (const std::unique_ptr<Task>& entry : m_tasks)
        if (CIRenderTask* task = entry->get())
            started.push_back(task);
    for (CIRenderTask* task : started)
        task->kick();
    // From here until the tasks have been waited for, renderRefusal turns down a nested render.
    m_rendering = true;
    // Read before drawing, because drawFrame may create the luminance. With post-processing on and
    // the library ready, a frame that starts without one is drawn twice: the first draw makes it,
    // the second already adapts it. m_lastFrameDraws is then 2, and 1 on later frames.
    const bool hadLuminance = m_adaptedLuminance != nullptr;
    m_lastFrameDraws = 0;
    drawFrame(renderInterface, camera);
    // Without post-processing no luminance is ever made: one draw is enough.
    if (!hadLuminance && !disablePost)
        drawFrame(renderInterface, camera);
    for (CIRenderTask* task : started) {
        // Compares addresses only. A task that has gone is not touched, because its entry yields
        // null and cannot equal the pointer kept in started.
        const bool stillInstalled = std::any_of(m_tasks.begin(), m_tasks.end(),
                                                [task](const std::unique_ptr<Task>& e) { return e->get() == task; });
        if (stillInstalled)
            task->wait();
    }
    m_rendering = false;
    return true;
}

// Borrows a camera node of its own, apart from the views' nodes, and gives it back at the end. The
// early returns come before a node is held; a new exit further down would have to return the node
// as well.
void CFrontEndRenderer::drawFrame(CRenderInterface* renderInterface, const CCamera& camera)
{
    paPostProcessing* library = postProcessing.get() ? postProcessing->library() : nullptr;
    CRendertargetPool* pool = renderTargetPool.get();
    // The passes are made once the library's shaders loaded; until then the
    // menus show nothing.
    if (!library || !library->isReady() || !pool)
        return;
    PCameraNode* node = takeCamera();
    if (!node)
        return;
    ++m_lastFrameDraws;
    applyCamera(node, camera);
    // Borrowed for this one draw: released below when disablePost is set, otherwise by postChain.
    CTexture2* scene = library->beginScene(node, node->getViewProjectionMatrix(), false, kTexFloat16);
    renderInterface->setClearValues(0.0f, 0.0f, 0.0f, 0.0f);
    renderInterface->clear(CRenderInterface::kClearAll);
    drawViews(renderInterface, 0);
    // The last view drawn left its own viewport and perhaps a narrowed scissor, so both are set
    // back to the full target before the passes run.
    setLayoutViewport(renderInterface, Viewport{0, 0, kLayoutWidth, kLayoutHeight}, false);
    CTexture2* depth = library->releaseSceneDepth();
    if (disablePost) {
        // Still bound as colour target 0, without a depth target.
        drawViews(renderInterface, 1);
        drawViews(renderInterface, 2);
        // The scene reaches the screen as it is, untone-mapped.
        library->copyColourAndDepth(scene);
        pool->release(scene);
    } else {
        postChain(renderInterface, library, scene, depth);
    }
    giveCameraBack(node);
}

// Takes over scene and releases it after its last reader; depth is handed on through
// setSceneTargets. Luminance is measured while the picture holds only the opaque trees, then the
// translucent and last trees are added, and tone mapping works on the complete picture.
void CFrontEndRenderer::postChain(CRenderInterface* renderInterface, paPostProcessing* library, CTexture2* scene,
                                  CTexture2* depth)
{
    CRendertargetPool* pool = renderTargetPool.get();
    const CToneMapSettings settings = toneMapStage->currentSettings();
    const CDofStage* dof = dofStage.get();
    CBloomStage* bloom = bloomStage.get();
    // Depth of field and bloom are optional: without the stage, its distances, or its weights and
    // threshold, are passed as 0.
    const float zPlane[2] = {dof ? dof->nearDistance() : 0.0f, dof ? dof->farDistance() : 0.0f};
    const vec4 product = bloom ? bloom->product() : vec4(0.0f, 0.0f, 0.0f, 0.0f);
    const float weights[4] = {product.x, product.y, product.z, product.w};
    const float threshold = bloom ? bloom->threshold() : 0.0f;

    CTexture2* luminance = nullptr;
    CTexture2* classification =
        library->classifyPost(scene, &luminance, m_adaptedLuminance == nullptr, zPlane, weights, threshold, true,
                              kFrontEndOrientation, settings.minLum, settings.maxLum);
    // The first luminance is kept as it is, along with its pool for releaseResources. Later ones
    // are blended into it and released: a delay of 4 gives a factor of 1 / 4 = 0.25, while a delay
    // of 1 or less gives 1.0, which also avoids dividing by zero.
    if (!m_adaptedLuminance) {
        m_adaptedLuminance = luminance;
        m_luminancePool.reset(luminance ? pool : nullptr);
    } else if (luminance) {
        library->blendTexture(m_adaptedLuminance, luminance, settings.delay > 1.0f ? 1.0f / settings.delay : 1.0f,
                              kFrontEndOrientation);
        pool->release(luminance);
    }

    // Binds the scene and its depth again after the library's passes, so that the remaining trees
    // are added to the same picture.
    library->setSceneTargets(scene, depth);
    drawViews(renderInterface, 1);
    drawViews(renderInterface, 2);
    setLayoutViewport(renderInterface, Viewport{0, 0, kLayoutWidth, kLayoutHeight}, false);

    CTexture2* toneMapped = pool->acquire(scene->getWidth(), scene->getHeight(), kTexA8R8G8B8, false);
    const CAmbientOcclusionStage* occlusion = ambientOcclusionStage.get();
    static constexpr float kWholeTile[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    library->toneMap(toneMapped, scene, m_adaptedLuminance, occlusion ? occlusion->noiseTexture() : nullptr,
                     settings, kFrontEndOrientation, false, kWholeTile);
    // Bloom may return a different texture from the one it was given. From here on toneMapped is
    // the returned one, and the next step takes its size and format from it. Bloom also reads
    // scene, which is why scene is released only afterwards.
    if (bloom) {
        paFramePassLibrary passes;
        passes.library = library;
        const float tileScale[2] = {1.0f, 1.0f};
        toneMapped = bloom->render(pool, &passes, toneMapped, scene, tileScale, nullptr);
    }
    pool->release(scene);

    // fxaa returns whichever texture holds the result. If that is smoothed, toneMapped is released
    // at once, and if it is toneMapped, smoothed is; shown follows after the copy, so each texture
    // goes back exactly once.
    CTexture2* smoothed = pool->acquire(toneMapped->getWidth(), toneMapped->getHeight(), toneMapped->getFormat(), false);
    CTexture2* shown = library->fxaa(smoothed, toneMapped, false, nullptr, kFrontEndOrientation);
    // Whichever of the two does not hold the picture goes back now.
    pool->release(shown == smoothed ? toneMapped : smoothed);
    library->copyColourAndDepth(shown);
    pool->release(shown);
    if (classification)
        pool->release(classification);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFrontEndRendererClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFrontEndRenderer, g_CFrontEndRendererRegistration);

namespace {

using F = CFrontEndRenderer;

// Slots of the renderer's userdata that keep what it references alive: one
// per property, and one table each counting the installed culling stages,
// scenes and tasks.
enum KeptSlot : int {
    // disposeFromLua walks from this slot up to kKeptEnd, ten slots in all, so a new slot has to
    // be placed before kKeptEnd to be covered.
    kKeptPostProcessing = 1,
    kKeptPool,
    kKeptToneMap,
    kKeptDof,
    kKeptBloom,
    kKeptOcclusion,
    kKeptGraphics,
    kKeptViews,
    kKeptScenes,
    kKeptTasks,
    kKeptEnd,
};

// Adds delta to the count of the value at `value` in the slot's table.
void countKept(lua_State* L, int slot, int value, int delta)
{
    // Made absolute before anything is pushed, since each push would shift a negative index: with
    // 4 values on the stack, -1 becomes 4 + (-1) + 1 = 4.
    if (value < 0)
        value = lua_gettop(L) + value + 1;
    luaPushKept(L, 1, slot);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        luaKeepWith(L, 1, slot, lua_gettop(L));
    }
    lua_pushvalue(L, value);
    lua_rawget(L, -2);
    // A missing entry reads as 0. An object installed twice counts 0, 1, 2 and needs two
    // uninstalls; at 0 the nil written below removes the key, so the table no longer refers to the
    // object.
    const lua_Integer count = lua_tointeger(L, -1) + delta;
    lua_pop(L, 1);
    lua_pushvalue(L, value);
    if (count > 0)
        lua_pushinteger(L, count);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// The watched member alone does not keep its object alive, so the object is also stored in the
// userdata's slot. An absent argument becomes null and clears the member, with nil stored in the
// slot.
template <class C, paLuaWatched<C> F::*Member, int Slot>
void setWatched(F& self, lua_State* L, paLuaOptional<C*> object)
{
    C* value = object.present ? object.value : nullptr;
    (self.*Member).reset(value);
    if (value)
        paLuaDetail::pushObject(L, value);
    else
        lua_pushnil(L);
    luaKeepWith(L, 1, Slot, lua_gettop(L));
    lua_pop(L, 1);
}

template <class C, paLuaWatched<C> F::*Member>
C* getWatched(const F& self)
{
    return (self.*Member).get();
}

bool getDisablePost(const F& self) { return self.disablePost; }
void setDisablePost(F& self, bool on) { self.disablePost = on; }

// The slots are handled after dispose, so Lua still holds the referenced objects while the
// renderer lets go of them.
void disposeFromLua(F& self, lua_State* L)
{
    self.dispose();
    for (int slot = kKeptPostProcessing; slot < kKeptEnd; ++slot)
        luaKeepWith(L, 1, slot, 0);
}

void installTask(F& self, lua_State* L, CIRenderTask* task)
{
    self.installBackgroundTask(task);
    countKept(L, kKeptTasks, 2, 1);
}

// The kept count is lowered only if an entry really went, so uninstalling a task that is not
// installed leaves the table unchanged.
void uninstallTask(F& self, lua_State* L, CIRenderTask* task)
{
    const int32_t before = self.backgroundTaskCount();
    self.uninstallBackgroundTask(task);
    if (self.backgroundTaskCount() < before)
        countKept(L, kKeptTasks, 2, -1);
}

// The causes are told apart here because installCullingStage answers only with false. luaL_error
// does not return, so the stage is counted only once its view exists.
void installCulling(F& self, lua_State* L, CCullingStage* culling)
{
    if (self.isDisposed())
        luaL_error(L, "CFrontEndRenderer.installCullingStage: the renderer was disposed");
    if (!self.isInitialised())
        luaL_error(L, "CFrontEndRenderer.installCullingStage: not initialised (call initialise with the engine first)");
    if (!self.installCullingStage(culling))
        luaL_error(L, "CFrontEndRenderer.installCullingStage: no camera node could be made for the view");
    countKept(L, kKeptViews, 2, 1);
}

void uninstallCulling(F& self, lua_State* L, CCullingStage* culling)
{
    // Tested beforehand because uninstallCullingStage does not report whether it found a view, and
    // a count must not drop without one going.
    if (self.findView(culling) < 0)
        return;
    self.uninstallCullingStage(culling);
    countKept(L, kKeptViews, 2, -1);
}

void installSceneFromLua(F& self, lua_State* L, CGameScene* scene, CCullingStage* culling)
{
    if (self.isDisposed())
        luaL_error(L, "CFrontEndRenderer.installScene: the renderer was disposed");
    // Scenes are counted per listener, not per view: a scene installed for two culling stages is
    // counted once, and one uninstallScene lets it go.
    const int32_t before = self.sceneCount();
    self.installScene(scene, culling);
    if (self.sceneCount() > before)
        countKept(L, kKeptScenes, 2, 1);
}

void uninstallSceneFromLua(F& self, lua_State* L, CGameScene* scene)
{
    const int32_t before = self.sceneCount();
    self.uninstallScene(scene);
    if (self.sceneCount() < before)
        countKept(L, kKeptScenes, 2, -1);
}

void cullFromLua(F& self, CCullingStage* culling, CCamera camera, int32_t x, int32_t y, int32_t width,
                 int32_t height, bool keepScissor)
{
    self.cull(culling, camera, x, y, width, height, keepScissor);
}

// Gives scripts a message where render would only return false. It also demands that the back end
// is inside a scene, which render does not test itself.
void renderFromLua(F& self, lua_State* L, CRenderInterface* renderInterface, CCamera camera)
{
    if (self.isDisposed())
        luaL_error(L, "CFrontEndRenderer.render: the renderer was disposed");
    if (const char* refusal = self.renderRefusal())
        luaL_error(L, "%s", refusal);
    if (!renderInterface->getBackEnd())
        luaL_error(L, "CFrontEndRenderer.render: the render interface has no device yet");
    if (!renderInterface->getBackEnd()->inScene())
        luaL_error(L, "CFrontEndRenderer.render: called outside the frame's scene (the state's update renders)");
    self.render(renderInterface, camera);
}

} // namespace

void luaRegisterCFrontEndRenderer(paLuaTableScope& scope)
{
    // The base class is registered first, because addBase below refers to it.
    luaRunClassRegistration(scope, g_CRenderingStepRegistration);
    luaBeginClass<F>(scope, "CFrontEndRenderer")
        .addBase<CRenderingStep>()
        .handleConstructor<>()
        .method("dispose", &disposeFromLua)
        .method("installBackgroundTask", &installTask)
        .method("uninstallBackgroundTask", &uninstallTask)
        .method("installCullingStage", &installCulling)
        .method("uninstallCullingStage", &uninstallCulling)
        .method("installScene", &installSceneFromLua)
        .method("uninstallScene", &uninstallSceneFromLua)
        .method("cull", &cullFromLua)
        .method("render", &renderFromLua)
        .property("postProcessing", &getWatched<CPostProcessing, &F::postProcessing>,
                  &setWatched<CPostProcessing, &F::postProcessing, kKeptPostProcessing>)
        .property("renderTargetPool", &getWatched<CRendertargetPool, &F::renderTargetPool>,
                  &setWatched<CRendertargetPool, &F::renderTargetPool, kKeptPool>)
        .property("toneMapStage", &getWatched<CToneMapStage, &F::toneMapStage>,
                  &setWatched<CToneMapStage, &F::toneMapStage, kKeptToneMap>)
        .property("dofStage", &getWatched<CDofStage, &F::dofStage>, &setWatched<CDofStage, &F::dofStage, kKeptDof>)
        .property("bloomStage", &getWatched<CBloomStage, &F::bloomStage>,
                  &setWatched<CBloomStage, &F::bloomStage, kKeptBloom>)
        .property("ambientOcclusionStage", &getWatched<CAmbientOcclusionStage, &F::ambientOcclusionStage>,
                  &setWatched<CAmbientOcclusionStage, &F::ambientOcclusionStage, kKeptOcclusion>)
        .property("graphicsSettings", &getWatched<CGraphicsSettings, &F::graphicsSettings>,
                  &setWatched<CGraphicsSettings, &F::graphicsSettings, kKeptGraphics>)
        .property("disablePost", &getDisablePost, &setDisablePost);
}
