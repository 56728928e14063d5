#pragma once
// Images written to memory: a texture's top level as a 32-bit BMP (the
// "BM" file header with the pixel offset at byte 10, rows bottom-up, B, G,
// R, A per pixel) or a 32-bit TGA, and PNG encoding of 8-bit RGBA rows
// through libpng.
#include "platform/gfx/types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::gfx {
class Texture;
}

namespace plat::gfx::fx {

// Bytes of the BMP headers saveTextureToBmp writes before the pixels.
constexpr uint32_t kBmpHeaderBytes = 122;

// The 122-byte header of a 32-bit BMP of width x height pixels, rows
// bottom-up: the file header and a version-4 information header with bit
// fields (B, G, R, A), the resolution and the colour-space tag given.
void writeBmpHeader(uint8_t out[kBmpHeaderBytes], uint32_t width, uint32_t height, uint32_t pixelsPerMetre,
                    uint32_t colourSpace);

// `count` A2R10G10B10 texels as B, G, R, A bytes.
void tenBitToBgra8(const uint8_t* texels, uint8_t* out, uint32_t count);

// Level 0 of a 2D texture of A8R8G8B8, X8R8G8B8 or A2R10G10B10 texels
// (made 8 bits a channel) into `out`; other formats answer NotAvailable.
Result saveTextureToBmp(const Texture* texture, std::vector<uint8_t>* out);

// Bytes of the TGA header saveTextureToTga writes before the pixels.
constexpr uint32_t kTgaHeaderBytes = 18;

// The same level as an uncompressed 32-bit TGA (image type 2, no image id
// or colour map, eight alpha bits, rows top-down, B, G, R, A per pixel, no
// footer); sides over 65,535 answer NotAvailable.
Result saveTextureToTga(const Texture* texture, std::vector<uint8_t>* out);

// The zlib level PNG screenshots are written at.
constexpr int kPngDefaultLevel = 6;

// A PNG of width x height pixels of R, G, B, A bytes, rows `rowBytes` apart,
// into `out` (replaced). InvalidCall for an empty image or rows too short.
Result encodePng(const uint8_t* rgba, uint32_t width, uint32_t height, size_t rowBytes, int zlibLevel,
                 std::vector<uint8_t>* out);

} // namespace plat::gfx::fx
