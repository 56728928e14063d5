#pragma once
// The game's one window ("D3DWindow"), the graphics system and the device
// that draws into it. It is made from the display settings, shaped by them
// (a full-screen window over a changed display mode, or a framed one),
// warns when the card lacks Shader Model 3.0, presents each frame, and
// resets a lost device: every device-reset listener and every immediate
// render instance lets go of its device resources before the reset and
// makes them again after it. Its flags drive the main loop: it ticks only
// while the window is active, and a failed reset ends the program.
//
// The display-mode list that the graphics settings offer is
// paDisplayModeList's; the screen size is the display layer's.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/render/display/CDisplayInfo.h"
#include "platform/gfx/device.h"
#include "platform/win/message.h"

#include <cstdint>

class CRenderInterface;
class paTextureManager;

class paWindow {
public:
    static constexpr const char* kClassName = "D3DWindow";

    paWindow() = default;
    ~paWindow() { destroy(); }
    paWindow(const paWindow&) = delete;
    paWindow& operator=(const paWindow&) = delete;

    using ActivationFn = void (*)(void* userData);

    // Copies the settings, makes the window (or adopts `external`), the
    // graphics system and the device, and shows an own window. False, with
    // the reason in the log, when the window or the device cannot be made.
    bool create(const CDisplayInfo& info, const char* title, plat::win::Window* external = nullptr);
    // A framed window of that client size at the screen's top-left corner,
    // where tools and tests read positions from (the game's own window is
    // centred).
    bool create(const char* title, int32_t width, int32_t height);
    // The device goes, the window goes, and a changed display mode is put back.
    void destroy();

    // False when the card lacks Shader Model 3.0 and the user chose Cancel
    // in the warning box (headless boxes answer Cancel).
    bool checkShaderModel(const char* title);
    // Before each frame: false while the device is lost or its reset
    // failed; a device that can be reset is reset here.
    bool canRender();
    // After each frame: the whole back buffer is shown.
    void present();
    // The per-frame step after canRender succeeded: the window's resize
    // handling, which does nothing in this window.
    void frame() { onResize(); }
    void onResize() {}

    // The scripts' window: flash its taskbar button until it comes to the
    // front; raise or lower the cursor's display count.
    void blink();
    void showMouseCursor(bool show);

    // The holder of the render interface the reset reaches (set after the
    // renderer is made).
    void setRenderer(CRenderInterface* renderer) { m_renderer = renderer; }
    void setTextureManager(paTextureManager* textures) { m_textures = textures; }
    // Called when the application is activated or deactivated.
    void setActivationCallbacks(ActivationFn activated, ActivationFn deactivated, void* userData)
    {
        m_onActivated = activated;
        m_onDeactivated = deactivated;
        m_activationUserData = userData;
    }
    CRenderInterface* getRenderer() const { return m_renderer; }
    paTextureManager* getTextureManager() const { return m_textures; }
    const CDisplayInfo& getDisplayInfo() const { return m_info; }
    CDisplayInfo* getDisplayInfoForScripts() { return &m_info; }
    int32_t getWidth() const { return m_info.width; }
    int32_t getHeight() const { return m_info.height; }
    plat::win::Window* getHandle() const { return m_handle; }
    plat::gfx::System* getSystem() const { return m_system; }
    plat::gfx::Device* getDevice() const { return m_device; }
    const plat::gfx::PresentParameters& getPresentParameters() const { return m_presentParameters; }

    bool isActive() const { return m_active; }
    bool hasFocus() const { return m_focus; }
    // Set when a lost device could not be reset; the main loop then ends.
    bool hasResetFailed() const { return m_resetFailed; }
    // Set when a device was added or removed; the main loop clears it.
    bool devicesChanged() const { return m_devicesChanged; }
    void clearDevicesChanged() { m_devicesChanged = false; }

    // The window made last and not yet destroyed, or null.
    static paWindow* current();

private:
    static intptr_t windowProc(plat::win::Window* window, plat::win::MessageKind kind, uintptr_t wparam, intptr_t lparam);
    // atOrigin: at the screen's top-left corner rather than centred.
    bool create(const CDisplayInfo& info, const char* title, plat::win::Window* external, bool atOrigin);
    bool createWindow(const char* title, bool atOrigin);
    void buildPresentParameters();
    void show();
    bool resetDevice();

    plat::win::Window* m_handle = nullptr;
    bool m_ownHandle = false;
    bool m_displayModeChanged = false;
    CDisplayInfo m_info;
    plat::gfx::System* m_system = nullptr; // lifetime: made in create, deleted in destroy
    plat::gfx::Device* m_device = nullptr; // lifetime: made in create, released in destroy
    plat::gfx::PresentParameters m_presentParameters;
    CRenderInterface* m_renderer = nullptr;
    paTextureManager* m_textures = nullptr;
    ActivationFn m_onActivated = nullptr;
    ActivationFn m_onDeactivated = nullptr;
    void* m_activationUserData = nullptr;
    bool m_active = false;
    bool m_focus = false;
    bool m_resetFailed = false;
    bool m_devicesChanged = false;
};

PA_LUA_CLASS(paWindow, g_CWindowClassInfo);
extern int32_t g_CWindowRegistration;
// "CWindow" (with CDisplayInfo): getDisplayInfo, blink, showMouseCursor.
void luaRegisterCWindow(paLuaTableScope& scope);
