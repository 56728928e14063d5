/*
 * Makes a window and its Direct3D 9 device, and keeps the device usable from frame to frame.
 * create goes from the settings to the window, then reads the window's real client size back and
 * makes the device from that. Each frame canRender tests the device and, when it can be reset,
 * runs resetDevice, which takes the holders of device resources through release, reset and rebuild
 * in a fixed order. Messages arrive in the static windowProc, which finds its object through the
 * window's user data and leaves flags for the main loop to poll.
 */
#include "engine/render/device/paWindow.h"

#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/device/paDeviceResetListener.h"
#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "platform/sys/crash.h"
#include "platform/sys/msgbox.h"
#include "platform/win/cursor.h"
#include "platform/win/display.h"
#include "platform/win/window.h"

#include <cstdio>

namespace gfx = plat::gfx;
namespace win = plat::win;
using win::MessageKind;

namespace {

// create sets it before the window exists; destroy clears it only if it still names that window,
// since a later create may have replaced it.
paWindow* s_currentWindow = nullptr;

// The taskbar button flashes until the window comes to the front.
constexpr uint32_t kFlashTrayUntilForeground = 14;
constexpr uint32_t kFlashForever = 2147483647u;

} // namespace

paWindow* paWindow::current() { return s_currentWindow; }

bool paWindow::create(const CDisplayInfo& info, const char* title, win::Window* external)
{
    return create(info, title, external, false);
}

bool paWindow::create(const CDisplayInfo& info, const char* title, win::Window* external, bool atOrigin)
{
    // A second create fails until destroy has cleared the handle, even when the first made the
    // window but no device.
    if (m_handle)
        return false;
    s_currentWindow = this;
    m_renderer = nullptr;
    m_active = true;
    m_focus = true;
    m_resetFailed = false;
    m_devicesChanged = false;
    m_info = info;
    if (external) {
        m_handle = external;
        m_ownHandle = false;
    } else if (!createWindow(title, atOrigin)) {
        paLogLine("window: \"%s\" cannot be created", kClassName);
        return false;
    }
    m_system = new gfx::System;
    buildPresentParameters();
    const gfx::Result made =
        m_system->createDevice(0, gfx::DeviceType::Hal, m_handle,
                               gfx::kCreateFpuPreserve | gfx::kCreateMultithreaded | gfx::kCreatePureDevice |
                                   gfx::kCreateHardwareVertexProcessing,
                               &m_presentParameters, &m_device);
    // Set before show, so that the focus and activation messages which showing sends reach this
    // object. While an own window is being created its messages find no user data yet and get the
    // default handling.
    win::setWindowUserData(m_handle, this);
    if (m_ownHandle)
        show();
    if (made != gfx::Result::Ok) {
        // A window without a device would fail at the first draw: start-up ends here.
        paLogLine("window: no Direct3D 9 device (%s)", gfx::resultName(made));
        plat::messageBox("The graphics device cannot be created.", "Error", plat::MsgBoxButtons::Ok,
                         plat::MsgBoxIcon::Error);
        return false;
    }
    paLogLine("window: \"%s\" %dx%d%s, device back buffer %ux%u, %s presentation", kClassName, m_info.width,
              m_info.height, m_info.fullScreen ? " full screen" : "", m_presentParameters.backBufferWidth,
              m_presentParameters.backBufferHeight,
              m_presentParameters.interval == gfx::PresentInterval::Default ? "synchronised" : "immediate");
    return true;
}

bool paWindow::create(const char* title, int32_t width, int32_t height)
{
    CDisplayInfo info(width, height);
    info.fullScreen = false;
    info.resizable = false;
    return create(info, title, nullptr, true);
}

void paWindow::destroy()
{
    // The device goes before the system that made it and the window it draws into. Members are
    // cleared as they go, so the destructor can run this again after an explicit call.
    if (m_device) {
        m_device->release();
        m_device = nullptr;
    }
    delete m_system;
    m_system = nullptr;
    if (m_handle && m_ownHandle)
        win::destroyWindow(m_handle);
    m_handle = nullptr;
    m_ownHandle = false;
    if (m_displayModeChanged) {
        win::restoreDisplayMode();
        m_displayModeChanged = false;
    }
    if (s_currentWindow == this)
        s_currentWindow = nullptr;
}

