#pragma once
// Test hooks of the headless device.
#include "platform/gfx/device.h"

#include <vector>

namespace plat::gfx::testing {

// While set, the device refuses every vertex declaration.
void refuseDeclarations(Device* device, bool refuse);
// Checks each indexed draw's indices against every bound stream's vertex
// capacity as well as against the index buffer (off by default: a draw may
// legitimately bind a stream it does not read to the end).
void checkStreamCapacity(Device* device, bool check);
// The bytes of a buffer, locked or not.
const uint8_t* bufferBytes(const Buffer* buffer);
// A shader blob without constants or inputs, which the device accepts.
std::vector<uint8_t> emptyShaderBlob(bool vertex);
// The back buffer the device made (no reference).
Surface* backBuffer(Device* device);

// Loses the device at its `atPresent`-th present (counted from creation; 0
// cancels); it reads lost for `lostChecks` checks of testCooperativeLevel,
// then needs a reset.
void scheduleLoss(Device* device, uint32_t atPresent, uint32_t lostChecks);
// Loses the device now.
void loseDevice(Device* device, uint32_t lostChecks);
// While set, every reset fails (DeviceLost) and the device stays unusable.
void failResets(Device* device, bool fail);
// Presents made, and the interval of the last one.
uint32_t presentCount(Device* device);
PresentInterval lastPresentInterval(Device* device);
// Resets that succeeded, and the behaviour word the device was made with.
uint32_t resetCount(Device* device);
uint32_t behaviourFlags(Device* device);

} // namespace plat::gfx::testing
