// The headless backend: no pads and no joysticks until a test attaches them,
// a keyboard and a mouse that read the window layer, and a record of what
// the program asked of each device.
#include "platform/input/backend.h"
#include "platform/input/input_testing.h"
#include "platform/win/keyboard.h"
#include "platform/win/win_testing.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace plat::input {

namespace {

// A joystick a test attached, with what the program has done to it.
struct FakeJoystick {
    DeviceInfo info;
    JoystickState state;
    // While set, acquire and poll report Lost and reading the state fails.
    bool lost = false;
    // Counts attempts, including those answered with Lost.
    int acquires = 0;
    bool force = false;
    // The last value accepted. Creating the effect sets it to 0; destroying the effect leaves it.
    int32_t magnitude = 0;
    int forceChanges = 0;
};

// A pad slot, addressed by user index. It answers only when both flags are set.
struct FakePad {
    bool exists = false;
    bool connected = false;
    PadState state;
    uint16_t low = 0;
    uint16_t high = 0;
};

// All that the backend and the test hooks share, guarded by the one mutex.
struct HeadlessState {
    std::mutex mutex;
    bool keyboard = true;
    bool mouse = true;
    std::vector<FakeJoystick> joysticks;
    // Enumerated pads, in the order added, with their device-id strings.
    std::vector<DeviceInfo> padDevices;
    FakePad pads[kMaxPads];
    // Strings in the order added, for pads, joysticks and addDeviceIdString alike. An index here
    // need not match one from headlessEnumerate, which lists pads first.
    std::vector<std::string> deviceIds;
    // Not rewound by reset, so a handle kept from before a reset does not come to mean a new
    // device.
    DeviceHandle nextHandle = detail::kFirstBackendHandle;
    uint8_t heldKeys[256] = {};
    uint8_t mouseButtons[8] = {};
    // Movement gathered since getMouseState last succeeded.
    int32_t dx = 0, dy = 0, wheel = 0;
    bool mouseLost = false;
};

HeadlessState& state()
{
    static HeadlessState s;
    return s;
}

// The caller must hold the mutex and drop the pointer before releasing it, since adding a joystick
// can move the vector's elements and reset clears them.
FakeJoystick* findLocked(HeadlessState& s, DeviceHandle device)
{
    for (FakeJoystick& j : s.joysticks)
        if (j.info.handle == device)
            return &j;
    return nullptr;
}

// Cuts the name to 63 characters and a terminator; null gives an empty name.
void copyName(char (&out)[64], const char* name)
{
    snprintf(out, sizeof out, "%s", name ? name : "");
}

// ---- backend ----

bool headlessStart() { return true; }
void headlessStop() {}
void headlessBeginFrame(plat::win::Window*) {}

// Lists pads before joysticks, whatever order they were added in. Devices beyond capacity are left
// out, and the result counts those written.
int headlessEnumerate(DeviceInfo* out, int capacity)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    int n = 0;
    for (const DeviceInfo& pad : s.padDevices)
        if (n < capacity)
            out[n++] = pad;
    for (const FakeJoystick& j : s.joysticks)
        if (n < capacity)
            out[n++] = j.info;
    return n;
}

bool headlessDeviceIdString(int index, char* out, size_t size)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // The cast turns a negative index into a huge one, so this single test rejects both ends.
    if (size_t(index) >= s.deviceIds.size())
        return false;
    snprintf(out, size, "%s", s.deviceIds[size_t(index)].c_str());
    return true;
}

Status headlessAcquire(DeviceHandle device)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    FakeJoystick* j = findLocked(s, device);
    if (!j) {
        // A pad's joystick face: always there.
        for (const DeviceInfo& pad : s.padDevices)
            if (pad.handle == device)
                return Status::Ok;
        return Status::Failed;
    }
    // Counted before the lost check, so a test can see the program retrying a lost device.
    ++j->acquires;
    return j->lost ? Status::Lost : Status::Ok;
}

void headlessUnacquire(DeviceHandle) {}

Status headlessPoll(DeviceHandle device)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const FakeJoystick* j = findLocked(s, device);
    if (!j)
        return Status::Failed;
    return j->lost ? Status::Lost : Status::Ok;
}

bool headlessGetJoystickState(DeviceHandle device, JoystickState* out)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const FakeJoystick* j = findLocked(s, device);
    if (!j || j->lost)
        return false;
    *out = j->state;
    return true;
}

// Creating an effect that already exists restarts it at magnitude 0; the count of changes carries
// on.
bool headlessCreateConstantForce(DeviceHandle device)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    FakeJoystick* j = findLocked(s, device);
    if (!j)
        return false;
    j->force = true;
    j->magnitude = 0;
    return true;
}

