#include "engine/input/paInputDevices.h"

#include "engine/input/paJoystickDevice.h"
#include "engine/input/paKeyboardDevice.h"
#include "engine/input/paMouseDevice.h"
#include "engine/input/paXInputPad.h"
#include "platform/input/input.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct DeviceTable {
    paInputDevice* slots[kMaxInputDevices] = {};
    int32_t xinputPads = 0;
    int32_t joysticks = 0;
    plat::win::Window* window = nullptr;
    paWindowToScreen toScreen = nullptr;
};

DeviceTable g_devices;

// The first empty slot takes the device; with all 256 taken it is not kept.
void registerDevice(paInputDevice* device)
{
    for (paInputDevice*& slot : g_devices.slots)
        if (!slot) {
            slot = device;
            return;
        }
    delete device;
}

bool isJoystickKind(plat::input::DeviceKind kind)
{
    return kind == plat::input::DeviceKind::Joystick || kind == plat::input::DeviceKind::Gamepad ||
           kind == plat::input::DeviceKind::Driving;
}

void addJoystick(const plat::input::DeviceInfo& info, paJoystickDevice::Map map)
{
    if (plat::input::acquire(info.handle) == plat::input::Status::Failed)
        return;
    auto* joystick = new paJoystickDevice(info.handle, map);
    ++g_devices.joysticks;
    joystick->startForce();
    registerDevice(joystick);
}

void addDevice(const plat::input::DeviceInfo& info)
{
    using plat::input::DeviceKind;
    const uint32_t key = uint32_t(info.productId) << 16 | info.vendorId;
    paJoystickDevice::Map map;
    // Only joysticks can be pads: the keyboard's and mouse's key is no product.
    if (isJoystickKind(info.kind) && isXInputDevice(key)) {
        if (plat::input::acquire(info.handle) == plat::input::Status::Failed)
            return;
        registerDevice(new paXInputPad(g_devices.xinputPads++, info.handle));
    } else if (isJoystickKind(info.kind) && paJoystickDevice::productMap(key, &map)) {
        addJoystick(info, map);
    } else {
        switch (info.kind) {
        case DeviceKind::Mouse: registerDevice(new paMouseDevice(info.handle, g_devices.window, g_devices.toScreen)); break;
        case DeviceKind::Keyboard: registerDevice(new paKeyboardDevice(info.handle)); break;
        case DeviceKind::Joystick:
        case DeviceKind::Gamepad: addJoystick(info, paJoystickDevice::Map::Default); break;
        case DeviceKind::Driving: addJoystick(info, paJoystickDevice::Map::None); break;
        default: break;
        }
    }
}

// The number after `prefix` in `text`, read as up to four hex digits; 0 when
// the prefix is missing or no digit follows.
uint32_t readHexAfter(const char* text, const char* prefix)
{
    const char* at = strstr(text, prefix);
    if (!at)
        return 0;
    unsigned value = 0;
    char scanFormat[16];
    snprintf(scanFormat, sizeof scanFormat, "%s%%4X", prefix);
    return sscanf(at, scanFormat, &value) == 1 ? (value & 0xFFFF) : 0;
}

} // namespace

bool deviceIdMatchesProduct(const char* deviceId, uint32_t productKey)
{
    if (!deviceId || !strstr(deviceId, "IG_"))
        return false;
    const uint32_t vendor = readHexAfter(deviceId, "VID_");
    const uint32_t product = readHexAfter(deviceId, "PID_");
    return (product << 16 | vendor) == productKey;
}

bool isXInputDevice(uint32_t productKey)
{
    char deviceId[256];
    for (int i = 0; plat::input::deviceIdString(i, deviceId, sizeof deviceId); ++i)
        if (deviceIdMatchesProduct(deviceId, productKey))
            return true;
    return false;
}

void shapeStick(float x, float y, float deadZone, float maximum, float* outX, float* outY)
{
    const float length = std::sqrt(x * x + y * y);
    if (!(length > deadZone)) {
        *outX = 0.0f;
        *outY = 0.0f;
        return;
    }
    const float scaled = ((length < maximum ? length : maximum) - deadZone) / (maximum - deadZone);
    *outX = x / length * scaled;
    *outY = y / length * scaled;
}

bool openInputDevices(plat::win::Window* window, paWindowToScreen toScreen)
{
    closeInputDevices();
    g_devices.window = window;
    g_devices.toScreen = toScreen;
    plat::input::DeviceInfo infos[kMaxInputDevices];
    const int count = plat::input::enumerateDevices(infos, kMaxInputDevices);
    for (int i = 0; i < count; ++i)
        addDevice(infos[i]);
    // Pad slots for pads plugged in later, up to four pads and joysticks in all.
    while (g_devices.xinputPads + g_devices.joysticks < 4)
        registerDevice(new paXInputPad(g_devices.xinputPads++, plat::input::kNoDevice));
    return true;
}

void closeInputDevices()
{
    for (paInputDevice*& slot : g_devices.slots) {
        delete slot;
        slot = nullptr;
    }
    g_devices.xinputPads = 0;
    g_devices.joysticks = 0;
    g_devices.window = nullptr;
    g_devices.toScreen = nullptr;
}

void updateInputDevices(float seconds)
{
    plat::input::beginFrame(g_devices.window);
    for (paInputDevice* device : g_devices.slots)
        if (device)
            device->update(seconds);
}

void clearInputDevices()
{
    for (paInputDevice* device : g_devices.slots)
        if (device)
            device->clearValues();
}

void recheckInputDevices()
{
    for (paInputDevice* device : g_devices.slots)
        if (device)
            device->recheckConnection();
}

int32_t getInputDevices(paInputDevice** out, int32_t capacity)
{
    int32_t count = 0;
    for (paInputDevice* device : g_devices.slots) {
        if (!device || count >= capacity)
            break;
        out[count++] = device;
    }
    return count;
}

void setMotorSpeeds(paInputDevice* device, uint8_t low, uint8_t high)
{
    device->setMotorSpeeds(low, high);
}

plat::win::Window* getInputWindow() { return g_devices.window; }
int32_t getXInputPadCount() { return g_devices.xinputPads; }
int32_t getJoystickCount() { return g_devices.joysticks; }
