// Images written to memory read back as they were written: BMP and TGA
// through our own reader, PNG through libpng.
#include "platform/gfx/device.h"
#include "platform/gfx/fx/image_file.h"
#include "platform/gfx/fx/image_save.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

namespace gfx = plat::gfx;

namespace {

// Reads four bytes, lowest first, so the checks don't depend on the host's byte order. The caller
// keeps at + 3 inside the vector. Each byte is widened before its shift, since a top byte such as
// 0x80 shifted by 24 would not fit an int.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

class ImageSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = gfx::createHeadlessDevice(&system, gfx::DeviceDesc{nullptr, 16, 16, gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override { device->release(); }
    gfx::System system;
    gfx::Device* device = nullptr;
};

TEST_F(ImageSaveTest, BmpKeepsTexelsWithRowsBottomUp)
{
    gfx::Texture* texture = nullptr;
    ASSERT_EQ(device->createTexture(3, 2, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &texture), gfx::Result::Ok);
    void* bits = nullptr;
    uint32_t pitch = 0;
    ASSERT_EQ(texture->lockRect(0, &bits, &pitch), gfx::Result::Ok);
    // Every texel differs, alpha included, so swapped rows, swapped channels or a dropped alpha
    // would show up.
    const uint32_t texels[6] = {0x80112233u, 0xFF445566u, 0x01778899u, 0xFFAABBCCu, 0x7FDDEEFFu, 0x00010203u};
    // Rows are copied one at a time because the pitch may exceed the 12 bytes that three texels
    // use.
    for (uint32_t y = 0; y < 2; ++y)
        memcpy(static_cast<uint8_t*>(bits) + y * pitch, texels + y * 3, 12);
    texture->unlockRect(0);

    std::vector<uint8_t> bmp;
    ASSERT_EQ(gfx::fx::saveTextureToBmp(texture, &bmp), gfx::Result::Ok);
    // Six texels of 4 bytes make 24; rows of whole 32-bit texels need no padding.
    ASSERT_EQ(bmp.size(), gfx::fx::kBmpHeaderBytes + 24);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    const uint32_t offset = le32(bmp, 10);
    EXPECT_EQ(offset, gfx::fx::kBmpHeaderBytes);
    EXPECT_EQ(le32(bmp, 18), 3u);
    EXPECT_EQ(le32(bmp, 22), 2u);
    EXPECT_EQ(bmp[28], 32);
    // The bottom row (texels 3-5) comes first.
    EXPECT_EQ(le32(bmp, offset), texels[3]);
    EXPECT_EQ(le32(bmp, offset + 12), texels[0]);
    // And our reader takes it back as the same picture.
    gfx::Texture* back = nullptr;
    ASSERT_EQ(gfx::fx::createTextureFromImage(device, bmp.data(), uint32_t(bmp.size()), 1, &back), gfx::Result::Ok);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(back->surface(0, 0)->pixel32(i % 3, i / 3), texels[i]) << i;
    back->release();
    texture->release();
}

TEST_F(ImageSaveTest, BmpOfTenBitTexelsIsMadeEightBitAndFloatsAreRefused)
{
    gfx::Texture* ten = nullptr;
    // A default-pool texture needs kUsageDynamic here so that the test can lock it and write its
    // texel.
    ASSERT_EQ(device->createTexture(1, 1, 1, gfx::kUsageDynamic, gfx::Format::A2R10G10B10, gfx::Pool::Default, &ten),
              gfx::Result::Ok);
    void* bits = nullptr;
    ASSERT_EQ(ten->lockRect(0, &bits, nullptr), gfx::Result::Ok);
    // Alpha 2 of 3 becomes 170 (0xAA), red 1023 becomes 255, green 512 * 255 / 1023 = 127.6
    // becomes 128 (0x80) and blue 4 becomes 1. Cutting off the fraction would give 127 and 0, so
    // green and blue show that the conversion rounds.
    const uint32_t texel = 2u << 30 | 1023u << 20 | 512u << 10 | 4u;
    memcpy(bits, &texel, 4);
    ten->unlockRect(0);
    std::vector<uint8_t> bmp;
    ASSERT_EQ(gfx::fx::saveTextureToBmp(ten, &bmp), gfx::Result::Ok);
    EXPECT_EQ(le32(bmp, gfx::fx::kBmpHeaderBytes), 0xAAFF8001u);
    ten->release();

    gfx::Texture* floats = nullptr;
    ASSERT_EQ(device->createTexture(1, 1, 1, gfx::kUsageRenderTarget, gfx::Format::A32B32G32R32F, gfx::Pool::Default,
                                    &floats),
              gfx::Result::Ok);
    EXPECT_EQ(gfx::fx::saveTextureToBmp(floats, &bmp), gfx::Result::NotAvailable);
    // The vector still held the file saved above, so the refusal has to empty it as well.
    EXPECT_TRUE(bmp.empty());
    floats->release();
}

TEST_F(ImageSaveTest, TgaKeepsTexelsWithRowsTopDown)
{
    struct Case {
        gfx::Format format;
        uint32_t texel, stored;
    };
    const Case cases[] = {
        {gfx::Format::A8R8G8B8, 0x80112233u, 0x80112233u},
        {gfx::Format::A2R10G10B10, 2u << 30 | 1023u << 20 | 512u << 10 | 4u, 0xAAFF8001u},
    };
    for (const Case& c : cases) {
        gfx::Texture* texture = nullptr;
        ASSERT_EQ(device->createTexture(3, 2, 1, gfx::kUsageDynamic, c.format, gfx::Pool::Default, &texture),
                  gfx::Result::Ok);
        void* bits = nullptr;
        uint32_t pitch = 0;
        ASSERT_EQ(texture->lockRect(0, &bits, &pitch), gfx::Result::Ok);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x) {
                // Only the last texel of the second row is set. Stored bottom row first, it would
                // land 8 bytes after the header instead of in the file's last 4 bytes.
                const uint32_t v = x == 2 && y == 1 ? c.texel : 0u;
                memcpy(static_cast<uint8_t*>(bits) + y * pitch + x * 4, &v, 4);
            }
        texture->unlockRect(0);

        std::vector<uint8_t> tga;
        ASSERT_EQ(gfx::fx::saveTextureToTga(texture, &tga), gfx::Result::Ok);
        ASSERT_EQ(tga.size(), gfx::fx::kTgaHeaderBytes + 24);
        EXPECT_EQ(tga[0], 0) << "no image id";
        EXPECT_EQ(tga[1], 0) << "no colour map";
        EXPECT_EQ(tga[2], 2) << "uncompressed true colour";
        EXPECT_EQ(tga[12] | tga[13] << 8, 3);
        EXPECT_EQ(tga[14] | tga[15] << 8, 2);
        EXPECT_EQ(tga[16], 32);
        EXPECT_EQ(tga[17], 0x28) << "eight alpha bits, top row first";
        // The last texel of the second row is the file's last.
        EXPECT_EQ(le32(tga, tga.size() - 4), c.stored);
        EXPECT_EQ(le32(tga, gfx::fx::kTgaHeaderBytes), 0u);
        gfx::Texture* back = nullptr;
        ASSERT_EQ(gfx::fx::createTextureFromImage(device, tga.data(), uint32_t(tga.size()), 1, &back), gfx::Result::Ok);
        EXPECT_EQ(back->surface(0, 0)->pixel32(2, 1), c.stored);
        back->release();
        texture->release();
    }
}

TEST(PngEncode, DecodesBackToTheSameBytes)
{
    // The case {7, 4, 40} has rows of 28 used bytes and 12 of padding; the others are packed. A
    // writer that ignored rowBytes would slip by 12 bytes with each row.
    struct Case {
        uint32_t w, h;
        size_t rowBytes;
    } cases[] = {{1, 1, 4}, {5, 3, 20}, {7, 4, 40}, {64, 33, 256}};
    for (const Case& c : cases) {
        std::vector<uint8_t> rgba(c.rowBytes * c.h);
        // The sum wraps to a byte: i = 7 gives 259 + 1 = 260, stored as 4. The i / 7 term keeps
        // the rows of the 64-wide case apart, as i * 37 alone repeats every 256 bytes.
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = uint8_t(i * 37 + i / 7);
        std::vector<uint8_t> png;
        ASSERT_EQ(gfx::fx::encodePng(rgba.data(), c.w, c.h, c.rowBytes, gfx::fx::kPngDefaultLevel, &png),
                  gfx::Result::Ok);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
        EXPECT_EQ(image.width, c.w);
        EXPECT_EQ(image.height, c.h);
        // Reading the header fills in the size and the file's own format, so the wanted format is
        // set after that and before the pixels are read.
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> back(size_t(c.w) * c.h * 4);
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
        // Compared row by row, since the decoded rows are packed and the source rows may carry
        // padding.
        for (uint32_t y = 0; y < c.h; ++y)
            EXPECT_EQ(memcmp(back.data() + size_t(y) * c.w * 4, rgba.data() + y * c.rowBytes, size_t(c.w) * 4), 0)
                << c.w << "x" << c.h << " row " << y;
    }
}

TEST(PngEncode, RefusesEmptyImagesAndShortRows)
{
    const uint8_t pixels[16] = {};
    // Filled beforehand so that the last check proves that refusing clears the output.
    std::vector<uint8_t> png{1, 2, 3};
    EXPECT_EQ(gfx::fx::encodePng(pixels, 0, 1, 4, 6, &png), gfx::Result::InvalidCall);
    // Two texels need 8 bytes a row, so 7 is too short.
    EXPECT_EQ(gfx::fx::encodePng(pixels, 2, 2, 7, 6, &png), gfx::Result::InvalidCall);
    EXPECT_EQ(gfx::fx::encodePng(nullptr, 1, 1, 4, 6, &png), gfx::Result::InvalidCall);
    EXPECT_TRUE(png.empty());
}

} // namespace
