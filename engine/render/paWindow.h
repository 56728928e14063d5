#pragma once
// The game's window ("D3DWindow"): its flags drive the main loop (the loop
// ticks only while it is active) and a close request ends the program.
#include "engine/luabind/paLuaClassInfo.h"
#include "platform/win/message.h"

#include <cstdint>

class CRenderInterface;
class CTextureManager;

class paWindow {
public:
    paWindow() = default;
    ~paWindow() { destroy(); }
    paWindow(const paWindow&) = delete;
    paWindow& operator=(const paWindow&) = delete;

    using ActivationFn = void (*)(void* userData);

    bool create(const char* title, int32_t width, int32_t height);
    void destroy();

    // Whether the display offers Shader Model 3.0 (the headless display does).
    bool checkShaderModel3() const { return true; }
    void setRenderer(CRenderInterface* renderer) { m_renderer = renderer; }
    void setTextureManager(CTextureManager* textures) { m_textures = textures; }
    // Called when the application is activated or deactivated.
    void setActivationCallbacks(ActivationFn activated, ActivationFn deactivated, void* userData)
    {
        m_onActivated = activated;
        m_onDeactivated = deactivated;
        m_activationUserData = userData;
    }
    CRenderInterface* getRenderer() const { return m_renderer; }
    CTextureManager* getTextureManager() const { return m_textures; }
    int32_t getWidth() const { return m_width; }
    int32_t getHeight() const { return m_height; }

    bool isActive() const { return m_active; }
    bool hasFocus() const { return m_focus; }
    // Set when a lost device cannot be reset.
    bool isCloseRequested() const { return m_closeRequested; }
    void setCloseRequested() { m_closeRequested = true; }
    // Set when a device was added or removed; the main loop clears it.
    bool devicesChanged() const { return m_devicesChanged; }
    void clearDevicesChanged() { m_devicesChanged = false; }

    plat::win::Window* getHandle() const { return m_handle; }

private:
    static intptr_t windowProc(plat::win::Window* window, plat::win::MessageKind kind, uintptr_t wparam, intptr_t lparam);

    plat::win::Window* m_handle = nullptr;
    CRenderInterface* m_renderer = nullptr;
    CTextureManager* m_textures = nullptr;
    ActivationFn m_onActivated = nullptr;
    ActivationFn m_onDeactivated = nullptr;
    void* m_activationUserData = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_active = false;
    bool m_focus = false;
    bool m_closeRequested = false;
    bool m_devicesChanged = false;
};

PA_LUA_CLASS(paWindow, g_CWindowClassInfo);
extern int32_t g_CWindowRegistration;
// "CWindow", without Lua members yet: scripts can hold the window and pass it on.
void luaRegisterCWindow(paLuaTableScope& scope);
