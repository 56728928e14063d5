#pragma once
// The in-game frame renderer. Scripts hand it every stage, service and
// environment object of the match scene and call render once a frame with
// the render interface and the main camera; it owns none of them. Each
// frame it updates the environment and the shadow baker, renders the view
// (once more per screenshot tile) and, per view, runs the full pass list or,
// with depth of field and bloom both switched off, the reduced one.
//
// The renderer reaches each object through its kind's narrow interface
// (paFrameStages.h, IFramePassLibrary.h), checked at each use: an object a
// script disposed or that was destroyed reads as unset. A script's object
// stays alive while the renderer references it, until its dispose.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/render/camera/CCamera.h"
#include "engine/sceneasset/frame/IFramePassLibrary.h"
#include "engine/sceneasset/frame/paFramePassLibrary.h"
#include "engine/sceneasset/frame/paFrameStages.h"
#include "engine/sceneasset/stages/CCullingStage.h"

#include <cstdint>
#include <vector>

class CCullingStage;
class CGameScene;
class CGraphicsSettings;
class CIRenderTask;
class CModel;
class CPostProcessing;
class CRendertargetPool;
class CScreenshotService;
class CTexture2;
class PNode;
class paFileSystem;

// One reference of the renderer: the object's address, watched so that its
// end reads as unset, and the interface the frame calls.
template <class I>
class paFrameLink {
public:
    void set(I* frame, const void* object)
    {
        m_object.reset(frame ? object : nullptr);
        m_frame = frame;
    }
    void clear() { set(nullptr, nullptr); }
    I* get() const { return m_object.get() ? m_frame : nullptr; }
    const void* object() const { return m_object.get(); }

private:
    paLuaWatchedPointer m_object;
    I* m_frame = nullptr; // lifetime: read only while m_object watches its live object
};

class CRenderer;
PA_LUA_CLASS(CRenderer, g_CRendererClassInfo);

class CRenderer {
public:
    // Flag bits of m_flags.
    static constexpr uint32_t kSoftPunchThroughEnabled = 1u << 0;
    static constexpr uint32_t kCutsceneQualityMode = 1u << 1;
    static constexpr int32_t kInstanceSetCapacity = 8;

    // One camera of the history depth of field compares frames with.
    struct CameraHistorySlot {
        float viewProjection[16];
        vec3 position;
        vec3 forward;
    };

    CRenderer();
    ~CRenderer();
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;

    // Gives previousLuminance back and lets go of most references (see
    // dispose in the .cpp for the ones that stay).
    void dispose();

    // ---- services ----
    // Also registers both render lists with it (again on every call).
    void setCulling(CCullingStage* culling);
    CCullingStage* culling() const { return m_culling.get(); }
    paFrameLink<IFramePassLibrary> postProcessing;
    // The scripts' library: its handle is watched, its library drawn with.
    void setPostProcessing(CPostProcessing* handle);
    CPostProcessing* postProcessingHandle() const;
    // The library a frame draws with: none unless set and ready.
    IFramePassLibrary* passLibrary() const;
    paFrameLink<IRendererDebuggerFrame> rendererDebugger;
    paFrameLink<CIRenderTask> backgroundTask;
    void setRenderTargetPool(CRendertargetPool* pool) { m_pool.reset(pool); }
    CRendertargetPool* renderTargetPool() const { return m_pool.get(); }
    void setScreenshot(CScreenshotService* screenshots) { m_screenshots.reset(screenshots); }
    CScreenshotService* screenshot() const { return m_screenshots.get(); }
    void setGraphicsSettings(CGraphicsSettings* settings) { m_graphicsSettings.reset(settings); }
    CGraphicsSettings* graphicsSettings() const { return m_graphicsSettings.get(); }
    paLuaWatched<paFileSystem> fileSystem;

