#pragma once
// Strips with restart values become one strip the device can draw: each
// restart is replaced by repeated indices that make degenerate triangles,
// keeping the winding (a parity bit decides whether one index more is
// needed). A run of restart values counts as one, and restarts at the
// start or the end are dropped. 8-bit sources are written as 16-bit.
#include <cstdint>

namespace PD3DIndexStitch {

// Indices the stitched form of `count` source indices (of `width` bytes:
// 1, 2 or 4) can take at most: count + 2 per restart value among them.
uint64_t capacityFor(const void* source, uint32_t count, uint32_t width, uint32_t restart);

// Writes the stitched indices (of `outWidth` bytes: 2 or 4) and answers how
// many were written; never more than `outCapacity`.
uint32_t stitch(const void* source, uint32_t count, uint32_t width, uint32_t restart, void* out, uint32_t outWidth,
                uint64_t outCapacity);

// Copies `count` indices, widening 1-byte ones to 2 bytes.
void copyIndices(const void* source, uint32_t count, uint32_t width, void* out, uint32_t outWidth);

} // namespace PD3DIndexStitch
