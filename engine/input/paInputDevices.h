#pragma once
// The process's devices: a table of 256 slots filled once when the devices
// are opened (for the program's window), updated every frame and closed at
// shutdown. Pads that Windows-style drivers call XInput pads are told apart
// from other joysticks by their device-id strings; up to four pads are kept
// ready as placeholders so that a pad plugged in later has a slot to fill.
// Main thread only (the init thread may open them before the frames start).
#include <cstdint>

class paInputDevice;

namespace plat::win {
struct Window;
}

constexpr int32_t kMaxInputDevices = 256;

// Maps a point of the window's client area onto the virtual screen the game
// draws (the renderer knows how): handed in by whoever opens the devices, so
// that input needs no renderer. Null leaves client coordinates.
using paWindowToScreen = void (*)(float* x, float* y);

// Clears the table and registers every attached device. Never fails here:
// the platform layer always answers, with no devices at worst.
bool openInputDevices(plat::win::Window* window, paWindowToScreen toScreen);
void closeInputDevices();
// Every registered device, in slot order.
void updateInputDevices(float seconds);
// Zeroes every device's channels.
void clearInputDevices();
// A device was plugged in or out: pads poll again.
void recheckInputDevices();
// Copies the registered devices in slot order; returns how many.
int32_t getInputDevices(paInputDevice** out, int32_t capacity);
void setMotorSpeeds(paInputDevice* device, uint8_t low, uint8_t high);
// The window the devices were opened for (the mouse reads its cursor).
plat::win::Window* getInputWindow();
// How many pads of each origin the last open made.
int32_t getXInputPadCount();
int32_t getJoystickCount();

// Whether a device with that product key (product id << 16 | vendor id) is a
// game pad: some device-id string holds "IG_" and the numbers after "VID_"
// and "PID_" make that key.
bool isXInputDevice(uint32_t productKey);
// The test on one device-id string (an unreadable VID or PID reads 0).
bool deviceIdMatchesProduct(const char* deviceId, uint32_t productKey);

// Stick shaping: the length of (x, y) is 0 up to the dead zone and runs to 1
// at the maximum (clamped there); the direction stays.
void shapeStick(float x, float y, float deadZone, float maximum, float* outX, float* outY);
