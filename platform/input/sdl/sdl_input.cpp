// The SDL2 backend: game controllers are pads by user index in the order
// they were opened, other joysticks are joysticks with their ids. Built only
// when pkg-config finds SDL2 (TV_HAVE_SDL2).
#include "platform/input/backend.h"
#include "platform/win/message.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace plat::input::detail {

namespace {

// Slots for devices SDL does not treat as game controllers. Once all are taken, openJoystick
// leaves further ones unopened.
constexpr int kMaxJoysticks = 16;
// SDL holds a rumble for at most about a minute; a held speed is sent again
// before that runs out.
constexpr uint32_t kRumbleMilliseconds = 60'000;
// Half the hold time, so a program that repeats a steady speed at least every 30 seconds or so has
// it renewed before SDL lets the motors stop.
constexpr uint32_t kRumbleRefreshMilliseconds = 30'000;

// One user index. A null controller marks the slot free, and closing a pad does not move the
// others, so their user indices stay the same; the next pad opened takes the first gap.
struct Pad {
    SDL_GameController* controller = nullptr;
    // SDL's id for this connection. Device indices shift as devices come and go, so this id is
    // what later events and handles are matched against.
    SDL_JoystickID instance = -1;
    uint16_t low = 0, high = 0;
    uint32_t sentAt = 0;
    // False until a speed has gone to this controller. It makes the first request go out even when
    // it is 0, 0 and so equals the initial low and high.
    bool sent = false;
};

// A null joystick marks the slot free. The haptic device and the effect exist only between
// creating and destroying a constant force; an effect of -1 means none.
struct Joystick {
    SDL_Joystick* joystick = nullptr;
    SDL_Haptic* haptic = nullptr;
    int effect = -1;
    // Kept after creation because SDL's update call takes the whole effect description, not just
    // the level that changed.
    SDL_HapticEffect effectData{};
    DeviceHandle handle = kNoDevice;
};

// Everything the backend owns. The functions in the table take the mutex; the helpers (openPad,
// findJoystick, closeForce and the like) expect it to be held already and must not lock it again,
// as it is not recursive.
struct State {
    // start() and stop() take this while startBackend or stopBackend holds g_choice, so code
    // holding this mutex must not call back into those.
    std::mutex mutex;
    bool started = false;
    // Whether the haptic subsystem started. It gates force creation and tells stop() whether there
    // is a matching quit to make.
    bool haptics = false;
    Pad pads[kMaxPads];
    Joystick joysticks[kMaxJoysticks];
};

State g;

bool isOpenPad(SDL_JoystickID instance)
{
    for (const Pad& p : g.pads)
        if (p.controller && p.instance == instance)
            return true;
    return false;
}

bool isOpenJoystick(SDL_JoystickID instance)
{
    for (const Joystick& j : g.joysticks)
        if (j.joystick && SDL_JoystickInstanceID(j.joystick) == instance)
            return true;
    return false;
}

// Opens the controller at SDL's device index into the first free pad slot.
bool openPad(int deviceIndex)
{
    // The id is negative when the device index is no longer valid. Checking for an open pad by id
    // keeps one controller from taking two slots.
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (instance < 0 || isOpenPad(instance))
        return false;
    for (Pad& p : g.pads) {
        if (p.controller)
            continue;
        SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
        if (!controller)
            return false;
        // The reset clears the previous pad's speeds and its sent flag, so the first vibration
        // request for the new controller is not mistaken for a repeat.
        p = Pad{};
        p.controller = controller;
        p.instance = instance;
        return true;
    }
    return false;
}

void openJoystick(int deviceIndex)
{
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (instance < 0 || isOpenJoystick(instance))
        return;
    for (Joystick& j : g.joysticks) {
        if (j.joystick)
            continue;
        j = Joystick{};
        j.joystick = SDL_JoystickOpen(deviceIndex);
        // Base plus instance id is also how pads get their handles, so both kinds share one number
        // space without clashing. If the open failed, the null joystick leaves the slot free.
        if (j.joystick)
            j.handle = kFirstBackendHandle + DeviceHandle(instance);
        return;
    }
}

// Searches the joystick slots alone. A pad's handle gives null here, so the joystick state and
// constant force calls answer false or do nothing for pads.
Joystick* findJoystick(DeviceHandle device)
{
    for (Joystick& j : g.joysticks)
        if (j.joystick && j.handle == device)
            return &j;
    return nullptr;
}

void closePad(Pad& p)
{
    if (p.controller)
        SDL_GameControllerClose(p.controller);
    p = Pad{};
}

// Destroys the effect before closing the haptic device it lives on. Resetting both members makes a
// second call do nothing and lets a force be created again later.
void closeForce(Joystick& j)
{
    if (j.haptic) {
        if (j.effect >= 0)
            SDL_HapticDestroyEffect(j.haptic, j.effect);
        SDL_HapticClose(j.haptic);
    }
    j.haptic = nullptr;
    j.effect = -1;
}

bool start()
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    if (g.started)
        return true;
    // The program handles its own termination signals, and reads pads
    // without a focused SDL window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    // Haptics are optional: without them the backend still starts, and creating a constant force
    // answers false.
    g.haptics = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    g.started = true;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // Each device lands in exactly one of the two sets. Plain joysticks are opened at this
        // point only; sdlBeginFrame picks up new controllers, not new joysticks.
        if (SDL_IsGameController(i))
            openPad(i);
        else
            openJoystick(i);
    }
    return true;
}