bool paWindow::createWindow(const char* title, bool atOrigin)
{
    // The class belongs to the process, not to the object, so a second window may find it
    // registered already.
    if (!win::isWindowClassRegistered(kClassName))
        win::registerWindowClass(kClassName, &paWindow::windowProc);
    int desktopWidth = 0, desktopHeight = 0;
    win::screenSize(&desktopWidth, &desktopHeight);
    if (m_info.fullScreen && !m_info.borderless && (m_info.width != desktopWidth || m_info.height != desktopHeight)) {
        if (win::changeDisplayMode(m_info.width, m_info.height, 32))
            m_displayModeChanged = true;
        else
            paLogLine("ERROR: Couldn't set display mode to required size (%dx%dx%d)", m_info.width, m_info.height, 32);
    }
    // Read again because the mode may just have changed. With a 1920 x 1080 desktop and 1280 x 720
    // asked for, a successful change gives 1280 x 720 here; after a refusal, or for a borderless
    // window, the popup covers the full 1920 x 1080.
    win::screenSize(&desktopWidth, &desktopHeight);
    uint32_t style = win::kStyleClipSiblings | win::kStyleClipChildren;
    int clientWidth = m_info.width, clientHeight = m_info.height;
    if (m_info.fullScreen) {
        style |= win::kStylePopup;
        clientWidth = desktopWidth;
        clientHeight = desktopHeight;
    } else {
        style |= m_info.resizable ? win::kStyleOverlappedWindow
                                  : win::kStyleCaption | win::kStyleSysMenu | win::kStyleMinimiseBox;
    }
    win::Rect outer{0, 0, clientWidth, clientHeight};
    // The settings give the client size, so the frame is added around it. That can make left and
    // top negative, which is why the outer size below is taken as a difference.
    win::adjustWindowRect(style, &outer);
    // Centred by the client size, then raised by two caption heights. A 1280 x 720 client on a
    // 1920 x 1080 desktop with a 23-pixel caption gets x = 960 - 640 = 320 and y = 540 - 360 - 46
    // = 134. A full-screen popup would get y = -46, which the clamp brings back to 0.
    int x = desktopWidth / 2 - clientWidth / 2;
    int y = desktopHeight / 2 - clientHeight / 2 - 2 * win::systemMetric(win::SystemMetric::CaptionHeight);
    if (y <= 0)
        y = 0;
    if (atOrigin)
        x = y = 0;
    win::WindowDesc desc;
    desc.title = title ? title : "";
    desc.x = x;
    desc.y = y;
    desc.width = outer.right - outer.left;
    desc.height = outer.bottom - outer.top;
    desc.style = style;
    m_handle = win::createWindowOfClass(kClassName, desc);
    m_ownHandle = m_handle != nullptr;
    return m_handle != nullptr;
}

void paWindow::buildPresentParameters()
{
    int width = 0, height = 0;
    // The client area sets the back buffer's size, not m_info, which a full-screen or resized
    // window need not match. The guards below keep a negative size from wrapping to a huge
    // unsigned one.
    win::getClientSize(m_handle, &width, &height);
    gfx::PresentParameters params;
    params.backBufferWidth = width > 0 ? uint32_t(width) : 0;
    params.backBufferHeight = height > 0 ? uint32_t(height) : 0;
    params.backBufferFormat = gfx::Format::X8R8G8B8;
    params.backBufferCount = 1;
    params.multisample = 0;
    params.swapEffect = gfx::SwapEffect::Discard;
    params.window = m_handle;
    // Full screen is a popup window over a changed display mode.
    params.windowed = true;
    // The device brings no depth buffer of its own; the back end's default depth target serves,
    // which resetDevice unbinds and binds again.
    params.autoDepthStencil = false;
    params.flags = 0;
    // Direct3D 9 accepts only 0 here for a windowed device.
    params.refreshRate = 0;
    params.interval = m_info.vsync ? gfx::PresentInterval::Default : gfx::PresentInterval::Immediate;
    m_presentParameters = params;
}

