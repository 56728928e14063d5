/*
 * Wraps one platform window and turns its messages into flags and callbacks. create stores the
 * object as the window's user data, windowProc reads it back and updates the object, and the owner
 * polls the flags through the getters.
 */
#include "engine/render/paWindow.h"

#include "engine/luabind/paLuaBind.h"
#include "platform/win/window.h"

using plat::win::MessageKind;

bool paWindow::create(const char* title, int32_t width, int32_t height)
{
    plat::win::WindowDesc desc;
    desc.title = title;
    desc.width = width;
    desc.height = height;
    m_handle = plat::win::createWindow(desc, &paWindow::windowProc);
    if (!m_handle)
        return false;
    m_width = width;
    m_height = height;
    // Messages sent while createWindow runs find no object yet and take the default handling, so
    // the active and focus flags are read from the window itself below.
    plat::win::setWindowUserData(m_handle, this);
    m_active = plat::win::isWindowActive(m_handle);
    m_focus = plat::win::windowHasFocus(m_handle);
    plat::win::showWindow(m_handle, plat::win::ShowMode::Normal);
    return true;
}

void paWindow::destroy()
{
    if (!m_handle)
        return;
    plat::win::Window* handle = m_handle;
    // Cleared first, so a second destroy, such as the destructor's after an explicit one, finds
    // nothing left to do.
    m_handle = nullptr;
    plat::win::destroyWindow(handle);
}

intptr_t paWindow::windowProc(plat::win::Window* window, MessageKind kind, uintptr_t wparam, intptr_t lparam)
{
    paWindow* self = static_cast<paWindow*>(plat::win::windowUserData(window));
    if (self) {
        switch (kind) {
        case MessageKind::Close:
            // Closing ends the program through the main loop, not here.
            plat::win::postQuitMessage(0);
            return 0;
        case MessageKind::ActivateApp:
            // Updated before the callback, which therefore sees the new state through isActive.
            self->m_active = wparam != 0;
            if (ActivationFn callback = self->m_active ? self->m_onActivated : self->m_onDeactivated)
                callback(self->m_activationUserData);
            return 0;
        case MessageKind::SetFocus:
            self->m_focus = true;
            return 0;
        case MessageKind::KillFocus:
            self->m_focus = false;
            return 0;
        case MessageKind::DeviceChange:
            // Stays set until clearDevicesChanged, so several changes between two polls count as
            // one.
            self->m_devicesChanged = true;
            return 0;
        default:
            break;
        }
    }
    return plat::win::defWindowProc(window, kind, wparam, lparam);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CWindowClassInfo;
PA_LUA_REGISTRATION(luaRegisterCWindow, g_CWindowRegistration);

void luaRegisterCWindow(paLuaTableScope& scope)
{
    luaBeginClass<paWindow>(scope, "CWindow");
}