void stop()
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    if (!g.started)
        return;
    for (Pad& p : g.pads)
        closePad(p);
    for (Joystick& j : g.joysticks) {
        // The haptic device was opened from the joystick, so it is closed first.
        closeForce(j);
        if (j.joystick)
            SDL_JoystickClose(j.joystick);
        j = Joystick{};
    }
    // SDL counts subsystem starts, so each quit here answers one successful SDL_InitSubSystem in
    // start().
    if (g.haptics)
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g.started = false;
}

void sdlBeginFrame(plat::win::Window* window)
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    if (!g.started)
        return;
    // Pumping updates every joystick's and controller's state once a frame.
    SDL_PumpEvents();
    SDL_Event events[16];
    bool changed = false;
    int n;
    // Takes the controller events out in batches of up to 16 until none are left. The range holds
    // the added and removed types, whose numbers are adjacent in SDL.
    while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED)) > 0) {
        for (int i = 0; i < n; ++i) {
            if (events[i].type == SDL_CONTROLLERDEVICEADDED) {
                // Start-up's controllers arrive here too: only new ones count.
                changed = openPad(events[i].cdevice.which) || changed;
            } else if (events[i].type == SDL_CONTROLLERDEVICEREMOVED) {
                // In a removal event, which is an instance id, whereas in an added event it is a
                // device index; that is why this compares it with p.instance and openPad gets it
                // directly.
                for (Pad& p : g.pads)
                    if (p.controller && p.instance == events[i].cdevice.which) {
                        closePad(p);
                        changed = true;
                    }
            }
        }
    }
    // Nothing else is read from the queue: states are read directly.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // One message covers the frame however many pads changed. A controller already open, or one
    // that found no free slot, does not count as a change.
    if (changed && window)
        plat::win::postMessage(window, plat::win::MessageKind::DeviceChange, 0, 0);
}

int enumerate(DeviceInfo* out, int capacity)
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    int n = 0;
    for (const Pad& p : g.pads) {
        if (!p.controller || n >= capacity)
            continue;
        DeviceInfo& info = out[n++];
        info = DeviceInfo{};
        // The same sum that sdlAcquire works out when it looks for a pad, so the two must change
        // together.
        info.handle = kFirstBackendHandle + DeviceHandle(p.instance);
        info.kind = DeviceKind::Gamepad;
        info.vendorId = SDL_GameControllerGetVendor(p.controller);
        info.productId = SDL_GameControllerGetProduct(p.controller);
        // SDL may have no name for a device, hence the fallback; snprintf cuts longer names to 63
        // characters and the terminator.
        snprintf(info.name, sizeof info.name, "%s", SDL_GameControllerName(p.controller) ?: "game controller");
    }
    for (const Joystick& j : g.joysticks) {
        if (!j.joystick || n >= capacity)
            continue;
        DeviceInfo& info = out[n++];
        info = DeviceInfo{};
        info.handle = j.handle;
        switch (SDL_JoystickGetType(j.joystick)) {
        case SDL_JOYSTICK_TYPE_WHEEL: info.kind = DeviceKind::Driving; break;
        // A device of this type can sit in a joystick slot because start() sorts by
        // SDL_IsGameController, not by type. It is listed as a gamepad but still read as a
        // joystick.
        case SDL_JOYSTICK_TYPE_GAMECONTROLLER: info.kind = DeviceKind::Gamepad; break;
        default: info.kind = DeviceKind::Joystick; break;
        }
        info.vendorId = SDL_JoystickGetVendor(j.joystick);
        info.productId = SDL_JoystickGetProduct(j.joystick);
        snprintf(info.name, sizeof info.name, "%s", SDL_JoystickName(j.joystick) ?: "joystick");
    }
    return n;
}

