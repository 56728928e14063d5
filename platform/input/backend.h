#pragma once
// Inside platform/input: what a backend provides. The keyboard and the mouse
// are the window layer's and no backend's; their handles are fixed.
#include "platform/input/input.h"

namespace plat::input::detail {

constexpr DeviceHandle kKeyboardHandle = 1;
constexpr DeviceHandle kMouseHandle = 2;
// Backends number their own devices from here.
constexpr DeviceHandle kFirstBackendHandle = 16;

struct BackendOps {
    bool (*start)();
    void (*stop)();
    void (*beginFrame)(plat::win::Window* window);
    // The backend's own devices and device-id strings (not the keyboard and mouse).
    int (*enumerate)(DeviceInfo* out, int capacity);
    bool (*deviceIdString)(int index, char* out, size_t size);
    Status (*acquire)(DeviceHandle device);
    void (*unacquire)(DeviceHandle device);
    Status (*poll)(DeviceHandle device);
    bool (*getJoystickState)(DeviceHandle device, JoystickState* out);
    bool (*createConstantForce)(DeviceHandle device);
    void (*setConstantForce)(DeviceHandle device, int32_t magnitude);
    void (*destroyConstantForce)(DeviceHandle device);
    bool (*getPadState)(int userIndex, PadState* out);
    void (*setPadVibration)(int userIndex, uint16_t low, uint16_t high);
};

const BackendOps& headlessOps();
// Null when the program was built without SDL2.
const BackendOps* sdlOps();

// The keyboard and the mouse as attached (the headless backend's test hooks
// decide); writes at most `capacity`, returns how many.
int enumerateDesktopDevices(DeviceInfo* out, int capacity);

// "USB\VID_vvvv&PID_pppp&IG_00" style strings into out.
void formatDeviceId(char* out, size_t size, const char* prefix, uint16_t vendorId, uint16_t productId,
                    const char* suffix);

} // namespace plat::input::detail
