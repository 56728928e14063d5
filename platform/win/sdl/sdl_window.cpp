// The screen through SDL2's video: one SDL window per program window, the
// picture copied into its surface at each present.
#include "platform/win/message.h"
#include "platform/win/screen.h"
#include "platform/win/win_testing.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace plat::win {

namespace {

// Ties a program window to its SDL window. The entry owns the SDL window, which close destroys;
// the program's window is only compared and passed on here, not owned.
struct Shown {
    Window* window;
    SDL_Window* sdl;
};

// The mutex guards both other fields. It is not recursive, so a function that holds it must not
// call another that locks it, such as screenStarted.
struct ScreenState {
    std::mutex mutex;
    bool started = false;
    std::vector<Shown> shown;
};

// Built on first use, so it does not depend on the order in which static objects of other files
// are initialised.
ScreenState& state()
{
    static ScreenState s;
    return s;
}

// Does not lock: the caller must hold the state's mutex, and must keep holding it while it uses
// the result, or close could destroy the SDL window meanwhile.
SDL_Window* sdlOf(Window* window)
{
    for (const Shown& s : state().shown)
        if (s.window == window)
            return s.sdl;
    return nullptr;
}

// SDL events carry a window id, not a pointer. Null means the id has no entry, as for events still
// queued when their window was closed. The caller holds the mutex.
Window* windowOf(uint32_t id)
{
    for (const Shown& s : state().shown)
        if (SDL_GetWindowID(s.sdl) == id)
            return s.window;
    return nullptr;
}

} // namespace

bool startScreen()
{
    // An empty variable counts as unset. With neither set, the function fails silently, because
    // there was no display to use.
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return false;
    // The picture is copied in by the processor: SDL must not make a GL
    // context of its own for the window's surface beside the device's.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SIGINT and SIGTERM stay the window layer's (a close, then an orderly end).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The hints come before this call because SDL reads the signal one while it initialises. The
    // started flag is set only after success, so open cannot try to create windows without video.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "window: no window on the display (%s); running without one\n", SDL_GetError());
        return false;
    }
    std::lock_guard<std::mutex> hold(state().mutex);
    state().started = true;
    return true;
}

bool screenStarted()
{
    std::lock_guard<std::mutex> hold(state().mutex);
    return state().started;
}

namespace screen {

bool open(Window* window, const char* title, int width, int height)
{
    std::lock_guard<std::mutex> hold(state().mutex);
    if (!state().started)
        return false;
    // A size of 0, the default in WindowDesc, is raised to 1. The window stays hidden until show
    // makes it visible.
    SDL_Window* sdl = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width > 0 ? width : 1,
                                       height > 0 ? height : 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    // No entry is added on failure, so later calls to show, present and close find nothing and do
    // nothing for this window.
    if (!sdl) {
        fprintf(stderr, "window: SDL_CreateWindow failed (%s); this window stays off the display\n", SDL_GetError());
        return false;
    }
    state().shown.push_back({window, sdl});
    return true;
}

void close(Window* window)
{
    std::lock_guard<std::mutex> hold(state().mutex);
    auto& shown = state().shown;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i].window == window) {
            SDL_DestroyWindow(shown[i].sdl);
            // Erasing shifts the later entries, so the loop must not go on; returning at once is
            // enough with one entry per window.
            shown.erase(shown.begin() + long(i));
            return;
        }
}

void show(Window* window, bool visible)
{
    std::lock_guard<std::mutex> hold(state().mutex);
    if (SDL_Window* sdl = sdlOf(window)) {
        if (visible)
            SDL_ShowWindow(sdl);
        else
            SDL_HideWindow(sdl);
    }
}

void pump()
{
    struct Change {
        Window* window;
        int kind; // 0 close, 1 size
        int width, height;
    };
    // Changes are gathered while the lock is held and delivered after it is released, in the order
    // the events came.
    std::vector<Change> changes;
    {
        std::lock_guard<std::mutex> hold(state().mutex);
        if (!state().started || state().shown.empty())
            return;
        // SDL_PeepEvents does not collect new events from the display by itself, so without this
        // call the loop would see just what was already queued.
        SDL_PumpEvents();
        // Only the window's events: the pad layer takes its own.
        SDL_Event events[16];
        int n;
        // Takes batches of up to 16 until none is left: 20 waiting events come as 16, then 4, then
        // 0. Other events within this type range, SDL_QUIT among them, are removed and dropped;
        // key events lie outside it and stay queued.
        while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_QUIT, SDL_SYSWMEVENT)) > 0) {
            for (int i = 0; i < n; ++i) {
                const SDL_Event& e = events[i];
                if (e.type != SDL_WINDOWEVENT)
                    continue;
                Window* window = windowOf(e.window.windowID);
                if (!window)
                    continue;
                switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: changes.push_back({window, 0, 0, 0}); break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    changes.push_back({window, 1, e.window.data1, e.window.data2});
                    break;
                // Minimising is reported as a client size of 0 by 0, the form setClientSize
                // expects.
                case SDL_WINDOWEVENT_MINIMIZED: changes.push_back({window, 1, 0, 0}); break;
                // This event carries no size, so the window is asked for it, which undoes the 0 by
                // 0 reported on minimising.
                case SDL_WINDOWEVENT_RESTORED: {
                    int w = 0, h = 0;
                    SDL_GetWindowSize(SDL_GetWindowFromID(e.window.windowID), &w, &h);
                    changes.push_back({window, 1, w, h});
                    break;
                }
                default: break;
                }
            }
        }
    }
    // Posted outside the screen's lock: the queue has its own.
    for (const Change& c : changes) {
        if (c.kind == 0)
            postMessage(c.window, MessageKind::Close, 0, 0);
        else
            testing::setClientSize(c.window, c.width, c.height);
    }
}

// The lock is held throughout, so close cannot destroy the SDL window during the copy.
bool present(Window* window, const void* pixels, int width, int height, int pitch)
{
    std::lock_guard<std::mutex> hold(state().mutex);
    SDL_Window* sdl = sdlOf(window);
    if (!sdl)
        return false;
    // Fetched at every present because a resize invalidates the previous surface. It belongs to
    // the SDL window and must not be freed here.
    SDL_Surface* target = SDL_GetWindowSurface(sdl);
    if (!target)
        return false;
    // Wraps the caller's pixels without copying them. ARGB8888 names the bits of a 32-bit value
    // from the top, which on a little-endian machine is B, G, R, A in memory.
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void*>(pixels), width, height, 32, pitch,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (!picture)
        return false;
    // Surfaces with an alpha channel blend by default; without this, pixels of alpha 0 would leave
    // the target unchanged.
    SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
    const bool same = target->w == width && target->h == height;
    // Scaling fills the whole target without keeping proportions: 640x480 into 1280x720 is
    // stretched 2 times across and 1.5 times down.
    const int copied = same ? SDL_BlitSurface(picture, nullptr, target, nullptr)
                            : SDL_BlitScaled(picture, nullptr, target, nullptr);
    SDL_FreeSurface(picture);
    return copied == 0 && SDL_UpdateWindowSurface(sdl) == 0;
}

} // namespace screen
} // namespace plat::win