// Ignored unless the effect has been created and not destroyed, so such calls do not show in
// constantForceChanges.
void headlessSetConstantForce(DeviceHandle device, int32_t magnitude)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    FakeJoystick* j = findLocked(s, device);
    if (j && j->force) {
        j->magnitude = magnitude;
        ++j->forceChanges;
    }
}

void headlessDestroyConstantForce(DeviceHandle device)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (FakeJoystick* j = findLocked(s, device))
        j->force = false;
}

bool headlessGetPadState(int userIndex, PadState* out)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // userIndex must lie in 0 to kMaxPads - 1, as it indexes the array directly;
    // headlessSetPadVibration needs the same.
    const FakePad& p = s.pads[userIndex];
    if (!p.exists || !p.connected)
        return false;
    *out = p.state;
    return true;
}

void headlessSetPadVibration(int userIndex, uint16_t low, uint16_t high)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    FakePad& p = s.pads[userIndex];
    // A request to a disconnected pad is dropped, and the last accepted motor values stay.
    if (p.exists && p.connected) {
        p.low = low;
        p.high = high;
    }
}

// The entries are matched to BackendOps by position. Several share a signature, such as acquire
// and poll, or unacquire and destroyConstantForce, so a swap would still compile.
constexpr detail::BackendOps kHeadless = {
    headlessStart,
    headlessStop,
    headlessBeginFrame,
    headlessEnumerate,
    headlessDeviceIdString,
    headlessAcquire,
    headlessUnacquire,
    headlessPoll,
    headlessGetJoystickState,
    headlessCreateConstantForce,
    headlessSetConstantForce,
    headlessDestroyConstantForce,
    headlessGetPadState,
    headlessSetPadVibration,
};

} // namespace

namespace detail {

const BackendOps& headlessOps() { return kHeadless; }

// Puts the mouse before the keyboard: with both attached and a capacity of 1, only the mouse is
// listed. The attached flags govern this list alone; getKeyState and getMouseState do not consult
// them.
int enumerateDesktopDevices(DeviceInfo* out, int capacity)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    int n = 0;
    if (s.mouse && n < capacity) {
        // Clears what the caller's entry held before, so fields not set below have their defaults.
        out[n] = DeviceInfo{};
        out[n].handle = kMouseHandle;
        out[n].kind = DeviceKind::Mouse;
        copyName(out[n].name, "mouse");
        ++n;
    }
    if (s.keyboard && n < capacity) {
        out[n] = DeviceInfo{};
        out[n].handle = kKeyboardHandle;
        out[n].kind = DeviceKind::Keyboard;
        copyName(out[n].name, "keyboard");
        ++n;
    }
    return n;
}

} // namespace detail

// ---- the keyboard and the mouse ----

void getKeyState(uint8_t out[256])
{
    plat::win::getKeyboardState(out);
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // The OR adds the test's held keys to the window layer's, so releasing a key through
    // setKeyDown does not lift one the window layer reports as down.
    for (int i = 0; i < 256; ++i)
        out[i] |= s.heldKeys[i];
}

// Movement is handed over once, while buttons persist. After movements of 3 and 2 in x, the first
// read gives dx 5 and the next 0.
Status getMouseState(MouseState* out)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // Returns before touching *out or the totals, so movement made while lost is reported by the
    // first read after recovery.
    if (s.mouseLost)
        return Status::Lost;
    out->dx = s.dx;
    out->dy = s.dy;
    out->wheel = s.wheel;
    // The size comes from the destination, so MouseState must not have more than the 8 button
    // bytes kept here.
    memcpy(out->buttons, s.mouseButtons, sizeof out->buttons);
    s.dx = s.dy = s.wheel = 0;
    return Status::Ok;
}

// ---- test hooks ----

namespace testing {

// Returns to a keyboard and a mouse with no pads or joysticks. Handles from earlier devices stop
// being found.
void reset()
{
    HeadlessState& s = state();
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.keyboard = true;
        s.mouse = true;
        s.joysticks.clear();
        s.padDevices.clear();
        for (FakePad& p : s.pads)
            p = FakePad{};
        s.deviceIds.clear();
        memset(s.heldKeys, 0, sizeof s.heldKeys);
        memset(s.mouseButtons, 0, sizeof s.mouseButtons);
        s.dx = s.dy = s.wheel = 0;
        s.mouseLost = false;
    }
    // Called after the block above has released the mutex, so the window layer is not entered with
    // it held.
    plat::win::testing::moveCursorTo(0, 0);
}

void attachKeyboardAndMouse(bool keyboard, bool mouse)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.keyboard = keyboard;
    s.mouse = mouse;
}