    // ---- stages ----
    paFrameLink<IShadowBakerFrame> shadowBaker;
    paFrameLink<IShadowStageFrame> shadows;
    paFrameLink<IShadowMapStageFrame> shadowMapStage;
    paFrameLink<ICrowdFrame> crowd;
    paFrameLink<IParallaxedTileFrame> parallaxedTile;
    // Its Lua setter "setDegradationTile" is bound by the game's replay
    // library, which owns the class (luaKeepRendererDegradationTile).
    paFrameLink<IDegradationTileFrame> degradationTile;
    paFrameLink<IFieldMarkingsFrame> fieldMarkings;
    paFrameLink<IFieldHudLinesFrame> fieldHudLines;
    paLuaWatchedPointer cloudCover; // kept for scripts; no frame step reads it
    paFrameLink<IRainStageFrame> rainStage;
    paFrameLink<IScreenTransitionFrame> screenTransition;
    paFrameLink<IDofStageFrame> dofStage;
    paFrameLink<ISoftPunchThroughFrame> softPunchThroughStage;
    paFrameLink<IAmbientOcclusionFrame> ambientOcclusionStage;
    paFrameLink<IFarOpaqueStageFrame> farOpaqueStage;
    paFrameLink<IPizazzStageFrame> pizazzStage;
    paFrameLink<IClothStageFrame> clothStage;
    paFrameLink<IFogStageFrame> postZFogStage;
    paFrameLink<IBloomStageFrame> bloomStage;
    paFrameLink<IToneMapStageFrame> toneMapStage;
    paFrameLink<IHotSpotFilterFrame> hotSpotFilter;

    // ---- environment and overlays ----
    paFrameLink<ILightingFrame> lighting;
    // Its Lua property "timeOfDay" is bound by the game's world library,
    // which owns the class (luaKeepRendererTimeOfDay).
    paFrameLink<ITimeOfDayFrame> timeOfDay;
    paFrameLink<ITrailsFrame> trails;
    paFrameLink<IPitchCracksFrame> pitchCracks;
    // Its Lua property "batVisualDegradation" is bound by the character
    // rendering library, which owns the class (luaKeepRendererBatWear).
    paFrameLink<IBatWearFrame> batVisualDegradation;
    // Its Lua property "bigScreen" is bound by the game's UI library, which
    // owns the class (luaKeepRendererBigScreen).
    paFrameLink<IBigscreenFrame> bigScreen;
    paFrameLink<IText3DFrame> text3D;
    // The scene's layer root for the name: "renderstage.environment" 0,
    // "renderstage.groundmarkers" 1, any other name 0. The game scene has
    // only those two roots, so "renderstage.crowdsprites" stores none (and
    // logs it): floor markers are then skipped.
    void setFloorMarkersScene(CGameScene* scene, const char* layerName);
    PNode* floorMarkersRoot() const;

    // ---- picture in picture ----
    paFrameLink<IPipModelFrame> strikerModel;
    paFrameLink<IPipModelFrame> nonStrikerModel;
    bool hasPipCamera = false;
    CCamera* pipCameraValue() { return hasPipCamera ? &m_pipCamera : nullptr; }
    void setPipCamera(const CCamera* camera);
    paLuaWatched<CTexture2> pipTexture;
    int32_t pipX = 0, pipY = 0, pipW = 0, pipH = 0;
    float pipTextureX = 0.0f, pipTextureY = 0.0f, pipTextureW = 1.0f, pipTextureH = 1.0f;
    float pipU0 = 0.0f, pipV0 = 0.0f, pipU1 = 1.0f, pipV1 = 1.0f;

    // ---- values ----
    bool fishEyeEnabled = false;
    float fishEyeStrength = 1.0f;
    float fishEyeInner = 0.6f;
    float fishEyeOuter = 0.5f;
    uint32_t flags = kSoftPunchThroughEnabled | kCutsceneQualityMode;
    uint8_t antiAlias = 1;
    uint8_t secondUniverse = 0;
    uint8_t renderTargetScalable = 1;
    uint8_t restoreColour = 0; // no frame step reads it
    uint8_t renderTransparenciesBeforeShadows = 1;
    uint8_t allowFilmgrain = 1;
    uint8_t pitchLines = 1;
    vec4 clearColour = vec4(1.0f, 0.0f, 1.0f, 0.0f);
    uint32_t clearFlags = 0xB; // 1 colour, 2 depth, 8 stencil
    float transparencyDistance = 5.0f; // no frame step reads it
    // colour: 1; depthAndStencil: 0xA.
    void setClearBuffers(bool colour, bool depthAndStencil);

    // ---- frame ----
    // Why a frame cannot run (no graphics settings, no culling stage or no
    // scene camera, a post-processing library without a pool), or null.
    const char* renderRefusal() const;
    // One frame. Stops without a culling stage; the Lua binding refuses a
    // frame without graphics settings before it gets here.
    void render(CRenderInterface* renderInterface, const CCamera& camera);
    // Puts the camera into the node (tile projection, world matrix, view
    // matrices) and writes "CameraPos".
    void applyCamera(PCameraNode* node, const CCamera& camera);

