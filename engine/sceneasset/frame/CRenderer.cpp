/*
 * Links a frame renderer to the culling stage, render-target pool, scene and drawing stages that
 * it works with, and binds those links and its settings to Lua. The native setters swap the
 * references, and renderRefusal() names the first thing that still keeps a frame from being drawn.
 * The Lua setters also store the linked object in a numbered slot of the renderer's userdata, so
 * that it is not collected while in use. dispose() drops most links, and its Lua wrapper then
 * empties the matching slots. Lua's render call passes the refusal and device checks before it
 * draws.
 */
#include "engine/sceneasset/frame/CRenderer.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/files/CFileSystem.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/gpu/CIRenderTask.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/targets/CScreenshotService.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/frame/CBloomStage.h"
#include "engine/sceneasset/frame/CPostZFogStage.h"
#include "engine/sceneasset/frame/CTextThreeDee.h"
#include "engine/sceneasset/frame/chain/CDofStage.h"
#include "engine/sceneasset/frame/chain/CPizazzStage.h"
#include "engine/sceneasset/frame/chain/CScreenTransition.h"
#include "engine/sceneasset/crowd/CCrowd.h"
#include "engine/sceneasset/environment/CLighting.h"
#include "engine/sceneasset/frame/CToneMapStage.h"
#include "engine/sceneasset/frame/CRendererDebugger.h"
#include "engine/sceneasset/frame/CFieldHudLines.h"
#include "engine/sceneasset/frame/CHotSpotFilter.h"
#include "engine/sceneasset/frame/CTrailCollection.h"
#include "engine/sceneasset/marks/CAmbientOcclusionStage.h"
#include "engine/sceneasset/marks/CClothStage.h"
#include "engine/sceneasset/marks/CParallaxedTile.h"
#include "engine/sceneasset/marks/CPitchCrackRenderer.h"
#include "engine/sceneasset/marks/CFieldMarkings.h"
#include "engine/sceneasset/shadows/CShadowBaker.h"
#include "engine/sceneasset/shadows/CShadowMapStage.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
#include "engine/sceneasset/marks/CFarOpaqueStage.h"
#include "engine/sceneasset/marks/CSoftPunchThroughStage.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/weather/CPostZCloudCover.h"
#include "engine/sceneasset/weather/CRainStage.h"

#include <cstring>

