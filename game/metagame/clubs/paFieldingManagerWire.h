#pragma once
// A fielding manager as a script value travels in a network message (the
// value type "CFieldingManager"): its whole state as one block of 5,474
// bytes in a fixed byte order, independent of the record's memory layout:
// count and capacity (32 bits, big-endian), then the 150 preset slots of 36
// bytes (benefits, name 25, positions 9, readOnly), then the 66 criteria.
// A peer's block is checked before anything uses it.
#include "engine/panet/marshal/paMarshalTypes.h"

#include <cstdint>

class CFieldingManager;
class paSerialiser;

constexpr int32_t kFieldingManagerWireSize = 8 + 150 * 36 + 66;

// The block image of a manager, and back. Reading answers false, with *why,
// for a count above 150, a capacity other than 150, a fielder position of
// 66 or more or a name without its terminator; *manager is then unchanged.
void writeFieldingManagerWire(const CFieldingManager& manager, uint8_t (&bytes)[kFieldingManagerWireSize]);
bool readFieldingManagerWire(const uint8_t (&bytes)[kFieldingManagerWireSize], CFieldingManager* manager,
                             const char** why);

// The registrar's coding step: writing codes the CFieldingManager on top of
// the Lua stack; reading pushes a new one that Lua owns.
bool serialiseFieldingManagerValue(paMarshalContext& context);