// The game controllers' strings carry "IG_", the joysticks' do not.
bool sdlDeviceIdString(int index, char* out, size_t size)
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    int i = 0;
    for (const Pad& p : g.pads) {
        if (!p.controller)
            continue;
        // Free slots are not counted, which gives the order enumerate uses. With pads in slots 0
        // and 2, index 1 is slot 2 and index 2 is the first open joystick.
        if (i++ == index) {
            formatDeviceId(out, size, "", SDL_GameControllerGetVendor(p.controller),
                           SDL_GameControllerGetProduct(p.controller), "&IG_00");
            return true;
        }
    }
    for (const Joystick& j : g.joysticks) {
        if (!j.joystick)
            continue;
        if (i++ == index) {
            formatDeviceId(out, size, "", SDL_JoystickGetVendor(j.joystick), SDL_JoystickGetProduct(j.joystick), "");
            return true;
        }
    }
    return false;
}

Status sdlAcquire(DeviceHandle device)
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    // An open pad counts as acquired without asking SDL whether it is attached; unplugging shows
    // up when sdlBeginFrame closes the slot, after which the handle gives Failed.
    for (const Pad& p : g.pads)
        if (p.controller && kFirstBackendHandle + DeviceHandle(p.instance) == device)
            return Status::Ok;
    const Joystick* j = findJoystick(device);
    if (!j)
        return Status::Failed;
    return SDL_JoystickGetAttached(j->joystick) ? Status::Ok : Status::Lost;
}

void sdlUnacquire(DeviceHandle) {}

Status sdlPoll(DeviceHandle device)
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    const Joystick* j = findJoystick(device);
    if (!j)
        return Status::Failed;
    // Lost means the joystick's slot is still held but the device is gone; Failed means no
    // joystick slot has this handle, which includes the handles of pads.
    return SDL_JoystickGetAttached(j->joystick) ? Status::Ok : Status::Lost;
}

int32_t axis(SDL_Joystick* joystick, int index)
{
    // A missing axis reads as centred, so a two-axis stick reports 0 for z, rx, ry and rz.
    if (index >= SDL_JoystickNumAxes(joystick))
        return 0;
    const int32_t v = SDL_JoystickGetAxis(joystick, index);
    // SDL's range is one longer on the negative side, so each side has its own divisor and both
    // ends are reached: -32768 gives -255, 32767 gives 255, and 16384 gives 127.
    return v * 255 / (v < 0 ? 32768 : 32767);
}

// SDL reports the hat as direction bits, with the diagonals as two bits together. Centred and
// combinations that are not a direction fall to the default.
uint32_t hatHundredths(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kHatCentred;
    }
}

bool sdlGetJoystickState(DeviceHandle device, JoystickState* out)
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    const Joystick* j = findJoystick(device);
    // A detached joystick answers false and leaves *out untouched.
    if (!j || !SDL_JoystickGetAttached(j->joystick))
        return false;
    SDL_Joystick* s = j->joystick;
    *out = JoystickState{};
    out->x = axis(s, 0);
    out->y = axis(s, 1);
    out->z = axis(s, 2);
    out->rx = axis(s, 3);
    out->ry = axis(s, 4);
    out->rz = axis(s, 5);
    out->hat = SDL_JoystickNumHats(s) > 0 ? hatHundredths(SDL_JoystickGetHat(s, 0)) : kHatCentred;
    const int buttons = SDL_JoystickNumButtons(s);
    for (int b = 0; b < buttons && b < 128; ++b)
        out->buttons[b] = SDL_JoystickGetButton(s, b) ? 0x80 : 0;
    return true;
}

bool sdlCreateConstantForce(DeviceHandle device)
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    Joystick* j = findJoystick(device);
    // One force per joystick: a second creation answers false and leaves the first running.
    if (!j || !g.haptics || j->haptic)
        return false;
    j->haptic = SDL_HapticOpenFromJoystick(j->joystick);
    if (!j->haptic)
        return false;
    // The device may have haptics without constant forces; closing it again lets haptic keep
    // meaning that a usable force exists.
    if (!(SDL_HapticQuery(j->haptic) & SDL_HAPTIC_CONSTANT)) {
        closeForce(*j);
        return false;
    }
    SDL_HapticEffect& e = j->effectData;
    e = SDL_HapticEffect{};
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    e.constant.length = SDL_HAPTIC_INFINITY;
    // The effect is started at level 0 and runs without being felt. sdlSetConstantForce then only
    // changes the level and never has to start it.
    e.constant.level = 0;
    j->effect = SDL_HapticNewEffect(j->haptic, &e);
    // When SDL_HapticNewEffect fails, effect is negative and closeForce skips the destroy but
    // still closes the haptic device.
    if (j->effect < 0 || SDL_HapticRunEffect(j->haptic, j->effect, SDL_HAPTIC_INFINITY) != 0) {
        closeForce(*j);
        return false;
    }
    return true;
}

