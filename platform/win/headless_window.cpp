// The headless backend: a virtual window and one message queue for the
// process, filled by the program (postMessage), by termination signals and
// by the test hooks.
#include "platform/win/keyboard.h"
#include "platform/win/message.h"
#include "platform/win/screen.h"
#include "platform/win/win_testing.h"
#include "platform/win/window.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace plat::win {

// A virtual window. It owns title, a copy made by createWindow and freed by destroyWindow. active
// and focused start true and follow the activation and focus messages as these are taken from the
// queue, not as they are posted.
struct Window {
    WindowProc proc = nullptr;
    void* userData = nullptr;
    char* title = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    uint32_t style = 0;
    bool visible = false;
    bool active = true;
    bool focused = true;
};

namespace {

// The process-wide state, guarded by mutex. Functions whose names end in Locked expect the caller
// to hold it. It is not recursive, so it is released before a window procedure runs, as that may
// post messages or destroy windows.
struct State {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t posted = PTHREAD_COND_INITIALIZER;
    std::deque<Message> queue;
    std::vector<Window*> windows; // in creation order
    // As of the key messages taken from the queue: what getKeyboardState sees.
    uint8_t keyState[256] = {};
    // As of the keys pressed: decides repeats and system keys when injecting.
    uint8_t pressed[256] = {};
    // Set by a test: window creation fails, as when the system refuses a window.
    bool refuseWindows = false;
    int cursorX = 0;
    int cursorY = 0;
    struct WindowClass {
        std::string name;
        WindowProc proc;
    };
    std::vector<WindowClass> classes;
    int flashes = 0;
    uint32_t flashFlags = 0;
    uint32_t flashCount = 0;
    // TV_MAX_FRAMES=n: the n-th look that finds the queue empty (the end of
    // the main loop's n-th pump) posts Quit, for unattended runs.
    long maxPumps = -1;
    // Empty looks counted so far; stays 0 while no limit is set.
    long pumps = 0;
};

State g;
int g_closeSignal = 0; // set by the signal handler, nothing else

void lock() { pthread_mutex_lock(&g.mutex); }
void unlock() { pthread_mutex_unlock(&g.mutex); }

// Compares the pointer without reading through it, so a null or already destroyed window may be
// asked about.
bool isAliveLocked(const Window* window)
{
    return std::find(g.windows.begin(), g.windows.end(), window) != g.windows.end();
}

// The oldest window still alive, which receives injected input and close requests; null when there
// is none.
Window* firstWindowLocked()
{
    return g.windows.empty() ? nullptr : g.windows.front();
}

// Appends at the back, so messages keep the order they were posted in. The window may be null, as
// it is for Quit.
void postLocked(Window* window, MessageKind kind, uintptr_t wparam, intptr_t lparam)
{
    g.queue.push_back({window, kind, wparam, lparam});
    pthread_cond_broadcast(&g.posted);
}

// A termination signal becomes a close request of the first window.
void takeCloseSignalLocked()
{
    if (!__atomic_load_n(&g_closeSignal, __ATOMIC_ACQUIRE))
        return;
    Window* window = firstWindowLocked();
    if (!window)
        return; // kept until a window exists
    // Cleared only now that a window can receive the request. Several signals arriving before this
    // look make one Close.
    __atomic_store_n(&g_closeSignal, 0, __ATOMIC_RELEASE);
    postLocked(window, MessageKind::Close, 0, 0);
}

// The side-specific key that a generic shift, control or menu message is for.
uint32_t sideKey(uint32_t vkey, intptr_t lparam)
{
    // Both shift keys lack the extended flag, so the scan code tells them apart; for control and
    // menu the flag marks the right key. Other keys have no sides and give 0.
    switch (vkey) {
    case vk::Shift: return keyDataScanCode(lparam) == mapVirtualKey(vk::RShift, kMapVkToScan) ? vk::RShift : vk::LShift;
    case vk::Control: return keyDataExtended(lparam) ? vk::RControl : vk::LControl;
    case vk::Menu: return keyDataExtended(lparam) ? vk::RMenu : vk::LMenu;
    default: return 0;
    }
}

uint32_t genericKey(uint32_t vkey)
{
    switch (vkey) {
    case vk::LShift: case vk::RShift: return vk::Shift;
    case vk::LControl: case vk::RControl: return vk::Control;
    case vk::LMenu: case vk::RMenu: return vk::Menu;
    default: return vkey;
    }
}

// Records a key going down or up in a state array, keeping the generic entry
// down while either side is.
void applyKey(uint8_t state[256], uint32_t vkey, uint32_t side, bool down)
{
    // Toggles only on the change from up to down, so a held key that repeats does not flip its
    // lock again. This must come before the down bit is set below.
    if (down && !(state[vkey] & kKeyDown) && (vkey == vk::Capital || vkey == vk::NumLock || vkey == vk::Scroll))
        state[vkey] ^= kKeyToggled;
    const uint32_t key = side ? side : vkey;
    state[key] = uint8_t(down ? (state[key] | kKeyDown) : (state[key] & ~kKeyDown));
    if (side) {
        // Relies on each left and right pair being an even code followed by the odd one. With both
        // shifts held, releasing the left still finds the right one down, so the generic shift
        // stays down.
        const uint32_t other = (side & 1) ? side - 1 : side + 1;
        const bool anyDown = ((state[side] | state[other]) & kKeyDown) != 0;
        state[vkey] = uint8_t(anyDown ? (state[vkey] | kKeyDown) : (state[vkey] & ~kKeyDown));
    }
}

// What taking a message from the queue changes.
void onTakenLocked(const Message& msg)
{
    // State changes here rather than on posting, so the program reads keys, activation and focus
    // as of the last message it removed, even when later ones are already queued.
    switch (msg.kind) {
    case MessageKind::KeyDown:
    case MessageKind::SysKeyDown:
    case MessageKind::KeyUp:
    case MessageKind::SysKeyUp: {
        // Masked because a posted message can carry any wparam and the state array has 256
        // entries.
        const uint32_t vkey = uint32_t(msg.wparam) & 0xFF;
        const bool down = msg.kind == MessageKind::KeyDown || msg.kind == MessageKind::SysKeyDown;
        applyKey(g.keyState, vkey, sideKey(vkey, msg.lparam), down);
        break;
    }
    case MessageKind::ActivateApp:
        if (isAliveLocked(msg.window))
            msg.window->active = msg.wparam != 0;
        break;
    case MessageKind::SetFocus:
    case MessageKind::KillFocus:
        if (isAliveLocked(msg.window))
            msg.window->focused = msg.kind == MessageKind::SetFocus;
        break;
    default:
        break;
    }
}

// Takes or looks at the front message. A pending termination signal is queued first, so the same
// look can already find its Close. Without Remove the message stays and no key, activation or
// focus state changes.
bool takeLocked(Message& out, PeekMode mode)
{
    takeCloseSignalLocked();
    if (g.queue.empty())
        return false;
    out = g.queue.front();
    if (mode == PeekMode::Remove) {
        g.queue.pop_front();
        onTakenLocked(out);
    }
    return true;
}

void onCloseSignal(int)
{
    // An atomic store is all that is done here: a signal handler may not lock the mutex or grow
    // the queue. takeCloseSignalLocked makes the message later.
    __atomic_store_n(&g_closeSignal, 1, __ATOMIC_RELEASE);
}

} // namespace

