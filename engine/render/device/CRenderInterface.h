#pragma once
// The renderer, as far as what draws through it needs it yet: the scripts'
// handle of the scene library's render interface. It makes the Direct3D 9
// back end over the window's device, and hands the back end's scenes and
// its window-to-screen mapping on. What is drawn reaches the device (its
// draw log shows it headless).
//
// The render folder: the window, render and GPU tasks (CGpuTask,
// CAppGpuTaskService); display modes, settings and config.ini
// (CGraphicsSettings, paConfigFile.h); screen quads and paTextureSlideshow;
// CCamera; this interface (it makes the headless device and the Direct3D 9
// back end, whose scenes and pointer mapping it hands on);
// paTextureManager; CTexture2, which holds level 0's texels in memory when made
// with them (createWithTexels, locked once at a time).
#include "engine/luabind/paLuaClassInfo.h"
#include "platform/gfx/device.h"

#include <cstdint>
#include <memory>

class CJobManager;
class CTexture2;
class PD3DRenderInterface;
class PTexture;
class paWindow;
class CDisplayInfo;
struct PD3DDeviceRecord;

class CRenderInterface {
public:
    // Clear flags: colour, depth, stencil, and all three.
    static constexpr uint32_t kClearTarget = 1;
    static constexpr uint32_t kClearDepth = 2;
    static constexpr uint32_t kClearStencil = 8;
    static constexpr uint32_t kClearAll = kClearTarget | kClearDepth | kClearStencil;
    // The format code of the display's colour buffer (its X8R8G8B8 is the
    // pool's A8R8G8B8). The display targets' table holds the frame's 8-bit
    // colour targets (tone map, FXAA, the classification chain, bakes) in
    // this code, so it must be the code those passes ask the pool for.
    static constexpr int32_t kDisplayFormat = 0;

    struct Viewport {
        int32_t x, y, width, height;
    };

    CRenderInterface();
    // The back end goes; the device is the window's.
    ~CRenderInterface();
    CRenderInterface(const CRenderInterface&) = delete;
    CRenderInterface& operator=(const CRenderInterface&) = delete;
    // The renderer whose back end has that id in the scene library's
    // registry of render interfaces; null for any other id.
    static CRenderInterface* findById(int32_t id);
    // The id of the primary renderer's back end (the first made and not yet
    // gone), 0 when there is none.
    static int32_t primaryId();

    // Makes the back end over the window's device, initialised. False
    // without a window or its device, or when the back end cannot start.
    bool create(paWindow* window, const CDisplayInfo& info);

    // Window client coordinates to the virtual screen, through the back
    // end's mapping (which its back-buffer resolve keeps); unchanged
    // without one.
    void windowToScreen(float* x, float* y) const;
    // The same through the primary interface; unchanged without one. What the
    // program hands the input devices (openInputDevices).
    static void primaryWindowToScreen(float* x, float* y);
    PD3DRenderInterface* getBackEnd() const { return m_backEnd.get(); }
    // The window's device (null before create).
    plat::gfx::Device* getDevice() const;
    // Whether the back end was made (the window decides each frame whether
    // the device can draw: paWindow::canRender).
    bool canRender() const { return m_created; }
    int32_t getDisplayFormat() const { return kDisplayFormat; }

    // The headless screen.
    int32_t getScreenWidth() const { return 1280; }
    int32_t getScreenHeight() const { return 720; }

    void setJobManager(CJobManager* jobs) { m_jobs = jobs; }
    CJobManager* getJobManager() const { return m_jobs; }

    void setClearValues(float r, float g, float b, float a)
    {
        m_clearValues[0] = r;
        m_clearValues[1] = g;
        m_clearValues[2] = b;
        m_clearValues[3] = a;
    }
    // The back end's scene (its targets reset, the device's scene begun).
    void beginScene(bool clearFirst);
    // The back end's end of scene: dynamic blocks discarded, the default
    // target resolved to the window.
    void endScene();
    // The window shows the back buffer.
    void present();
    // The flags' buffers are cleared on the device (the colour to the clear
    // values), inside a scene; counted either way.
    void clear(uint32_t flags);