namespace {

// One pointer for the whole process, not owned here. Whoever installs a decorator has to replace
// it or set null before that object is destroyed.
IUniformDecoratorFrame* s_uniformDecorator = nullptr;

void setIdentity(float m[16])
{
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, which are the multiples of 5
    // below 16.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

} // namespace

IUniformDecoratorFrame* globalUniformDecorator() { return s_uniformDecorator; }
void setGlobalUniformDecorator(IUniformDecoratorFrame* decorator) { s_uniformDecorator = decorator; }

CRenderer::CRenderer()
{
    // Both trees are registered with the same culling stage. Their filters split the work, one
    // taking opaque entries and the other translucent ones.
    m_opaque.passFilter = CullingBTree::kOpaqueOnly;
    m_transparent.passFilter = CullingBTree::kTranslucentOnly;
    // Reserving up front means that adding up to this many sets does not reallocate the storage.
    m_instanceSets.reserve(kInstanceSetCapacity);
    // Identity is a valid transform, so a history slot read before a frame has been stored in it
    // still gives usable numbers.
    for (CameraHistorySlot& slot : m_history)
        setIdentity(slot.viewProjection);
    m_history[1].position = vec3(0.0f, 0.0f, 0.0f);
    m_history[1].forward = vec3(0.0f, 0.0f, 1.0f);
}

// A script may have called dispose() already, so dispose() has to stand being run twice. That is
// why the luminance target is set to null once it has been released.
CRenderer::~CRenderer() { dispose(); }

namespace {

// A culling stage keeps the trees it was handed; trees that go must leave it.
void leaveCulling(CCullingStage* culling, CullingBTree* opaque, CullingBTree* transparent)
{
    if (!culling)
        return;
    // The count is read once, before the removals shrink it, and serves as an upper bound on the
    // rounds. One round may not be enough, because setCulling() called again with the same stage
    // registers both trees a second time.
    for (int32_t i = culling->treeCount(); i > 0; --i) {
        culling->deregisterBTree(opaque);
        culling->deregisterBTree(transparent);
    }
}

} // namespace

void CRenderer::dispose()
{
    // The target is returned to the pool remembered alongside it, not to m_pool, which may have
    // been replaced since the target was borrowed. If that pool is gone, the pointer is simply
    // dropped.
    if (m_previousLuminance) {
        if (CRendertargetPool* pool = m_luminancePool.get())
            pool->release(m_previousLuminance);
        m_previousLuminance = nullptr;
        m_luminancePool.reset(nullptr);
    }
    hotSpotFilter.clear();
    rendererDebugger.clear();
    m_screenshots.reset(nullptr);
    m_pool.reset(nullptr);
    backgroundTask.clear();
    // This must come before the reset below, which loses the stage. The stage holds the addresses
    // of two members of this renderer, and they would dangle there once the renderer is destroyed.
    leaveCulling(m_culling.get(), &m_opaque, &m_transparent);
    m_culling.reset(nullptr);
    crowd.clear();
    shadows.clear();
    shadowBaker.clear();
    parallaxedTile.clear();
    degradationTile.clear();
    fieldMarkings.clear();
    postProcessing.clear();
    cloudCover.reset(nullptr);
    rainStage.clear();
    screenTransition.clear();
    dofStage.clear();
    softPunchThroughStage.clear();
    ambientOcclusionStage.clear();
    farOpaqueStage.clear();
    pizazzStage.clear();
    clothStage.clear();
    postZFogStage.clear();
    bloomStage.clear();
    toneMapStage.clear();
    // Scene and layer index are reset as a pair, since floorMarkersRoot() needs both.
    m_floorScene.reset(nullptr);
    m_floorLayer = -1;
    fieldHudLines.clear();
    bigScreen.clear();
    lighting.clear();
    trails.clear();
    pitchCracks.clear();
    timeOfDay.clear();
    batVisualDegradation.clear();
    text3D.clear();
    pipTexture.reset(nullptr);
    // The file system, the shadow map stage, the graphics settings, both
    // actor models and the picture-in-picture camera stay.
}

void CRenderer::setCulling(CCullingStage* culling)
{
    // A stage replaced by another lets go of the lists, which it would
    // otherwise keep filling (and keep pointing at once this renderer went).
    if (m_culling.get() && m_culling.get() != culling)
        leaveCulling(m_culling.get(), &m_opaque, &m_transparent);
    // Setting the stage that is already in place skips the removal above but still registers the
    // trees below. Null only detaches.
    m_culling.reset(culling);
    if (culling) {
        culling->registerBTree(&m_opaque);
        culling->registerBTree(&m_transparent);
    }
}

void CRenderer::setPostProcessing(CPostProcessing* handle)
{
    // The link holds two pointers: the pass interface, which is the renderer's own adapter, and
    // the handle that scripts know. A null handle clears both, so the adapter is not left linked
    // without a handle behind it.
    postProcessing.set(handle ? &m_passAdapter : nullptr, handle);
}

CPostProcessing* CRenderer::postProcessingHandle() const
{
    // The link stores its object as an untyped pointer. Only when the interface is the adapter is
    // that object known to be a CPostProcessing, because setPostProcessing() set both together.
    // For a pass library linked directly the cast would be wrong, so the answer is null.
    return postProcessing.get() == &m_passAdapter
               ? static_cast<CPostProcessing*>(const_cast<void*>(postProcessing.object()))
               : nullptr;
}

IFramePassLibrary* CRenderer::passLibrary() const
{
    IFramePassLibrary* library = postProcessing.get();
    // The adapter is pointed at the handle's library afresh on each call, because the handle can
    // be disposed or given another library between calls. This has to happen before isReady() is
    // asked below.
    if (library == &m_passAdapter)
        m_passAdapter.library = postProcessingHandle()->library(); // null once disposed
    // Callers get null both when nothing is linked and when the library is not ready, so one test
    // covers the two cases.
    return library && library->isReady() ? library : nullptr;
}

void CRenderer::setClearBuffers(bool colour, bool depthAndStencil)
{
    // Depth and stencil share one switch, so they cannot be cleared separately through this call.
    // Both arguments true give 0xB, colour alone gives 1, and neither gives 0.
    clearFlags = (colour ? 1u : 0u) | (depthAndStencil ? 0xAu : 0u);
}

void CRenderer::setFloorMarkersScene(CGameScene* scene, const char* layerName)
{
    // A name that matches neither string stays at layer 0. The name goes straight to strcmp, so it
    // must not be null.
    int32_t index = 0;
    if (std::strcmp(layerName, "renderstage.groundmarkers") == 0)
        index = 1;
    else if (std::strcmp(layerName, "renderstage.crowdsprites") == 0)
        index = 2;
    m_floorScene.reset(scene);
    m_floorLayer = index;
    // "renderstage.crowdsprites" gives index 2 and ends up here: the scene just stored is dropped
    // again, the layer becomes -1, and floorMarkersRoot() returns null from then on.
    if (index >= 2) {
        paLogLine("CRenderer.setFloorMarkersScene: the game scene has no layer \"%s\"; no floor markers are drawn",
                  layerName);
        m_floorScene.reset(nullptr);
        m_floorLayer = -1;
        return;
    }
    // The result is ignored because the call is made for its side effect: the layer exists from
    // now on and not only once the markers are first asked for.
    if (scene)
        scene->getLayerRoot(index); // made on first request
}

PNode* CRenderer::floorMarkersRoot() const
{
    // The scene is fetched once and tested before use. A cleared scene or a layer of -1 gives
    // null, which setFloorFromLua() relies on to tell whether the setting was accepted.
    CGameScene* scene = m_floorScene.get();
    return scene && m_floorLayer >= 0 ? scene->getLayerRoot(m_floorLayer) : nullptr;
}

void CRenderer::setPipCamera(const CCamera* camera)
{
    // The camera is copied, so the caller's object may go right after the call. Null only lowers
    // the flag and leaves the old copy in place, so the flag has to be tested before the copy is
    // used.
    hasPipCamera = camera != nullptr;
    if (camera)
        m_pipCamera = *camera;
}

// Returns null when a frame can be drawn, otherwise a string literal that the caller need not
// free. Only the first problem is reported, and the order matters: the culling stage is known to
// exist before its camera is asked for.
const char* CRenderer::renderRefusal() const
{
    if (!m_graphicsSettings.get())
        return "CRenderer.render: no graphics settings (set the property graphicsSettings first)";
    if (!m_culling.get())
        return "CRenderer.render: no culling stage (call setCulling first)";
    if (!m_culling->getSceneCamera())
        return "CRenderer.render: the culling stage has no scene (register it with a game scene first)";
    if (!shaderGlobalsMade())
        return "CRenderer.render: the shader globals are not made yet";
    // Without a ready library no pool is demanded, so a renderer that has no post-processing
    // passes this step.
    if (const IFramePassLibrary* library = passLibrary()) {
        if (!m_pool.get())
            return "CRenderer.render: a post-processing library needs a render-target pool (call setRenderTargetPool)";
        // A library that names no pool is accepted. Otherwise both must use the same one, because
        // a target borrowed from one pool must not be returned to another.
        if (library->pool() && library->pool() != m_pool.get())
            return "CRenderer.render: the post-processing library borrows from another render-target pool";
    }
    return nullptr;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CRendererClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRenderer, g_CRendererRegistration);

namespace {

using R = CRenderer;

// Slots of the renderer's userdata that keep what it references alive.
enum KeptSlot : int {
    // The numbering starts at 1 because rendererDispose() walks from this entry up to kKeptEnd. A
    // new slot has to lie within that range to be emptied with the others.
    kKeptCulling = 1,
    kKeptPool,
    kKeptScreenshot,
    kKeptGraphicsSettings,
    kKeptFileSystem,
    kKeptTask,
    kKeptDebugger,
    kKeptFloorScene,
    kKeptPipTexture,
    kKeptPostProcessing,
    // Counting up from 1 makes this 11, so the stage slots run from 11 to 38.
    kKeptStages, // then one slot per stage link
    // Named because rendererDispose() must skip it. It has to agree with the kS + 2 given to
    // setShadowMapStage in the registration, and comes to 13.
    kKeptShadowMapStage = kKeptStages + 2,
    // Named because setCloudCover() uses it directly instead of going through setLinked().
    kKeptCloudCover = kKeptStages + 8,
    // One past the last slot in use, kS + 27, so it comes to 39. A new stage link means raising
    // the 28, or rendererDispose() would leave its object kept.
    kKeptEnd = kKeptStages + 28,
};

// Keeps the object (pushed again: a setter's value may lie at either
// index) in the renderer's slot.
template <class C>
void keep(lua_State* L, int slot, C* object)
{
    // A null object is stored as nil, which replaces the object kept before and lets Lua collect
    // it. Every caller therefore handles setting and clearing with the same call.
    if (object)
        paLuaDetail::pushObject(L, object);
    else
        lua_pushnil(L);
    // The renderer must be at stack index 1, as it is for a method or property call on it. The top
    // index names the value just pushed, and the pop afterwards leaves the stack as it was found.
    luaKeepWith(L, 1, slot, lua_gettop(L));
    lua_pop(L, 1);
}

// Stores the object twice in the link, once as its interface and once under its own type. The two
// addresses can differ when a class has several bases, so the second is what linked() needs to get
// the script's object back. Each link needs a slot of its own, otherwise setting one would release
// the object of another.
template <class C, class I, paFrameLink<I> R::*Link, int Slot>
void setLinked(R& self, lua_State* L, C* object)
{
    (self.*Link).set(static_cast<I*>(object), object);
    keep(L, Slot, object);
}

// Undoes the type erasure made by setLinked(). C must be the very type the object was stored
// under, because a cast from an untyped pointer neither checks nor adjusts anything.
template <class C, class I, paFrameLink<I> R::*Link>
C* linked(const R& self)
{
    return static_cast<C*>(const_cast<void*>((self.*Link).object()));
}

template <class C, class I, paFrameLink<I> R::*Link, int Slot>
void setOptionalLinked(R& self, lua_State* L, paLuaOptional<C*> object)
{
    setLinked<C, I, Link, Slot>(self, L, object.present ? object.value : nullptr);
}

void rendererDispose(R& self, lua_State* L)
{
    // The native links go first and the slots after them, so Lua cannot collect an object that the
    // renderer still points to. The three slots skipped below belong to links that dispose()
    // leaves in place.
    self.dispose();
    // What dispose let go of no longer needs keeping; the rest stays kept.
    for (int slot = kKeptCulling; slot < kKeptEnd; ++slot)
        if (slot != kKeptGraphicsSettings && slot != kKeptFileSystem && slot != kKeptShadowMapStage)
            luaKeepWith(L, 1, slot, 0);
}

void dumpPoolUsage(R&) {}

void setPostProcessingFromLua(R& self, lua_State* L, CPostProcessing* handle)
{
    // Goes through the native setter and not setLinked(), because the interface to link is the
    // renderer's adapter and not the handle itself.
    self.setPostProcessing(handle);
    keep(L, kKeptPostProcessing, handle);
}
CPostProcessing* getPostProcessing(const R& self) { return self.postProcessingHandle(); }

void setCloudCover(R& self, lua_State* L, CPostZCloudCover* cover)
{
    // The cloud cover is held by a plain reference without an interface beside it, so setLinked()
    // does not fit and the slot is filled by hand.
    self.cloudCover.reset(cover);
    keep(L, kKeptCloudCover, cover);
}

void setCullingFromLua(R& self, lua_State* L, CCullingStage* culling)
{
    // The native call comes first because it takes the trees out of the old stage, which its slot
    // still keeps alive. Filling the slot first could let that stage be collected too early.
    self.setCulling(culling);
    keep(L, kKeptCulling, culling);
}
void setPoolFromLua(R& self, lua_State* L, CRendertargetPool* pool)
{
    self.setRenderTargetPool(pool);
    keep(L, kKeptPool, pool);
}
void setScreenshotFromLua(R& self, lua_State* L, CScreenshotService* service)
{
    self.setScreenshot(service);
    keep(L, kKeptScreenshot, service);
}
void setFloorFromLua(R& self, lua_State* L, CGameScene* scene, const char* layer)
{
    self.setFloorMarkersScene(scene, layer);
    // Asks the renderer what it accepted. A refused layer has left no scene behind, so nil is
    // stored and the scene is not kept alive for nothing.
    keep(L, kKeptFloorScene, self.floorMarkersRoot() ? scene : nullptr);
}
void installTask(R& self, lua_State* L, CIRenderTask* task)
{
    // The task serves as both interface and object, and installing another replaces the one before
    // it in the link and in the slot.
    self.backgroundTask.set(task, task);
    keep(L, kKeptTask, task);
}
// Whichever task is given, the installed one goes.
void uninstallTask(R& self, lua_State* L, CIRenderTask*)
{
    self.backgroundTask.clear();
    // The type is spelled out because it cannot be deduced from nullptr.
    keep<CIRenderTask>(L, kKeptTask, nullptr);
}

void renderFromLua(R& self, lua_State* L, CRenderInterface* renderInterface, CCamera camera)
{
    // luaL_error does not return, so each check may rely on the ones before it: the device is
    // known to exist when inScene() is asked, and render() is reached only when all of them have
    // passed. The text is passed through "%s" so that it is not itself read as a format.
    if (const char* refusal = self.renderRefusal())
        luaL_error(L, "%s", refusal);
    if (!renderInterface->getBackEnd())
        luaL_error(L, "CRenderer.render: the render interface has no device yet");
    if (!renderInterface->getBackEnd()->inScene())
        luaL_error(L, "CRenderer.render: called outside the frame's scene (the state's update renders)");
    self.render(renderInterface, camera);
}

CGraphicsSettings* getGraphicsSettings(const R& self) { return self.graphicsSettings(); }
void setGraphicsSettingsFromLua(R& self, lua_State* L, CGraphicsSettings* settings)
{
    self.setGraphicsSettings(settings);
    keep(L, kKeptGraphicsSettings, settings);
}
paFileSystem* getFileSystem(const R& self) { return self.fileSystem.get(); }
void setFileSystemFromLua(R& self, lua_State* L, paFileSystem* files)
{
    self.fileSystem.reset(files);
    keep(L, kKeptFileSystem, files);
}
CTexture2* getPipTexture(const R& self) { return self.pipTexture.get(); }
void setPipTextureFromLua(R& self, lua_State* L, CTexture2* texture)
{
    self.pipTexture.reset(texture);
    keep(L, kKeptPipTexture, texture);
}
CRendererDebugger* getDebugger(const R& self)
{
    // The cast is valid because setDebuggerFromLua() stores the debugger under this same type.
    return static_cast<CRendererDebugger*>(const_cast<void*>(self.rendererDebugger.object()));
}
void setDebuggerFromLua(R& self, lua_State* L, CRendererDebugger* debugger)
{
    self.rendererDebugger.set(debugger, debugger);
    keep(L, kKeptDebugger, debugger);
}
// Hands out a copy, so a script that changes the camera it got has to assign it back for the
// change to count. Without a picture-in-picture camera, present is left as constructed.
paLuaOptional<CCamera> getPipCamera(R& self)
{
    paLuaOptional<CCamera> out;
    if (const CCamera* camera = self.pipCameraValue()) {
        out.value = *camera;
        out.present = true;
    }
    return out;
}
// Passing the address of a parameter works because setPipCamera() copies the camera before this
// function returns. An absent value turns the camera off.
void setPipCameraFromLua(R& self, paLuaOptional<CCamera> camera) { self.setPipCamera(camera.present ? &camera.value : nullptr); }

vec4 getClearColour(const R& self) { return self.clearColour; }
void setClearColour(R& self, vec4 colour) { self.clearColour = colour; }

// One accessor is made for each field named in the registration below. The member's type is part
// of the template, so naming an integer field here fails to compile.
template <float R::*M>
float getNumber(const R& self) { return self.*M; }
template <float R::*M>
void setNumber(R& self, float value) { self.*M = value; }
template <int32_t R::*M>
int32_t getInteger(const R& self) { return self.*M; }
template <int32_t R::*M>
void setInteger(R& self, int32_t value) { self.*M = value; }
bool getFishEye(const R& self) { return self.fishEyeEnabled; }
void setFishEye(R& self, bool on) { self.fishEyeEnabled = on; }

// Takes no renderer and is bound with function() instead of method(), so the lock is not tied to
// one instance.
void lockScalar(int32_t tilesX, int32_t tilesY) { lockRenderTargetScalar(tilesX, tilesY); }

// Stage slots, one per stage link.
constexpr int kS = kKeptStages;

} // namespace

// These four let other binding code fill slots without knowing their numbers. The value is a stack
// index, where 0 empties the slot, and the renderer must be at index 1. Offsets 5, 23, 24 and 27
// are the ones that the registration below leaves free for them.
void luaKeepRendererTimeOfDay(lua_State* L, int value) { luaKeepWith(L, 1, kS + 23, value); }
void luaKeepRendererDegradationTile(lua_State* L, int value) { luaKeepWith(L, 1, kS + 5, value); }
void luaKeepRendererBatWear(lua_State* L, int value) { luaKeepWith(L, 1, kS + 24, value); }
void luaKeepRendererBigScreen(lua_State* L, int value) { luaKeepWith(L, 1, kS + 27, value); }

void luaRegisterCRenderer(paLuaTableScope& scope)
{
    // The background task class is registered first because installBackgroundTask and
    // uninstallBackgroundTask take it as an argument.
    luaRunClassRegistration(scope, g_CIRenderTaskRegistration);
    // Most stages are set by a method and read through a property of their own, while lighting,
    // trails, pitchCracks, text3D and hotSpotFilter are properties in both directions. The class
    // and interface given to linked() must match those given to setLinked() for the same link. The
    // kS offsets must stay distinct, including from the offset 8 that setCloudCover() uses.
    luaBeginClass<R>(scope, "CRenderer")
        .ownedConstructor<>()
        .method("dispose", &rendererDispose)
        .method("dumpRenderTargetPoolUsage", &dumpPoolUsage)
        .method("setCulling", &setCullingFromLua)
        .method("setShadowBaker", &setLinked<CShadowBaker, IShadowBakerFrame, &R::shadowBaker, kS + 0>)
        .method("setClearBuffers", &R::setClearBuffers)
        .method("setFloorMarkersScene", &setFloorFromLua)
        .method("setRenderTargetPool", &setPoolFromLua)
        .method("setShadows", &setLinked<CShadowStage, IShadowStageFrame, &R::shadows, kS + 1>)
        .method("setCrowd", &setLinked<CCrowd, ICrowdFrame, &R::crowd, kS + 3>)
        .method("setParallaxedTile", &setLinked<CParallaxedTile, IParallaxedTileFrame, &R::parallaxedTile, kS + 4>)
        .method("setFieldMarkings", &setLinked<CFieldMarkings, IFieldMarkingsFrame, &R::fieldMarkings, kS + 6>)
        .method("setFieldHudLines", &setLinked<CFieldHudLines, IFieldHudLinesFrame, &R::fieldHudLines, kS + 7>)
        .method("setPostProcessing", &setPostProcessingFromLua)
        .method("setWeather", &setCloudCover)
        .method("setRainStage", &setLinked<CRainStage, IRainStageFrame, &R::rainStage, kS + 9>)
        .method("setScreenTransition",
                &setLinked<CScreenTransition, IScreenTransitionFrame, &R::screenTransition, kS + 10>)
        .method("setDofStage", &setLinked<CDofStage, IDofStageFrame, &R::dofStage, kS + 11>)
        .method("setSoftPunchThroughStage",
                &setLinked<CSoftPunchThroughStage, ISoftPunchThroughFrame, &R::softPunchThroughStage, kS + 12>)
        .method("setAmbientOcclusionStage",
                &setLinked<CAmbientOcclusionStage, IAmbientOcclusionFrame, &R::ambientOcclusionStage, kS + 13>)
        .method("setFarOpaqueStage", &setLinked<CFarOpaqueStage, IFarOpaqueStageFrame, &R::farOpaqueStage, kS + 14>)
        .method("setPizazzStage", &setLinked<CPizazzStage, IPizazzStageFrame, &R::pizazzStage, kS + 15>)
        .method("setClothStage", &setLinked<CClothStage, IClothStageFrame, &R::clothStage, kS + 16>)
        .method("setPostZFogStage", &setLinked<CPostZFogStage, IFogStageFrame, &R::postZFogStage, kS + 17>)
        .method("setBloomStage", &setLinked<CBloomStage, IBloomStageFrame, &R::bloomStage, kS + 18>)
        .method("setToneMapStage", &setLinked<CToneMapStage, IToneMapStageFrame, &R::toneMapStage, kS + 19>)
        .method("setScreenshot", &setScreenshotFromLua)
        .method("setShadowMapStage",
                &setLinked<CShadowMapStage, IShadowMapStageFrame, &R::shadowMapStage, kS + 2>)
        .method("installBackgroundTask", &installTask)
        .method("uninstallBackgroundTask", &uninstallTask)
        .method("render", &renderFromLua)
        .function("lockRenderTargetScalar", &lockScalar)
        .function("unlockRenderTargetScalar", &unlockRenderTargetScalar)
        .property("postProcessing", &getPostProcessing)
        .property("dofStage", &linked<CDofStage, IDofStageFrame, &R::dofStage>)
        .property("softPunchThroughStage",
                  &linked<CSoftPunchThroughStage, ISoftPunchThroughFrame, &R::softPunchThroughStage>)
        .flagBit<&R::flags, R::kSoftPunchThroughEnabled>("softPunchThroughEnabled")
        .property("ambientOcclusionStage",
                  &linked<CAmbientOcclusionStage, IAmbientOcclusionFrame, &R::ambientOcclusionStage>)
        .property("farOpaqueStage", &linked<CFarOpaqueStage, IFarOpaqueStageFrame, &R::farOpaqueStage>)
        .property("pizazzStage", &linked<CPizazzStage, IPizazzStageFrame, &R::pizazzStage>)
        .property("clothStage", &linked<CClothStage, IClothStageFrame, &R::clothStage>)
        .property("postZFogStage", &linked<CPostZFogStage, IFogStageFrame, &R::postZFogStage>)
        .property("bloomStage", &linked<CBloomStage, IBloomStageFrame, &R::bloomStage>)
        .property("toneMapStage", &linked<CToneMapStage, IToneMapStageFrame, &R::toneMapStage>)
        .property("rendererDebugger", &getDebugger, &setDebuggerFromLua)
        .property("lighting", &linked<CLighting, ILightingFrame, &R::lighting>,
                  &setLinked<CLighting, ILightingFrame, &R::lighting, kS + 20>)
        .property("trails", &linked<CTrailCollection, ITrailsFrame, &R::trails>,
                  &setLinked<CTrailCollection, ITrailsFrame, &R::trails, kS + 21>)
        .property("pitchCracks", &linked<CPitchCrackRenderer, IPitchCracksFrame, &R::pitchCracks>,
                  &setLinked<CPitchCrackRenderer, IPitchCracksFrame, &R::pitchCracks, kS + 22>)
        .property("text3D", &linked<CTextThreeDee, IText3DFrame, &R::text3D>,
                  &setLinked<CTextThreeDee, IText3DFrame, &R::text3D, kS + 25>)
        .property("hotSpotFilter", &linked<CHotSpotFilter, IHotSpotFilterFrame, &R::hotSpotFilter>,
                  &setLinked<CHotSpotFilter, IHotSpotFilterFrame, &R::hotSpotFilter, kS + 26>)
        .flagBit<&R::flags, R::kCutsceneQualityMode>("cutsceneQualityMode")
        .property("pipCamera", &getPipCamera, &setPipCameraFromLua)
        .property("fileSystem", &getFileSystem, &setFileSystemFromLua)
        .property("transparencyDistance", &getNumber<&R::transparencyDistance>,
                  &setNumber<&R::transparencyDistance>)
        .byteFlag<&R::antiAlias>("antiAlias")
        .byteFlag<&R::allowFilmgrain>("allowFilmgrain")
        .property("clearColour", &getClearColour, &setClearColour)
        .byteFlag<&R::secondUniverse>("secondUniverse")
        .byteFlag<&R::restoreColour>("restoreColour")
        .property("fishEyeEnabled", &getFishEye, &setFishEye)
        .property("fishEyeStrength", &getNumber<&R::fishEyeStrength>, &setNumber<&R::fishEyeStrength>)
        .property("fishEyeInner", &getNumber<&R::fishEyeInner>, &setNumber<&R::fishEyeInner>)
        .property("fishEyeOuter", &getNumber<&R::fishEyeOuter>, &setNumber<&R::fishEyeOuter>)
        .byteFlag<&R::renderTargetScalable>("renderTargetScalable")
        .property("pipX", &getInteger<&R::pipX>, &setInteger<&R::pipX>)
        .property("pipY", &getInteger<&R::pipY>, &setInteger<&R::pipY>)
        .property("pipW", &getInteger<&R::pipW>, &setInteger<&R::pipW>)
        .property("pipH", &getInteger<&R::pipH>, &setInteger<&R::pipH>)
        .property("pipTexture", &getPipTexture, &setPipTextureFromLua)
        .property("pipTextureX", &getNumber<&R::pipTextureX>, &setNumber<&R::pipTextureX>)
        .property("pipTextureY", &getNumber<&R::pipTextureY>, &setNumber<&R::pipTextureY>)
        .property("pipTextureW", &getNumber<&R::pipTextureW>, &setNumber<&R::pipTextureW>)
        .property("pipTextureH", &getNumber<&R::pipTextureH>, &setNumber<&R::pipTextureH>)
        .property("pipU0", &getNumber<&R::pipU0>, &setNumber<&R::pipU0>)
        .property("pipU1", &getNumber<&R::pipU1>, &setNumber<&R::pipU1>)
        .property("pipV0", &getNumber<&R::pipV0>, &setNumber<&R::pipV0>)
        .property("pipV1", &getNumber<&R::pipV1>, &setNumber<&R::pipV1>)
        .byteFlag<&R::pitchLines>("pitchLines")
        .property("graphicsSettings", &getGraphicsSettings, &setGraphicsSettingsFromLua)
        .byteFlag<&R::renderTransparenciesBeforeShadows>("renderTransparenciesBeforeShadows");
}