// ---- window ----

Window* createWindow(const WindowDesc& desc, WindowProc proc)
{
    // A size of zero is accepted; only negative ones are refused.
    if (!proc || desc.width < 0 || desc.height < 0)
        return nullptr;
    lock();
    const bool refused = g.refuseWindows;
    unlock();
    if (refused)
        return nullptr;
    Window* window = new Window;
    window->proc = proc;
    window->title = strdup(desc.title ? desc.title : "");
    window->x = desc.x;
    window->y = desc.y;
    window->width = desc.width;
    window->height = desc.height;
    window->style = desc.style;
    lock();
    g.windows.push_back(window);
    unlock();
    // The result is not needed: when no screen opens, the window simply stays virtual. Screen
    // calls are made with the mutex released.
    screen::open(window, window->title, desc.width, desc.height);
    return window;
}

void destroyWindow(Window* window)
{
    lock();
    const bool alive = isAliveLocked(window);
    unlock();
    if (!alive)
        return;
    // The procedure gets Destroy while the window is still listed and its memory valid, so it can
    // still use its user data.
    window->proc(window, MessageKind::Destroy, 0, 0);
    screen::close(window);
    lock();
    g.windows.erase(std::find(g.windows.begin(), g.windows.end(), window));
    // Its queued messages go with it, so none is left pointing at freed memory. One already taken
    // from the queue is caught by the check in dispatchMessage.
    g.queue.erase(std::remove_if(g.queue.begin(), g.queue.end(), [&](const Message& m) { return m.window == window; }),
                  g.queue.end());
    unlock();
    free(window->title);
    delete window;
}

