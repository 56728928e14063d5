#pragma once
// Input devices: what is attached (mice, keyboards, joysticks, game pads,
// driving devices), the state of each and its force feedback. One backend
// serves the process, chosen once at start-up: headless (the default: no
// pads, a keyboard and a mouse that read the window's state) or SDL2's game
// controllers and joysticks when the program was built with it. The keyboard
// and the mouse always read the window layer (platform/win).
#include <cstddef>
#include <cstdint>

namespace plat::win {
struct Window;
}

namespace plat::input {

enum class DeviceKind : uint8_t { Mouse, Keyboard, Joystick, Gamepad, Driving, Other };

// A backend's name for an attached device; 0 names none.
using DeviceHandle = uint32_t;
constexpr DeviceHandle kNoDevice = 0;

struct DeviceInfo {
    DeviceHandle handle = kNoDevice;
    DeviceKind kind = DeviceKind::Other;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    char name[64] = {};
};

enum class Backend : uint8_t { Headless, Sdl };

// Chooses the process's backend: "headless", "sdl", or null or empty for
// SDL2 when the program was built with it and its joystick subsystem starts,
// headless otherwise. SDL asked for and unavailable, or an unknown name,
// gives headless. Until this is called the backend is headless.
Backend startBackend(const char* request);
// Back to headless; what SDL opened is closed.
void stopBackend();
Backend currentBackend();
// "headless" or "sdl2".
const char* backendName(Backend backend);
// Whether this program was built with the SDL2 backend.
bool sdlAvailable();

// Once a frame before the devices are read: the backend takes in what
// happened since (a pad plugged in or out posts DeviceChange to the window).
void beginFrame(plat::win::Window* window);

// The attached devices in the backend's order; returns how many it wrote.
int enumerateDevices(DeviceInfo* out, int capacity);
// The device-id strings of the attached devices ("USB\VID_045E&PID_028E&IG_00"
// and the like), by index; false past the last. Truncated to fit `size`.
bool deviceIdString(int index, char* out, size_t size);

enum class Status : uint8_t { Ok, Lost, Failed };

// Joysticks, gamepads and driving devices opened as joysticks.
Status acquire(DeviceHandle device);
void unacquire(DeviceHandle device);
Status poll(DeviceHandle device);

// Axes -255..255 (y and rz down positive, as joysticks report them), the
// first hat in hundredths of a degree clockwise from up or kHatCentred, and
// 128 buttons (0x80 while down). Buttons past 128 are not read.
constexpr uint32_t kHatCentred = 0xFFFFFFFFu;
struct JoystickState {
    int32_t x = 0, y = 0, z = 0;
    int32_t rx = 0, ry = 0, rz = 0;
    uint32_t hat = kHatCentred;
    uint8_t buttons[128] = {};
};
bool getJoystickState(DeviceHandle device, JoystickState* out);

// A constant force on the joystick, running from creation; false when the
// device has none. Magnitudes are 0..10000.
bool createConstantForce(DeviceHandle device);
void setConstantForce(DeviceHandle device, int32_t magnitude);
void destroyConstantForce(DeviceHandle device);

// Game pads by user index 0-3: buttons word, triggers 0-255, thumbs
// -32768..32767 with y up. False when none is connected at that index.
constexpr int kMaxPads = 4;
namespace pad {
constexpr uint16_t DpadUp = 0x0001, DpadDown = 0x0002, DpadLeft = 0x0004, DpadRight = 0x0008;
constexpr uint16_t Start = 0x0010, Back = 0x0020, LeftThumb = 0x0040, RightThumb = 0x0080;
constexpr uint16_t LeftShoulder = 0x0100, RightShoulder = 0x0200;
constexpr uint16_t A = 0x1000, B = 0x2000, X = 0x4000, Y = 0x8000;
} // namespace pad
struct PadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
};
bool getPadState(int userIndex, PadState* out);
// Motor speeds 0..65535 (low frequency, high frequency).
void setPadVibration(int userIndex, uint16_t low, uint16_t high);

// The keyboard: the window's key state, by virtual key (bit 0x80 while down).
void getKeyState(uint8_t state[256]);

// The mouse: movement and wheel since the last read, eight buttons (0x80
// while down).
struct MouseState {
    int32_t dx = 0, dy = 0, wheel = 0;
    uint8_t buttons[8] = {};
};
Status getMouseState(MouseState* out);

} // namespace plat::input
