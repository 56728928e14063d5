/*
 * Recognises an image held in memory, describes it and turns it into a managed device texture.
 * Both public functions go through anyInfo, which picks a parser by the leading bytes; the parser
 * checks the header against the byte count and fills an ImageInfo, and for BMP a BmpLayout too.
 * Texels are touched only after that check has passed, and tgaDecode and bmpDecode do no bounds
 * checks of their own. DDS levels are copied as stored, face by face, while the other formats are
 * decoded into level 0 as B, G, R, A bytes. Levels the file lacks are then generated below its
 * last one.
 */
#include "platform/gfx/fx/image_file.h"

#include "platform/gfx/device.h"
#include "platform/gfx/fx/image_save.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace plat::gfx::fx {
namespace {

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened before its shift: p[3] << 24 on a promoted int could run into the sign bit.
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// PNG stores its integers most significant byte first, unlike the other three formats.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The next mip level's side, rounded down but never 0, so that a 5 x 1 level is followed by 2 x 1
// and then 1 x 1.
uint32_t half(uint32_t side) { return side > 1 ? side / 2 : 1; }

// Levels down to 1 x 1 x 1, the largest side deciding: 8 x 2 x 1 goes 8, 4, 2, 1 and gives 4. A
// side of 0 counts as already finished.
uint32_t fullChain(uint32_t w, uint32_t h, uint32_t d)
{
    uint32_t count = 1;
    for (; w > 1 || h > 1 || d > 1; w = half(w), h = half(h), d = half(d))
        ++count;
    return count;
}

// ---- DDS -------------------------------------------------------------------

constexpr uint32_t kDdsHeaderBytes = 128; // the magic and the 124-byte header
// Set in the flags word at byte 8 when the mip count at byte 28 is to be used; without it ddsInfo
// takes one level.
constexpr uint32_t kDdsMipCount = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourcc = 0x4, kPfRgb = 0x40;
// kCaps2AllFaces covers six bits, one for each face of a cube.
constexpr uint32_t kCaps2Cube = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;

// Bytes the levels of every face take, in 64 bits (a lying header cannot
// wrap the sum).
uint64_t ddsDataBytes(const ImageInfo& info)
{
    const uint64_t faces = info.resourceType == ResourceType::CubeTexture ? 6 : 1;
    uint64_t total = 0;
    uint32_t w = info.width, h = info.height, d = info.depth;
    for (uint32_t level = 0; level < info.mipLevels; ++level) {
        // The depth shrinks with the level as well, so a volume's level 1 has half the slices of
        // level 0. This must stay in step with the copy loop in createTextureFromImage, which
        // walks the data by the same sizes.
        total += levelBytes(info.format, w, h) * d;
        w = half(w);
        h = half(h);
        d = half(d);
    }
    return total * faces;
}

// Fills *info field by field, so it may be left half written on failure; the public functions pass
// a local and drop it then.
bool ddsInfo(const uint8_t* p, uint32_t size, ImageInfo* info)
{
    // The size test comes first because every later read lies within these 128 bytes. The header
    // states its own size, 124, and that of its pixel format block, 32.
    if (size < kDdsHeaderBytes || memcmp(p, "DDS ", 4) != 0 || u32(p + 4) != 124 || u32(p + 76) != 32)
        return false;
    const uint32_t flags = u32(p + 8), pfFlags = u32(p + 80), fourcc = u32(p + 84), bits = u32(p + 88);
    const uint32_t caps2 = u32(p + 112);
    if (pfFlags & kPfFourcc) {
        if (fourcc == plat::gfx::fourcc('D', 'X', 'T', '1'))
            info->format = Format::Dxt1;
        else if (fourcc == plat::gfx::fourcc('D', 'X', 'T', '3'))
            info->format = Format::Dxt3;
        else if (fourcc == plat::gfx::fourcc('D', 'X', 'T', '5'))
            info->format = Format::Dxt5;
        else
            return false;
    } else if ((pfFlags & kPfRgb) && bits == 32 && u32(p + 92) == 0xFF0000 && u32(p + 96) == 0xFF00 &&
               u32(p + 100) == 0xFF) {
        // Without a usable alpha mask the fourth byte means nothing, so the texels become X8R8G8B8
        // and not A8R8G8B8.
        info->format = (pfFlags & kPfAlphaPixels) && u32(p + 104) == 0xFF000000u ? Format::A8R8G8B8 : Format::X8R8G8B8;
    } else if ((pfFlags & kPfAlpha) && bits == 8 && u32(p + 104) == 0xFF) {
        info->format = Format::A8;
    } else {
        return false;
    }
    info->height = u32(p + 12);
    info->width = u32(p + 16);
    info->depth = 1;
    info->resourceType = ResourceType::Texture;
    // Volumes have a side limit of their own, which then applies to width and height as well as
    // depth.
    uint32_t largest = kMaxTextureSide;
    if (caps2 & kCaps2Volume) {
        info->resourceType = ResourceType::VolumeTexture;
        info->depth = u32(p + 24);
        largest = kMaxVolumeSide;
    } else if (caps2 & kCaps2Cube) {
        // A cube with faces missing is not read.
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || info->width != info->height)
            return false;
        info->resourceType = ResourceType::CubeTexture;
    }
    if (info->width == 0 || info->height == 0 || info->depth == 0 || info->width > largest ||
        info->height > largest || info->depth > largest)
        return false;
    // A count of 0 is read as 1, so mipLevels is at least 1 for every image accepted;
    // createTextureFromImage needs that when it computes fromFile - 1.
    const uint32_t mips = (flags & kDdsMipCount) ? u32(p + 28) : 1;
    info->mipLevels = mips == 0 ? 1 : mips;
    // A 4 x 4 texture has at most 3 levels, so a count of 4 is refused. This also bounds the level
    // loops, whose length would otherwise be the file's to choose.
    if (info->mipLevels > fullChain(info->width, info->height, info->depth))
        return false;
    info->fileFormat = ImageFileFormat::Dds;
    // The subtraction cannot wrap, as the first test made sure of 128 bytes. Bytes left over after
    // the last level are allowed.
    return ddsDataBytes(*info) <= size - kDdsHeaderBytes;
}