void paWindow::show()
{
    win::showWindow(m_handle, m_info.fullScreen ? win::ShowMode::Maximised : win::ShowMode::Normal);
}

bool paWindow::checkShaderModel(const char* title)
{
    gfx::Caps caps{};
    // Caps that cannot be read do not stop start-up: the check passes without a warning.
    if (!m_system || m_system->getDeviceCaps(&caps) != gfx::Result::Ok)
        return true;
    // The major version is in the high byte, the minor in the low one: 0x300 is 3.0, while 0x201
    // fails the test and is shown as 2.1.
    if (caps.vertexShaderVersion >= 0x300 && caps.pixelShaderVersion >= 0x300)
        return true;
    // Hidden while the box is up, and shown again only if the user chooses to go on.
    win::showWindow(m_handle, win::ShowMode::Hide);
    char text[1024];
    snprintf(text, sizeof text,
             "%s requires at fully compliant Shader Model 3.0 video card.\n\nYour video card only supports Vertex "
             "Shader Model %i.%i and\nPixel Shader Model %i.%i.\n\nClick OK if you would like to try to continue "
             "anyway, or\nCancel to exit back to desktop",
             title, int(caps.vertexShaderVersion >> 8), int(caps.vertexShaderVersion & 0xFF),
             int(caps.pixelShaderVersion >> 8), int(caps.pixelShaderVersion & 0xFF));
    if (plat::messageBox(text, title, plat::MsgBoxButtons::OkCancel, plat::MsgBoxIcon::Warning) !=
        plat::MsgBoxResult::Ok)
        return false;
    show();
    return true;
}

bool paWindow::canRender()
{
    // A failed reset is not tried again: the flag stays set and every later frame is refused.
    if (!m_device || m_resetFailed)
        return false;
    switch (m_device->testCooperativeLevel()) {
    // Lost means that a reset cannot work yet, so the frame is skipped; DeviceNotReset is the
    // later state in which it can.
    case gfx::Result::DeviceLost: return false;
    case gfx::Result::DeviceNotReset: return resetDevice();
    default: return true;
    }
}

void paWindow::present()
{
    // The outcome is not looked at here: a lost device shows up in canRender's test before the
    // next frame.
    if (m_device)
        m_device->present();
}

bool paWindow::resetDevice()
{
    // Without a back end the device is reset directly and the target and state steps are skipped,
    // but the listeners are still told.
    PD3DRenderInterface* backEnd = m_renderer ? m_renderer->getBackEnd() : nullptr;
    // 1. Parameters for the window as it is now.
    show();
    // Built after show, since a minimised window has no useful client size to read.
    buildPresentParameters();
    // 2. No targets on the device while it resets.
    PTexture* colour = backEnd ? backEnd->defaultColourTarget() : nullptr;
    // Both pointers are held across the reset, so a listener may release what lies behind these
    // textures but must not destroy the objects.
    PTexture* depth = backEnd ? backEnd->defaultDepthTarget() : nullptr;
    if (backEnd) {
        // A null target stands for the default one, so the defaults are cleared first; otherwise
        // the next two calls would bind them again.
        backEnd->setDefaultTargets(nullptr, nullptr);
        backEnd->setRenderTarget(0, nullptr, 0, 0);
        backEnd->setDepthTarget(nullptr, 0, 0);
    }
    // 3. Everything that holds device resources lets go of them.
    notifyDeviceLost();
    // Direct3D 9 refuses a reset while default-pool resources are alive, so the listeners and the
    // immediate instances must both have let go by now.
    releaseAllImmediateSceneObjects();
    // 4-5. The reset itself.
    const gfx::Result reset = backEnd ? backEnd->resetDevice(m_presentParameters) : m_device->reset(m_presentParameters);
    // On failure the resources stay released and the default targets null; m_resetFailed keeps
    // canRender from letting a frame use them.
    if (reset != gfx::Result::Ok) {
        paLogLine("window: the device reset failed (%s)", gfx::resultName(reset));
        m_resetFailed = true;
        return false;
    }
    // Forgetting comes before setting: a cache that still held the old values could take a state
    // as already set and not send it.
    if (backEnd) {
        // 6. The device forgot every binding and state: so does the interface.
        backEnd->forgetCachedState();
        // 7. The default pipeline state, in the interface's values.
        const PRenderInterface::StencilSide off{7, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0};
        backEnd->setCullFace(1);
        backEnd->setFillMode(2);
        backEnd->setDepthTest(false, 2);
        backEnd->setDepthMask(false);
        backEnd->setBlendFunc(true, 1, 0);
        backEnd->setStencilSeparate(false, off, off);
        backEnd->setStencil(false, off);
        backEnd->setColorMask(true, true, true, true);
        backEnd->setAlphaTest(false, 7, 0.0f);
        backEnd->flushBindings();
        backEnd->setBlendFunc(false, 6, 7);
    }
    // 8. Everything makes its resources again.
    notifyDeviceReset();
    rebuildAllImmediateSceneObjects();
    // 9. The default targets come back.
    if (backEnd) {
        // Done after the rebuild, so that what is bound is what was made again. With the defaults
        // back, the same null calls as in step 2 now bind them.
        backEnd->setDefaultTargets(colour, depth);
        backEnd->setRenderTarget(0, nullptr, 0, 0);
        backEnd->setDepthTarget(nullptr, 0, 0);
    }
    paLogLine("window: the device was reset");
    return true;
}

