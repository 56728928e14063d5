#pragma once
// Pixel copies between surfaces of one format for the headless device:
// whole-surface read-back and the scaled rectangle copy.
#include "platform/gfx/types.h"

#include <cstdint>

namespace plat::gfx {
class Surface;
}

namespace plat::gfx::pixels {

// Whether linear filtering has a channel model for the format.
bool canFilterLinear(Format format);

// Copies `from` of `source` into `to` of `destination` (both inside their
// surfaces, non-empty, one format). `linear` blends the four nearest texel
// centres, clamped to the source rectangle; otherwise the nearest texel.
void stretchPixels(const Surface& source, const Rect& from, Surface& destination, const Rect& to, bool linear);

} // namespace plat::gfx::pixels
