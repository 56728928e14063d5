// The backend chosen for the process and the calls that go to it. The
// keyboard's and the mouse's handles answer here: they are the window
// layer's and always readable.
#include "platform/input/backend.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace plat::input {

namespace {

// Serialises choosing, stopping and naming the backend. Calls that go through ops() do not take
// it; they read g_ops atomically instead.
std::mutex g_choice;
Backend g_backend = Backend::Headless;
// Null before startBackend and after stopBackend; ops() turns null into the headless table, so its
// callers have no null case to handle.
const detail::BackendOps* g_ops = nullptr;

const detail::BackendOps& ops()
{
    // The acquire pairs with the release stores below: a thread that sees a new table also sees
    // what that backend's start() wrote before it was published.
    const detail::BackendOps* chosen = __atomic_load_n(&g_ops, __ATOMIC_ACQUIRE);
    return chosen ? *chosen : detail::headlessOps();
}

bool isDesktop(DeviceHandle device)
{
    return device == detail::kKeyboardHandle || device == detail::kMouseHandle;
}

} // namespace

namespace detail {

void formatDeviceId(char* out, size_t size, const char* prefix, uint16_t vendorId, uint16_t productId,
                    const char* suffix)
{
    snprintf(out, size, "%sVID_%04X&PID_%04X%s", prefix, unsigned(vendorId), unsigned(productId), suffix);
}

} // namespace detail

Backend startBackend(const char* request)
{
    const std::lock_guard<std::mutex> lock(g_choice);
    // A running backend is stopped before the request is read, so asking for "sdl" twice closes
    // every device and opens them afresh.
    if (g_ops && g_ops != &detail::headlessOps())
        g_ops->stop();
    const bool automatic = !request || !request[0];
    const bool sdlAsked = automatic || strcmp(request, "sdl") == 0;
    const detail::BackendOps* chosen = &detail::headlessOps();
    Backend backend = Backend::Headless;
    // sdlOps() is null in a build without SDL2, so it is tested before start() is called through
    // it. A failed start leaves the headless choice made above.
    if (sdlAsked && detail::sdlOps() && detail::sdlOps()->start()) {
        chosen = detail::sdlOps();
        backend = Backend::Sdl;
    }
    g_backend = backend;
    __atomic_store_n(&g_ops, chosen, __ATOMIC_RELEASE);
    return backend;
}

void stopBackend()
{
    const std::lock_guard<std::mutex> lock(g_choice);
    // A call that slips in between this stop and the store below still reaches the SDL table,
    // whose functions then find no open devices.
    if (g_ops && g_ops != &detail::headlessOps())
        g_ops->stop();
    g_backend = Backend::Headless;
    __atomic_store_n(&g_ops, static_cast<const detail::BackendOps*>(nullptr), __ATOMIC_RELEASE);
}

Backend currentBackend()
{
    const std::lock_guard<std::mutex> lock(g_choice);
    return g_backend;
}

const char* backendName(Backend backend)
{
    return backend == Backend::Sdl ? "sdl2" : "headless";
}

bool sdlAvailable()
{
    return detail::sdlOps() != nullptr;
}

void beginFrame(plat::win::Window* window)
{
    ops().beginFrame(window);
}

int enumerateDevices(DeviceInfo* out, int capacity)
{
    if (capacity <= 0)
        return 0;
    const int desktop = detail::enumerateDesktopDevices(out, capacity);
    // The desktop devices come first and the backend fills what is left: with a capacity of 8 and
    // two desktop devices it gets out + 2 and room for 6.
    return desktop + ops().enumerate(out + desktop, capacity - desktop);
}

bool deviceIdString(int index, char* out, size_t size)
{
    if (index < 0 || size == 0)
        return false;
    return ops().deviceIdString(index, out, size);
}

Status acquire(DeviceHandle device)
{
    return isDesktop(device) ? Status::Ok : ops().acquire(device);
}

void unacquire(DeviceHandle device)
{
    if (!isDesktop(device))
        ops().unacquire(device);
}

Status poll(DeviceHandle device)
{
    return isDesktop(device) ? Status::Ok : ops().poll(device);
}

bool getJoystickState(DeviceHandle device, JoystickState* out)
{
    return !isDesktop(device) && ops().getJoystickState(device, out);
}

bool createConstantForce(DeviceHandle device)
{
    return !isDesktop(device) && ops().createConstantForce(device);
}

void setConstantForce(DeviceHandle device, int32_t magnitude)
{
    if (!isDesktop(device))
        ops().setConstantForce(device, magnitude);
}

void destroyConstantForce(DeviceHandle device)
{
    if (!isDesktop(device))
        ops().destroyConstantForce(device);
}

bool getPadState(int userIndex, PadState* out)
{
    // The range is checked here because the SDL backend indexes its pad array with userIndex
    // unchecked; setPadVibration below keeps the same rule.
    return userIndex >= 0 && userIndex < kMaxPads && ops().getPadState(userIndex, out);
}

void setPadVibration(int userIndex, uint16_t low, uint16_t high)
{
    if (userIndex >= 0 && userIndex < kMaxPads)
        ops().setPadVibration(userIndex, low, high);
}

#ifndef TV_HAVE_SDL2
namespace detail {
const BackendOps* sdlOps() { return nullptr; }
} // namespace detail
#endif

} // namespace plat::input