void paWindow::blink()
{
    if (m_handle)
        win::flashWindow(m_handle, kFlashTrayUntilForeground, kFlashForever);
}

// The calls must balance: after two with false it takes two with true to bring the cursor back.
void paWindow::showMouseCursor(bool show) { plat::showCursor(show); }

intptr_t paWindow::windowProc(win::Window* window, MessageKind kind, uintptr_t wparam, intptr_t lparam)
{
    paWindow* self = window ? static_cast<paWindow*>(win::windowUserData(window)) : nullptr;
    if (!self)
        return win::defWindowProc(window, kind, wparam, lparam);
    switch (kind) {
    case MessageKind::SysCommand:
        if (wparam == win::kSysCommandScreenSave)
            return 0; // no screen saver while the game runs
        break;
    case MessageKind::Destroy: return 1;
    case MessageKind::Size:
        // Only the resize handling hears of it; the size is read when needed.
        self->onResize();
        return 1;
    // Focus is this window's own, while m_active below follows the whole application.
    case MessageKind::SetFocus: self->m_focus = true; return 1;
    case MessageKind::KillFocus: self->m_focus = false; return 1;
    case MessageKind::Paint:
        // The headless window has no pixels to paint black.
        return 1;
    case MessageKind::Close:
        // The window stays: the main loop sees the quit and shuts down in order.
        win::unregisterWindowClass(kClassName);
        win::postQuitMessage(0);
        return 1;
    case MessageKind::ActivateApp:
        // The main loop ticks only while the application is active.
        self->m_active = wparam != 0;
        // m_active is already updated, so the callback sees the new state. Either callback may be
        // null.
        if (ActivationFn callback = wparam != 0 ? self->m_onActivated : self->m_onDeactivated)
            callback(self->m_activationUserData);
        return 1;
    // Only a flag, so several changes between two looks by the main loop count as one.
    case MessageKind::DeviceChange: self->m_devicesChanged = true; return 1;
    default: break;
    }
    return win::defWindowProc(window, kind, wparam, lparam);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CWindowClassInfo;
PA_LUA_REGISTRATION(luaRegisterCWindow, g_CWindowRegistration);

void luaRegisterCWindow(paLuaTableScope& scope)
{
    // getDisplayInfo hands scripts a CDisplayInfo, so that class is registered first. The pointer
    // leads into the window and is good only as long as the window is.
    luaRunClassRegistration(scope, g_CDisplayInfoRegistration);
    luaBeginClass<paWindow>(scope, "CWindow")
        .method("getDisplayInfo", &paWindow::getDisplayInfoForScripts)
        .method("blink", &paWindow::blink)
        .method("showMouseCursor", &paWindow::showMouseCursor);
}
