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

} // namespace plat::gfx::testing