    // ---- state, for scripts and tests ----
    CullingBTree& opaqueRenderList() { return m_opaque; }
    CullingBTree& transparentRenderList() { return m_transparent; }
    const std::vector<CModel*>& instanceSetList() const { return m_instanceSets; }
    CTexture2* previousLuminance() const { return m_previousLuminance; }
    const CameraHistorySlot& cameraHistory(int32_t slot) const { return m_history[slot & 1]; }
    int32_t cameraHistoryIndex() const { return m_historyIndex; }
    // What the last full list computed for depth of field.
    const vec4& lastMotionSkew() const { return m_motionSkew; }
    bool lastCameraCut() const { return m_cameraCut; }
    bool lastFxaaApplied() const { return m_fxaaApplied; }
    // How many views the last frame rendered.
    int32_t lastViewCount() const { return m_viewCount; }

private:
    struct View;
    // Which image-chain stages run this view (null: off).
    struct FullSwitches {
        bool hotSpot = false;
        IFogStageFrame* fog = nullptr;
        IPizazzStageFrame* flare = nullptr;
        IDofStageFrame* dof = nullptr;
        IBloomStageFrame* bloom = nullptr;
    };
    void updateFrame(CRenderInterface* renderInterface, const CCamera& camera);
    void aimFlareAtSun();
    void controlBaker();
    void renderView(CRenderInterface* renderInterface, const CCamera& camera, bool tilePass);
    void recordCameraHistory(PCameraNode* node);
    void renderFull(const View& view);
    void renderReduced(const View& view);
    void renderShadowMapStage(const View& view);
    void clearTargets(CRenderInterface* renderInterface);
    void softPunchThrough(const View& view, IFramePassLibrary* library, CTexture2** sceneColour);
    CTexture2* renderOpaqueScene(const View& view, IFramePassLibrary* library, bool hotSpot, bool captureOpaque);
    void adaptLuminance(const View& view, IFramePassLibrary* library, CTexture2* luminance,
                        const CToneMapSettings& settings);
    void computeMotionSkew(float dofNear);
    // Tone mapping to the final copy; returns the frame's output target.
    CTexture2* imageChain(const View& view, IFramePassLibrary* library, CTexture2* classification,
                          const CToneMapSettings& settings, const FullSwitches& on);
    void drawTransparent(const View& view, bool maskAlpha);
    void renderPictureInPicture(CRenderInterface* renderInterface, const CCamera& mainCamera);
    static void pipOutputSize(CRenderInterface* renderInterface, int32_t* width, int32_t* height);
    void renderNodeTree(CRenderInterface* renderInterface, PNode* root, PCameraNode* camera, int32_t pass);
    void redrawTranslucentInstances(CModel* instanceSet, CRenderInterface* renderInterface, PCameraNode* camera);

    mutable paFramePassLibrary m_passAdapter; // refreshed from the handle by each passLibrary()
    paLuaWatched<CCullingStage> m_culling;
    paLuaWatched<CRendertargetPool> m_pool;
    paLuaWatched<CScreenshotService> m_screenshots;
    paLuaWatched<CGraphicsSettings> m_graphicsSettings;
    paLuaWatched<CGameScene> m_floorScene;
    int32_t m_floorLayer = -1;
    CCamera m_pipCamera;

    CullingBTree m_opaque;
    CullingBTree m_transparent;
    std::vector<CModel*> m_instanceSets; // lifetime: filled by the view's cull, read within that view
    std::vector<CModel*> m_separate;     // lifetime: scratch of one cull
    CTexture2* m_previousLuminance = nullptr; // lifetime: borrowed from m_pool, given back by dispose
    paLuaWatched<CRendertargetPool> m_luminancePool; // the pool previousLuminance came from
    vec3 m_lastCameraDirection;
    vec3 m_lastCameraPosition;
    CameraHistorySlot m_history[2];
    int32_t m_historyIndex = 0;
    vec4 m_motionSkew;
    bool m_cameraCut = false;
    bool m_fxaaApplied = false;
    int32_t m_viewCount = 0;
    bool m_loggedShadowMapWithoutLighting = false;
};

extern int32_t g_CRendererRegistration;
// "CRenderer"(): the setters, properties and class functions scripts use;
// "CIRenderTask" with it.
void luaRegisterCRenderer(paLuaTableScope& scope);

// For the "timeOfDay", "setDegradationTile", "batVisualDegradation" and
// "bigScreen" setters bound above this library: keeps the object at stack index `value`
// alive with the renderer at index 1 until it is replaced or the renderer
// is disposed.
void luaKeepRendererTimeOfDay(lua_State* L, int value);
void luaKeepRendererDegradationTile(lua_State* L, int value);
void luaKeepRendererBatWear(lua_State* L, int value);
void luaKeepRendererBigScreen(lua_State* L, int value);