void sdlSetConstantForce(DeviceHandle device, int32_t magnitude)
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    Joystick* j = findJoystick(device);
    if (!j || !j->haptic || j->effect < 0)
        return;
    const int32_t clamped = magnitude < 0 ? 0 : (magnitude > 10000 ? 10000 : magnitude);
    // Scales 0..10000 to SDL's 0..32767: 5000 gives 16383 and 10000 gives 32767. The clamp above
    // keeps the product within 32 bits and the result within int16_t.
    j->effectData.constant.level = int16_t(clamped * 32767 / 10000);
    SDL_HapticUpdateEffect(j->haptic, j->effect, &j->effectData);
}

void sdlDestroyConstantForce(DeviceHandle device)
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    if (Joystick* j = findJoystick(device))
        closeForce(*j);
}

int16_t upPositive(int16_t y)
{
    // SDL's y grows downwards and PadState's upwards. Negating -32768 would give 32768, which does
    // not fit in int16_t, so it becomes 32767.
    return y == INT16_MIN ? INT16_MAX : int16_t(-y);
}

bool sdlGetPadState(int userIndex, PadState* out)
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    SDL_GameController* c = g.pads[userIndex].controller;
    if (!c || !SDL_GameControllerGetAttached(c))
        return false;
    static const struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, pad::DpadUp},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, pad::DpadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, pad::DpadLeft},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, pad::DpadRight},
        {SDL_CONTROLLER_BUTTON_START, pad::Start},          {SDL_CONTROLLER_BUTTON_BACK, pad::Back},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, pad::LeftThumb},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, pad::RightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, pad::LeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, pad::RightShoulder},
        {SDL_CONTROLLER_BUTTON_A, pad::A},                  {SDL_CONTROLLER_BUTTON_B, pad::B},
        {SDL_CONTROLLER_BUTTON_X, pad::X},                  {SDL_CONTROLLER_BUTTON_Y, pad::Y},
    };
    *out = PadState{};
    for (const auto& b : kButtons)
        if (SDL_GameControllerGetButton(c, b.button))
            out->buttons |= b.bit;
    const auto trigger = [c](SDL_GameControllerAxis a) {
        const int32_t v = SDL_GameControllerGetAxis(c, a);
        // Triggers run from 0 to 32767 in SDL, so full pull gives 255 and 16384 gives 127; a
        // negative reading counts as released.
        return uint8_t(v <= 0 ? 0 : v * 255 / 32767);
    };
    out->leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    out->rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    out->thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    out->thumbLY = upPositive(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    out->thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    out->thumbRY = upPositive(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

// Speeds are sent when they change and again before SDL's hold runs out,
// not on every poll: each send is a report to the device.
void sdlSetPadVibration(int userIndex, uint16_t low, uint16_t high)
{
    const std::lock_guard<std::mutex> lock(g.mutex);
    Pad& p = g.pads[userIndex];
    if (!p.controller)
        return;
    const uint32_t now = SDL_GetTicks();
    const bool same = p.sent && p.low == low && p.high == high;
    // Stopped motors need no refresh, so a repeated 0, 0 is dropped for good. Other repeats are
    // dropped for 30 seconds; the unsigned subtraction stays right when the tick counter wraps.
    if (same && (low == 0 && high == 0 ? true : now - p.sentAt < kRumbleRefreshMilliseconds))
        return;
    SDL_GameControllerRumble(p.controller, low, high, kRumbleMilliseconds);
    p.low = low;
    p.high = high;
    p.sentAt = now;
    p.sent = true;
}

constexpr BackendOps kSdl = {
    start,
    stop,
    sdlBeginFrame,
    enumerate,
    sdlDeviceIdString,
    sdlAcquire,
    sdlUnacquire,
    sdlPoll,
    sdlGetJoystickState,
    sdlCreateConstantForce,
    sdlSetConstantForce,
    sdlDestroyConstantForce,
    sdlGetPadState,
    sdlSetPadVibration,
};

} // namespace

// The table is returned whether or not SDL can start; startBackend finds that out from start().
const BackendOps* sdlOps() { return &kSdl; }

} // namespace plat::input::detail