    // The colour and second targets drawn into (borrowed from the render
    // target pool); null clears them.
    void setCurrentTargets(CTexture2* colour, CTexture2* second)
    {
        m_colourTarget = colour;
        m_secondTarget = second;
    }
    void resetViewportState() { m_viewport = Viewport{0, 0, 0, 0}; }
    // Kept, and set on the back end (what screen quads measure).
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);

    // Graphics-debugger events; an end with none open does nothing (logged
    // once), since the device refuses an unbalanced end.
    void markerPush(const char* name);
    void markerPop();
    int32_t getMarkerDepth() const { return m_markerDepth; }

    // Viewport width / height of the back end, 1 when the height is not
    // positive.
    float getDefaultAspect() const;
    // The window's output size (not its client size); 0 x 0 without one.
    void getScreenResolution(int32_t* width, int32_t* height) const;
    // The back buffer's size: the window's output size, else the screen's
    // 1280 x 720 when there is no window.
    void getBackBufferSize(int32_t* width, int32_t* height) const;
    // Colour target 0 (null: the default targets) and the depth target
    // (null: the default depth target), then all three buffers cleared to 0.
    void beginTarget(PTexture* colour, PTexture* depth);
    // Colour targets 3, 2, 1, 0 and then the depth target unbound.
    void endTarget();

    int32_t getClearCount() const { return m_clearCount; }
    uint32_t getLastClearFlags() const { return m_lastClearFlags; }
    int32_t getSceneCount() const { return m_sceneCount; }
    int32_t getPresentCount() const { return m_presentCount; }
    const float* getClearValues() const { return m_clearValues; }
    CTexture2* getColourTarget() const { return m_colourTarget; }
    CTexture2* getSecondTarget() const { return m_secondTarget; }
    const Viewport& getViewport() const { return m_viewport; }

private:
    paWindow* m_window = nullptr; // lifetime: the window outlives its renderer (shutdown order)
    std::unique_ptr<PD3DDeviceRecord> m_record;
    std::unique_ptr<PD3DRenderInterface> m_backEnd;
    bool m_created = false;
    CJobManager* m_jobs = nullptr;
    int32_t m_clearCount = 0;
    uint32_t m_lastClearFlags = 0;
    int32_t m_sceneCount = 0;
    int32_t m_endSceneCount = 0;
    int32_t m_presentCount = 0;
    float m_clearValues[4] = {};
    CTexture2* m_colourTarget = nullptr;
    CTexture2* m_secondTarget = nullptr;
    Viewport m_viewport{0, 0, 0, 0};
    int32_t m_markerDepth = 0;
    bool m_unbalancedMarkerLogged = false;
};

class PRenderInterface;

// The render states every script-drawn quad starts from: alpha test,
// alpha to coverage, blend factor, blend operations, blending, culling and
// colour writes, depth, stencil, then additive blending, in that order.
void resetRenderStateDefaults(PRenderInterface* renderInterface);

// Helpers the frame renderer calls around its passes. A null texture
// leaves that binding alone.
void bindRenderTargets(CRenderInterface* renderer, PTexture* colour, PTexture* depth);
void setFullViewport(CRenderInterface* renderer, int32_t width, int32_t height);
// Kept for callers: setFullViewport gives the same viewport either way.
void setFullViewportFlag(void* ignored, bool flag);
bool getFullViewportFlag();

PA_LUA_CLASS(CRenderInterface, g_CRenderInterfaceClassInfo);
extern int32_t g_CRenderInterfaceRegistration;
// Scripts' members (in screens/CRenderInterfaceLua.cpp, over the screen
// quads they draw): quads, viewport, scissor, clears, targets, the forced
// level-of-detail bias, markers and the screen's size.
void luaRegisterCRenderInterface(paLuaTableScope& scope);