bool registerWindowClass(const char* name, WindowProc proc)
{
    // isWindowClassRegistered takes the mutex itself, so it is asked before lock. A name already
    // present is refused, which keeps names unique.
    if (!name || !proc || isWindowClassRegistered(name))
        return false;
    lock();
    g.classes.push_back({name, proc});
    unlock();
    return true;
}

bool unregisterWindowClass(const char* name)
{
    lock();
    // A null name matches no class, so the answer is then false.
    auto at = std::find_if(g.classes.begin(), g.classes.end(),
                           [&](const State::WindowClass& c) { return name && c.name == name; });
    const bool found = at != g.classes.end();
    if (found)
        g.classes.erase(at);
    unlock();
    return found;
}

bool isWindowClassRegistered(const char* name)
{
    lock();
    const bool found = std::any_of(g.classes.begin(), g.classes.end(),
                                   [&](const State::WindowClass& c) { return name && c.name == name; });
    unlock();
    return found;
}

Window* createWindowOfClass(const char* className, const WindowDesc& desc)
{
    WindowProc proc = nullptr;
    lock();
    // The procedure is copied out under the lock and used after it, because createWindow locks
    // again. A null or unknown name leaves proc null and creates nothing.
    for (const State::WindowClass& c : g.classes)
        if (className && c.name == className)
            proc = c.proc;
    unlock();
    return proc ? createWindow(desc, proc) : nullptr;
}

// Virtual windows have no frame, so the window rectangle for a client area is that same rectangle
// and stays as given.
void adjustWindowRect(uint32_t, Rect*) {}

uint32_t windowStyle(const Window* window) { return window->style; }

void getWindowPosition(const Window* window, int* x, int* y)
{
    *x = window->x;
    *y = window->y;
}

// Nothing flashes; the request is recorded for the test hooks to read back.
void flashWindow(Window*, uint32_t flags, uint32_t count)
{
    lock();
    ++g.flashes;
    g.flashFlags = flags;
    g.flashCount = count;
    unlock();
}

void setWindowUserData(Window* window, void* data) { window->userData = data; }
void* windowUserData(const Window* window) { return window->userData; }
const char* windowTitle(const Window* window) { return window->title; }
void showWindow(Window* window, ShowMode mode)
{
    // Any mode other than Hide counts as visible.
    window->visible = mode != ShowMode::Hide;
    screen::show(window, window->visible);
}
bool isWindowVisible(const Window* window) { return window->visible; }

void getClientSize(const Window* window, int* width, int* height)
{
    *width = window->width;
    *height = window->height;
}

bool isWindowActive(const Window* window)
{
    lock();
    const bool active = window->active;
    unlock();
    return active;
}

bool windowHasFocus(const Window* window)
{
    lock();
    const bool focused = window->focused;
    unlock();
    return focused;
}

void getCursorPosition(int* x, int* y)
{
    lock();
    *x = g.cursorX;
    *y = g.cursorY;
    unlock();
}

