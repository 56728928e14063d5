#pragma once
// Image files read from memory into device textures: DDS (2D, cube and
// volume, with mips; A8R8G8B8, X8R8G8B8, A8, DXT1/3/5), PNG through libpng
// (8-bit RGBA, RGB and grey, made A8R8G8B8), TGA (uncompressed 24/32-bit,
// either vertical origin) and BMP (24/32-bit, uncompressed or bit fields).
// Every header is checked against the byte count: bytes that are no such
// image, or that promise more than they hold, answer InvalidCall and are
// never read past their end.
#include "platform/gfx/types.h"

#include <cstdint>

namespace plat::gfx {
class Device;
class Texture;
}

namespace plat::gfx::fx {

enum class ImageFileFormat : uint8_t { Dds, Png, Tga, Bmp };

struct ImageInfo {
    uint32_t width, height, depth;
    uint32_t mipLevels;        // levels the file holds (1 for PNG, TGA, BMP)
    Format format;             // the texels' format on the device
    ResourceType resourceType; // Texture, CubeTexture or VolumeTexture
    ImageFileFormat fileFormat;
};

// The description of the image in `size` bytes at `data`.
Result imageInfo(const void* data, uint32_t size, ImageInfo* info);

// A managed-pool texture in the file's format with `mipLevels` levels (0:
// all down to 1 x 1): the file's own levels, then box-filtered ones below
// them (block formats keep only the file's levels). Its type is the file's.
Result createTextureFromImage(Device* device, const void* data, uint32_t size, uint32_t mipLevels, Texture** out,
                              ImageInfo* info = nullptr);

} // namespace plat::gfx::fx