// The user index is the number of pads added so far, so indices run from 0 without gaps. When all
// kMaxPads are taken it returns -1 and changes nothing.
int addPad(uint16_t vendorId, uint16_t productId)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const int user = int(s.padDevices.size());
    if (user >= kMaxPads)
        return -1;
    DeviceInfo info;
    // Pads and joysticks draw on one sequence: the first device added gets 16, the next 17,
    // whichever kind they are.
    info.handle = s.nextHandle++;
    info.kind = DeviceKind::Gamepad;
    info.vendorId = vendorId;
    info.productId = productId;
    copyName(info.name, "game pad");
    s.padDevices.push_back(info);
    char id[64];
    detail::formatDeviceId(id, sizeof id, "USB\\", vendorId, productId, "&IG_00");
    s.deviceIds.push_back(id);
    // Discards a state or vibration left in this slot by setPadState or setPadConnected before the
    // pad was added.
    s.pads[user] = FakePad{};
    s.pads[user].exists = true;
    s.pads[user].connected = true;
    return user;
}

// The state is stored even while the pad is disconnected and shows once it connects. An index out
// of range is ignored.
void setPadState(int userIndex, const PadState& padState)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (userIndex >= 0 && userIndex < kMaxPads)
        s.pads[userIndex].state = padState;
}

// Can bring up a slot that addPad never filled: the pad then answers by user index, but has no
// handle, no device-id string and no place in the enumeration.
void setPadConnected(int userIndex, bool connected)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (userIndex >= 0 && userIndex < kMaxPads) {
        s.pads[userIndex].exists = true;
        s.pads[userIndex].connected = connected;
    }
}

void padVibration(int userIndex, uint16_t* low, uint16_t* high)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    *low = *high = 0;
    if (userIndex >= 0 && userIndex < kMaxPads) {
        *low = s.pads[userIndex].low;
        *high = s.pads[userIndex].high;
    }
}

// The returned handle is what the other hooks and the backend calls use to find this joystick.
DeviceHandle addJoystick(DeviceKind kind, uint16_t vendorId, uint16_t productId, const char* name)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    FakeJoystick j;
    j.info.handle = s.nextHandle++;
    j.info.kind = kind;
    j.info.vendorId = vendorId;
    j.info.productId = productId;
    copyName(j.info.name, name);
    s.joysticks.push_back(j);
    char id[64];
    detail::formatDeviceId(id, sizeof id, "HID\\", vendorId, productId, "");
    s.deviceIds.push_back(id);
    return j.info.handle;
}

void setJoystickState(DeviceHandle device, const JoystickState& joystickState)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (FakeJoystick* j = findLocked(s, device))
        j->state = joystickState;
}

void setLost(DeviceHandle device, bool lost)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (FakeJoystick* j = findLocked(s, device))
        j->lost = lost;
}

// An unknown handle gives 0, the same as a joystick not yet acquired.
int acquireCount(DeviceHandle device)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const FakeJoystick* j = findLocked(s, device);
    return j ? j->acquires : 0;
}

bool hasConstantForce(DeviceHandle device)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const FakeJoystick* j = findLocked(s, device);
    return j && j->force;
}

// Still gives the last magnitude after the effect is destroyed, so use hasConstantForce to tell
// whether one exists.
int32_t constantForce(DeviceHandle device)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const FakeJoystick* j = findLocked(s, device);
    return j ? j->magnitude : 0;
}

// Counts accepted calls, not differing values: setting the same magnitude three times adds 3.
int constantForceChanges(DeviceHandle device)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const FakeJoystick* j = findLocked(s, device);
    return j ? j->forceChanges : 0;
}

// Adds a string with no device behind it; the enumeration does not change.
void addDeviceIdString(const char* text)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.deviceIds.push_back(text ? text : "");
}

void setKeyDown(uint32_t virtualKey, bool down)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // The mask keeps the index inside the 256 entries by dropping higher bits: 0x141 lands on key
    // 0x41.
    s.heldKeys[virtualKey & 0xFF] = down ? plat::win::kKeyDown : 0;
}

void setMouseButton(int button, bool down)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (button >= 0 && button < 8)
        s.mouseButtons[button] = down ? 0x80 : 0;
}

// Adds to what has not been read yet, so several calls between two reads arrive as one sum.
void addMouseMovement(int32_t dx, int32_t dy, int32_t wheel)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.dx += dx;
    s.dy += dy;
    s.wheel += wheel;
}

void setMouseLost(bool lost)
{
    HeadlessState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.mouseLost = lost;
}

void moveCursor(int x, int y)
{
    plat::win::testing::moveCursorTo(x, y);
}

} // namespace testing

} // namespace plat::input