void screenToClient(const Window* window, int* x, int* y)
{
    *x -= window->x;
    *y -= window->y;
}

void getWindowRect(const Window* window, Rect* rect)
{
    // right and bottom lie one past the last pixel: x 100 and width 1280 give right 1380.
    rect->left = window->x;
    rect->top = window->y;
    rect->right = window->x + window->width;
    rect->bottom = window->y + window->height;
}

bool isForegroundWindow(const Window* window)
{
    // With no other programs on the virtual screen, foreground and active mean the same.
    return isWindowActive(window);
}

// ---- messages ----

bool peekMessage(Message& out, PeekMode mode)
{
    screen::pump();
    lock();
    const bool found = takeLocked(out, mode);
    // Only removing looks count towards TV_MAX_FRAMES, so peeking without Remove does not shorten
    // a run.
    if (!found && mode == PeekMode::Remove) {
        if (g.maxPumps < 0) {
            const char* text = getenv("TV_MAX_FRAMES");
            // Unset or non-numeric text gives 0, which means no limit.
            g.maxPumps = text ? strtol(text, nullptr, 10) : 0;
        }
        // With a limit of 3, the third empty look posts Quit but still returns false; the next
        // look finds it. The equality makes it post once, as pumps then moves past the limit.
        if (g.maxPumps > 0 && ++g.pumps == g.maxPumps)
            postLocked(nullptr, MessageKind::Quit, 0, 0);
    }
    unlock();
    return found;
}

// Blocks until a message can be removed. Quit is also stored in out, but returns false so that a
// message loop ends. Empty looks here are not counted for TV_MAX_FRAMES.
bool getMessage(Message& out)
{
    screen::pump();
    lock();
    while (!takeLocked(out, PeekMode::Remove)) {
        // A signal cannot wake the condition variable, so look again now and then.
        timespec deadline;
        // The condition variable has default attributes, so its deadline is measured on the
        // realtime clock.
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_nsec += 20'000'000L;
        // The nanoseconds must stay below one second or the wait is refused: 990,000,000 plus
        // 20,000,000 becomes 10,000,000 in the next second.
        if (deadline.tv_nsec >= 1'000'000'000L) {
            deadline.tv_nsec -= 1'000'000'000L;
            ++deadline.tv_sec;
        }
        // The result does not matter: after a post, a time-out or a spurious return alike, the
        // loop looks at the queue again.
        pthread_cond_timedwait(&g.posted, &g.mutex, &deadline);
        unlock();
        screen::pump();
        lock();
    }
    unlock();
    return out.kind != MessageKind::Quit;
}

bool translateMessage(const Message& msg)
{
    if (msg.kind != MessageKind::KeyDown && msg.kind != MessageKind::SysKeyDown)
        return false;
    lock();
    uint16_t c = 0;
    // keyState holds the keys as of the messages taken, so a shift released later in the queue
    // still applies to this key.
    const bool typed = toAscii(uint32_t(msg.wparam), keyDataScanCode(msg.lparam), g.keyState, &c) == 1;
    if (typed) {
        const MessageKind kind = msg.kind == MessageKind::KeyDown ? MessageKind::Char : MessageKind::SysChar;
        // Put at the front so that the character comes next: with a key's down message taken and
        // its up message queued, Char is read before the up.
        g.queue.push_front({msg.window, kind, c, msg.lparam});
        pthread_cond_broadcast(&g.posted);
    }
    unlock();
    return typed;
}

intptr_t dispatchMessage(const Message& msg)
{
    if (!msg.window)
        return 0;
    // The window may have been destroyed between taking the message and dispatching it; its
    // message is then dropped with 0.
    lock();
    const bool alive = isAliveLocked(msg.window);
    unlock();
    if (!alive)
        return 0;
    return msg.window->proc(msg.window, msg.kind, msg.wparam, msg.lparam);
}

intptr_t defWindowProc(Window*, MessageKind, uintptr_t, intptr_t)
{
    // There is no default handling. In particular, Close does not destroy the window; the
    // program's own procedure has to.
    return 0;
}