// ---- PNG -------------------------------------------------------------------

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Reads the header alone, without libpng; damage further on shows up only when pngDecode runs. The
// 33 bytes are the 8-byte signature plus IHDR's length, type, 13 data bytes and checksum.
bool pngInfo(const uint8_t* p, uint32_t size, ImageInfo* info)
{
    // The signature, then IHDR (length 13) first, as every PNG has it.
    if (size < 33 || memcmp(p, kPngSignature, 8) != 0 || be32(p + 8) != 13 || memcmp(p + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t width = be32(p + 16), height = be32(p + 20);
    const uint8_t depth = p[24], colour = p[25];
    // Only 8-bit grey (0), RGB (2) and RGBA (6) pass; palettes, 16-bit channels and grey with
    // alpha are refused.
    if (depth != 8 || (colour != 0 && colour != 2 && colour != 6))
        return false;
    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        return false;
    *info = ImageInfo{width, height, 1, 1, Format::A8R8G8B8, ResourceType::Texture, ImageFileFormat::Png};
    return true;
}

// A8R8G8B8 words in rows of `pitch` bytes. libpng reads from the memory
// block only and stops at its end.
bool pngDecode(const uint8_t* p, uint32_t size, const ImageInfo& info, uint8_t* texels, uint32_t pitch)
{
    // libpng's simplified API needs the structure zeroed and its version set before the first
    // call, and refuses it otherwise.
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, p, size))
        return false;
    // The texture was sized from pngInfo's reading of the header, while libpng writes as many rows
    // as its own reading gives. The two must agree or the rows would overrun the level.
    if (image.width != info.width || image.height != info.height) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA; // bytes B, G, R, A: an A8R8G8B8 word in memory
    // A positive row stride puts the top row first. No background colour is needed because the
    // output keeps alpha; grey and RGB sources come out opaque.
    const bool ok = png_image_finish_read(&image, nullptr, texels, png_int_32(pitch), nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// ---- TGA -------------------------------------------------------------------

bool tgaInfo(const uint8_t* p, uint32_t size, ImageInfo* info)
{
    // Byte 1 is the colour map type and byte 2 the image type, 2 being uncompressed true colour;
    // run-length packed files are refused here.
    if (size < kTgaHeaderBytes || p[1] != 0 || p[2] != 2)
        return false;
    const uint32_t width = u16(p + 12), height = u16(p + 14), bits = p[16], descriptor = p[17];
    // Right-to-left rows are not read; either vertical origin is.
    if ((bits != 24 && bits != 32) || (descriptor & 0x10) || width == 0 || height == 0 ||
        width > kMaxTextureSide || height > kMaxTextureSide)
        return false;
    // The image id, up to 255 bytes long as byte 0 tells, sits between header and pixels. A 2 x 2
    // image of 24 bits with a 5-byte id needs 18 + 5 + 12 = 35 bytes. The sum is made in 64 bits
    // so that it cannot wrap.
    const uint64_t need = kTgaHeaderBytes + uint64_t(p[0]) + uint64_t(width) * height * (bits / 8);
    if (need > size)
        return false;
    *info = ImageInfo{width, height, 1, 1, Format::A8R8G8B8, ResourceType::Texture, ImageFileFormat::Tga};
    return true;
}

// Needs a header that tgaInfo has accepted, since the byte counts are taken from p again. The
// file's pixels are already in B, G, R, A order, and 24-bit ones get an alpha of 255.
void tgaDecode(const uint8_t* p, const ImageInfo& info, uint8_t* texels, uint32_t pitch)
{
    const uint32_t bytes = p[16] / 8;
    const bool topDown = (p[17] & 0x20) != 0;
    const uint8_t* src = p + kTgaHeaderBytes + p[0];
    for (uint32_t row = 0; row < info.height; ++row) {
        // Without the top-down bit the file's first row is the bottom one, so in an image of 4
        // rows, row 0 goes to texel row 3.
        uint8_t* dst = texels + size_t(topDown ? row : info.height - 1 - row) * pitch;
        for (uint32_t x = 0; x < info.width; ++x, src += bytes) {
            dst[x * 4 + 0] = src[0];
            dst[x * 4 + 1] = src[1];
            dst[x * 4 + 2] = src[2];
            dst[x * 4 + 3] = bytes == 4 ? src[3] : 0xFF;
        }
    }
}

// ---- BMP -------------------------------------------------------------------

struct BmpLayout {
    // The pixel data's offset from the start of the file, the bytes from one row to the next with
    // padding, and the bits per pixel (24 or 32).
    uint32_t offset, stride, bits;
    bool topDown;
    uint32_t masks[4]; // red, green, blue, alpha (0: opaque)
};

// Checks the headers and works out how to reach and unpack the pixels. bmpDecode depends on every
// field set here, so both structures count only when this returns true.
bool bmpLayout(const uint8_t* p, uint32_t size, ImageInfo* info, BmpLayout* layout)
{
    // 54 bytes are the 14-byte file header and the shortest information header taken, 40 bytes,
    // which covers every fixed field read below.
    if (size < 54 || p[0] != 'B' || p[1] != 'M')
        return false;
    const uint32_t headerBytes = u32(p + 14);
    const int32_t width = int32_t(u32(p + 18)), height = int32_t(u32(p + 22));
    const uint32_t planes = u16(p + 26), bits = u16(p + 28), compression = u32(p + 30);
    // A negative height marks top-down rows. INT32_MIN is refused because negating it in the next
    // statement would overflow.
    if (headerBytes < 40 || planes != 1 || (bits != 24 && bits != 32) || width <= 0 || height == 0 ||
        height == INT32_MIN)
        return false;
    const uint32_t h = uint32_t(height < 0 ? -height : height);
    if (uint32_t(width) > kMaxTextureSide || h > kMaxTextureSide)
        return false;
    layout->bits = bits;
    layout->topDown = height < 0;
    if (compression == 0) {
        layout->masks[0] = 0xFF0000;
        layout->masks[1] = 0xFF00;
        layout->masks[2] = 0xFF;
        layout->masks[3] = 0; // the fourth byte of 32-bit rows is unused
    } else if (compression == 3 && bits == 32) {
        // The masks follow a 40-byte header, or sit inside a longer one; the
        // alpha mask only inside a header of 56 bytes or more.
        const uint64_t maskEnd = 14 + uint64_t(headerBytes >= 56 ? 56 : 52);
        // Three masks end at byte 66 and a fourth at byte 70. The file must reach that far before
        // they are read, as only 54 bytes are certain so far.
        if (maskEnd > size)
            return false;
        for (int i = 0; i < 3; ++i)
            layout->masks[i] = u32(p + 54 + 4 * i);
        layout->masks[3] = headerBytes >= 56 ? u32(p + 66) : 0;
        for (uint32_t mask : layout->masks) {
            if (mask == 0)
                continue;
            // With the trailing zeros shifted out, a contiguous mask is one less than a power of
            // two: 0xF800 becomes 0x1F, and 0x1F & 0x20 is 0. A mask with a gap such as 0x5 fails,
            // as 0x5 & 0x6 is 4. A zero mask is skipped above because __builtin_ctz(0) is
            // undefined.
            const uint32_t shifted = mask >> __builtin_ctz(mask);
            if ((shifted & (shifted + 1)) != 0 || shifted > 0xFF) // contiguous, at most 8 bits
                return false;
        }
        if (layout->masks[0] == 0 || layout->masks[1] == 0 || layout->masks[2] == 0)
            return false;
    } else {
        return false;
    }
    layout->offset = u32(p + 10);
    // Rows are padded to four bytes: 3 pixels of 24 bits make 72 bits, (72 + 31) / 32 = 3 words,
    // so 12 bytes for 9 of data.
    layout->stride = ((uint32_t(width) * bits + 31) / 32) * 4;
    if (uint64_t(layout->offset) + uint64_t(layout->stride) * h > size || layout->offset < 14 + 40)
        return false;
    *info = ImageInfo{uint32_t(width), h, 1, 1, Format::A8R8G8B8, ResourceType::Texture, ImageFileFormat::Bmp};
    return true;
}

// Takes one channel out of a pixel and stretches it to 0..255. With a 5-bit mask, 31 gives 31 *
// 255 / 31 = 255 and 16 gives 4080 / 31 = 131. The 8-bit limit set in bmpLayout keeps the product
// small. An absent channel answers 255, which makes a pixel without alpha opaque.
uint8_t channel(uint32_t value, uint32_t mask)
{
    if (mask == 0)
        return 0xFF;
    const uint32_t shift = __builtin_ctz(mask);
    const uint32_t top = mask >> shift;
    return uint8_t(((value & mask) >> shift) * 255u / top);
}

void bmpDecode(const uint8_t* p, const ImageInfo& info, const BmpLayout& layout, uint8_t* texels, uint32_t pitch)
{
    const uint32_t bytes = layout.bits / 8;
    for (uint32_t row = 0; row < info.height; ++row) {
        // Each row starts from its own offset, since the padding after the last pixel must be
        // skipped.
        const uint8_t* src = p + layout.offset + size_t(row) * layout.stride;
        uint8_t* dst = texels + size_t(layout.topDown ? row : info.height - 1 - row) * pitch;
        for (uint32_t x = 0; x < info.width; ++x, src += bytes) {
            const uint32_t value = bytes == 4 ? u32(src) : uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16;
            dst[x * 4 + 0] = channel(value, layout.masks[2]);
            dst[x * 4 + 1] = channel(value, layout.masks[1]);
            dst[x * 4 + 2] = channel(value, layout.masks[0]);
            dst[x * 4 + 3] = channel(value, layout.masks[3]);
        }
    }
}

// Once a signature matches, that parser's answer is final, and a broken DDS is not tried as TGA.
// No readable TGA is lost that way: tgaInfo wants byte 1 to be 0, and in the three signatures it
// is a letter. *bmp is filled for BMP alone.
bool anyInfo(const uint8_t* p, uint32_t size, ImageInfo* info, BmpLayout* bmp)
{
    if (!p)
        return false;
    if (size >= 4 && memcmp(p, "DDS ", 4) == 0)
        return ddsInfo(p, size, info);
    if (size >= 8 && memcmp(p, kPngSignature, 8) == 0)
        return pngInfo(p, size, info);
    if (size >= 2 && p[0] == 'B' && p[1] == 'M')
        return bmpLayout(p, size, info, bmp);
    // TGA has no magic: its header's fields are checked instead.
    return tgaInfo(p, size, info);
}

Result createFor(Device* device, const ImageInfo& info, uint32_t levels, Texture** out)
{
    switch (info.resourceType) {
    case ResourceType::CubeTexture:
        // One side is enough, as ddsInfo refuses cubes whose width and height differ.
        return device->createCubeTexture(info.width, levels, 0, info.format, Pool::Managed, out);
    case ResourceType::VolumeTexture:
        return device->createVolumeTexture(info.width, info.height, info.depth, levels, 0, info.format,
                                           Pool::Managed, out);
    default: return device->createTexture(info.width, info.height, levels, 0, info.format, Pool::Managed, out);
    }
}

} // namespace

// *info is written on success only; a failure leaves the caller's value alone.
Result imageInfo(const void* data, uint32_t size, ImageInfo* info)
{
    ImageInfo found{};
    BmpLayout bmp{};
    if (!anyInfo(static_cast<const uint8_t*>(data), size, &found, &bmp))
        return Result::InvalidCall;
    *info = found;
    return Result::Ok;
}

// On success the caller owns the texture in *out; on any failure *out is null and *infoOut is
// untouched.
Result createTextureFromImage(Device* device, const void* data, uint32_t size, uint32_t mipLevels, Texture** out,
                              ImageInfo* infoOut)
{
    *out = nullptr;
    const auto* p = static_cast<const uint8_t*>(data);
    ImageInfo info{};
    BmpLayout bmp{};
    if (!device || !anyInfo(p, size, &info, &bmp))
        return Result::InvalidCall;
    const uint32_t full = fullChain(info.width, info.height, info.depth);
    // 0 and anything beyond the full chain both mean the full chain: for 8 x 8, a request of 0 or
    // 9 gives 4 levels.
    uint32_t levels = mipLevels == 0 || mipLevels > full ? full : mipLevels;
    // Block levels cannot be filtered here: only the file's own are made.
    if (isBlockFormat(info.format) && levels > info.mipLevels)
        levels = info.mipLevels;
    Texture* texture = nullptr;
    const Result made = createFor(device, info, levels, &texture);
    if (made != Result::Ok)
        return made;
    // If the file holds 3 levels and 5 were asked for, 3 are copied and 2 generated; if 2 were
    // asked for, the file's third is passed over.
    const uint32_t fromFile = levels < info.mipLevels ? levels : info.mipLevels;
    bool decoded = true;
    if (info.fileFormat == ImageFileFormat::Dds) {
        const uint32_t faces = info.resourceType == ResourceType::CubeTexture ? 6 : 1;
        const uint8_t* src = p + kDdsHeaderBytes;
        for (uint32_t face = 0; face < faces; ++face) {
            uint32_t w = info.width, h = info.height, d = info.depth;
            // Runs over all the file's levels, not just the wanted ones, because the next face's
            // data begins after this face's last level.
            for (uint32_t level = 0; level < info.mipLevels; ++level) {
                const size_t bytes = size_t(levelBytes(info.format, w, h)) * d;
                if (level < fromFile) {
                    Surface* surface = texture->surface(face, level);
                    // One copy for the whole level, slices included, which relies on the surface
                    // holding its rows as tightly packed as the file does.
                    memcpy(surface->pixels(), src, bytes);
                }
                src += bytes;
                w = half(w);
                h = half(h);
                d = half(d);
            }
        }
    } else {
        Surface* top = texture->surface(0, 0);
        if (info.fileFormat == ImageFileFormat::Png)
            decoded = pngDecode(p, size, info, top->pixels(), top->pitch());
        else if (info.fileFormat == ImageFileFormat::Tga)
            tgaDecode(p, info, top->pixels(), top->pitch());
        else
            bmpDecode(p, info, bmp, top->pixels(), top->pitch());
    }
    // Only PNG can fail this late, as its compressed data is first looked at in pngDecode; the
    // texture already made must be released.
    if (!decoded) {
        texture->release();
        return Result::InvalidCall;
    }
    // The argument is the last level holding real texels, the source for those below it.
    if (levels > fromFile)
        texture->generateMipSubLevels(fromFile - 1);
    *out = texture;
    // Describes the file, so its mipLevels may differ from the number of levels the texture got.
    if (infoOut)
        *infoOut = info;
    return Result::Ok;
}

} // namespace plat::gfx::fx
