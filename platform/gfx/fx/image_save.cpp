/*
 * Writes images into byte vectors: a texture's top level as BMP or TGA, and loose RGBA rows as
 * PNG. The two texture savers share levelAsBgra8, which checks the texture and lays its pixels out
 * after a zeroed gap; the saver then fills its header into that gap, since width and height are
 * known only by then. PNG output runs through libpng, whose write callback appends to the caller's
 * vector and whose errors come back as a jump into writePng. The output vector is replaced, and
 * left empty when a call fails.
 */
#include "platform/gfx/fx/image_save.h"

#include "platform/gfx/resources.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace plat::gfx::fx {
namespace {

// Stores the low 16 bits, low byte first, and drops the rest; put32 relies on that when it passes
// its whole value for the lower half.
void put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

// libpng calls this for each piece of output; the io pointer is the vector that encodePng handed
// to png_set_write_fn.
void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// There is nothing to flush in a vector, but a function is still needed: given null, libpng falls
// back on a default that treats the io pointer as a FILE.
void flushNothing(png_structp) {}

// Kept apart from encodePng so that no object with a destructor lives
// between the setjmp and a libpng error's longjmp.
bool writePng(png_structp png, png_infop info, png_bytep* rows, uint32_t width, uint32_t height, int level)
{
    // Must come before the other libpng calls. An error in any of them returns here a second time
    // with a nonzero value, and encodePng then frees the structures.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    // Rows go to zlib as they are, with no per-row search for the best filter.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

void writeBmpHeader(uint8_t out[kBmpHeaderBytes], uint32_t width, uint32_t height, uint32_t pixelsPerMetre,
                    uint32_t colourSpace)
{
    // Fields not set below stay 0, as do the reserved ones.
    memset(out, 0, kBmpHeaderBytes);
    // Four bytes a pixel make every row a multiple of four, so BMP's row padding never arises.
    const uint32_t imageBytes = width * height * 4;
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, imageBytes + kBmpHeaderBytes);
    put32(out + 10, kBmpHeaderBytes);
    // A version-4 information header with bit fields, so that readers keep
    // the alpha channel.
    put32(out + 14, 108);
    put32(out + 18, width);
    put32(out + 22, height); // positive: the bottom row first
    put16(out + 26, 1);
    put16(out + 28, 32);
    // Compression 3 means bit fields: the four masks stored from byte 54 on say where each channel
    // lies, in the places where bmpLayout reads them back.
    put32(out + 30, 3);
    put32(out + 34, imageBytes);
    put32(out + 38, pixelsPerMetre);
    put32(out + 42, pixelsPerMetre);
    put32(out + 54, 0x00FF0000u);
    put32(out + 58, 0x0000FF00u);
    put32(out + 62, 0x000000FFu);
    put32(out + 66, 0xFF000000u);
    put32(out + 70, colourSpace);
}

void tenBitToBgra8(const uint8_t* texels, uint8_t* out, uint32_t count)
{
    for (uint32_t x = 0; x < count; ++x) {
        uint32_t v;
        memcpy(&v, texels + size_t(x) * 4, 4);
        // Dropping the two low bits takes 1023 to 255 and 512 to 128. Blue is in the lowest ten
        // bits and red in the highest.
        out[x * 4 + 0] = uint8_t((v & 0x3FF) >> 2);
        out[x * 4 + 1] = uint8_t(((v >> 10) & 0x3FF) >> 2);
        out[x * 4 + 2] = uint8_t(((v >> 20) & 0x3FF) >> 2);
        // Two bits of alpha spread evenly over a byte: 0, 85, 170, 255.
        out[x * 4 + 3] = uint8_t((v >> 30) * 85);
    }
}

namespace {

// Level 0 of a texture as 8-bit B, G, R, A rows after `headerBytes` bytes
// of `out` (zeroed), bottom row first when bottomUp; its size in *w, *h.
Result levelAsBgra8(const Texture* texture, size_t headerBytes, bool bottomUp, std::vector<uint8_t>* out, uint32_t* w,
                    uint32_t* h)
{
    // Cleared before any check, so a refused texture leaves no old bytes behind.
    out->clear();
    if (!texture || texture->type() != ResourceType::Texture)
        return Result::InvalidCall;
    const Format format = texture->format();
    if (format != Format::A8R8G8B8 && format != Format::X8R8G8B8 && format != Format::A2R10G10B10)
        return Result::NotAvailable;
    const Surface* top = texture->surface(0, 0);
    if (!top || !top->pixels())
        return Result::InvalidCall;
    *w = top->desc().width;
    *h = top->desc().height;
    out->assign(headerBytes + size_t(*w) * *h * 4, 0);
    for (uint32_t y = 0; y < *h; ++y) {
        const uint8_t* src = top->pixels() + size_t(y) * top->pitch();
        // The output rows are packed, while the source may have padding after each row; hence a
        // row at a time and not one copy.
        uint8_t* dst = out->data() + headerBytes + size_t(bottomUp ? *h - 1 - y : y) * *w * 4;
        if (format != Format::A2R10G10B10) {
            memcpy(dst, src, size_t(*w) * 4);
            continue;
        }
        tenBitToBgra8(src, dst, *w);
    }
    return Result::Ok;
}

} // namespace

Result saveTextureToBmp(const Texture* texture, std::vector<uint8_t>* out)
{
    uint32_t w = 0, h = 0;
    // Bottom row first, to agree with the positive height in the header.
    const Result result = levelAsBgra8(texture, kBmpHeaderBytes, true, out, &w, &h);
    if (result == Result::Ok)
        writeBmpHeader(out->data(), w, h, 2835, 0x73524742u); // 72 dots per inch, "sRGB"
    return result;
}

Result saveTextureToTga(const Texture* texture, std::vector<uint8_t>* out)
{
    uint32_t w = 0, h = 0;
    const Result result = levelAsBgra8(texture, kTgaHeaderBytes, false, out, &w, &h);
    if (result != Result::Ok)
        return result;
    // The header's sides are 16-bit fields, and put16 would turn 65,536 into 0. The pixels are
    // already in place by now and must be cleared again.
    if (w > 0xFFFF || h > 0xFFFF) {
        out->clear();
        return Result::NotAvailable;
    }
    uint8_t* p = out->data();
    p[2] = 2; // uncompressed true colour, no colour map, no image id
    put16(p + 12, w);
    put16(p + 14, h);
    p[16] = 32;
    p[17] = 0x28; // eight alpha bits, the top row first
    return Result::Ok;
}

// `zlibLevel` goes to libpng as it is. The input rows are not modified and need to stay valid only
// during the call.
Result encodePng(const uint8_t* rgba, uint32_t width, uint32_t height, size_t rowBytes, int zlibLevel,
                 std::vector<uint8_t>* out)
{
    out->clear();
    if (!rgba || width == 0 || height == 0 || rowBytes < size_t(width) * 4 || width > 0x7FFFFFFF ||
        height > 0x7FFFFFFF)
        return Result::InvalidCall;
    // libpng takes an array of row pointers, which allows rows with padding between them. The
    // const_cast only suits its signature.
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(rgba + size_t(y) * rowBytes);
    // Null handlers select libpng's own error function, which ends in the longjmp that writePng
    // waits for.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return Result::OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return Result::OutOfMemory;
    }
    // A first guess of one byte a pixel to save reallocations; the vector still grows if the data
    // is longer.
    out->reserve(size_t(width) * height + 1024);
    png_set_write_fn(png, out, appendPng, flushNothing);
    const bool ok = writePng(png, info, rows.data(), width, height, zlibLevel);
    png_destroy_write_struct(&png, &info);
    // Every libpng error is reported as OutOfMemory, whatever its cause, and the partial file is
    // thrown away.
    if (!ok) {
        out->clear();
        return Result::OutOfMemory;
    }
    return Result::Ok;
}

} // namespace plat::gfx::fx