bool postMessage(Window* window, MessageKind kind, uintptr_t wparam, intptr_t lparam)
{
    lock();
    // A null window is allowed and queues a message for no window; a destroyed one is refused.
    const bool ok = !window || isAliveLocked(window);
    if (ok)
        postLocked(window, kind, wparam, lparam);
    unlock();
    return ok;
}

void postQuitMessage(int exitCode)
{
    lock();
    // Widened through the signed type, so a negative exit code such as -1 comes back unchanged
    // when wparam is cast to int.
    postLocked(nullptr, MessageKind::Quit, uintptr_t(intptr_t(exitCode)), 0);
    unlock();
}

bool installCloseSignals()
{
    struct sigaction sa = {};
    sa.sa_handler = onCloseSignal;
    // SA_RESETHAND restores the default action after the first delivery, so a second signal of the
    // same kind ends a program that no longer reads its queue. SA_RESTART lets interrupted system
    // calls resume where the system supports it.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGINT, &sa, nullptr) == 0 && sigaction(SIGTERM, &sa, nullptr) == 0 &&
           sigaction(SIGHUP, &sa, nullptr) == 0;
}

// ---- keyboard ----

void getKeyboardState(uint8_t state[256])
{
    lock();
    // The size is taken from the member, because the state parameter is only a pointer.
    memcpy(state, g.keyState, sizeof g.keyState);
    unlock();
}

// ---- test hooks ----

