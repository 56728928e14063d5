#pragma once
// The menus' three-dimensional scenes. Any number of views share one frame:
// each view is an installed culling stage with a camera node of its own,
// three sorted trees (opaque, translucent, and the "absolutelyLast" ones),
// a soft punch-through stage and a viewport in the 1280 x 720 layout. All
// views draw into one HDR scene target that one post-processing chain
// finishes: luminance classification and adaptation, tone mapping, bloom
// and anti-aliasing. Scripts install the views and their scenes, cull each
// view and render once a frame.
//
// The renderer references the scripts' objects (stages, pool, settings,
// culling stages, scenes, tasks) without owning them: each is watched, so
// one that ended reads as unset; the Lua binding keeps each alive while it
// is referenced.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/sceneasset/stages/CRenderingStep.h"

#include <cstdint>
#include <memory>
#include <vector>

class CAmbientOcclusionStage;
class CBloomStage;
class CCullingStage;
class CDatabase;
class CDofStage;
class CGameScene;
class CGraphicsSettings;
class CIRenderTask;
class CPostProcessing;
class CRenderInterface;
class CRendertargetPool;
class CTexture2;
class CToneMapStage;
class PCameraNode;
class PDatabase;
class paAssetManager;
class paPostProcessing;
struct CCamera;
struct CullingBTree;

class CFrontEndRenderer;
PA_LUA_CLASS(CFrontEndRenderer, g_CFrontEndRendererClassInfo);

class CFrontEndRenderer final : public CRenderingStep {
public:
    // The layout viewports are given in.
    static constexpr int32_t kLayoutWidth = 1280;
    static constexpr int32_t kLayoutHeight = 720;

    struct Viewport {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };

    CFrontEndRenderer();
    ~CFrontEndRenderer() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CFrontEndRendererClassInfo)

    // Instances whose shader group has a pass of pass flag 8 take the
    // "absolutelyLast" bit, so every view's last tree collects them; removal
    // takes the bit away again.
    void onModelAdded(CModel* model) override;
    void onModelRemoved(CModel* model) override;
    // Gives the adapted luminance back, releases the front-end database,
    // uninstalls every view (the last first) and every background task and
    // leaves every scene.
    void releaseResources() override;

    // Creates (or finds) the empty database "FrontEndRenderer" through the
    // manager; the views' camera nodes live in it. A renderer that has its
    // database keeps it. False without a manager or when the database
    // cannot be made.
    bool initialise(paAssetManager* manager);
    // Whether the database is made and still there.
    bool isInitialised() const;

    void installBackgroundTask(CIRenderTask* task);
    // The first occurrence goes; the others keep their order.
    void uninstallBackgroundTask(CIRenderTask* task);
    int32_t backgroundTaskCount() const;

    // A view of the culling stage, its trees registered with it (opaque,
    // translucent, last, then the soft punch-through stage's). False, with
    // nothing made, before initialise or without a camera node.
    bool installCullingStage(CCullingStage* culling);
    // Its first view goes; nothing for a stage without one.
    void uninstallCullingStage(CCullingStage* culling);
    // Listens to the scene (hearing of the models it holds) and attaches it
    // to the culling stage's view, when there is one.
    void installScene(CGameScene* scene, CCullingStage* culling);
    // Stops listening; the first view showing the scene forgets it.
    void uninstallScene(CGameScene* scene);
    // Culls the culling stage's view from the camera and stores its viewport
    // (the layout's units) and whether it keeps the current scissor.
    void cull(CCullingStage* culling, const CCamera& camera, int32_t x, int32_t y, int32_t width, int32_t height,
              bool keepScissor);

    // Why a frame cannot be drawn (a missing object, another pool than the
    // library's, a frame already running), or null.
    const char* renderRefusal() const;
    // One frame; refused (nothing runs) when renderRefusal answers. The
    // first frame with post-processing is drawn twice, so that the first
    // shown frame has an adapted luminance already.
    bool render(CRenderInterface* renderInterface, const CCamera& camera);

    // ---- properties ----
    paLuaWatched<CPostProcessing> postProcessing;
    paLuaWatched<CRendertargetPool> renderTargetPool;
    paLuaWatched<CToneMapStage> toneMapStage;
    paLuaWatched<CDofStage> dofStage;
    paLuaWatched<CBloomStage> bloomStage;
    paLuaWatched<CAmbientOcclusionStage> ambientOcclusionStage;
    paLuaWatched<CGraphicsSettings> graphicsSettings;
    bool disablePost = false;

    // ---- state, for scripts and tests ----
    bool isRendering() const { return m_rendering; }
    CTexture2* adaptedLuminance() const { return m_adaptedLuminance; }
    int32_t viewCount() const { return int32_t(m_views.size()); }
    // The view of the culling stage, or -1.
    int32_t findView(const CCullingStage* culling) const;
    CCullingStage* viewCulling(int32_t view) const;
    CGameScene* viewScene(int32_t view) const;
    PCameraNode* viewCamera(int32_t view) const;
    Viewport viewViewport(int32_t view) const;
    int32_t viewTraversalId(int32_t view) const;
    // The view's trees: 0 opaque, 1 translucent, 2 last; null when gone.
    CullingBTree* viewTree(int32_t view, int32_t which) const;
    int32_t spareCameraCount() const { return int32_t(m_spareCameras.size()); }
    int32_t sceneCount() const { return int32_t(m_scenes.size()); }
    // How many times the last render drew the frame.
    int32_t lastFrameDraws() const { return m_lastFrameDraws; }
    // The database the camera nodes live in; null before initialise or
    // once it went.
    PDatabase* frontEndDatabase() const;

    // The viewport of a layout rectangle on a target of width x height.
    static Viewport scaleViewport(const Viewport& layout, int32_t width, int32_t height);

private:
    struct View;
    struct Task;
    struct SceneListener;

    PCameraNode* takeCamera();
    void giveCameraBack(PCameraNode* camera);
    void uninstallView(size_t index);
    void applyCamera(PCameraNode* node, const CCamera& camera) const;
    // The layout rectangle onto colour target 0 as the viewport and, unless
    // kept, the scissor over the whole target.
    void setLayoutViewport(CRenderInterface* renderInterface, const Viewport& layout, bool keepScissor) const;
    void drawViews(CRenderInterface* renderInterface, int32_t which) const;
    void drawFrame(CRenderInterface* renderInterface, const CCamera& camera);
    void postChain(CRenderInterface* renderInterface, paPostProcessing* library, CTexture2* scene, CTexture2* depth);

    paLuaWatched<CDatabase> m_database; // one reference of ours, released by releaseResources
    uint32_t m_databaseHandle = 0;
    std::vector<PCameraNode*> m_spareCameras; // lifetime: nodes of m_database's database, read only while it lives
    std::vector<std::unique_ptr<Task>> m_tasks;
    std::vector<std::unique_ptr<View>> m_views;
    std::vector<std::unique_ptr<SceneListener>> m_scenes;
    CTexture2* m_adaptedLuminance = nullptr; // lifetime: borrowed from m_luminancePool until releaseResources
    paLuaWatched<CRendertargetPool> m_luminancePool;
    bool m_rendering = false;
    int32_t m_lastFrameDraws = 0;
};

extern int32_t g_CFrontEndRendererRegistration;
// "CFrontEndRenderer"(): the install methods, cull, render and the stage
// properties; "initialise" (which takes the game's engine) is bound by the
// application's engine class.
void luaRegisterCFrontEndRenderer(paLuaTableScope& scope);
