#pragma once
// Test hooks for the headless backend: devices a test attaches, their states,
// lost answers, and what the program asked of them (vibration, forces,
// re-acquires). reset() puts the desktop back: a keyboard and a mouse, no
// pads, no joysticks, nothing pressed, the cursor at (0, 0).
#include "platform/input/input.h"

#include <cstdint>

namespace plat::input::testing {

void reset();

// Whether the keyboard and the mouse are attached (both are after reset).
void attachKeyboardAndMouse(bool keyboard, bool mouse);

// A game pad: enumerated as a gamepad with its ids and the device-id string
// "USB\VID_vvvv&PID_pppp&IG_00", and readable at the next user index
// (returned; -1 when four exist). A pad added after the devices were opened
// is only read through a pad slot the program already polls.
int addPad(uint16_t vendorId = 0x045E, uint16_t productId = 0x028E);
void setPadState(int userIndex, const PadState& state);
void setPadConnected(int userIndex, bool connected);
// The last speeds the program set (0, 0 before any).
void padVibration(int userIndex, uint16_t* low, uint16_t* high);

// A joystick of the kind (Joystick, Gamepad or Driving) with its ids; its
// device-id string has no "IG_".
DeviceHandle addJoystick(DeviceKind kind, uint16_t vendorId, uint16_t productId, const char* name = "joystick");
void setJoystickState(DeviceHandle device, const JoystickState& state);
// While set, poll and acquire answer Lost and the state cannot be read.
void setLost(DeviceHandle device, bool lost);
int acquireCount(DeviceHandle device);
bool hasConstantForce(DeviceHandle device);
int32_t constantForce(DeviceHandle device);
// How often the magnitude was set.
int constantForceChanges(DeviceHandle device);

// A device-id string with no device behind it.
void addDeviceIdString(const char* text);

// Keys held on top of the window's own key state (by virtual key).
void setKeyDown(uint32_t virtualKey, bool down);
// Mouse buttons 0-7, the wheel and movement the next read reports.
void setMouseButton(int button, bool down);
void addMouseMovement(int32_t dx, int32_t dy, int32_t wheel);
// Makes the mouse read fail with Lost while set.
void setMouseLost(bool lost);
// The cursor's screen position.
void moveCursor(int x, int y);

} // namespace plat::input::testing