namespace testing {

namespace {

// Builds the message that a real key would cause and posts it to the first window. Only pressed
// changes here; keyState follows when the message is taken.
void postKey(uint32_t virtualKey, bool down)
{
    // The generic keys are sent as their left key; the message carries the
    // generic code and the side shows in the scan code and extended flag.
    uint32_t physical = virtualKey & 0xFF;
    if (physical == vk::Shift)
        physical = vk::LShift;
    else if (physical == vk::Control)
        physical = vk::LControl;
    else if (physical == vk::Menu)
        physical = vk::LMenu;
    // For a key without sides, the generic code equals the physical one and side becomes 0.
    const uint32_t vkey = genericKey(physical);
    const uint32_t side = vkey != physical ? physical : 0;
    const uint32_t scan = mapVirtualKey(physical, kMapVkToScan);
    const bool extended = isExtendedKey(physical);

    lock();
    // Read before applyKey overwrites it; it becomes the previous-state bit that marks a repeat.
    const bool wasDown = (g.pressed[physical] & kKeyDown) != 0;
    applyKey(g.pressed, vkey, side, down);
    // When menu itself is released, applyKey may already have cleared it, so the second test keeps
    // that release a system key.
    const bool menu = (g.pressed[vk::Menu] & kKeyDown) != 0 || (!down && vkey == vk::Menu);
    const bool control = (g.pressed[vk::Control] & kKeyDown) != 0;
    // F10 is a system key on its own. Control held together with menu makes ordinary key messages
    // of the other keys.
    const bool system = vkey == vk::F10 || (menu && !control);

    // The low word is the repeat count, 1, with the scan code from bit 16 on: scan code 0x1E gives
    // 0x1E0001. Then bit 24 marks an extended key, 29 menu held, 30 already down before, and 31 a
    // release. F10 alone is a system key without bit 29.
    intptr_t lparam = 1 | intptr_t(scan) << 16;
    if (extended)
        lparam |= intptr_t(1) << 24;
    if (menu && system)
        lparam |= intptr_t(1) << 29;
    if (wasDown)
        lparam |= intptr_t(1) << 30;
    if (!down)
        lparam |= intptr_t(1) << 31;
    const MessageKind kind = down ? (system ? MessageKind::SysKeyDown : MessageKind::KeyDown)
                                  : (system ? MessageKind::SysKeyUp : MessageKind::KeyUp);
    postLocked(firstWindowLocked(), kind, vkey, lparam);
    unlock();
}

} // namespace

void keyDown(uint32_t virtualKey) { postKey(virtualKey, true); }
void keyUp(uint32_t virtualKey) { postKey(virtualKey, false); }

void keyPress(uint32_t virtualKey)
{
    postKey(virtualKey, true);
    postKey(virtualKey, false);
}

bool typeText(const char* text)
{
    uint32_t vkey;
    bool shift;
    // All characters are checked before any is sent, so a text that cannot be typed in full posts
    // nothing.
    for (const char* p = text; *p; ++p)
        if (!keyForCharacter(uint8_t(*p), &vkey, &shift))
            return false;
    for (const char* p = text; *p; ++p) {
        keyForCharacter(uint8_t(*p), &vkey, &shift);
        // Shift is pressed and released around each character that needs it. Characters reach the
        // program only if it passes the key messages to translateMessage.
        if (shift)
            keyDown(vk::LShift);
        keyPress(vkey);
        if (shift)
            keyUp(vk::LShift);
    }
    return true;
}

void typeCharacter(uint8_t code)
{
    lock();
    // Posts the character directly, with no key messages and no change to the key state; lparam 1
    // is a repeat count of one without a scan code.
    postLocked(firstWindowLocked(), MessageKind::Char, code, 1);
    unlock();
}

void setActive(bool active)
{
    lock();
    if (Window* window = firstWindowLocked()) {
        // Activation comes before the focus change, and the window's own flags change only when
        // the program takes these messages. Without a window nothing is posted.
        postLocked(window, MessageKind::ActivateApp, active ? 1 : 0, 0);
        postLocked(window, active ? MessageKind::SetFocus : MessageKind::KillFocus, 0, 0);
    }
    unlock();
}

void close()
{
    lock();
    // The same request a termination signal makes; the window stays until the program destroys it.
    if (Window* window = firstWindowLocked())
        postLocked(window, MessageKind::Close, 0, 0);
    unlock();
}

void deviceChange()
{
    lock();
    if (Window* window = firstWindowLocked())
        postLocked(window, MessageKind::DeviceChange, 0, 0);
    unlock();
}

// Drops pending input and lets windows be created again. Windows, classes, the cursor position,
// the flash record and the pump count are kept.
void reset()
{
    lock();
    g.queue.clear();
    memset(g.keyState, 0, sizeof g.keyState);
    memset(g.pressed, 0, sizeof g.pressed);
    __atomic_store_n(&g_closeSignal, 0, __ATOMIC_RELEASE);
    g.refuseWindows = false;
    unlock();
}

void moveCursorTo(int x, int y)
{
    lock();
    g.cursorX = x;
    g.cursorY = y;
    unlock();
}

void setClientSize(Window* window, int width, int height)
{
    lock();
    // Only the stored size changes; no message announces it.
    window->width = width;
    window->height = height;
    unlock();
}

int flashCount()
{
    lock();
    const int count = g.flashes;
    unlock();
    return count;
}

uint32_t lastFlashFlags()
{
    lock();
    const uint32_t flags = g.flashFlags;
    unlock();
    return flags;
}

uint32_t lastFlashCount()
{
    lock();
    const uint32_t count = g.flashCount;
    unlock();
    return count;
}

void refuseWindowCreation(bool refuse)
{
    lock();
    // Takes effect at the next createWindow, also when it is reached through createWindowOfClass;
    // existing windows stay.
    g.refuseWindows = refuse;
    unlock();
}

} // namespace testing

} // namespace plat::win

#ifndef TV_HAVE_SDL2
// Without SDL2 there is no display to show on: every window stays virtual.
namespace plat::win {
bool startScreen() { return false; }
bool screenStarted() { return false; }
namespace screen {
// createWindow ignores this answer, so windows work the same without a screen.
bool open(Window*, const char*, int, int) { return false; }
void close(Window*) {}
void show(Window*, bool) {}
void pump() {}
// False tells the caller that nothing was shown.
bool present(Window*, const void*, int, int, int) { return false; }
} // namespace screen
} // namespace plat::win
#endif
